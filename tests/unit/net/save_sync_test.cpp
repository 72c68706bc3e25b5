#include "core/char_code.h"
#include "core/charset.h"
#include "net/save_sync.h"
#include "platform/clock.h"
#include "tests/support/loopback_server.h"
#include "tests/support/sync_stand_in.h"

#include <gtest/gtest.h>
#include <map>

namespace tolvane {
namespace {

class CFakeStore : public ISaveSyncStore {
public:
    bool isRefusedName(const std::string& file) override {
        return file.empty() || file[0] == '/' || file.find("..") != std::string::npos;
    }
    std::time_t localTime(const std::string& file) override { return files.count(file) ? times[file] : 0; }
    bool readLocal(const std::string& file, std::vector<uint8_t>& bytes, std::string&) override {
        if (!files.count(file)) return false;
        bytes.assign(files[file].begin(), files[file].end());
        return true;
    }
    bool replaceWithDownload(const std::string& file, const char* bytes, size_t size, std::time_t time,
                             std::string& message) override {
        std::string data(bytes, size);
        if (data.compare(0, 3, "QZV") != 0) {
            message = "not a save file";
            return true;
        }
        files[file] = data;
        times[file] = time;
        return false;
    }
    std::map<std::string, std::string> files;
    std::map<std::string, std::time_t> times;
};

struct SSyncRun {
    std::string result;
    std::vector<std::string> log;
};

SSyncRun runSync(CFakeStore& store, const std::string& file, const std::string& server,
                 const std::string& appname = "app") {
    SSyncRun run;
    CSaveSync sync(store, kCharCodeUtf8, [&run](const std::string& line) { run.log.push_back(line); });
    run.result = sync.syncSaveFile(file, server, appname, "me", "p@ss word");
    return run;
}

TEST(SaveSync, TheServerTimeDecidesTheDirection) {
    CSyncStandIn sync;
    CFakeStore store;
    // No local file and a server copy of time 0: nothing moves.
    EXPECT_EQ(runSync(store, "save/slot1.dat", sync.url()).result, "");
    EXPECT_EQ(sync.getRequests().size(), 1u);
    EXPECT_TRUE(store.files.empty());

    // A newer server copy comes down and takes the server's time.
    sync.infoReply = "OK,1";
    EXPECT_EQ(runSync(store, "save/slot1.dat", sync.url()).result, "");
    ASSERT_EQ(sync.getRequests().size(), 3u);
    EXPECT_EQ(store.files["save/slot1.dat"], "QZVSserver");
    EXPECT_EQ(store.times["save/slot1.dat"], 1);

    // Equal times: nothing moves.
    EXPECT_EQ(runSync(store, "save/slot1.dat", sync.url()).result, "");
    EXPECT_EQ(sync.getRequests().size(), 4u);

    // A newer local file goes up.
    store.times["save/slot1.dat"] = 50;
    EXPECT_EQ(runSync(store, "save/slot1.dat", sync.url(), "a b&c").result, "");
    auto requests = sync.getRequests();
    ASSERT_EQ(requests.size(), 6u);
    // Info and download are GETs with the fields percent-encoded in the query; the upload is a POST to the
    // server URL itself.
    EXPECT_EQ(
        requests[4].head.substr(0, requests[4].head.find("\r\n")),
        "GET /sync.php?mode=info&appname=a%20b%26c&id=me&pass=p%40ss%20word&filename=slot1.dat HTTP/1.1");
    EXPECT_EQ(requests[4].body, "");
    EXPECT_EQ(requests[2].target,
              "/sync.php?mode=down&appname=app&id=me&pass=p%40ss%20word&filename=slot1.dat");
    EXPECT_EQ(requests[5].head.substr(0, 24), "POST /sync.php HTTP/1.1\r");
    const std::string upload = requests[5].body;
    size_t type = requests[5].head.find("multipart/form-data; boundary=");
    ASSERT_NE(type, std::string::npos);
    std::string boundary =
        requests[5].head.substr(type + 30, requests[5].head.find("\r\n", type) - type - 30);
    std::string expected;
    const std::pair<const char*, const char*> fields[] = {
        {"mode", "up"},        {"appname", "a b&c"},      {"id", "me"},
        {"pass", "p@ss word"}, {"filename", "slot1.dat"}, {"filetime", "50"}};
    for (const auto& field : fields)
        expected += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field.first +
                    "\"\r\n\r\n" + field.second + "\r\n";
    expected += "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"save/slot1.dat\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\nQZVSserver\r\n--" +
                boundary + "--\r\n";
    EXPECT_EQ(upload, expected);
}

TEST(SaveSync, RepliesAndFailuresGiveTheirTexts) {
    struct SCase {
        const char* name;
        std::string info;
        std::string down;
        std::string up;
        std::time_t local; // -1: no local file
        std::string result;
    };
    const std::string ok = "OK";
    const SCase cases[] = {
        {"refused", "NG,wrong password,extra", "", ok, -1, "wrong password"},
        {"ok without time", "OK", "", ok, -1, "情報取得中にサーバが不正な応答を返しました"},
        {"bare NG", "NG", "", ok, -1, "情報取得中にサーバが不正な応答を返しました"},
        {"download 404", "OK,100", httpReply(404, "QZVSnot found"), ok, 5,
         "サーバとの通信中に問題が発生しました"},
        {"download not a save", "OK,100", httpReply(200, "<html>"), ok, 5,
         "サーバとの通信中に問題が発生しました"},
        {"download cut short", "OK,100", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nQZV", ok, 5,
         "サーバとの通信中に問題が発生しました"},
        {"upload refused", "OK,1", "", "NG,full,x", 5, "full"},
        {"upload ok with more", "OK,1", "", "OK,stored", 5, ""},
        {"upload junk", "OK,1", "", "what", 5, "アップロード中にサーバが不正な応答を返しました"},
    };
    for (const SCase& c : cases) {
        CSyncStandIn sync;
        sync.infoReply = c.info;
        sync.downReply = c.down;
        sync.upReply = c.up;
        CFakeStore store;
        if (c.local >= 0) {
            store.files["s.dat"] = "QZVSlocal";
            store.times["s.dat"] = c.local;
        }
        SSyncRun run = runSync(store, "s.dat", sync.url());
        EXPECT_EQ(run.result, c.result) << c.name;
        for (const std::string& line : run.log) {
            EXPECT_EQ(line.find("p@ss"), std::string::npos) << line;
            EXPECT_EQ(line.find("p%40ss"), std::string::npos) << line;
        }
        if (c.local >= 0) {
            EXPECT_EQ(store.files["s.dat"], "QZVSlocal") << c.name;
        }
    }
}

TEST(SaveSync, RefusalsSendNothing) {
    CSyncStandIn sync;
    CFakeStore store;
    for (const char* name : {"../escape.dat", "/etc/passwd", ""})
        EXPECT_EQ(runSync(store, name, sync.url()).result, "指定されたファイルが開けません") << name;
    SSyncRun secure = runSync(store, "s.dat", "https" + sync.url().substr(4));
    EXPECT_EQ(secure.result, "サーバへの接続に失敗しました");
    ASSERT_EQ(secure.log.size(), 1u);
    EXPECT_EQ(secure.log[0].find("p@ss"), std::string::npos);
    EXPECT_EQ(
        runSync(store, "s.dat", "http://127.0.0.1:" + std::to_string(CLoopbackServer::unusedPort()) + "/")
            .result.empty(),
        false);
    EXPECT_TRUE(sync.getRequests().empty());

    // A Shift-JIS game gets its texts in Shift-JIS.
    CSaveSync sjis(store, kCharCodeShiftJis, [](const std::string&) {});
    EXPECT_EQ(sjis.syncSaveFile("../x", sync.url(), "a", "b", "c"),
              utf8ToSjis("指定されたファイルが開けません"));
}

TEST(SaveSync, ASilentServerEndsTheSyncAfterTheTimeOut) {
    CLoopbackServer silent([](const SLoopbackRequest&) {
        SLoopbackReply reply;
        reply.keepOpen = true;
        return reply;
    });
    CManualClock clock;
    setTickSource(&clock);
    CFakeStore store;
    SSyncRun run = runSync(store, "s.dat", "http://127.0.0.1:" + std::to_string(silent.getPort()) + "/");
    uint32_t elapsed = clock.now() - 1000;
    setTickSource(nullptr);
    EXPECT_EQ(run.result, "サーバとの通信中に問題が発生しました");
    EXPECT_GE(elapsed, CSaveSync::kReplyTimeoutMs);
    EXPECT_LE(elapsed, CSaveSync::kReplyTimeoutMs + 2);
}

} // namespace
} // namespace tolvane
