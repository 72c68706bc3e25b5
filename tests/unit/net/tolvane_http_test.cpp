#include "core/char_code.h"
#include "core/file_system.h"
#include "net/http_socket.h"
#include "net/tolvane_http.h"
#include "platform/clock.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process_settings_scope.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvane {
namespace {

class CFakeHost : public IHttpRequestHost {
public:
    int32_t getIntVariable(const std::string& name) override { return ints[name]; }
    void setIntVariable(const std::string& name, int32_t value) override { ints[name] = value; }
    void setTextVariable(const std::string& name, std::string value) override {
        texts[name] = std::move(value);
    }
    void logBlockText(int, const CScriptBlock&, const std::string& text) override { log.push_back(text); }
    std::string toScriptText(const std::string& utf8) override { return utf8; }
    int getScriptCharCode() override { return kCharCodeUtf8; }
    void runEventRecord(const CScriptBlock& block) override { events.push_back(block); }
    bool readGameFile(const std::string& path, std::shared_ptr<CMemory>& contents) override {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string text = bytes.str();
        contents = std::make_shared<CMemory>(text.data(), (uint32_t)text.size());
        return true;
    }

    std::map<std::string, int32_t> ints;
    std::map<std::string, std::string> texts;
    std::vector<std::string> log;
    std::vector<CScriptBlock> events;
};

CScriptBlock tag(const std::string& name, const std::map<std::string, std::string>& parameters) {
    CScriptBlock block(name);
    for (const auto& parameter : parameters) block.parameters[parameter.first] = parameter.second;
    if (!block.hasParameter("varname_code")) block.parameters["varname_code"] = "f.code";
    if (!block.hasParameter("varname_data")) block.parameters["varname_data"] = "f.data";
    block.parameters["label"] = "*done";
    return block;
}

// Polls as the frame step does, one step per frame, until the request is over.
void runToEnd(CTolvaneHttp& http) {
    for (int frame = 0; frame < 10000 && !http.pollHttpRequest(); ++frame) sleepMs(1);
    EXPECT_FALSE(http.isPending());
}

std::string url(const CLoopbackServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.getPort()) + path;
}

TEST(ScriptHttp, GetDeliversTheStatusAndTheBodyUpToNul) {
    CLoopbackServer server([](const SLoopbackRequest& request) {
        if (request.target == "/empty") return SLoopbackReply{httpReply(204, "")};
        return SLoopbackReply{httpReply(200, std::string("text\0hidden", 11))};
    });
    CFakeHost host;
    CTolvaneHttp http(host);
    EXPECT_FALSE(http.startHttpRequest(tag("httpget", {{"url", url(server, "/a/./b/../c?q=1#frag")}})));
    // One request at a time.
    EXPECT_TRUE(http.startHttpRequest(tag("httpget", {{"url", url(server, "/other")}})));
    runToEnd(http);
    EXPECT_EQ(host.ints["f.code"], 200);
    EXPECT_EQ(host.texts["f.data"], "text");
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].getParameter("label"), "*done");
    ASSERT_EQ(server.getRequests().size(), 1u);
    EXPECT_EQ(server.getRequests()[0].target, "/a/c?q=1");

    host.texts["f.data"] = "old";
    http.startHttpRequest(tag("httpget", {{"url", url(server, "/empty")}}));
    runToEnd(http);
    EXPECT_EQ(host.ints["f.code"], 204);
    EXPECT_EQ(host.texts["f.data"], "");
    EXPECT_EQ(host.events.size(), 2u);
}

TEST(ScriptHttp, HeadersGoOutInNameOrderWithTheFormType) {
    CLoopbackServer server([](const SLoopbackRequest&) { return SLoopbackReply{httpReply(200, "ok")}; });
    CFakeHost host;
    CTolvaneHttp http(host);
    http.startHttpRequest(tag("httppost", {{"url", url(server, "/post")},
                                           {"header_key0", "X-Z"},
                                           {"header_value0", "z"},
                                           {"header_key1", "Accept"},
                                           {"header_value1", "*/*"},
                                           {"header_key2", "Dropped"},
                                           {"key0", "name"},
                                           {"value0", "a b&c"},
                                           {"key1", "n2"},
                                           {"value1", "%41"}}));
    runToEnd(http);
    ASSERT_EQ(server.getRequests().size(), 1u);
    const SLoopbackRequest request = server.getRequests()[0];
    EXPECT_NE(request.head.find("Content-Length: 17\r\nAccept: */*\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\nX-Z: z\r\n\r\n"),
              std::string::npos)
        << request.head;
    EXPECT_EQ(request.head.find("Dropped"), std::string::npos);
    EXPECT_EQ(request.body, "name=a b&c&n2=%41");
    EXPECT_EQ(host.ints["f.code"], 200);
}

