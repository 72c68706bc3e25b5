/*
 * Exercises the HTTP client socket end to end, against loopback servers, a subclass that feeds
 * endless replies without a network, and a spawned python3 static file server. A request is built
 * once, then parseResponse is stepped, one call per frame, until a body is delivered, the response
 * file is done, or a step fails. A failure is read back as an error position, and a completed
 * reply as a status code. The tests cover the exact request bytes, framing by length or chunks and
 * the replies refused, redirects and which headers follow them, the per-step and memory bounds on
 * hostile replies, and bodies written to a file under the game data folder.
 */
#include "core/char_code.h"
#include "net/http_socket.h"
#include "platform/clock.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process_settings_scope.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {
namespace {

// The fixed lines of a request to the test server on port.
std::string requestLines(uint16_t port) {
    // These lines always follow the request line, ahead of the script's headers, which come in
    // name order.
    return "Host: 127.0.0.1:" + std::to_string(port) +
           "\r\nUser-Agent: CHttpSocket/1.0 (Windows) Tolvane Framework\r\n"
           "Connection: Keep-Alive\r\nCache-Control: no-cache\r\n";
}

SLoopbackReply fixed(const std::string& bytes) {
    return SLoopbackReply{bytes};
}

// failed, position and status are read once the steps end; body stays empty unless one was
// delivered.
struct SOutcome {
    bool failed = false;
    int position = 0;
    int status = 0;
    std::string body;
};

// Runs the steps with 1 ms sleeps (moving the test clock, when one is set) until the reply is complete or
// the request fails, as the engine's frames would; the socket's time-out ends a silent server. True on
// failure.
bool request(CHttpSocket& socket, const std::string& target, const char* data, int dataLength,
             std::optional<std::string>& body, int* length) {
    // body starts empty so that has_value marks a delivered reply.
    body.reset();
    if (socket.buildRequest(target, data, dataLength)) return true;
    // In file mode no body is delivered: the reply is done when the socket clears its response
    // file name.
    const bool fileMode = !socket.getResponseFile().empty();
    for (;;) {
        sleepMs(1);
        // A true return ends the loop as a failure; the error position stays on the socket for the
        // caller.
        if (socket.parseResponse(body, length)) return true;
        if (fileMode ? socket.getResponseFile().empty() : body.has_value()) return false;
    }
}

SOutcome fetch(CHttpSocket& socket, const std::string& target, const char* data = nullptr, int length = 0) {
    socket.setNonBlocking();
    // 5000 ms per fetch, so a case that never completes fails instead of hanging.
    socket.setTimeout(5000);
    SOutcome outcome;
    std::optional<std::string> body;
    int bodyLength = 0;
    outcome.failed = request(socket, target, data, length, body, &bodyLength);
    outcome.position = socket.getErrorPosition();
    outcome.status = socket.getStatusCode();
    if (body) outcome.body = *body;
    return outcome;
}

SOutcome fetchReply(const std::string& reply) {
    // The handler captures reply by reference; both live only while fetchReply runs.
    CLoopbackServer server([&reply](const SLoopbackRequest&) { return fixed(reply); });
    CHttpSocket socket("127.0.0.1", server.getPort());
    return fetch(socket, "/");
}

TEST(HttpSocket, GetSendsTheExactRequestLines) {
    CLoopbackServer server([](const SLoopbackRequest&) { return fixed(httpReply(200, "hello")); });
    CHttpSocket socket("127.0.0.1", server.getPort());
    socket.setRequestHeaders({{"X-Second", "2"}, {"A-First", "1 2"}});
    SOutcome outcome = fetch(socket, "path/x?q=1");
    EXPECT_FALSE(outcome.failed) << outcome.position;
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.body, "hello");
    auto requests = server.getRequests();
    ASSERT_EQ(requests.size(), 1u);
    // A target without a leading slash gets one, and the headers come in name order, not the order
    // given.
    EXPECT_EQ(requests[0].head, std::string("GET /path/x?q=1 HTTP/1.1\r\n") + requestLines(server.getPort()) +
                                    "A-First: 1 2\r\nX-Second: 2\r\n\r\n");
}

