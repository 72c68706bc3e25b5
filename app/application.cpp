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
        if (system->peekMessage(message)) {
            if (message.message == kMsgQuit) return 0;
            windowProc(message);
            messageSinceFrame = true;
            continue;
        }
        const uint32_t idleMs = messageSinceFrame ? 0 : std::min(getIdleWaitMs(), kIdleCheckMs);
        if (idleMs != 0) {
            const bool received = system->waitMessage(message, idleMs);
            fps->restart();
            if (received) {
                if (message.message == kMsgQuit) return 0;
                windowProc(message);
                messageSinceFrame = true;
                continue;
            }
        }
        fps->waitFrame();
        update();
        messageSinceFrame = false;
        if (!fps->isLate()) render();
    }
}

} // namespace tolvane
