// The debug server's pure helpers (JSON escaping, document paths, targets) and its Lua console and access
// checks over a fake Lua host, with requests fed to the actor and its replies read from a socket pair.
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/char_code.h"
#include "net/debug_actor.h"
#include "net/debug_server.h"
#include "platform/clock.h"
#include "tests/support/debug_client.h"
#include "tests/support/fake_subsystems.h"
#include "tests/support/hang_guard.h"

namespace tolvane {
namespace {

TEST(DebugActor, EscapesJsonValuesButNotTrailBytes) {
    // "ソ" in Shift-JIS is 0x83 0x5C: its trail byte is no backslash.
    const std::string sjis = "\x83\x5C";
    EXPECT_EQ(escapeJson("a\"b\\c\nd\te\r\x01\x7f", kCharCodeShiftJis),
              "a\\\"b\\\\c\\nd\\te\\r\\u0001\\u007f");
    // The 0x5C after a Shift-JIS lead byte is part of one character and stays as it is; only the
    // standalone backslash after it is doubled.
    EXPECT_EQ(escapeJson(sjis + "\\", kCharCodeShiftJis), sjis + "\\\\");
    // Slashes are not escaped, so </script> passes unchanged.
    EXPECT_EQ(escapeJson("</script>", kCharCodeUtf8), "</script>");
}

TEST(DebugActor, DocumentPathsStayInsideTheRoot) {
    struct SCase {
        std::string decoded;
        bool allowed;
        std::string relative;
    };
    // Any path that climbs out of the root, starts with a doubled separator, carries a colon or
    // holds a NUL is refused. Backslashes count as separators, an empty path or trailing slash
    // maps to index.html, and a name merely starting with two dots is allowed.
    const SCase cases[] = {
        {"", true, "index.html"},
        {"/", true, "index.html"},
        {"/sub/", true, "sub/index.html"},
        {"/a b.css", true, "a b.css"},
        {"/sub\\page.html", true, "sub/page.html"},
        {"/..", false, ""},
        {"/../x", false, ""},
        {"/sub/../../x", false, ""},
        {"/sub\\..\\x", false, ""},
        {"//etc/passwd", false, ""},
        {"/\\etc\\passwd", false, ""},
        {"/:alias/x", false, ""},
        {"/c:/x", false, ""},
        {std::string("/a\0b", 4), false, ""},
        {"/..hidden", true, "..hidden"},
    };
    for (const SCase& c : cases) {
        std::string relative;
        // relative is compared only for allowed paths; for refused ones only the false return is
        // checked.
        EXPECT_EQ(documentPath(c.decoded, relative), c.allowed) << c.decoded;
        if (c.allowed) {
            EXPECT_EQ(relative, c.relative) << c.decoded;
        }
    }
}

TEST(DebugActor, TargetsSplitAtSlashesAndQueriesAreDecoded) {
    // The query is cut off before splitting, and a trailing slash yields an empty last segment.
    EXPECT_EQ(splitTarget("/"), std::vector<std::string>{""});
    EXPECT_EQ(splitTarget("/var/s.status.automode?token=x"),
              (std::vector<std::string>{"var", "s.status.automode"}));
    EXPECT_EQ(splitTarget("/lua/f/"), (std::vector<std::string>{"lua", "f", ""}));
    EXPECT_EQ(queryParameter("/x?a=1&token=ab%20c", "token"), "ab c");
    // Parameter names match whole: xtoken does not answer for token, and a missing query gives an
    // empty string.
    EXPECT_EQ(queryParameter("/x?xtoken=1", "token"), "");
    EXPECT_EQ(queryParameter("/x", "token"), "");
}

// An actor on one end of a socket pair; requests go in through the parser, replies come out of the other end.
struct SActorFixture {
    // pair[0] is passed to the actor, and pair[1] is the test's end; the destructor closes only
    // pair[1].
    int pair[2] = {-1, -1};
    std::shared_ptr<CFakeLuaHost> lua = std::make_shared<CFakeLuaHost>();
    std::unique_ptr<CDebugActor> actor;
    std::vector<std::string> fontCacheFolders;
    bool fontCacheFails = false;

    SActorFixture() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
        auto identity = std::make_shared<SDebugServerIdentity>();
        identity->port = 8080;
        identity->token = "secret";
        auto inspection = std::make_shared<SDebugInspection>();
        inspection->lua = lua;
        inspection->atlasBytes = [] { return int64_t(4 * 512 * 512); };
        // Records each folder asked for and returns fontCacheFails, where true marks a failed
        // write.
        inspection->saveFontCache = [this](const std::string& folder) {
            fontCacheFolders.push_back(folder);
            return fontCacheFails;
        };
        actor = std::make_unique<CDebugActor>(pair[0], "127.0.0.1", nullptr, identity, inspection);
    }
    ~SActorFixture() { close(pair[1]); }