TEST(ScriptHttp, FilesMakeAMultipartFormAndMissingOnesAreLogged) {
    char pattern[] = "/tmp/tolvane_post_XXXXXX";
    std::string folder = mkdtemp(pattern);
    std::ofstream(folder + "/up.bin", std::ios::binary) << std::string("A\0B", 3);
    CLoopbackServer server([](const SLoopbackRequest&) { return SLoopbackReply{httpReply(200, "")}; });
    CFakeHost host;
    CTolvaneHttp http(host);
    http.startHttpRequest(tag("httppost", {{"url", url(server, "/")},
                                           {"key0", "v"},
                                           {"value0", "1"},
                                           {"key1", "f"},
                                           {"file1", folder + "/up.bin"},
                                           {"key2", "gone"},
                                           {"file2", folder + "/missing.bin"},
                                           {"key3", "bare"}}));
    runToEnd(http);
    ASSERT_EQ(server.getRequests().size(), 1u);
    const SLoopbackRequest request = server.getRequests()[0];
    size_t type = request.head.find("Content-Type: multipart/form-data; boundary=");
    ASSERT_NE(type, std::string::npos);
    std::string boundary = request.head.substr(type + 44, request.head.find("\r\n", type) - type - 44);
    EXPECT_EQ(request.body,
              "--" + boundary + "\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\n1\r\n--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"up.bin\"\r\n\r\n" +
                  std::string("A\0B", 3) + "\r\n--" + boundary + "--\r\n");
    ASSERT_EQ(host.log.size(), 2u);
    EXPECT_EQ(host.log[0], "file2パラメータで指定されたファイルが見つかりません。");
    EXPECT_EQ(host.log[1], "key3パラメータに対応する value3パラメータまたは file3パラメータがありません。");

    // Without a readable file the form falls back to the URL-encoded one.
    CTolvaneHttp second(host);
    second.startHttpRequest(tag("httppost", {{"url", url(server, "/")},
                                             {"key0", "v"},
                                             {"value0", "1"},
                                             {"key1", "gone"},
                                             {"file1", folder + "/missing.bin"}}));
    runToEnd(second);
    ASSERT_EQ(server.getRequests().size(), 2u);
    EXPECT_EQ(server.getRequests()[1].body, "v=1");
    std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(ScriptHttp, FailuresBecomeNegativeCodesWithPositions) {
    CLoopbackServer server([](const SLoopbackRequest&) {
        return SLoopbackReply{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort"};
    });
    struct SCase {
        std::string url;
        int code;
        std::string text;
    };
    const SCase cases[] = {
        {"http://:80/", -1, "ドメインが見つからないか、不正なURLです (125,11001)"},
        {"https://127.0.0.1/", -1, "ドメインが見つからないか、不正なURLです (105,0)"},
        {"http://127.0.0.1:99999/", -1, "ドメインが見つからないか、不正なURLです (106,0)"},
        // The first step ends once the connection is under way: its refusal is a later step's failure.
        {"http://127.0.0.1:" + std::to_string(CLoopbackServer::unusedPort()) + "/", -2,
         "サーバとの通信に失敗しました (310,10061)"},
        {url(server, "/"), -3, "サーバからの受信に失敗しました (165,0)"},
    };
    for (const SCase& c : cases) {
        CFakeHost host;
        CTolvaneHttp http(host);
        http.startHttpRequest(tag("httpget", {{"url", c.url}}));
        runToEnd(http);
        EXPECT_EQ(host.ints["f.code"], c.code) << c.url;
        EXPECT_EQ(host.texts["f.data"], c.text) << c.url;
        EXPECT_EQ(host.events.size(), 1u) << c.url;
    }
}

TEST(ScriptHttp, AnHttpsUrlIsLoggedWithoutItsPasswordAndNeverSent) {
    CFakeHost host;
    CTolvaneHttp http(host);
    http.startHttpRequest(tag("httpget", {{"url", "https://user:secret@127.0.0.1/x"}}));
    EXPECT_FALSE(http.isPending());
    EXPECT_EQ(host.ints["f.code"], -1);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_NE(host.log[0].find("https"), std::string::npos);
    EXPECT_EQ(host.log[0].find("secret"), std::string::npos);
}

TEST(ScriptHttp, ARequestTimesOutAfterTheScriptsTimeout) {
    CLoopbackServer server([](const SLoopbackRequest&) {
        SLoopbackReply reply;
        reply.keepOpen = true;
        return reply;
    });
    CManualClock clock;
    setTickSource(&clock);
    CFakeHost host;
    host.ints["s.http.timeout"] = 200;
    CTolvaneHttp http(host);
    http.startHttpRequest(tag("httpget", {{"url", url(server, "/")}}));
    int frames = 0;
    while (!http.pollHttpRequest() && frames < 1000) {
        clock.advance(10);
        ++frames;
        if (frames < 5) sleepMs(0);
    }
    setTickSource(nullptr);
    EXPECT_LE(frames, 25);
    EXPECT_EQ(host.ints["f.code"] < 0, true);
    EXPECT_NE(host.texts["f.data"].find("(600,10060)"), std::string::npos) << host.texts["f.data"];
}

TEST(ScriptHttp, CancellingDropsTheRequestWithoutAResult) {
    CLoopbackServer server([](const SLoopbackRequest&) {
        SLoopbackReply reply;
        reply.keepOpen = true;
        return reply;
    });
    CFakeHost host;
    CTolvaneHttp http(host);
    http.startHttpRequest(tag("httpget", {{"url", url(server, "/")}}));
    for (int frame = 0; frame < 20; ++frame) EXPECT_FALSE(http.pollHttpRequest());
    http.cancel();
    EXPECT_TRUE(http.pollHttpRequest());
    EXPECT_TRUE(host.ints.find("f.code") == host.ints.end());
    EXPECT_TRUE(host.events.empty());
}

TEST(ScriptHttp, ARedirectedDownloadGoesToTheFile) {
    char pattern[] = "/tmp/tolvane_get_XXXXXX";
    std::string folder = mkdtemp(pattern);
    CProcessSettingsScope settings;
    settings.setString("SaveDataPath", folder);
    CLoopbackServer server([](const SLoopbackRequest& request) {
        if (request.target == "/old") return SLoopbackReply{httpReply(301, "", "Location: /new\r\n")};
        return SLoopbackReply{
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"};
    });
    CFakeHost host;
    CTolvaneHttp http(host);
    http.startHttpRequest(
        tag("httpget", {{"url", url(server, "/old")}, {"filename", folder + "/d/file.txt"}}));
    runToEnd(http);
    EXPECT_EQ(host.ints["f.code"], 200);
    EXPECT_EQ(host.texts["f.data"], "");
    std::ifstream in(folder + "/d/file.txt");
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "abcde");
    std::system(("rm -rf '" + folder + "'").c_str());
}

// A download past the script's limit fails as a receive failure and leaves neither file nor partial file,
// whether the server announces the size or sends it in chunks.
TEST(ScriptHttp, ADownloadPastTheLimitFailsAndLeavesNoFile) {
    char pattern[] = "/tmp/tolvane_get_XXXXXX";
    std::string folder = mkdtemp(pattern);
    CProcessSettingsScope settings;
    settings.setString("SaveDataPath", folder);
    const std::string big(4000, 'x');
    const std::string chunk = "3e8\r\n" + std::string(1000, 'y') + "\r\n";
    CLoopbackServer server([&](const SLoopbackRequest& request) {
        if (request.target == "/length") return SLoopbackReply{httpReply(200, big)};
        if (request.target == "/small") return SLoopbackReply{httpReply(200, "small")};
        return SLoopbackReply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + chunk +
                              chunk + "0\r\n\r\n"};
    });
    for (const char* path : {"/length", "/chunked", "/small"}) {
        SCOPED_TRACE(path);
        CFakeHost host;
        host.ints["s.http.max_download_bytes"] = 1500;
        CTolvaneHttp http(host);
        const std::string file = folder + "/file.bin";
        http.startHttpRequest(tag("httpget", {{"url", url(server, path)}, {"filename", file}}));
        runToEnd(http);
        std::ifstream in(file, std::ios::binary);
        if (std::string(path) == "/small") {
            EXPECT_EQ(host.ints["f.code"], 200);
            EXPECT_TRUE(in.good());
            continue;
        }
        EXPECT_EQ(host.ints["f.code"], -3);
        EXPECT_EQ(host.texts["f.data"], "サーバからの受信に失敗しました (360,0)");
        EXPECT_FALSE(in.good());
        EXPECT_FALSE(std::ifstream(file + ".part").good());
    }
    std::system(("rm -rf '" + folder + "'").c_str());
}

bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Downloads stay in the game folder (the working folder) and the save folder, judged where the name leads:
// a name that climbs out, a full path elsewhere or a link the game ships that leads out is refused with a
// log line before anything is sent, and the script gets a failed write, never a success.
TEST(ScriptHttp, DownloadsOutsideTheGameAndSaveFoldersAreRefused) {
    char pattern[] = "/tmp/tolvane_places_XXXXXX";
    const std::string root = mkdtemp(pattern);
    const std::string game = root + "/game", saves = root + "/saves", outside = root + "/outside";
    for (const std::string& folder : {game, saves, outside}) mkdir(folder.c_str(), 0755);
    ASSERT_EQ(symlink(outside.c_str(), (game + "/link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/v.txt").c_str(), (game + "/vlink").c_str()), 0);
    ASSERT_EQ(symlink("data", (game + "/inside").c_str()), 0);
    mkdir((game + "/data").c_str(), 0755);
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(game.c_str()), 0);
    CProcessSettingsScope settings;
    settings.setString("SaveDataPath", saves);
    clearNativePathCache();
    CLoopbackServer server([](const SLoopbackRequest&) { return SLoopbackReply{httpReply(200, "body")}; });

    const std::string refused[] = {"../outside/x.txt",
                                   "../../outside/x.txt",
                                   outside + "/x.txt",
                                   "link/x.txt",
                                   "link\\x.txt",
                                   "link/new/x.txt",
                                   "vlink",
                                   "/tmp/x.txt"};
    for (const std::string& name : refused) {
        for (const char* tagName : {"httpget", "httppost"}) {
            SCOPED_TRACE(name + " " + tagName);
            CFakeHost host;
            CTolvaneHttp http(host);
            http.startHttpRequest(tag(tagName, {{"url", url(server, "/")}, {"filename", name}}));
            EXPECT_FALSE(http.isPending());
            EXPECT_EQ(host.ints["f.code"], -3);
            EXPECT_EQ(host.texts["f.data"], "サーバからの受信に失敗しました (368,0)");
            EXPECT_EQ(host.log, std::vector<std::string>{"ゲームフォルダの外のファイルは扱えません。"});
            EXPECT_EQ(host.events.size(), 1u);
        }
    }
    EXPECT_TRUE(server.getRequests().empty());
    EXPECT_FALSE(exists(outside + "/x.txt") || exists(outside + "/new") || exists(outside + "/v.txt"));

    // The game's own names, a link that stays inside, '\' separators and the save folder by its full path.
    const std::pair<std::string, std::string> kept[] = {
        {"got.txt", game + "/got.txt"},
        {"data\\deep\\got.txt", game + "/data/deep/got.txt"},
        {"inside/linked.txt", game + "/data/linked.txt"},
        {"data/../back.txt", game + "/back.txt"},
        {saves + "/saved.txt", saves + "/saved.txt"},
    };
    for (const auto& c : kept) {
        SCOPED_TRACE(c.first);
        CFakeHost host;
        CTolvaneHttp http(host);
        http.startHttpRequest(tag("httpget", {{"url", url(server, "/")}, {"filename", c.first}}));
        runToEnd(http);
        EXPECT_EQ(host.ints["f.code"], 200);
        EXPECT_TRUE(host.log.empty());
        std::ifstream in(c.second);
        std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(contents, "body");
    }
    EXPECT_EQ(server.getRequests().size(), std::size(kept));
    EXPECT_EQ(chdir(previous), 0);
    std::free(previous);
    clearNativePathCache();
    std::system(("rm -rf '" + root + "'").c_str());
}

} // namespace
} // namespace tolvane
