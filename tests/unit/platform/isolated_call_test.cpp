/*
 * Checks runIsolated, which runs a function in a child process under a time limit in milliseconds.
 * It returns false when the returned text came back whole into the result, and true when the child
 * crashed, threw or was killed at the limit.
 */
#include "platform/isolated_call.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace tolvane {
namespace {

TEST(IsolatedCallTest, ResultCrashAndTimeLimit) {
    std::string result = "old";
    EXPECT_FALSE(runIsolated([] { return std::string(100000, 'x') + "end"; }, 5000, result));
    EXPECT_EQ(result.size(), 100003u) << "a text larger than the pipe's buffer comes back whole";
    EXPECT_EQ(result.substr(100000), "end");

    EXPECT_TRUE(runIsolated(
        []() -> std::string {
            std::raise(SIGSEGV);
            return "unreached";
        },
        5000, result));
    // A failed call clears the result instead of keeping the earlier text.
    EXPECT_EQ(result, "");
    EXPECT_TRUE(runIsolated([]() -> std::string { throw 1; }, 5000, result));

    EXPECT_TRUE(runIsolated(
        []() -> std::string {
            for (;;) pause();
        },
        200, result))
        << "a child that hangs is killed at the limit";
}

} // namespace
} // namespace tolvane