    std::string request(const std::string& bytes) {
        // Both calls must return false, meaning no failure. The reply is then drained from pair[1]
        // until 50 ms pass with nothing more to read.
        EXPECT_FALSE(actor->parseRequest(bytes.data(), bytes.size()));
        EXPECT_FALSE(actor->flushOutput());
        std::string reply;
        char buffer[4096];
        pollfd fd{pair[1], POLLIN, 0};
        while (poll(&fd, 1, 50) > 0) {
            ssize_t got = read(pair[1], buffer, sizeof buffer);
            if (got <= 0) break;
            reply.append(buffer, (size_t)got);
        }
        return reply;
    }
    std::string post(const std::string& target, const std::string& body, const std::string& headers) {
        return request("POST " + target + " HTTP/1.1\r\n" + headers +
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
};

std::string bodyOf(const std::string& reply) {
    size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "<none>" : reply.substr(end + 4);
}

std::string statusOf(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
}

// Host and token that pass the access checks for the fixture's port 8080 and token.
const std::string kGood = "Host: 127.0.0.1:8080\r\nX-Debug-Token: secret\r\n";

TEST(DebugActor, LuaConsoleRunsTheBodyThenCallsTheNamedFunction) {
    SActorFixture f;
    // The fake host runs this when the named function is called; the reply body is whatever
    // resultText holds afterwards.
    f.lua->functions["answer"] = [&f](const std::map<std::string, std::string>&) {
        f.lua->resultText = "42";
    };
    std::string reply = f.post("/lua/answer", "function answer() end", kGood);
    EXPECT_EQ(statusOf(reply), "HTTP/1.1 200");
    EXPECT_EQ(bodyOf(reply), "42");
    ASSERT_EQ(f.lua->chunks.size(), 1u);
    EXPECT_EQ(f.lua->chunks[0], "function answer() end");
    ASSERT_EQ(f.lua->calls.size(), 1u);
    // The named function is called with no arguments.
    EXPECT_TRUE(f.lua->calls[0].second.empty());

    f.lua->failingFunctions["missing"] = true;
    // The error text of a failing call becomes the reply body.
    EXPECT_EQ(bodyOf(f.post("/lua/missing", "x = 1", kGood)), "attempt to call a nil value (missing)");
    // An empty POST body is refused before any chunk runs.
    EXPECT_EQ(bodyOf(f.post("/lua/answer", "", kGood)), "Invalid POST body.");
    // A path outside /lua gets an empty body.
    EXPECT_EQ(bodyOf(f.post("/other", "x", kGood)), "");
}

TEST(DebugActor, TheGlyphCachePagesReportTheAtlasAndAFailedWrite) {
    SActorFixture f;
    // Two zero lines, then the atlas bytes: 4 × 512 × 512 = 1048576.
    EXPECT_EQ(bodyOf(f.request("GET /memory_layer HTTP/1.1\r\n" + kGood + "\r\n")), "0\n0\n1048576\n");
    std::string written = f.request("GET /font_cache?folder=/tmp/x HTTP/1.1\r\n" + kGood + "\r\n");
    EXPECT_EQ(statusOf(written), "HTTP/1.1 200");
    // A 200 with an empty body means saveFontCache returned false, which here marks a write that
    // succeeded.
    EXPECT_EQ(bodyOf(written), "");
    f.fontCacheFails = true;
    // With fontCacheFails set, the callback returns true and the page answers 500.
    EXPECT_EQ(statusOf(f.request("GET /font_cache HTTP/1.1\r\n" + kGood + "\r\n")), "HTTP/1.1 500");
    // Nothing of the request chooses the folder.
    EXPECT_EQ(f.fontCacheFolders, (std::vector<std::string>{"_font_cache/", "_font_cache/"}));
}

TEST(DebugActor, RefusesRequestsThatDoNotProveThemselves) {
    SActorFixture f;
    const struct {
        const char* name;
        std::string target;
        std::string headers;
    } refused[] = {
        {"no token", "/lua/f", "Host: 127.0.0.1:8080\r\n"},
        {"token in the query only", "/lua/f?token=secret", "Host: 127.0.0.1:8080\r\n"},
        {"token in a cookie only", "/lua/f", "Host: 127.0.0.1:8080\r\nCookie: tolvane_debug_8080=secret\r\n"},
        {"wrong token", "/lua/f", "Host: 127.0.0.1:8080\r\nX-Debug-Token: secreT\r\n"},
        {"other port", "/lua/f", "Host: 127.0.0.1:8081\r\nX-Debug-Token: secret\r\n"},
        {"foreign host", "/lua/f", "Host: attacker.example:8080\r\nX-Debug-Token: secret\r\n"},
        {"no host", "/lua/f", "X-Debug-Token: secret\r\n"},
        {"foreign origin", "/lua/f", kGood + "Origin: http://attacker.example\r\n"},
        {"origin of another port", "/lua/f", kGood + "Origin: http://127.0.0.1:9999\r\n"},
    };
    // Only the X-Debug-Token header counts. A token in the query or a cookie, a token differing in
    // case, a Host naming another port, another host or none, and an Origin of another host or
    // port are each refused with 403.
    for (const auto& c : refused) {
        std::string reply = f.post(c.target, "x = 1", c.headers);
        EXPECT_EQ(statusOf(reply), "HTTP/1.1 403") << c.name;
    }
    // No refused request reached the Lua host.
    EXPECT_TRUE(f.lua->chunks.empty());
    // Loopback names pass in any case, the bracketed IPv6 loopback included, when Host and Origin
    // agree on the port.
    for (const char* host : {"127.0.0.1:8080", "[::1]:8080", "LOCALHOST:8080"}) {
        std::string headers =
            std::string("Host: ") + host + "\r\nX-Debug-Token: secret\r\nOrigin: http://" + host + "\r\n";
        EXPECT_EQ(statusOf(f.post("/lua", "x = 1", headers)), "HTTP/1.1 200") << host;
    }
}

// The documents on disk: a regular file inside the root is served, and nothing else is, nor waited on: a
// FIFO, a link to a device or out of the root, and a FIFO swapped in for the document between any look at its
// name and its open (a neighbour's trick to hold the main thread, which serves the pages).
TEST(DebugActor, OnlyARegularFileInsideTheRootIsServedAndNoFifoIsWaitedOn) {
    // Layout: root holds a regular page, a FIFO, a link out of root to outside.html beside it, and
    // a link to /dev/zero.
    char pattern[] = "/tmp/tolvane-debug-docs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string base = pattern;
    const std::string root = base + "/root";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    std::ofstream(root + "/page.html") << "<p>page</p>";
    std::ofstream(base + "/outside.html") << "outside";
    ASSERT_EQ(mkfifo((root + "/pipe.html").c_str(), 0600), 0);
    ASSERT_EQ(symlink((base + "/outside.html").c_str(), (root + "/out.html").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (root + "/zero.html").c_str()), 0);
    const struct {
        const char* name;
        bool served;
    } cases[] = {{"page.html", true},
                 {"pipe.html", false},
                 {"out.html", false},
                 {"zero.html", false},
                 {"missing.html", false}};
    {
        CHangGuard guard("a document read");
        for (const auto& c : cases) {
            std::string bytes;
            EXPECT_EQ(readDocument(root, c.name, nullptr, bytes), c.served) << c.name;
            if (c.served) {
                EXPECT_EQ(bytes, "<p>page</p>");
            }
        }
    }

    // The document's name leads to a regular file and to a FIFO in turn, as fast as the swapper can rename.
    const std::string file = base + "/file";
    const std::string fifo = base + "/fifo";
    std::ofstream(file) << "<p>doc</p>";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (int i = 0; !stop; ++i) {
            const std::string next = base + "/next";
            // link then rename replaces doc.html in one step, so once it exists the name always
            // leads to either the file or the FIFO; link fails while next still exists.
            if (link((i % 2 ? fifo : file).c_str(), next.c_str()) == 0)
                rename(next.c_str(), (root + "/doc.html").c_str());
        }
    });
    std::mutex mutex;
    std::condition_variable changed;
    int served = 0;
    int refused = 0;
    bool wrong = false;
    std::thread reader([&] {
        for (;;) {
            std::string bytes;
            // Each read must either serve exactly the file's text or refuse; a read that blocked
            // on the FIFO would stall this thread.
            const bool ok = readDocument(root, "doc.html", nullptr, bytes);
            std::lock_guard<std::mutex> lock(mutex);
            (ok ? served : refused)++;
            wrong = wrong || (ok && bytes != "<p>doc</p>");
            changed.notify_all();
            // Both outcomes must be seen 200 times, so the reader met each kind repeatedly while
            // the name kept changing.
            if (served >= 200 && refused >= 200) return;
        }
    });
    bool finished;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // finished stays false if the reader had not reached both counts within 60 s.
        finished =
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return served >= 200 && refused >= 200; });
    }
    // A read that waits on the FIFO is let go by a writer that comes and goes, so that the test can end.
    while (!finished) {
        // Opening a FIFO for writing with O_NONBLOCK succeeds only while a reader waits on it; the
        // open and close give that reader end-of-file.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
        std::lock_guard<std::mutex> lock(mutex);
        if (served >= 200 && refused >= 200) break;
    }
    reader.join();
    // The swapper is stopped only after the reader is done, so the reader faced both kinds until
    // its last read.
    stop = true;
    swapper.join();
    EXPECT_TRUE(finished) << "a read waited on the FIFO (" << served << " served, " << refused << " refused)";
    EXPECT_FALSE(wrong) << "a read served something else than the document";
    std::system(("rm -rf '" + base + "'").c_str());
}

