#include "app/fps.h"

#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

CFps::CFps(int rate) : framesPerSecond(rate > 0 ? rate : 60), interval(1000.0f / float(framesPerSecond)) {}

void CFps::resynchronise() {
    interval = 1000.0f / float(framesPerSecond);
    carry = 0.0f;
    late = false;
    noWait = false;
    skippedDraws = 0;
    frameStart = now;
}

void CFps::waitFrame() {
    now = tickMs();
    late = false;
    if (noWait) {
        frameStart = 0;
        skippedDraws = 0;
        return;
    }
    if (frameStart == 0) {
        // The schedule starts here (the first step, after an idle wait or measuring only): whatever the
        // frames before were owed, the lag of logic that ran past its slots included, is nothing to this one.
        frameStart = now;
        carry = 0.0f;
        skippedDraws = 0;
        return;
    }
    const uint32_t elapsed = now - frameStart;
    const float remaining = interval + carry - float(elapsed);
    // Measured from the last frame's start, or from the slot it was due in (its start moved by the carry; the
    // remainder above also holds this frame's interval): two stalls, one in the sleep below and one in the
    // work after it, leave a short elapsed time but that slot as far behind, which would be caught up frame
    // after frame.
    if (elapsed >= kResyncMs || float(elapsed) - carry >= float(kResyncMs)) {
        resynchronise();
        return;
    }
    if (remaining < 0.0f) {
        // The target moves one interval on from the last one, measured from the same start.
        carry = interval + carry;
        late = unseen || skippedDraws < kMaxSkippedDraws;
        // Counted no further than the bound: a minimised window skips without end.
        skippedDraws = late ? std::min(skippedDraws + 1, kMaxSkippedDraws) : 0;
        return;
    }
    skippedDraws = 0;
    if (remaining < 1.0f) {
        frameStart = now;
        carry = remaining;
        return;
    }
    sleepMs(uint32_t(std::floor(remaining)));
    const uint32_t woke = tickMs();
    const uint32_t slept = woke - now;
    now = woke;
    // A stall that began in the sleep took its length: counted from the slot it was due in, the lag would
    // miss the part of the stall that the sleep overlapped, and a stall of a second would be caught up.
    if (slept >= kResyncMs) {
        resynchronise();
        return;
    }
    carry = remaining - float(slept);
    frameStart = woke;
}

} // namespace tolvane
