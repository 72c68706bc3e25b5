// The "unison" tag over the real save folder: a server copy comes down only when it is a whole save of the
// kind its name calls for, replaces the local file in one step and takes the server's time; every failure
// lands in "s.result" and the log, and the password goes to the server and never into the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <optional>
#include <thread>

#include "core/char_code.h"
#include "core/charset.h"
#include "core/dynamic_variables.h"
#include "core/file_operations.h"
#include "net/save_sync.h"
#include "platform/clock.h"
#include "platform/window_message.h"
#include "save/save_file_container.h"
#include "script/tolvane_variables.h"
#include "tests/support/engine_harness.h"
#include "tests/support/fake_window_system.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process_settings_scope.h"
#include "tests/support/sync_stand_in.h"

namespace tolvane {
namespace {

const char kPassword[] = "s3cret pass";

std::string saveFile(uint8_t kind, const std::string& payload) {
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(writeSaveFileContainer(kind, reinterpret_cast<const uint8_t*>(payload.data()),
                                        payload.size(), bytes));
    return std::string(bytes.begin(), bytes.end());
}

std::string gameText(const char* utf8) {
    return CharCodeKind == kCharCodeUtf8
               ? utf8
               : convertCharset(utf8, Charset::Utf8, charsetOfCharCode(CharCodeKind));
}

// A time zone for the test's length, given by rule so that no zone database is needed.
class CTimeZoneScope {
public:
    explicit CTimeZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~CTimeZoneScope() {
        if (previous)
            setenv("TZ", previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous;
};

// The sync server's copy has the time serverTime (in summer, where zones with daylight saving have it)
// and the bytes download.
void setCopy(CSyncStandIn& server, const std::string& download,
             const std::string& serverTime = "1720000000") {
    server.infoReply = "OK," + serverTime;
    server.downReply = httpReply(200, download);
}

// The harness's clock, except that a sleep also passes on the wall clock. The tag waits for the server in
// steps of sleepMs(1) under a deadline; on the manual clock alone those steps take no real time, and the
// deadline passed in a few real milliseconds, before a busy loopback server had answered.
class CWallSleepClock : public ITickSource {
public:
    explicit CWallSleepClock(CManualClock& clock) : clock(clock) {}
    uint32_t now() override { return clock.now(); }
    void sleep(uint32_t ms) override {
        clock.sleep(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

private:
    CManualClock& clock;
};

// A game whose save folder is "saves"; each run of the tag gets a game of its own, as each boot reads its
// script afresh.
class CSyncGame {
public:
    CSyncGame() {
        processSettings.setString("SaveDataPath", "saves");
        setTickSource(&wallSleepClock);
    }
    ~CSyncGame() { setTickSource(&h.clock); }

    // Runs one unison of file against the server, with "s.result" set beforehand to "before".
    void sync(CSyncStandIn& server, const std::string& file) {
        h.writeFile("main.iet", "[var name=s.result data=before]\n[unison server=\"" + server.url() +
                                    "\" appname=game id=me pass=\"" + kPassword + "\" file=\"" + file +
                                    "\"]\n[exit]\n");
        ASSERT_FALSE(h.boot("main.iet", 1));
        EXPECT_TRUE(h.runToExit(5));
    }
    std::string readSave(const std::string& name) {
        std::FILE* file = std::fopen((h.getFolder() + "/saves/" + name).c_str(), "rb");
        if (!file) return "(none)";
        std::string bytes;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
        std::fclose(file);
        return bytes;
    }
    std::vector<std::string> saveFolderEntries() {
        std::vector<std::string> names;
        if (DIR* folder = opendir((h.getFolder() + "/saves").c_str())) {
            while (dirent* entry = readdir(folder)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(folder);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    CProcessSettingsScope processSettings;
    CEngineHarness h;
    CWallSleepClock wallSleepClock{h.clock};
};

TEST(UnisonTag, ANewerServerCopyReplacesTheLocalSaveAndTakesTheServersTime) {
    // The file layer reads times as local time without daylight saving, so summer is where it shows.
    CTimeZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    CSyncStandIn server;
    const std::string download = saveFile(kSaveFileSlot, "the server's slot");
    setCopy(server, download);
    CSyncGame game;
    game.sync(server, "sub/slot1.dat");
    EXPECT_EQ(game.readSave("sub/slot1.dat"), download);
    EXPECT_EQ(fileTimeSeconds("saves/sub/slot1.dat", nullptr, CharCodeKind), 1720000000);
    EXPECT_EQ(game.h.var("s.result"), "before");
    // The password went to the server as its queries carry it, and nowhere into the log.
    const auto requests = server.getRequests();
    ASSERT_EQ(requests.size(), 2u);
    for (const SLoopbackRequest& request : requests)
        EXPECT_EQ(CSyncStandIn::queryFields(request)["pass"], kPassword) << request.head;
    EXPECT_EQ(game.h.logText().find("s3cret"), std::string::npos) << game.h.logText();
}

TEST(UnisonTag, ADownloadThatIsNoWholeSaveOfItsKindLeavesTheLocalFile) {
    const std::string slot = saveFile(kSaveFileSlot, std::string(3000, 'x') + "payload");
    std::string lyingSize = slot;
    lyingSize[8] = static_cast<char>(lyingSize[8] + 1);
    const struct {
        const char* what;
        const char* file;
        std::string download;
    } cases[] = {
        {"not a save", "slot1.dat", "<html>maintenance</html>"},
        {"cut short", "slot1.dat", slot.substr(0, slot.size() - 6)},
        {"a stated size the payload does not have", "slot1.dat", lyingSize},
        {"a global file under a slot name", "slot1.dat", saveFile(kSaveFileGlobal, "g")},
        {"a slot under the global file's name", "saveg.dat", slot},
        {"an empty reply", "slot1.dat", ""},
    };
    CSyncStandIn server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSyncGame game;
        game.h.writeFile(std::string("saves/") + c.file, "the local save");
        setCopy(server, c.download, "4000000000"); // newer than the local file just written
        game.sync(server, c.file);
        EXPECT_EQ(game.readSave(c.file), "the local save");
        EXPECT_EQ(game.h.var("s.result"), gameText("サーバとの通信中に問題が発生しました"));
        EXPECT_EQ(game.h.logLinesWith("サーバから受け取ったセーブデータを使えません").size(), 1u);
        EXPECT_EQ(game.saveFolderEntries(), std::vector<std::string>{c.file}); // no temporary file is left
    }
}

TEST(UnisonTag, TheGlobalFileComesDownWhenItIsOne) {
    CSyncStandIn server;
    const std::string download = saveFile(kSaveFileGlobal, "marks and g. variables");
    setCopy(server, download);
    CSyncGame game;
    game.sync(server, "saveg.dat");
    EXPECT_EQ(game.readSave("saveg.dat"), download);
    EXPECT_EQ(game.h.var("s.result"), "before");
}

TEST(UnisonTag, ANewerLocalSaveGoesUpAndNamesOutsideTheFolderAreRefused) {
    CSyncStandIn server;
    setCopy(server, "", "0");
    {
        CSyncGame game;
        game.h.writeFile("saves/slot2.dat", "local bytes");
        game.sync(server, "slot2.dat");
        const auto requests = server.getRequests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[1].body.find("local bytes"), std::string::npos);
        EXPECT_EQ(game.h.var("s.result"), "before");
    }
    CSyncGame game;
    game.h.writeFile("outside.dat", "not a save");
    game.sync(server, "../outside.dat");
    EXPECT_EQ(server.getRequests().size(), 2u);
    EXPECT_EQ(game.h.var("s.result"), gameText("指定されたファイルが開けません"));
}

// A server whose host name does not resolve was never reached: the game is told the connection failed.
TEST(UnisonTag, AServerWhoseHostDoesNotResolveFailsToConnect) {
    CSyncGame game;
    game.h.writeFile("saves/slot1.dat", "local bytes");
    game.h.writeFile("main.iet", "[var name=s.result data=before]\n"
                                 "[unison server=\"http://no-such-host.invalid/sync\" appname=game id=me "
                                 "pass=p file=slot1.dat]\n[exit]\n");
    ASSERT_FALSE(game.h.boot("main.iet", 1));
    EXPECT_TRUE(game.h.runToExit(5));
    EXPECT_EQ(game.h.var("s.result"), gameText("サーバへの接続に失敗しました"));
}

// The game is asked to end (a termination request, or the window's close) while the tag waits for a server
// that accepts and never answers: the sync ends there, long before the reply's time-out, the script goes on,
// and the request stays queued for the message loop, which the tag held.
TEST(UnisonTag, ARequestToEndEndsTheSyncWhileTheServerIsSilent) {
    for (uint32_t request : {kMsgDestroy, kMsgClose}) {
        SCOPED_TRACE(request);
        CFakeWindowSystemScope windows;
        CLoopbackServer silent([&windows, request](const SLoopbackRequest&) {
            TWindowMessage message;
            message.windowId = 1;
            message.message = request;
            windows.system.postMessage(message);
            SLoopbackReply reply;
            reply.keepOpen = true;
            return reply;
        });
        CSyncGame game;
        game.h.writeFile("saves/slot1.dat", "local bytes");
        game.h.writeFile("main.iet", "[var name=s.result data=before]\n[unison server=\"http://127.0.0.1:" +
                                         std::to_string(silent.getPort()) +
                                         "/sync\" appname=game id=me pass=p file=slot1.dat]\n"
                                         "[var name=f.after data=1]\n[stop]\n");
        const uint32_t start = game.h.clock.now();
        ASSERT_FALSE(game.h.boot("main.iet", 1));
        game.h.frames(2);
        EXPECT_EQ(game.h.var("f.after"), "1");
        EXPECT_LT(tickDiff(game.h.clock.now(), start), int32_t(CSaveSync::kReplyTimeoutMs / 2));
        EXPECT_EQ(silent.getRequests().size(), 1u);
        EXPECT_EQ(game.h.var("s.result"), gameText("サーバとの通信中に問題が発生しました"));
        EXPECT_FALSE(game.h.logLinesWith("ゲームの終了が求められたため、同期を打ち切りました").empty())
            << game.h.logText();
        EXPECT_EQ(windows.system.queuedCodes(), std::vector<uint32_t>{request});
    }
}

} // namespace
} // namespace tolvane