// The address an author is given must answer: the root page when the root has one, else the variables page.
TEST(DebugServer, TheAddressNamesTheRootPageOnlyWhenTheRootHasOne) {
    char pattern[] = "/tmp/tolvane-debug-root-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    auto inspection = std::make_shared<const SDebugInspection>();
    // Without index.html in the root the address leads to the variables page. The second server is
    // built after the file is written and names the root page instead.
    CDebugServer bare(nullptr, 8080, root, inspection);
    EXPECT_EQ(bare.getUrl(), "http://127.0.0.1:8080/var?token=" + bare.getToken());
    std::ofstream(root + "/index.html") << "<p>pages</p>";
    CDebugServer withIndex(nullptr, 8080, root, inspection);
    EXPECT_EQ(withIndex.getUrl(), "http://127.0.0.1:8080/?token=" + withIndex.getToken());
    std::system(("rm -rf '" + root + "'").c_str());
}

// A slow local client: it holds a connection with a request head, or a body behind a complete head, that
// arrives a byte at a time, and comes back as soon as the server closes it.
class CSlowClient {
public:
    CSlowClient(uint16_t port, std::string start) : port(port), start(std::move(start)) {}
    ~CSlowClient() { drop(); }
    void step() {
        // Each step sends one more byte; a send failing with anything but EAGAIN means the server
        // closed, so the socket is dropped and a new one connects in the same step.
        if (fd >= 0 && send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1 && errno != EAGAIN) drop();
        if (fd >= 0) return;
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The start text is sent whole: an open request head, or a complete POST head whose
        // promised body never comes.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            send(fd, start.data(), start.size(), MSG_NOSIGNAL) != (ssize_t)start.size())
            drop();
    }

private:
    void drop() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    uint16_t port;
    std::string start;
    int fd = -1;
};

