// The signals that end the game are caught and reported once each, unless the process was started with one
// ignored: that one stays ignored (nohup), and SIGQUIT keeps its default.
#include "platform/sdl/end_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>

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

} // namespace
} // namespace tolvane
