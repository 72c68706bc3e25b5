// The signals that end the game are caught and reported once each, unless the process was started with one
// ignored: that one stays ignored (nohup), and SIGQUIT keeps its default.
#include "platform/sdl/end_signals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {
namespace {

// Puts back the dispositions a test changes.
class EndSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int number : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) sigaction(number, nullptr, &saved[number]);
        takeEndSignal();
    }
    void TearDown() override {
        for (auto& entry : saved) sigaction(entry.first, &entry.second, nullptr);
        takeEndSignal();
    }
    static void (*handlerOf(int number))(int) {
        struct sigaction current {};
        sigaction(number, nullptr, &current);
        return current.sa_handler;
    }
    std::map<int, struct sigaction> saved;
};

TEST_F(EndSignalsTest, EachIsReportedOnceAndAnIgnoredOneStaysIgnored) {
    std::signal(SIGHUP, SIG_IGN); // started under nohup
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    installEndSignalHandlers();
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGQUIT), saved[SIGQUIT].sa_handler);
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        ASSERT_NE(handlerOf(number), SIG_DFL);
        std::raise(number);
        EXPECT_EQ(takeEndSignal(), number);
        EXPECT_EQ(takeEndSignal(), 0);
    }
    std::raise(SIGHUP);
    EXPECT_EQ(takeEndSignal(), 0);

    // Installed again where none was ignored, the closed terminal's signal is caught as well.
    std::signal(SIGHUP, SIG_DFL);
    installEndSignalHandlers();
    std::raise(SIGHUP);
    EXPECT_EQ(takeEndSignal(), SIGHUP);
}

// A process forked under a CForkedChildScope (SDL's message box) is ready to be watched once fork returns in
// it: it says so on a pipe, then waits to be ended (a minute's alarm ends one nobody ends, which the test
// sees).
pid_t forkWaitingChild(int ready) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(60);
        if (write(ready, "r", 1) != 1) _exit(3);
        for (;;) pause();
    }
    return child;
}

bool readyOn(int ready) {
    char byte;
    return read(ready, &byte, 1) == 1;
}

// How a child ended: "killed" (SIGKILL), "exited N", or what else happened.
std::string endOf(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return "not waited for";
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGKILL ? "killed" : "signal " + std::to_string(WTERMSIG(status));
    return "exited " + std::to_string(WEXITSTATUS(status));
}

// Each case runs in a process of its own, started afresh: an end signal that arrived stays noted for good.
class ForkedChildScopeTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// An end signal kills the box's process, so that the wait for it ends, and leaves errno as it found it; a box
// asked for afterwards ends at once. A process forked outside a scope is not the signal's to end.
TEST_F(ForkedChildScopeTest, AnEndSignalEndsTheChildAndNoneStartsAfterIt) {
    EXPECT_EXIT(
        {
            std::signal(SIGTERM, SIG_DFL);
            installEndSignalHandlers();
            int pipe_[2];
            if (pipe(pipe_) != 0) _exit(10);
            const pid_t unwatched = forkWaitingChild(pipe_[1]);
            if (!readyOn(pipe_[0])) _exit(11);
            pid_t box;
            {
                CForkedChildScope scope;
                if (scope.endSignalArrived()) _exit(12);
                box = forkWaitingChild(pipe_[1]);
                if (!readyOn(pipe_[0])) _exit(13);
                std::raise(SIGTERM);
                if (endOf(box) != "killed") _exit(14);
                if (!scope.endSignalArrived() || takeEndSignal() != SIGTERM) _exit(15);
                // Another signal finds the box gone: the code it interrupts keeps the errno it had.
                errno = EINTR;
                std::raise(SIGTERM);
                if (errno != EINTR) _exit(19);
            }
            int status = 0;
            if (waitpid(unwatched, &status, WNOHANG) != 0) _exit(16);
            kill(unwatched, SIGKILL);
            waitpid(unwatched, &status, 0);
            CForkedChildScope later;
            if (!later.endSignalArrived()) _exit(17);
            box = fork();
            if (box == 0) _exit(0); // never reached: the fork's own step ends the child
            _exit(endOf(box) == "exited 1" ? 0 : 18);
        },
        ::testing::ExitedWithCode(0), "");
}

// A process the game forked for other work (an isolated call) shares the table and the handler: an end
// signal sent to it alone leaves the game's boxes be, and the next one comes up.
TEST_F(ForkedChildScopeTest, AnEndSignalToAnotherForkedProcessLeavesTheBoxesBe) {
    EXPECT_EXIT(
        {
            std::signal(SIGTERM, SIG_DFL);
            installEndSignalHandlers();
            { CForkedChildScope first; }
            const pid_t other = fork();
            if (other == 0) {
                std::raise(SIGTERM);
                _exit(takeEndSignal() == SIGTERM ? 0 : 1);
            }
            if (endOf(other) != "exited 0") _exit(30);
            CForkedChildScope scope;
            if (scope.endSignalArrived()) _exit(31);
            int pipe_[2];
            if (pipe(pipe_) != 0) _exit(32);
            const pid_t box = forkWaitingChild(pipe_[1]);
            close(pipe_[1]); // a box that ends without coming up is the end of the pipe
            if (!readyOn(pipe_[0])) _exit(33);
            kill(box, SIGKILL);
            _exit(endOf(box) == "killed" ? 0 : 34);
        },
        ::testing::ExitedWithCode(0), "");
}

// The game killed while its box is up (SIGKILL, which nothing catches): the kernel ends the box too, which
// would otherwise stay on screen with no game behind it.
TEST_F(ForkedChildScopeTest, TheChildDiesWithTheProcessThatForkedIt) {
    EXPECT_EXIT(
        {
            // The box, its game gone, comes to this process, which can then tell how it ended.
            if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(20);
            int pipe_[2];
            if (pipe(pipe_) != 0) _exit(21);
            const pid_t game = fork();
            if (game == 0) {
                CForkedChildScope scope;
                const pid_t box = forkWaitingChild(pipe_[1]);
                if (!readyOn(pipe_[0])) _exit(22);
                if (write(pipe_[1], &box, sizeof box) != sizeof box) _exit(23);
                std::raise(SIGKILL);
            }
            if (endOf(game) != "killed") _exit(24);
            pid_t box = 0;
            if (read(pipe_[0], &box, sizeof box) != sizeof box) _exit(25);
            _exit(endOf(box) == "killed" ? 0 : 26);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tolvane
