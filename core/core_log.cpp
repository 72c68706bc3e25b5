#include "core/core_log.h"

#include <cstdio>

namespace tolvane {

namespace {

// Handler calls this thread is inside, in any sink: a handler that swaps a handler must not wait for itself.
thread_local int handlerDepth = 0;

} // namespace

void CCoreLog::setHandler(CoreLogHandler newHandler) {
    std::unique_lock<std::mutex> lock(mutex);
    handler = std::move(newHandler);
    if (handlerDepth == 0) callsEnded.wait(lock, [this] { return callsInFlight == 0; });
}

void CCoreLog::write(const std::string& line) {
    CoreLogHandler current;
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = handler;
        if (current) ++callsInFlight;
    }
    if (current) {
        ++handlerDepth;
        current(line);
        --handlerDepth;
        std::lock_guard<std::mutex> lock(mutex);
        if (--callsInFlight == 0) callsEnded.notify_all();
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace tolvane
