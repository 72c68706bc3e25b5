#include "platform/window_system.h"

#include <atomic>

namespace tolvane {

namespace {
// One window system per process: SDL has one video subsystem and one event queue. Installed by main (or a
// test) before any window exists; atomic because the message box may be shown from any thread.
std::atomic<IWindowSystem*> installedSystem{nullptr};
} // namespace

IWindowSystem* getWindowSystem() {
    return installedSystem.load(std::memory_order_acquire);
}

void setWindowSystem(IWindowSystem* system) {
    installedSystem.store(system, std::memory_order_release);
}

bool isEndRequested() {
    IWindowSystem* system = getWindowSystem();
    return system && system->peekEndRequest() != EEndRequest::kNone;
}

} // namespace tolvane
