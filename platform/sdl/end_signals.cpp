#include "platform/sdl/end_signals.h"

#include <csignal>

namespace tolvane {

const int kEndSignals[3] = {SIGHUP, SIGINT, SIGTERM};

namespace {
volatile std::sig_atomic_t pendingSignal = 0;

extern "C" void noteEndSignal(int number) {
    pendingSignal = number;
}
} // namespace

void installEndSignalHandlers() {
    for (int number : kEndSignals) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = noteEndSignal;
        sigemptyset(&action.sa_mask);
        // A save being written when the signal comes goes on writing: the exit save follows it.
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
}

int takeEndSignal() {
    const int number = pendingSignal;
    if (number != 0) pendingSignal = 0;
    return number;
}

} // namespace tolvane
