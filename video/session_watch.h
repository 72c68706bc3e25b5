// CSessionWatch: tells the full-window video player when the player has gone away from the screen: the
// session was locked or became inactive, the machine is going to sleep, or the screen saver started. It
// listens to the login manager on the system bus and to the screen saver on the session bus over GIO's
// D-Bus, which is loaded (as GStreamer is) only when the first video starts, so start-up does not grow.
#pragma once

#include <atomic>

namespace tolvane {

class CSessionWatch {
public:
    // The process's one watch: the buses are connected once and stay connected.
    static CSessionWatch& instance();

    // Connects to the buses the first time (false when neither bus answers, or GIO is missing), and drops
    // the events seen before now, so that a lock from before a video never ends it.
    bool begin();
    // True once when an event since begin asks the video to stop; reads what has arrived on the buses.
    bool takeStopRequest();

    // What the signal handlers report.
    void requestStop() { stopRequested = true; }

private:
    CSessionWatch() = default;
    void dispatchPending();

    bool started = false;
    bool connected = false;
    void* context = nullptr; // the GMainContext the subscriptions deliver to, iterated from the caller
    std::atomic<bool> stopRequested{false};
};

} // namespace tolvane
