#include "platform/window_system.h"

#include <atomic>

namespace tolvane {

namespace {
std::atomic<IWindowSystem*> installedSystem{nullptr};
}

IWindowSystem* getWindowSystem() {
    return installedSystem.load(std::memory_order_acquire);
}

void setWindowSystem(IWindowSystem* system) {
    installedSystem.store(system, std::memory_order_release);
}

} // namespace tolvane
