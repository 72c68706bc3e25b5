// CSessionWatch: tells the full-window video player when the player has gone away from the screen: the
// session was locked or became inactive, the machine is going to sleep, or the screen saver started. It
// listens to the login manager on the system bus and to the screen saver on the session bus over GIO's
// D-Bus, which is loaded (as GStreamer is) only when the first video starts, so start-up does not grow.
#pragma once

#include <atomic>
#include <string>
#include <vector>

typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace tolvane {

class CSessionWatch {
public:
    // The process's one watch: the buses are connected once and stay connected.
    static CSessionWatch& instance();

    // A video starts: connects to the buses the first time (without waiting: a bus that does not answer
    // leaves the video unwatched), listens while any video plays, and drops the events seen before now, so
    // that a lock from before a video never ends it. True when a bus is listened to already.
    bool begin();
    // A video that called begin has ended: when none plays, the watch stops listening, so that signals do
    // not pile up between videos.
    void end();
    // True once when an event since begin asks the video to stop; reads what has arrived on the buses.
    bool takeStopRequest();
    bool isConnected() const;

    // What the signal handlers report.
    void requestStop() { stopRequested = true; }

private:
    CSessionWatch() = default;
    void connectBuses();
    void subscribe();
    void unsubscribe();
    void dispatchPending();
    static void onSystemBus(GObject*, GAsyncResult* result, void* watch);
    static void onSessionPath(GObject* system, GAsyncResult* result, void* watch);
    static void onSessionBus(GObject*, GAsyncResult* result, void* watch);

    bool started = false;
    void* context = nullptr;    // the GMainContext everything is delivered to, iterated from the caller
    void* systemBus = nullptr;  // GDBusConnection, kept for the process
    void* sessionBus = nullptr; // the same
    bool systemReady = false;   // the login manager named our session (or did not answer in time)
    std::string sessionPath;
    std::vector<unsigned> systemSubscriptions;
    std::vector<unsigned> sessionSubscriptions;
    int users = 0; // videos between begin and end
    std::atomic<bool> stopRequested{false};
};

} // namespace tolvane
