#include "platform/sdl/end_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace tolvane {

const int kEndSignals[3] = {SIGHUP, SIGINT, SIGTERM};

namespace {
volatile std::sig_atomic_t pendingSignal = 0;
volatile std::sig_atomic_t anyEndSignal = 0;

// The children of live CForkedChildScopes. It lies in memory shared with them, so that a child can give its
// own id to the signal handler here and see whether an end signal came before it could.
struct SForkedChildren {
    static constexpr int kSlots = 8;
    std::atomic<int> taken[kSlots];
    std::atomic<pid_t> child[kSlots];
    std::atomic<int> ended;
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler and another process use them");
std::atomic<SForkedChildren*> forkedChildren{nullptr};
pid_t watchingProcess = 0;
// The slot of the innermost scope on this thread: a fork's child is a copy of the thread that forked.
thread_local int forkingSlot = -1;

extern "C" void noteEndSignal(int number);

extern "C" void adoptForkedChild() {
    SForkedChildren* children = forkedChildren.load();
    const int slot = forkingSlot;
    forkingSlot = -1;
    if (!children || slot < 0) return;
    // The child is not the game: a signal sent to it ends it, and tells this process nothing.
    for (int number : kEndSignals) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == noteEndSignal)
            signal(number, SIG_DFL);
    }
    // Set before the parent is looked at: a parent gone in between is seen below, one gone after kills this.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != watchingProcess) _exit(1);
    children->child[slot].store(getpid());
    // Stored before the look, as the handler notes before it reads: one of the two sees the other.
    if (children->ended.load()) _exit(1);
}

void makeForkedChildren() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* shared =
            mmap(nullptr, sizeof(SForkedChildren), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) return;
        SForkedChildren* children = new (shared) SForkedChildren();
        for (int i = 0; i < SForkedChildren::kSlots; ++i) {
            children->taken[i].store(0);
            children->child[i].store(0);
        }
        children->ended.store(0);
        watchingProcess = getpid();
        pthread_atfork(nullptr, nullptr, adoptForkedChild);
        forkedChildren.store(children);
        // A signal before the table was there noted only the process-wide flag.
        if (anyEndSignal) children->ended.store(1);
    });
}

extern "C" void noteEndSignal(int number) {
    pendingSignal = number;
    anyEndSignal = 1;
    SForkedChildren* children = forkedChildren.load();
    // The table is this process's: a process forked for other work (an isolated call) inherits it, shared,
    // and this handler, and a signal sent to it alone must neither end the game's box nor refuse the next.
    if (children && getpid() == watchingProcess) {
        // kill sets errno when the child is gone already: the code this handler interrupted may be about to
        // read errno of a call of its own.
        const int savedErrno = errno;
        children->ended.store(1);
        // A slot keeps its box's id from SDL's reaping of the box to the scope's end, a few instructions: the
        // kernel hands a freed id out again only once the ids have wrapped around, so none is another's
        // there.
        for (int i = 0; i < SForkedChildren::kSlots; ++i) {
            const pid_t child = children->child[i].load();
            if (child > 0) kill(child, SIGKILL);
        }
        errno = savedErrno;
    }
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

CForkedChildScope::CForkedChildScope() {
    makeForkedChildren();
    SForkedChildren* children = forkedChildren.load();
    if (!children) return;
    for (int i = 0; i < SForkedChildren::kSlots && slot < 0; ++i) {
        int free = 0;
        if (children->taken[i].compare_exchange_strong(free, 1)) slot = i;
    }
    outerSlot = forkingSlot;
    if (slot >= 0) forkingSlot = slot;
}

CForkedChildScope::~CForkedChildScope() {
    if (slot < 0) return;
    SForkedChildren* children = forkedChildren.load();
    forkingSlot = outerSlot;
    children->child[slot].store(0);
    children->taken[slot].store(0);
}

bool CForkedChildScope::endSignalArrived() const {
    return anyEndSignal != 0;
}

} // namespace tolvane
