#include "core/core_log.h"

#include <cstdio>
#include <mutex>

namespace tolvane {

namespace {

std::mutex& handlerMutex() {
    static std::mutex mutex;
    return mutex;
}

CoreLogHandler& currentHandler() {
    static CoreLogHandler handler;
    return handler;
}

} // namespace

void setCoreLogHandler(CoreLogHandler handler) {
    std::lock_guard<std::mutex> lock(handlerMutex());
    currentHandler() = std::move(handler);
}

void coreLog(const std::string& line) {
    CoreLogHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex());
        handler = currentHandler();
    }
    if (handler) {
        handler(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace tolvane