TEST(HttpSocket, PostSendsTheLengthAndTheBody) {
    CLoopbackServer server([](const SLoopbackRequest&) { return fixed(httpReply(201, "")); });
    CHttpSocket socket("127.0.0.1", server.getPort());
    socket.setRequestHeaders({{"Content-Type", "application/x-www-form-urlencoded"}});
    SOutcome outcome = fetch(socket, "/form", "a=1&b=2", 7);
    EXPECT_FALSE(outcome.failed) << outcome.position;
    EXPECT_EQ(outcome.status, 201);
    auto requests = server.getRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head,
              std::string("POST /form HTTP/1.1\r\n") + requestLines(server.getPort()) +
                  "Content-Length: 7\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n");
    EXPECT_EQ(requests[0].body, "a=1&b=2");
}

TEST(HttpSocket, AnEmptyPostStillSendsALength) {
    CLoopbackServer server([](const SLoopbackRequest&) { return fixed(httpReply(200, "k")); });
    CHttpSocket socket("127.0.0.1", server.getPort());
    // A non-null data pointer with length 0 still makes a POST with Content-Length 0.
    EXPECT_FALSE(fetch(socket, "/", "", 0).failed);
    EXPECT_NE(server.getRequests().at(0).head.find("POST / HTTP/1.1\r\n"), std::string::npos);
    EXPECT_NE(server.getRequests().at(0).head.find("Content-Length: 0\r\n"), std::string::npos);
}

struct SReplyCase {
    const char* name;
    std::string reply;
    int position; // 0: complete
    std::string body;
};

