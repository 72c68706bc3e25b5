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
    if (elapsed >= kResyncMs) {
        interval = 1000.0f / float(framesPerSecond);
        carry = 0.0f;
        late = false;
        noWait = false;
        frameStart = now;
        return;
    }
    const float remaining = interval + carry - float(elapsed);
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
