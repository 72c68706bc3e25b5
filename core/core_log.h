// CCoreLog: the sink through which core services write diagnostic lines (a damaged pack, a missing key,
// an image that failed to load). Each engine owns one; it writes to standard error until the engine routes
// it into its debug log, so two engines in one process never see each other's lines.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace tolvane {

// Receives one line without its line end. Lines are in UTF-8 or the game's character set as given.
using CoreLogHandler = std::function<void(const std::string& line)>;

class CCoreLog {
public:
    // Replaces the handler; an empty handler restores standard error. Safe while other threads write: it
    // returns only once no other thread is still inside the old handler, so an owner that unhooks itself
    // before it goes is never called afterwards.
    void setHandler(CoreLogHandler handler);
    // Hands one line to the handler. The lock is released before the handler runs, so a handler may write
    // again or take locks of its own without deadlocking a loader thread that writes at the same time.
    void write(const std::string& line);

private:
    std::mutex mutex; // guards handler and callsInFlight: the loader, sound and network threads write too
    std::condition_variable callsEnded;
    CoreLogHandler handler;
    int callsInFlight = 0; // writers inside a copy of the handler
};

} // namespace tolvane