TEST(HttpSocket, RepliesAreFramedOrRefused) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // Each case gets a fresh server. Content-Length wins when both framings appear, and chunked is
    // matched only in lower case. 67108865 is one past 64 MiB (67108864), and so is chunk size
    // 0x4000001, so both framings share that cap. Nine hex digits overflow the chunk size.
    const SReplyCase cases[] = {
        {"empty body", ok + "Content-Length: 0\r\n\r\n", 0, ""},
        {"body holds NUL", ok + std::string("Content-Length: 3\r\n\r\na\0b", 24), 0, std::string("a\0b", 3)},
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 0, "hello"},
        {"chunk extension", ok + "Transfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n3\r\n!!!\r\n0\r\n\r\n",
         0, "hello!!!"},
        {"length first", ok + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\nab", 0, "ab"},
        {"capital chunked", ok + "Transfer-Encoding: Chunked\r\n\r\n0\r\n\r\n", kPositionTransferEncoding,
         ""},
        {"no framing", ok + "\r\nbody", kPositionNoFraming, ""},
        {"negative length", ok + "Content-Length: -5\r\n\r\n", kPositionBadContentLength, ""},
        {"signed length", ok + "Content-Length: +5\r\n\r\nhello", kPositionBadContentLength, ""},
        {"length overflow", ok + "Content-Length: 99999999999\r\n\r\n", kPositionBadContentLength, ""},
        {"length junk", ok + "Content-Length: 12abc\r\n\r\n", kPositionBadContentLength, ""},
        {"length too large", ok + "Content-Length: 67108865\r\n\r\n", kPositionBodyTooLarge, ""},
        {"chunk overflow", ok + "Transfer-Encoding: chunked\r\n\r\nfffffffff\r\n", kPositionBadChunkSize, ""},
        {"chunk without size", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", kPositionBadChunkSize, ""},
        {"chunk too large", ok + "Transfer-Encoding: chunked\r\n\r\n4000001\r\n", kPositionBodyTooLarge, ""},
        {"chunk line too long", ok + "Transfer-Encoding: chunked\r\n\r\n1" + std::string(5000, ' '),
         kPositionBadChunkSize, ""},
        {"body cut short", ok + "Content-Length: 10\r\n\r\nhello", kPositionClosedEarly, ""},
        {"chunked cut short", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", kPositionClosedEarly, ""},
        {"head cut short", ok + "Content-Len", kPositionClosedEarly, ""},
        {"nothing at all", "", kPositionClosedEarly, ""},
        {"status line", "HTTP/1.1 200 OK\rX: y\r\n\r\n", kPositionStatusLine, ""},
        {"empty header name", ok + ": x\r\n\r\n", kPositionEmptyHeaderName, ""},
        {"header line", ok + "X: a\rb\r\n\r\n", kPositionHeaderLine, ""},
        {"head too large", ok + "X: " + std::string(70 * 1024, 'a') + "\r\n\r\n", kPositionHeadTooLarge, ""},
    };
    for (const SReplyCase& c : cases) {
        SOutcome outcome = fetchReply(c.reply);
        EXPECT_EQ(outcome.failed, c.position != 0) << c.name;
        // The position is compared only for failed cases; successes are compared against 0.
        EXPECT_EQ(outcome.failed ? outcome.position : 0, c.position) << c.name;
        EXPECT_EQ(outcome.body, c.body) << c.name;
    }
}

TEST(HttpSocket, HeadersAreKeptByLowerCaseNameAndRunTogether) {
    // Read while the body is still awaited: a delivered reply clears them for the next one on the connection.
    CLoopbackServer server([](const SLoopbackRequest&) {
        SLoopbackReply reply{"HTTP/1.1 200 OK\r\nX-Tag: a\r\nx-tag: b\r\nFolded: one\r\n\t two\r\n"
                             "Content-Length: 5\r\n\r\nab"};
        reply.keepOpen = true;
        return reply;
    });
    CHttpSocket socket("127.0.0.1", server.getPort());
    socket.setNonBlocking();
    ASSERT_FALSE(socket.sendGet("/"));
    std::optional<std::string> body;
    std::map<std::string, std::string> headers;
    // Polls until headers appear; the body stays incomplete, since only 2 of 5 bytes come and the
    // connection stays open.
    for (int i = 0; i < 2000 && headers.empty(); ++i) {
        ASSERT_FALSE(socket.parseResponse(body, nullptr));
        headers = socket.getResponseHeaders();
        sleepMs(1);
    }
    // Repeated names join with no separator, and a folded line joins after its leading whitespace:
    // one + two gives onetwo.
    EXPECT_EQ(headers["x-tag"], "ab");
    EXPECT_EQ(headers["folded"], "onetwo");
    EXPECT_EQ(headers["content-length"], "5");
}

TEST(HttpSocket, ALargeBodyArrivesWholeAcrossManyPieces) {
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // A varying byte pattern with NULs shows a dropped or reordered piece; EXPECT_TRUE avoids
    // printing megabytes on a mismatch.
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i * 7 + i / 4096);
    CLoopbackServer server([&big](const SLoopbackRequest&) { return fixed(httpReply(200, big)); });
    CHttpSocket socket("127.0.0.1", server.getPort());
    SOutcome outcome = fetch(socket, "/");
    ASSERT_FALSE(outcome.failed) << outcome.position;
    EXPECT_TRUE(outcome.body == big);
}

TEST(HttpSocket, RedirectsAfterAGetAreFollowed) {
    uint16_t port = 0;
    CLoopbackServer server([&port](const SLoopbackRequest& request) {
        // port is read by reference when a request arrives, after it has been set below.
        if (request.target == "/start")
            return fixed(
                httpReply(302, "", "Location: http://127.0.0.1:" + std::to_string(port) + "/next?a=1\r\n"));
        // A relative Location with dot segments is resolved against the path: /a/../final becomes
        // /final.
        if (request.target == "/next?a=1") return fixed(httpReply(301, "", "Location: /a/../final\r\n"));
        return fixed(httpReply(200, "at " + request.target));
    });
    port = server.getPort();
    CHttpSocket socket("127.0.0.1", port);
    SOutcome outcome = fetch(socket, "/start");
    EXPECT_FALSE(outcome.failed) << outcome.position;
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.body, "at /final");
    auto requests = server.getRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].head.substr(0, 25), "GET /final HTTP/1.1\r\nHost");
}

