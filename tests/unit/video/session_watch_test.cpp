// The full-window player stops when the player leaves the screen. A private bus that the test starts stands
// in for both the system and the session bus, and gdbus sends the login manager's and the screen saver's
// signals on it. One test, because the watch connects once per process.
#include "graphics/surface.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/video_fixtures.h"
#include "video/session_watch.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace tolvane {
namespace {

bool hasProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class SessionWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hasProgram("dbus-daemon") || !hasProgram("gdbus"))
            GTEST_SKIP() << "dbus-daemon or gdbus is missing";
        FILE* daemon = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
        ASSERT_NE(daemon, nullptr);
        char line[512] = {};
        if (std::fgets(line, sizeof line, daemon)) address = line;
        if (std::fgets(line, sizeof line, daemon)) pid = std::atoi(line);
        pclose(daemon);
        while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
        ASSERT_FALSE(address.empty());
        ASSERT_GT(pid, 0);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    void TearDown() override {
        if (pid > 0) kill(pid, SIGTERM);
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void emit(const std::string& arguments) {
        const std::string command = "gdbus emit --session " + arguments + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Sends the signal until the watch asks for a stop (its match rules reach the bus a moment after
    // begin), for at most five seconds.
    bool stopsOn(const std::string& signal) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            emit(signal);
            for (int i = 0; i < 10; ++i) {
                if (CSessionWatch::instance().takeStopRequest()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return false;
    }
    bool staysOn(const std::string& signal) {
        emit(signal);
        for (int i = 0; i < 15; ++i) {
            if (CSessionWatch::instance().takeStopRequest()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string address;
    int pid = 0;
};

const char kLock[] =
    "--object-path /org/freedesktop/login1/session/_32 --signal org.freedesktop.login1.Session.Lock";
const char kSleep[] =
    "--object-path /org/freedesktop/login1 --signal org.freedesktop.login1.Manager.PrepareForSleep ";
const char kSaver[] =
    "--object-path /org/freedesktop/ScreenSaver --signal org.freedesktop.ScreenSaver.ActiveChanged ";
const char kProperties[] =
    "--object-path /org/freedesktop/login1/session/_32 --signal "
    "org.freedesktop.DBus.Properties.PropertiesChanged \"'org.freedesktop.login1.Session'\" ";

TEST_F(SessionWatchTest, LockSleepScreenSaverAndAnInactiveSessionStopTheVideo) {
    ASSERT_TRUE(CSessionWatch::instance().begin());
    EXPECT_TRUE(stopsOn(kLock));
    EXPECT_TRUE(stopsOn(std::string(kSleep) + "true"));
    EXPECT_TRUE(stopsOn(std::string(kSaver) + "true"));
    EXPECT_TRUE(stopsOn(std::string(kProperties) + "\"{'Active': <false>}\" \"@as []\""));
    // Waking up, the screen saver ending, a session becoming active: nothing to stop.
    EXPECT_TRUE(staysOn(std::string(kSleep) + "false"));
    EXPECT_TRUE(staysOn(std::string(kSaver) + "false"));
    EXPECT_TRUE(staysOn(std::string(kProperties) + "\"{'Active': <true>}\" \"@as []\""));
    // A lock from before a video does not end it.
    emit(kLock);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CSessionWatch::instance().begin();
    EXPECT_FALSE(CSessionWatch::instance().takeStopRequest());

    // A playing video ends at the lock.
    if (!testing_videos::ffmpegHasTheora() || !startGstreamer()) return;
    const std::string folder = testing_images::makeTempFolder("session_watch");
    testing_videos::STheoraShape shape;
    shape.rate = "10";
    shape.frames = 100;
    const std::string movie = folder + "/long.ogv";
    ASSERT_TRUE(testing_videos::makeTheora(movie, shape));
    CVideo video;
    ASSERT_FALSE(video.play(movie, 0));
    EXPECT_TRUE(video.isPlaying());
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        emit(kLock);
        for (int i = 0; i < 10 && !ended; ++i) {
            ended = !video.isPlaying();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_TRUE(ended) << "the lock did not end the video";
}

} // namespace
} // namespace tolvane
