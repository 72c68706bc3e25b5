/*
 * Checks that a file's modification time, set in whole seconds, reads back unchanged whatever the
 * local time zone. TZ is switched and tzset is called before each zone's round trips, and the
 * caller's TZ is restored afterwards. setFileTimeSeconds returns false on success and true on
 * failure.
 */
#include "core/char_code.h"
#include "core/file_operations.h"
#include "platform/file_time.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tolvane {
namespace {

TEST(FileTime, TheSetTimeIsTheReportedTime) {
    char pattern[] = "/tmp/tolvane_time_XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    const char* previous = std::getenv("TZ");
    // Copied, because a later setenv may change the memory that getenv returned.
    std::string saved = previous ? previous : "";
    // A zone with daylight saving time (where the system has it) and one without.
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (std::time_t seconds : {(std::time_t)1, (std::time_t)1690000000, (std::time_t)1700000000}) {
            ASSERT_FALSE(setFileTimeSeconds(pattern, seconds, kCharCodeUtf8));
            EXPECT_EQ(fileTimeSeconds(pattern, nullptr, kCharCodeUtf8), seconds) << zone << " " << seconds;
        }
    }
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    std::remove(pattern);
    EXPECT_TRUE(setFileTimeSeconds(std::string(pattern) + "_missing", 1, kCharCodeUtf8));
}

} // namespace
} // namespace tolvane
