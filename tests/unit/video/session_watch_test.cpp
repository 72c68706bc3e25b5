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
#include <dlfcn.h>
#include <fstream>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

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

    // Begins watching and waits (at most five seconds) until the buses, connected without blocking, listen.
    bool beginAndConnect() {
        CSessionWatch::instance().begin();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!CSessionWatch::instance().isConnected() && std::chrono::steady_clock::now() < deadline) {
            CSessionWatch::instance().takeStopRequest();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return CSessionWatch::instance().isConnected();
    }

    std::string address;
    int pid = 0;
};

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Sends count screen-saver signals from a connection of its own, as fast as the bus takes them.
bool flood(const std::string& address, int count) {
    void* gio = dlopen("libgio-2.0.so.0", RTLD_NOW);
    if (!gio) return false;
    using NewForAddress = void* (*)(const char*, int, void*, void*, void**);
    using Emit = int (*)(void*, const char*, const char*, const char*, const char*, void*, void**);
    using NewVariant = void* (*)(const char*, ...);
    using Flush = int (*)(void*, void*, void**);
    auto connect = reinterpret_cast<NewForAddress>(dlsym(gio, "g_dbus_connection_new_for_address_sync"));
    auto emitSignal = reinterpret_cast<Emit>(dlsym(gio, "g_dbus_connection_emit_signal"));
    auto variant = reinterpret_cast<NewVariant>(dlsym(gio, "g_variant_new"));
    auto flush = reinterpret_cast<Flush>(dlsym(gio, "g_dbus_connection_flush_sync"));
    if (!connect || !emitSignal || !variant || !flush) return false;
    // G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION
    void* connection = connect(address.c_str(), 1 | 8, nullptr, nullptr, nullptr);
    if (!connection) return false;
    for (int i = 0; i < count; ++i)
        emitSignal(connection, nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                   "ActiveChanged", variant("(b)", 1), nullptr);
    return flush(connection, nullptr, nullptr) != 0;
}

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
    ASSERT_TRUE(beginAndConnect());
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

// Between videos nothing is listened to: a stream of signals (forged ones, or a screen saver that keeps
// toggling) must not pile up until the next video.
TEST_F(SessionWatchTest, SignalsBetweenVideosDoNotPileUp) {
    ASSERT_TRUE(beginAndConnect());
    EXPECT_TRUE(stopsOn(std::string(kSaver) + "true"));
    CSessionWatch::instance().end();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long before = residentKilobytes();
    // From another process, so that only the watch's memory is measured here.
    const std::string command = "TOLVANE_FLOOD_ADDRESS='" + address + "' /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=SessionWatchFlood.Sender >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(residentKilobytes() - before, 30000) << "kB grown while no video played";
    // The next video is watched again, from a clean start.
    CSessionWatch::instance().begin();
    EXPECT_FALSE(CSessionWatch::instance().takeStopRequest());
    EXPECT_TRUE(stopsOn(std::string(kSaver) + "true"));
    CSessionWatch::instance().end();
}

// Not a test of its own: the sender of the flood above, run as a separate process.
TEST(SessionWatchFlood, Sender) {
    const char* address = std::getenv("TOLVANE_FLOOD_ADDRESS");
    if (!address) GTEST_SKIP() << "run by SignalsBetweenVideosDoNotPileUp";
    ASSERT_TRUE(flood(address, 100000));
}

// A system bus that takes the connection and never answers (a daemon that hangs) leaves the video
// unwatched instead of freezing the game at it.
TEST(SessionWatchStuckBus, ABusThatNeverAnswersDoesNotBlock) {
    char folder[] = "/tmp/tolvane_stuck_bus_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/bus";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    std::snprintf(name.sun_path, sizeof name.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&name), sizeof name), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    auto watched = std::async(std::launch::async, [] {
        const bool connected = CSessionWatch::instance().begin();
        CSessionWatch::instance().takeStopRequest();
        CSessionWatch::instance().end();
        return connected;
    });
    if (watched.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the watch is still waiting for a bus that never answers";
        std::_Exit(1); // the blocked thread cannot be joined
    }
    EXPECT_FALSE(watched.get()) << "nothing answered, so nothing is watched";
    close(listener);
    unlink(path.c_str());
    rmdir(folder);
}

} // namespace
} // namespace tolvane
