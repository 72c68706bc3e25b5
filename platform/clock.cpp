#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace tolvane {

namespace {

// The real clock is the process's; tests install a fake one for the whole process. Atomic, since every
// thread reads the tick.
std::atomic<ITickSource*> installedSource{nullptr};

uint64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

// The origin is taken at first use so the tick starts small; the offset keeps it above 0, since 0 means "no
// time" in wait and start-time fields.
constexpr uint32_t kTickStart = 1;

uint32_t systemTick() {
    static const uint64_t origin = monotonicMs();
    return (uint32_t)(monotonicMs() - origin) + kTickStart;
}

} // namespace

uint32_t tickMs() {
    if (ITickSource* source = installedSource.load(std::memory_order_acquire)) return source->now();
    return systemTick();
}

void sleepMs(uint32_t ms) {
    if (ITickSource* source = installedSource.load(std::memory_order_acquire)) {
        source->sleep(ms);
        return;
    }
    timespec request{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

void setTickSource(ITickSource* source) {
    installedSource.store(source, std::memory_order_release);
}

} // namespace tolvane
