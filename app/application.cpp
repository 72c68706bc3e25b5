#include "app/application.h"

#include "app/window.h"
#include "platform/window_system.h"

namespace tolvane {

int CGameApplication::run() {
    IWindowSystem* system = getWindowSystem();
    if (!system) return 0;
    for (;;) {
        TWindowMessage message;
        if (system->peekMessage(message)) {
            if (message.message == kMsgQuit) return 0;
            windowProc(message);
            continue;
        }
        fps->waitFrame();
        update();
        if (!fps->isLate()) render();
    }
}

} // namespace tolvane