TEST(DebugServer, AWholeRequestIsAnsweredWhileSlowClientsHoldEveryPlace) {
    // The server's clock stands still, so no time-out frees a place for the request.
    CManualClock clock;
    // The server reads time from the manual clock until the tick source is reset to nullptr at the
    // end.
    setTickSource(&clock);
    auto inspection = std::make_shared<SDebugInspection>();
    inspection->atlasBytes = [] { return int64_t(7); };
    const uint16_t port = freeDebugPort();
    ASSERT_NE(port, 0);
    CDebugServer server(nullptr, port, "", inspection);
    server.update();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    std::vector<std::unique_ptr<CSlowClient>> slow;
    for (int i = 0; i < 40; ++i)
        slow.push_back(std::make_unique<CSlowClient>(port, i % 2 ? "GET /var HTTP/1.1\r\n" + host + "X-Pad: "
                                                                 : "POST /lua/f HTTP/1.1\r\n" + host +
                                                                       "Content-Length: 4000000\r\n\r\n"));
    auto poll = [&] {
        for (auto& client : slow) client->step();
        server.update();
    };
    // Up to 200 rounds let the clients take every place; the ASSERT checks they did.
    for (int i = 0; i < 200 && server.getConnectionCount() < CServerSocket::kMaxConnections; ++i) poll();
    ASSERT_EQ(server.getConnectionCount(), CServerSocket::kMaxConnections);
    for (int i = 0; i < 20; ++i) poll();

    // debugGet calls poll while it waits, so the slow clients keep trickling and the server keeps
    // stepping during the request.
    const SDebugReply reply = debugGet(port, server.getToken(), "/memory_layer", poll);
    EXPECT_EQ(reply.status, "200");
    // Two zero lines, then the 7 that atlasBytes returns.
    EXPECT_EQ(reply.body, "0\n0\n7\n");
    slow.clear();
    setTickSource(nullptr);
}

} // namespace
} // namespace tolvane
