// The signals that end the game. Each asks the process to end from outside the window: a terminal that
// closes or a logout (SIGHUP), Ctrl+C in the terminal (SIGINT), a shutdown or a service manager (SIGTERM).
// None is a window button the script could take: each ends the game through its exit path, with its exit
// save, as the window system's termination request. One the process was started with ignored (nohup's
// SIGHUP, a background job's SIGINT) stays ignored, as whoever started it asked. SIGQUIT is left to its
// default: it is the way to stop a process with a core dump, and a save on the way would defeat it.
#pragma once

namespace tolvane {

// The signals above, in the order their handlers are installed.
extern const int kEndSignals[3];

// Catches every end signal the process did not start with ignored; the handler only notes the signal, which
// takeEndSignal then reports. Safe to call again.
void installEndSignalHandlers();

// The end signal that arrived since the last call (the last one when several did), or 0.
int takeEndSignal();

// While one lives on a thread, a process that thread forks goes with this one. SDL shows its message box in
// a process it forks (or in a program that process starts) and waits for it without a way out: an end signal
// kills that process, so that the wait ends and the thread goes on to the exit, and when this process dies
// however it dies (SIGKILL included) the kernel kills the child too, which would otherwise stay on screen
// with no game behind it. Processes the thread's forks make in turn are theirs to end.
class CForkedChildScope {
public:
    CForkedChildScope();
    ~CForkedChildScope();
    CForkedChildScope(const CForkedChildScope&) = delete;
    CForkedChildScope& operator=(const CForkedChildScope&) = delete;

    // Whether an end signal has arrived in this process (since the handlers were installed): the game is
    // ending, and a child forked now would be ended at once.
    bool endSignalArrived() const;

private:
    int slot = -1; // the child's place in the table the signal handler reads; -1: none free
    int outerSlot = -1;
};

} // namespace tolvane
