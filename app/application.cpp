#include "app/application.h"

#include "app/window.h"
#include "platform/window_system.h"

#include <algorithm>

namespace tolvane {

int CGameApplication::run() {
    IWindowSystem* system = getWindowSystem();
    if (!system) return 0;
    // A handled message may have queued input that only the next frame takes in: no sleeping before it.
    bool messageSinceFrame = true;
    for (;;) {
        TWindowMessage message;
        bool received = system->peekMessage(message);
        const uint32_t idleMs = received || messageSinceFrame ? 0 : std::min(getIdleWaitMs(), kIdleCheckMs);
        if (idleMs != 0) {
            received = system->waitMessage(message, idleMs);
            fps->restart();
        }
        if (received) {
            if (message.message == kMsgQuit) return 0;
            windowProc(message);
            messageSinceFrame = true;
            continue;
        }
        fps->waitFrame();
        update();
        messageSinceFrame = false;
        if (!fps->isLate()) render();
    }
}

} // namespace tolvane