TEST(HttpSocket, CredentialsStayWithTheServerTheScriptNamed) {
    const std::map<std::string, std::string> headers = {{"Authorization", "Basic c2VjcmV0"},
                                                        {"cookie", "session=1"},
                                                        {"Proxy-Authorization", "Basic eA=="},
                                                        {"X-Auth-Token", "t"},
                                                        {"X-Api-Key", "k"},
                                                        {"X-Auth-Password", "pw"},
                                                        {"X-Secret", "s"},
                                                        {"X-Session", "id"},
                                                        {"Accept", "text/plain"}};
    // Counts how many of the eight credential values appear in a head; Accept is not one of them.
    auto secretsIn = [](const std::string& head) {
        int found = 0;
        for (const char* value :
             {"c2VjcmV0", "session=1", "eA==", ": t\r\n", ": k\r\n", ": pw\r\n", ": s\r\n", ": id\r\n"})
            found += head.find(value) != std::string::npos;
        return found;
    };
    uint16_t originPort = 0;
    CLoopbackServer other([&originPort](const SLoopbackRequest& request) {
        if (request.target == "/back")
            return fixed(
                httpReply(302, "", "Location: http://127.0.0.1:" + std::to_string(originPort) + "/end\r\n"));
        return fixed(httpReply(200, "other"));
    });
    const std::string otherUrl = "http://127.0.0.1:" + std::to_string(other.getPort());
    CLoopbackServer origin([&otherUrl](const SLoopbackRequest& request) {
        if (request.target == "/same") return fixed(httpReply(302, "", "Location: /end\r\n"));
        if (request.target == "/away") return fixed(httpReply(301, "", "Location: " + otherUrl + "/x\r\n"));
        if (request.target == "/round")
            return fixed(httpReply(307, "", "Location: " + otherUrl + "/back\r\n"));
        return fixed(httpReply(200, "origin"));
    });
    originPort = origin.getPort();
    const std::string originHost = "Host: 127.0.0.1:" + std::to_string(originPort) + "\r\n";
    const std::string otherHost = "Host: 127.0.0.1:" + std::to_string(other.getPort()) + "\r\n";

    struct SCase {
        const char* target;
        std::string body;
        size_t originRequests, otherRequests; // requests each server received, in total so far
    } cases[] = {
        {"/same", "origin", 2, 0},  // a path on the same server keeps them
        {"/away", "other", 3, 1},   // another port drops them
        {"/round", "origin", 5, 2}, // and a later redirect back does not bring them back
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.target);
        // The index of this case's first origin request, the one the script itself made.
        const size_t first = origin.getRequests().size();
        CHttpSocket socket("127.0.0.1", originPort);
        socket.setRequestHeaders(headers);
        SOutcome outcome = fetch(socket, c.target);
        EXPECT_FALSE(outcome.failed) << outcome.position;
        EXPECT_EQ(outcome.body, c.body);
        auto atOrigin = origin.getRequests();
        auto atOther = other.getRequests();
        ASSERT_EQ(atOrigin.size(), c.originRequests);
        ASSERT_EQ(atOther.size(), c.otherRequests);
        // The script's own request carries everything it set.
        EXPECT_EQ(secretsIn(atOrigin[first].head), 8);
        // Each server always sees its own Host, whichever hop led there.
        for (const auto& request : atOrigin) EXPECT_NE(request.head.find(originHost), std::string::npos);
        for (const auto& request : atOther) {
            // None of the eight credential headers reach the other server, while Accept still
            // does.
            EXPECT_EQ(secretsIn(request.head), 0) << request.head;
            EXPECT_NE(request.head.find("Accept: text/plain\r\n"), std::string::npos);
            EXPECT_NE(request.head.find(otherHost), std::string::npos);
        }
    }
    EXPECT_EQ(secretsIn(origin.getRequests()[1].head), 8);     // the same-server redirect's request
    EXPECT_EQ(secretsIn(origin.getRequests().back().head), 0); // back at the origin after leaving it
}

