#include "app/fps.h"

#include "platform/clock.h"

#include <cmath>

namespace tolvane {

CFps::CFps(int rate) : framesPerSecond(rate > 0 ? rate : 60), interval(1000.0f / float(framesPerSecond)) {}

void CFps::waitFrame() {
    now = tickMs();
    if (noWait) {
        frameStart = 0;
        late = false;
        return;
    }
    if (frameStart == 0) {
        frameStart = now;
        late = false;
        return;
    }
    const uint32_t elapsed = now - frameStart;
    const float remaining = interval + carry - float(elapsed);
    // Measured from the last frame's start, or from the slot it was due in (its start moved by the carry; the
    // remainder above also holds this frame's interval): a stall that lands in the sleep below leaves a short
    // elapsed time but that slot as far behind, which would be caught up frame after frame.
    if (elapsed >= kResyncMs || float(elapsed) - carry >= float(kResyncMs)) {
        interval = 1000.0f / float(framesPerSecond);
        carry = 0.0f;
        late = false;
        noWait = false;
        frameStart = now;
        return;
    }
    if (remaining < 0.0f) {
        // The target moves one interval on from the last one, measured from the same start.
        carry = interval + carry;
        late = true;
        return;
    }
    if (remaining < 1.0f) {
        frameStart = now;
        carry = remaining;
        late = false;
        return;
    }
    sleepMs(uint32_t(std::floor(remaining)));
    const uint32_t woke = tickMs();
    carry = remaining - float(woke - now);
    frameStart = now = woke;
    late = false;
}

} // namespace tolvane
