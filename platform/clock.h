// The process's millisecond clock: a 32-bit tick over CLOCK_MONOTONIC that frame pacing, input times, waits,
// tweens and animations share. Tests replace its source so that time moves only when they say so.
#pragma once

#include <cstdint>

namespace tolvane {

// Milliseconds since an arbitrary origin, as an unsigned 32-bit value that starts above 0 and wraps after
// about 49 days. Compare two ticks only through tickReached / tickDiff, never with < on the raw values.
uint32_t tickMs();

// Sleeps the calling thread for ms milliseconds (nanosleep, resumed after signals). A test clock advances by
// ms instead of sleeping.
void sleepMs(uint32_t ms);

// True when now is at or after deadline, across a wrap of the 32-bit tick (deadlines are less than 2^31 ms
// away).
inline bool tickReached(uint32_t now, uint32_t deadline) {
    return (int32_t)(now - deadline) >= 0;
}

// Signed distance from earlier to later, wrap-safe.
inline int32_t tickDiff(uint32_t later, uint32_t earlier) {
    return (int32_t)(later - earlier);
}

// A replaceable time source. While one is installed, tickMs and sleepMs go to it instead of the system clock.
class ITickSource {
public:
    virtual ~ITickSource() = default;
    virtual uint32_t now() = 0;
    virtual void sleep(uint32_t ms) = 0;
};

// Installs source (nullptr restores the system clock). The caller keeps ownership and must outlive the use.
void setTickSource(ITickSource* source);

// A clock that moves only when told to: the time source of tests. Starts at start (above 0 like the real
// tick).
class CManualClock : public ITickSource {
public:
    explicit CManualClock(uint32_t start = 1000) : current(start) {}
    uint32_t now() override { return current; }
    void sleep(uint32_t ms) override { current += ms; }
    void advance(uint32_t ms) { current += ms; }
    void set(uint32_t tick) { current = tick; }

private:
    uint32_t current;
};

} // namespace tolvane