TEST(HttpSocket, RedirectsAreBounded) {
    struct SCase {
        const char* name;
        std::function<std::string(const std::string&)> location; // target -> location
        int position;
        size_t requests;
    };
    const SCase cases[] = {
        {"loop", [](const std::string& t) { return t == "/a" ? "/b" : "/a"; }, kPositionRedirectLoop, 2},
        {"too many", [](const std::string& t) { return t + "x"; }, kPositionTooManyRedirects, 6},
        {"to https", [](const std::string&) { return "https://127.0.0.1/secure"; },
         kPositionUnsupportedScheme, 1},
        {"bad port", [](const std::string&) { return "http://127.0.0.1:70000/"; }, kPositionBadPort, 1},
    };
    for (const SCase& c : cases) {
        // Each case gets its own server, whose handler builds the Location from the requested
        // target.
        CLoopbackServer server([&c](const SLoopbackRequest& request) {
            return fixed(httpReply(307, "", "Location: " + c.location(request.target) + "\r\n"));
        });
        CHttpSocket socket("127.0.0.1", server.getPort());
        SOutcome outcome = fetch(socket, "/a");
        EXPECT_TRUE(outcome.failed) << c.name;
        EXPECT_EQ(outcome.position, c.position) << c.name;
        EXPECT_EQ(server.getRequests().size(), c.requests) << c.name;
    }
}

TEST(HttpSocket, ARedirectAfterAPostIsDelivered) {
    CLoopbackServer server(
        [](const SLoopbackRequest&) { return fixed(httpReply(302, "moved", "Location: /elsewhere\r\n")); });
    CHttpSocket socket("127.0.0.1", server.getPort());
    // A redirect after a POST is not followed: the 302 and its body are delivered as the reply,
    // after one request.
    SOutcome outcome = fetch(socket, "/", "x", 1);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.status, 302);
    EXPECT_EQ(outcome.body, "moved");
    EXPECT_EQ(server.getRequests().size(), 1u);
}

TEST(HttpSocket, LineBreaksInTheRequestAreRefusedBeforeAnythingIsSent) {
    CLoopbackServer server([](const SLoopbackRequest&) { return fixed(httpReply(200, "")); });
    // A CR or LF in a header value or name, the target or the user agent fails the request before
    // anything is sent.
    const std::map<std::string, std::string> headerCases[] = {
        {{"X-Evil", "a\r\nInjected: 1"}},
        {{"X-Evil\n", "a"}},
    };
    for (const auto& headers : headerCases) {
        CHttpSocket socket("127.0.0.1", server.getPort());
        socket.setRequestHeaders(headers);
        SOutcome outcome = fetch(socket, "/");
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.position, kPositionUnsafeRequest);
    }
    for (const char* target : {"/a\r\nX: 1", "/a\nb"}) {
        CHttpSocket socket("127.0.0.1", server.getPort());
        EXPECT_EQ(fetch(socket, target).position, kPositionUnsafeRequest) << target;
    }
    CHttpSocket agent("127.0.0.1", server.getPort());
    agent.setUserAgent("ua\r\nX: 1");
    EXPECT_EQ(fetch(agent, "/").position, kPositionUnsafeRequest);
    // 50 ms lets any request that went out reach the server before the emptiness check.
    sleepMs(50);
    EXPECT_TRUE(server.getRequests().empty());
}

TEST(HttpSocket, ASilentServerTimesOutOnTheTestClock) {
    CLoopbackServer server([](const SLoopbackRequest&) {
        SLoopbackReply reply;
        reply.keepOpen = true;
        return reply;
    });
    CManualClock clock;
    setTickSource(&clock);
    CHttpSocket socket("127.0.0.1", server.getPort());
    socket.setNonBlocking();
    std::optional<std::string> body;
    // The default time-out: the 1 ms sleeps between the steps move the test clock.
    bool failed = request(socket, "/", nullptr, 0, body, nullptr);
    // elapsed counts from 1000, where the test takes the manual clock to start; only the 1 ms
    // sleeps advance it.
    uint32_t elapsed = clock.now() - 1000;
    setTickSource(nullptr);
    EXPECT_TRUE(failed);
    EXPECT_EQ(socket.getErrorPosition(), kPositionTimedOut);
    EXPECT_EQ(socket.getWinsockError(), kWsaETimedOut);
    EXPECT_GE(elapsed, CHttpSocket::kDefaultTimeoutMs);
    // The time-out may land at most two ticks past the default.
    EXPECT_LE(elapsed, CHttpSocket::kDefaultTimeoutMs + 2);
}

class HttpSocketFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tolvane_http_XXXXXX";
        // mkdtemp fills the XXXXXX in pattern in place; folder keeps a copy of the name after
        // pattern goes out of scope.
        folder = mkdtemp(pattern);
        // Downloads are written into the game folder only: the temporary folder stands for it.
        settings.setString("GameDataPath", folder);
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "<missing>";
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    CProcessSettingsScope settings;
    std::string folder;
};

TEST_F(HttpSocketFile, ABodyGoesToTheFileWholeOrNotAtAll) {
    std::string reply;
    CLoopbackServer server([&reply](const SLoopbackRequest&) { return fixed(reply); });
    // The sub folder does not exist yet; the download creates it.
    std::string target = folder + "/sub/out.bin";

    reply = httpReply(200, std::string("file\0body", 9));
    CHttpSocket socket("127.0.0.1", server.getPort());
    socket.setCharCode(kCharCodeUtf8);
    socket.setResponseFile(target);
    SOutcome outcome = fetch(socket, "/");
    EXPECT_FALSE(outcome.failed) << outcome.position;
    // The socket clears the response file name once the file is written.
    EXPECT_TRUE(socket.getResponseFile().empty());
    EXPECT_EQ(read(target), std::string("file\0body", 9));

    // A reply cut short leaves the earlier file as it was, and no partial file behind.
    reply = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
    CHttpSocket broken("127.0.0.1", server.getPort());
    broken.setCharCode(kCharCodeUtf8);
    broken.setResponseFile(target);
    EXPECT_EQ(fetch(broken, "/").position, kPositionClosedEarly);
    EXPECT_EQ(read(target), std::string("file\0body", 9));
    // No .part file is left beside the target either.
    EXPECT_EQ(read(target + ".part"), "<missing>");

    // No body byte means no file was ever opened.
    reply = httpReply(200, "");
    CHttpSocket empty("127.0.0.1", server.getPort());
    empty.setCharCode(kCharCodeUtf8);
    empty.setResponseFile(folder + "/empty.bin");
    // In file mode an empty body fails with its own position, and no file appears.
    EXPECT_EQ(fetch(empty, "/").position, kPositionNoResponseFile);
    EXPECT_EQ(read(folder + "/empty.bin"), "<missing>");
}

// A server as hostile as it likes without a network: the reply's head, then its body made by a function
// for as long as the test lets it run, in pieces of one size.
class CEndlessReply : public CHttpSocket {
public:
    CEndlessReply(std::string head, std::function<std::string()> more, size_t pieceSize = 64 * 1024)
        : CHttpSocket("hostile.invalid", 80), pieceSize(pieceSize), pending(std::move(head)),
          more(std::move(more)) {}
    size_t sentBytes = 0;

protected:
    // Never reports closed and never fails. Each call tops pending up from more until a whole
    // piece is there, then hands out exactly pieceSize bytes as a new[] array with a NUL after
    // them.
    bool receivePiece(char** piece, int* length, bool* closed) override {
        *closed = false;
        while (pending.size() < pieceSize) pending += more();
        char* bytes = new char[pieceSize + 1];
        memcpy(bytes, pending.data(), pieceSize);
        bytes[pieceSize] = '\0';
        pending.erase(0, pieceSize);
        sentBytes += pieceSize;
        *piece = bytes;
        *length = (int)pieceSize;
        return false;
    }

private:
    size_t pieceSize;
    std::string pending;
    std::function<std::string()> more;
};

// Endless one-byte chunks: each costs the parser more than its six bytes on the wire, and the cap counts
// that, so the reply fails well before its wire bytes alone reach the cap.
TEST(HttpSocket, TinyChunksCountTheirBookkeepingAgainstTheCap) {
    CEndlessReply socket("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                         [] { return std::string("1\r\nx\r\n"); });
    std::optional<std::string> body;
    int length = 0;
    bool failed = false;
    // Stops once the wire bytes pass the cap, so a parser that counted only wire bytes would end
    // the loop without failing.
    while (!failed && !body && socket.sentBytes <= CHttpSocket::kMaxRetainedBytes)
        failed = socket.parseResponse(body, &length);
    EXPECT_TRUE(failed);
    EXPECT_EQ(socket.getErrorPosition(), kPositionBodyTooLarge);
    // Failing before half the cap in wire bytes shows the six-byte chunks are charged well above
    // their size on the wire.
    EXPECT_LT(socket.sentBytes, CHttpSocket::kMaxRetainedBytes / 2);
}

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in bytes.
size_t statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    const size_t length = strlen(field);
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, length, field) == 0) return (size_t)std::atoll(line.c_str() + length) * 1024;
    return 0;
}

