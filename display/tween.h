// ITween: something the tween registry advances once per frame until it reports finished; TTween: one
// numeric property eased from a start to an end value, with a delay, loops and yoyo turns.
#pragma once

#include "display/easing.h"
#include "platform/clock.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

namespace tolvane {

class ITween {
public:
    virtual ~ITween() = default;
    // Advances to the frame time now (a 32-bit tick); true when the tween is finished.
    virtual bool update(uint32_t now) = 0;
    // Ends the tween where it stands: no value is applied and no completion runs.
    virtual void stop() = 0;
    // Applies the final value at once and runs the completion.
    virtual void finish() = 0;
};

template <typename T> class TTween : public ITween {
public:
    using TSetter = std::function<void(T)>;
    using TCompletion = std::function<void()>;

    TTween(TSetter setter, T from, T to, uint32_t duration, uint32_t delay)
        : from(double(from)), to(double(to)), duration(duration), delay(delay), setter(std::move(setter)) {}

    // The completion may hold what the setter writes to, so it goes first.
    ~TTween() override { completion = nullptr; }

    bool update(uint32_t now) override;
    void stop() override { finished = true; }
    void finish() override;

    void setCompletion(TCompletion value) { completion = std::move(value); }
    bool isFinished() const { return finished; }
    bool isStarted() const { return started; }

    int32_t easing = 0;     // 0 linear, 1..30 the named curves
    double amplitude = 0;   // back overshoot or elastic amplitude; 0 = default
    double period = 0;      // elastic period in ms; 0 = default
    double from;            // start of the current leg
    double to;              // end of the current leg
    uint32_t duration;      // one leg, ms
    uint32_t delay;         // before the first leg, ms
    uint32_t startTime = 0; // tick at which the current leg starts
    uint32_t endTime = 0;
    int32_t loopCount = 0; // further legs from the same start; negative endless
    int32_t yoyoCount = 0; // further legs run back; negative endless
    int32_t loopDelay = 0; // pause before each further leg, ms

private:
    void apply(double value);
    void complete();

    TSetter setter;
    TCompletion completion;
    // Kept apart from startTime so that a leg starting at tick 0 is not taken for an unstarted tween.
    bool started = false;
    bool finished = false;
};

template <typename T> void TTween<T>::apply(double value) {
    if constexpr (std::is_integral_v<T>) {
        // Truncation toward zero; a value outside the type (or not a number) is clamped, not undefined.
        if (std::isnan(value)) value = 0;
        value = std::fmax(value, double(std::numeric_limits<T>::lowest()));
        value = std::fmin(value, double(std::numeric_limits<T>::max()));
    }
    setter(static_cast<T>(value));
}

template <typename T> void TTween<T>::complete() {
    finished = true;
    // Moved out first: the completion may start script work that replaces or looks up this tween.
    TCompletion done = std::move(completion);
    completion = nullptr;
    if (done) done();
}

template <typename T> bool TTween<T>::update(uint32_t now) {
    if (finished) return true;
    if (!started) {
        started = true;
        startTime = now + delay;
        endTime = startTime + duration;
    }
    if (!tickReached(now, startTime + 1)) {
        apply(from);
        return false;
    }
    if (tickReached(now, endTime)) {
        if (loopCount == 0 && yoyoCount == 0) {
            apply(to);
            complete();
            return true;
        }
        const uint32_t late = now - endTime;
        const uint32_t overshoot = late < duration ? late : 0;
        startTime = now + uint32_t(loopDelay) - overshoot;
        endTime = startTime + duration;
        // A negative count (-1 and any below) never runs out.
        if (loopCount != 0) {
            if (loopCount > 0) --loopCount;
        } else {
            if (yoyoCount > 0) --yoyoCount;
            std::swap(from, to);
        }
        if (!tickReached(now, startTime + 1)) {
            apply(from);
            return false;
        }
    }
    if (duration == 0) {
        // Only a negative loop delay gets here; a leg of no length has already reached its end.
        apply(to);
        return false;
    }
    const double t = double(now - startTime);
    apply(easeValue(easing, t, from, to - from, double(duration), amplitude, period));
    return false;
}

template <typename T> void TTween<T>::finish() {
    if (finished) return;
    apply(yoyoCount > 0 && yoyoCount % 2 == 1 ? from : to);
    complete();
}

} // namespace tolvane
