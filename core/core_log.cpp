#include "core/core_log.h"

#include <cstdio>

namespace tolvane {

void CCoreLog::setHandler(CoreLogHandler newHandler) {
    std::lock_guard<std::mutex> lock(mutex);
    handler = std::move(newHandler);
}

void CCoreLog::write(const std::string& line) {
    CoreLogHandler current;
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = handler;
    }
    if (current) {
        current(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace tolvane