// Endless one-byte chunks, as the frame loop meets them: every step parses a bounded number of chunks
// whatever has arrived (so the frames keep their pace; bench/http_chunks.cpp times the steps), and the reply
// fails before the process has grown by the memory cap.
TEST(HttpSocket, OneByteChunksKeepEveryStepAndTheMemoryBounded) {
    const size_t before = statusBytes("VmRSS:");
    const size_t pieceSize = 64 * 1024;
    const std::string chunk = "1\r\nx\r\n";
    CEndlessReply socket(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", [&chunk] { return chunk; }, pieceSize);
    std::optional<std::string> body;
    int length = 0;
    bool failed = false;
    size_t steps = 0;
    // Allows up to twice the cap in wire bytes, leaving room for the failure to come.
    while (!failed && !body && socket.sentBytes <= 2 * CHttpSocket::kMaxRetainedBytes) {
        failed = socket.parseResponse(body, &length);
        ++steps;
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(socket.getErrorPosition(), kPositionBodyTooLarge);
    // All but the last piece was parsed, in steps of a bounded number of chunks each.
    const size_t parsedChunks = (socket.sentBytes - pieceSize) / chunk.size();
    // Steps times chunks per step must cover every parsed chunk, so no step handled more than its
    // bounded share.
    EXPECT_GE(steps * (CHttpSocket::kMaxStepBytes / CHttpSocket::kChunkStepBytes), parsedChunks) << steps;
    // VmHWM is the peak resident size, so even a brief spike counts; before is the resident size
    // at the start.
    const size_t grown = statusBytes("VmHWM:") - before;
    EXPECT_LT(grown, CHttpSocket::kMaxRetainedBytes) << (grown >> 20) << " MB";
}

// Steps the parser until a reply is complete: the number of steps, 0 when a step failed or none completed it.
size_t stepUntilComplete(CHttpSocket& socket, std::optional<std::string>& body, int& length) {
    // At most 1000 steps; returning the count lets callers check a minimum number of steps.
    for (size_t steps = 1; steps <= 1000; ++steps) {
        if (socket.parseResponse(body, &length)) {
            ADD_FAILURE() << "position " << socket.getErrorPosition();
            return 0;
        }
        if (body) return steps;
    }
    return 0;
}

// A step parses a bounded share of what arrived, so a frame keeps its pace when a large piece comes in.
TEST(HttpSocket, AStepParsesABoundedShareOfAPiece) {
    const size_t size = 4 * CHttpSocket::kMaxStepBytes;
    CEndlessReply socket(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n",
        [] { return std::string(1024, 'b'); }, 2 * size);
    std::optional<std::string> body;
    int length = 0;
    const size_t steps = stepUntilComplete(socket, body, length);
    ASSERT_TRUE(body);
    EXPECT_EQ(length, (int)size);
    EXPECT_EQ(*body, std::string(size, 'b'));
    EXPECT_GE(steps, 4u);
}

// A complete body is put together over several steps, a bounded share each, releasing the pieces it has
// copied; the piece that also starts the next reply on the connection stays for it.
TEST(HttpSocket, ALargeBodyIsPutTogetherOverSeveralSteps) {
    const size_t size = 3 * CHttpSocket::kMaxAssemblyStepBytes;
    std::string first(size, '\0');
    for (size_t i = 0; i < size; ++i) first[i] = (char)(i * 13 + i / 5000);
    CEndlessReply socket(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + first +
            "HTTP/1.1 201 Created\r\nContent-Length: 5\r\n\r\nnext!",
        [] { return std::string(1024, 'z'); }, 1 << 20);
    std::optional<std::string> body;
    int length = 0;
    const size_t steps = stepUntilComplete(socket, body, length);
    ASSERT_TRUE(body);
    EXPECT_TRUE(*body == first);
    EXPECT_EQ(length, (int)size);
    // The steps that parse the bytes, then the ones that copy them.
    EXPECT_GE(steps, size / CHttpSocket::kMaxStepBytes + size / CHttpSocket::kMaxAssemblyStepBytes - 1);
    body.reset();
    // The bytes left after the first body start the 201 reply and are parsed from the piece
    // already held.
    EXPECT_GT(stepUntilComplete(socket, body, length), 0u);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "next!");
    EXPECT_EQ(socket.getStatusCode(), 201);
}

TEST(HttpSocket, FindCharMultibyteStepsOverTrailBytes) {
    std::string before;
    // 0x82 0x2C is one Shift-JIS character whose trail byte is a comma.
    EXPECT_EQ(findCharMultibyte("\x82,a,b", ',', kCharCodeShiftJis, &before), 3u);
    EXPECT_EQ(before, "\x82,a");
    // Without a match the string's length comes back.
    EXPECT_EQ(findCharMultibyte("abc", ',', kCharCodeUtf8), 3u);
    // A NUL does not end the search.
    EXPECT_EQ(findCharMultibyte(std::string("a\0,", 3), ',', kCharCodeUtf8), 1u);
}

// Python's own static file server, started on 127.0.0.1 for one test: a server that is not ours.
class CPythonFileServer {
public:
    explicit CPythonFileServer(const std::string& folder) {
        int fds[2];
        // If the pipe fails, the constructor returns with port 0, which the test treats as a skip.
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            // The child's stdout and stderr go to the pipe, where the server prints its port line.
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                   folder.c_str(), (char*)nullptr);
            // Reached only if exec fails; _exit ends the forked child without running the parent's
            // exit handlers.
            _exit(127);
        }
        close(fds[1]);
        // "Serving HTTP on 127.0.0.1 port N ..." tells the port; give up after twenty seconds (the
        // interpreter starts slowly on a busy machine).
        std::string text;
        for (int waited = 0; waited < 20000 && port == 0; waited += 10) {
            pollfd entry = {fds[0], POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0) continue;
            char buffer[256];
            ssize_t count = ::read(fds[0], buffer, sizeof(buffer));
            if (count <= 0) break;
            text.append(buffer, (size_t)count);
            size_t at = text.find(" port ");
            // The space after the number must have arrived, so a partial read does not yield a
            // cut-off port.
            if (at != std::string::npos && text.find(' ', at + 6) != std::string::npos)
                port = (uint16_t)std::atoi(text.c_str() + at + 6);
        }
        // The pipe stays open: the server logs each request to it and fails the request when it cannot.
        output = fds[0];
    }
    ~CPythonFileServer() {
        // The child is stopped and reaped so that no server outlives the test.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0) close(output);
    }
    uint16_t port = 0;

private:
    pid_t pid = -1;
    int output = -1;
};

TEST_F(HttpSocketFile, StaticFilesFromPythonsServer) {
    std::string data(200000, '\0');
    // Bytes 0 to 250 repeating, NUL included.
    for (size_t i = 0; i < data.size(); ++i) data[i] = (char)(i % 251);
    std::ofstream(folder + "/static.bin", std::ios::binary) << data;
    CPythonFileServer python(folder);
    if (python.port == 0) GTEST_SKIP() << "python3 -m http.server did not start";

    CHttpSocket memory("127.0.0.1", python.port);
    SOutcome outcome = fetch(memory, "/static.bin");
    ASSERT_FALSE(outcome.failed) << outcome.position;
    EXPECT_EQ(outcome.status, 200);
    EXPECT_TRUE(outcome.body == data);

    CHttpSocket toFile("127.0.0.1", python.port);
    toFile.setCharCode(kCharCodeUtf8);
    toFile.setResponseFile(folder + "/copy.bin");
    EXPECT_FALSE(fetch(toFile, "/static.bin").failed);
    EXPECT_TRUE(read(folder + "/copy.bin") == data);

    CHttpSocket missing("127.0.0.1", python.port);
    outcome = fetch(missing, "/nothing-here");
    EXPECT_FALSE(outcome.failed) << outcome.position;
    // A 404 is a delivered reply, not a failed request.
    EXPECT_EQ(outcome.status, 404);
}

} // namespace
} // namespace tolvane
