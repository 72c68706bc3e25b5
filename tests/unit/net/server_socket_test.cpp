// The polled server and its HTTP actor: request parsing (a table of byte streams and what reached the
// handlers), response heads, and the server's limits on real loopback sockets (connection cap, idle time-out,
// echo, floods of connections, slow requests and large ones).
#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "net/http_actor.h"
#include "net/server_socket.h"
#include "platform/clock.h"
#include "tests/support/loopback_server.h"

namespace tolvane {
namespace {

class CRecordingActor : public CHttpActor {
public:
    explicit CRecordingActor(int socket = -1) : CHttpActor(socket, "127.0.0.1") {}
    void onGet(const std::string& target) override { seen.push_back("GET " + target + headerText()); }
    void onPost(const std::string& target, const char* body, size_t length) override {
        seen.push_back("POST " + target + " [" + std::string(body, length) + "]" + headerText());
        EXPECT_EQ(body[length], '\0');
    }
    std::string headerText() const {
        auto found = getHeaders().find("x-a");
        return found == getHeaders().end() ? "" : " a=" + found->second;
    }
    std::vector<std::string> seen;
};

struct SParseCase {
    const char* name;
    std::vector<std::string> pieces;
    bool closes;
    std::vector<std::string> seen;
};

TEST(HttpActor, ParsesRequestsAsTheyArrive) {
    const std::string big(CHttpActor::kMaxHeadBytes, 'a');
    const SParseCase cases[] = {
        {"lower-case method", {"get /x HTTP/1.1\r\n\r\n"}, false, {"GET /x"}},
        {"other method", {"PUT /x HTTP/1.1\r\n\r\n"}, true, {}},
        {"post without length", {"POST /x HTTP/1.1\r\n\r\n"}, true, {}},
        {"post with a bad length", {"POST /x HTTP/1.1\r\nContent-Length: 1x\r\n\r\n"}, true, {}},
        {"post of length 0", {"POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n"}, false, {"POST /x []"}},
        {"two in one piece",
         {"GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\ncontent-length: 2\r\n\r\nhiGET /c HTTP/1.1\r\n\r\n"},
         false,
         {"GET /a", "POST /b [hi]", "GET /c"}},
        {"body over pieces",
         {"POST /b HTTP/1.1\r\nContent-Length: 6\r\n\r\nab", "c", std::string("d\0e", 3)},
         false,
         {"POST /b [abcd" + std::string(1, '\0') + "e]"}},
        {"continued header", {"GET / HTTP/1.1\r\nX-A: one\r\n\ttwo\r\n\r\n"}, false, {"GET / a=onetwo"}},
        {"repeated header keeps the last",
         {"GET / HTTP/1.1\r\nx-a: 1\r\nX-A:\t 2\r\n\r\n"},
         false,
         {"GET / a=2"}},
        {"lone continuation", {"GET / HTTP/1.1\r\n two\r\n\r\n"}, false, {"GET /"}},
        {"blank continuation", {"GET / HTTP/1.1\r\nX-A: 1\r\n\t \r\n\r\n"}, false, {"GET / a=1"}},
        {"CR without LF", {"GET / HTTP/1.1\rX"}, true, {}},
        {"NUL in the head", {std::string("GET /\0 HTTP/1.1\r\n\r\n", 19)}, true, {}},
        {"head over the cap", {"GET /" + big + " HTTP/1.1\r\n\r\n"}, true, {}},
        {"body over the cap", {"POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n"}, true, {}},
    };
    for (const SParseCase& c : cases) {
        CRecordingActor actor;
        bool closed = false;
        for (const std::string& piece : c.pieces)
            closed = closed || actor.parseRequest(piece.data(), piece.size());
        EXPECT_EQ(closed, c.closes) << c.name;
        EXPECT_EQ(actor.seen, c.seen) << c.name;
    }
}

// The bytes an actor queued, read from the other end of a socket pair.
std::string sentBy(CHttpActor& actor, int peer) {
    EXPECT_FALSE(actor.flushOutput());
    std::string bytes;
    char buffer[4096];
    pollfd fd{peer, POLLIN, 0};
    while (poll(&fd, 1, 100) > 0) {
        ssize_t got = read(peer, buffer, sizeof buffer);
        if (got <= 0) break;
        bytes.append(buffer, (size_t)got);
    }
    return bytes;
}

TEST(HttpActor, ResponseHeadHasDateLengthAndOneContentType) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    CRecordingActor actor(pair[0]);
    actor.sendResponse("404", "gone", 4, false);
    std::string plain = sentBy(actor, pair[1]);
    EXPECT_EQ(plain.substr(0, 20), "HTTP/1.1 404\r\nDate: ");
    EXPECT_NE(plain.find("\r\nConnection: close\r\nContent-Length: 4\r\nContent-Type: text/html\r\n\r\ngone"),
              std::string::npos);
    actor.sendResponseWithHeaders("200", "x", 1, true, {{"content-TYPE", "text/css"}, {"A", "b"}});
    std::string typed = sentBy(actor, pair[1]);
    EXPECT_NE(
        typed.find("Connection: Keep-Alive\r\nContent-Length: 1\r\nA: b\r\ncontent-TYPE: text/css\r\n\r\nx"),
        std::string::npos);
    EXPECT_EQ(typed.find("text/html"), std::string::npos);
    close(pair[1]);
}

TEST(HttpActor, DateIsWrittenWithTwoDigitFields) {
    // 2024-03-05 09:05:07 UTC, a Tuesday.
    EXPECT_EQ(formatHttpDate(1709629507), "Tue, 05 Mar 2024 09:05:07 GMT");
}

int connectTo(uint16_t port) {
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        return -1;
    }
    return client;
}

// Polls the server until the client has something to read or was closed; the bytes, or "<closed>".
std::string readWhilePolling(CServerSocket& server, int client, int ms = 1000) {
    for (int waited = 0; waited < ms; waited += 5) {
        server.update();
        pollfd fd{client, POLLIN, 0};
        if (poll(&fd, 1, 5) > 0) {
            char buffer[256];
            ssize_t got = recv(client, buffer, sizeof buffer, 0);
            return got <= 0 ? "<closed>" : std::string(buffer, (size_t)got);
        }
    }
    return "<nothing>";
}

TEST(ServerSocket, EchoesAndCapsConnections) {
    uint16_t port = CLoopbackServer::unusedPort();
    CServerSocket server(std::make_shared<CActorFactory>(), port);
    EXPECT_TRUE(server.update()); // opens; nothing is ready yet
    std::vector<int> clients;
    for (size_t i = 0; i < CServerSocket::kMaxConnections; ++i) {
        clients.push_back(connectTo(port));
        ASSERT_GE(clients.back(), 0);
    }
    // One connection is taken per poll.
    for (int i = 0; i < 100 && server.getConnectionCount() < CServerSocket::kMaxConnections; ++i)
        server.update();
    EXPECT_EQ(server.getConnectionCount(), CServerSocket::kMaxConnections);
    // Echo actors wait for no request, so none gives way: a newcomer waits in the listen queue.
    int extra = connectTo(port);
    ASSERT_GE(extra, 0);
    ASSERT_EQ(send(extra, "late", 4, 0), 4);
    EXPECT_EQ(readWhilePolling(server, extra, 200), "<nothing>");
    EXPECT_EQ(server.getConnectionCount(), CServerSocket::kMaxConnections);
    ASSERT_EQ(send(clients[0], "ping", 4, 0), 4);
    EXPECT_EQ(readWhilePolling(server, clients[0]), "ping");
    // A place that comes free is taken from the queue.
    close(clients[0]);
    EXPECT_EQ(readWhilePolling(server, extra), "late");
    for (size_t i = 1; i < clients.size(); ++i) close(clients[i]);
    close(extra);
    for (int i = 0; i < 20 && server.getConnectionCount() > 0; ++i) server.update();
    EXPECT_EQ(server.getConnectionCount(), 0u);
}

TEST(ServerSocket, IdleConnectionsAreClosed) {
    uint16_t port = CLoopbackServer::unusedPort();
    CServerSocket server(std::make_shared<CActorFactory>(), port);
    server.setIdleTimeout(100);
    server.update();
    int client = connectTo(port);
    ASSERT_GE(client, 0);
    EXPECT_EQ(readWhilePolling(server, client, 2000), "<closed>");
    close(client);
}

// Answers every GET with its target ("/close" with "Connection: close") and every POST with its length.
class CAnsweringActor : public CHttpActor {
public:
    using CHttpActor::CHttpActor;
    void onGet(const std::string& target) override {
        sendResponse("200 OK", target.data(), target.size(), target != "/close");
    }
    void onPost(const std::string&, const char*, size_t length) override {
        const std::string text = "length " + std::to_string(length);
        sendResponse("200 OK", text.data(), text.size(), true);
    }
};

class CAnsweringFactory : public CActorFactory {
public:
    std::unique_ptr<CActor> createActor(int socket, const std::string& peer) override {
        return std::make_unique<CAnsweringActor>(socket, peer);
    }
};

// A flood of connections without a request: one poll takes all that wait, the newest taking the places of
// the oldest, so a request behind them is answered at once rather than after a poll for each.
TEST(ServerSocket, APollTakesEveryWaitingConnection) {
    uint16_t port = CLoopbackServer::unusedPort();
    CServerSocket server(std::make_shared<CAnsweringFactory>(), port);
    server.update();
    std::vector<int> flood;
    for (int i = 0; i < 100; ++i) {
        flood.push_back(connectTo(port));
        ASSERT_GE(flood.back(), 0);
    }
    const int client = connectTo(port);
    ASSERT_GE(client, 0);
    const std::string request = "GET /late HTTP/1.1\r\n\r\n";
    ASSERT_EQ(send(client, request.data(), request.size(), 0), (ssize_t)request.size());
    int polls = 0;
    std::string reply;
    while (reply.empty() && polls < 200) {
        server.update();
        ++polls;
        pollfd fd{client, POLLIN, 0};
        if (poll(&fd, 1, 1) > 0) {
            char buffer[256];
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            reply = got <= 0 ? "<closed>" : std::string(buffer, (size_t)got);
        }
    }
    EXPECT_NE(reply.find("\r\n\r\n/late"), std::string::npos) << reply;
    // The time budget may leave part of the flood to a later poll on a busy machine, never a poll for each.
    EXPECT_LE(polls, 10);
    EXPECT_LE(server.getConnectionCount(), CServerSocket::kMaxConnections);
    for (int fd : flood) close(fd);
    close(client);
}

// The server's time is a manual clock, so the time-outs are crossed without waiting for them.
class HttpServerTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTickSource(&clock);
        server.update();
    }
    void TearDown() override { setTickSource(nullptr); }
    int connect() {
        const int client = connectTo(port);
        for (int i = 0; i < 100 && server.getConnectionCount() == 0; ++i) server.update();
        EXPECT_EQ(server.getConnectionCount(), 1u);
        return client;
    }
    // One byte, then a second of the server's time; nothing once the server has closed the connection.
    void trickle(int client, char c) {
        if (server.getConnectionCount() == 0) return;
        ASSERT_EQ(send(client, &c, 1, MSG_NOSIGNAL), 1);
        for (int i = 0; i < 5; ++i) server.update();
        clock.advance(1000);
        server.update();
    }
    // Connections that send one byte of a head each, up to the cap; then a second passes, so that they hold
    // their places with a trickle.
    void fillWithTrickles(std::vector<int>& slow) {
        while (server.getConnectionCount() + slow.size() < CServerSocket::kMaxConnections) {
            slow.push_back(connectTo(port));
            ASSERT_EQ(send(slow.back(), "G", 1, 0), 1);
        }
        for (int i = 0; i < 100 && server.getConnectionCount() < CServerSocket::kMaxConnections; ++i)
            server.update();
        ASSERT_EQ(server.getConnectionCount(), CServerSocket::kMaxConnections);
        clock.advance(1000);
    }
    CManualClock clock;
    uint16_t port = CLoopbackServer::unusedPort();
    CServerSocket server{std::make_shared<CAnsweringFactory>(), port};
};

TEST_F(HttpServerTimeTest, ARequestThatTricklesInIsCutOffFromTheConnectionsStart) {
    // A head, and a body behind a complete head, each arriving at a byte a second.
    for (const std::string request :
         {"GET /slow HTTP/1.1\r\nX-Pad: ", "POST /slow HTTP/1.1\r\nContent-Length: 4000000\r\n\r\n"}) {
        const uint32_t start = clock.now();
        const int client = connect();
        ASSERT_EQ(send(client, request.data(), request.size(), 0), (ssize_t)request.size());
        for (int i = 0; i < 20; ++i) trickle(client, 'a');
        EXPECT_EQ(server.getConnectionCount(), 0u) << request;
        EXPECT_EQ(clock.now() - start, CServerSocket::kDefaultRequestTimeoutMs + 1000) << request;
        close(client);
    }
}

TEST_F(HttpServerTimeTest, KeptAliveConnectionsTimeEachHeadFromItsFirstByte) {
    const int client = connect();
    const std::string request = "GET /a HTTP/1.1\r\n\r\n";
    ASSERT_EQ(send(client, request.data(), request.size(), 0), (ssize_t)request.size());
    EXPECT_NE(readWhilePolling(server, client).find("\r\n\r\n/a"), std::string::npos);
    // Waiting between requests is the idle time-out's business, not the head's.
    clock.advance(CServerSocket::kDefaultRequestTimeoutMs + 5000);
    server.update();
    ASSERT_EQ(server.getConnectionCount(), 1u);
    for (char c : std::string("GET /b HTTP/")) trickle(client, c);
    EXPECT_EQ(server.getConnectionCount(), 0u);
    close(client);
}

// At the cap, a newcomer takes the place of a connection that holds its own with a trickle, not that of a
// large request on its way, however long that one has waited.
TEST_F(HttpServerTimeTest, ALargeRequestOnItsWayKeepsItsPlaceAgainstSlowOnes) {
    const size_t length = 300000;
    const std::string head = "POST /big HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    const int large = connect();
    const std::string part = head + std::string(200000, 'p');
    ASSERT_EQ(send(large, part.data(), part.size(), 0), (ssize_t)part.size());
    for (int i = 0; i < 20; ++i) server.update();
    clock.advance(1000);
    std::vector<int> slow;
    ASSERT_NO_FATAL_FAILURE(fillWithTrickles(slow));

    const int newcomer = connectTo(port);
    // The slow one that has waited longest gives way.
    EXPECT_EQ(readWhilePolling(server, slow[0]), "<closed>");
    // Newcomers beyond the trickles take their places and then each other's, never the large request's.
    std::vector<int> flood;
    for (size_t i = 0; i < 2 * CServerSocket::kMaxConnections; ++i) {
        flood.push_back(connectTo(port));
        server.update();
    }
    const std::string rest(length - 200000, 'p');
    ASSERT_EQ(send(large, rest.data(), rest.size(), 0), (ssize_t)rest.size());
    EXPECT_NE(readWhilePolling(server, large).find("length 300000"), std::string::npos);
    for (int fd : slow) close(fd);
    for (int fd : flood) close(fd);
    close(newcomer);
    close(large);
}

// At the cap, a newcomer whose request comes a few milliseconds after its connection (a browser that connects
// ahead of its request) keeps its place while more connections come, some trickling a byte, some sending
// nothing: the trickles that held the others give way, not the newcomer.
TEST_F(HttpServerTimeTest, ANewcomerWhoseRequestFollowsItsConnectionIsAnsweredAmongTrickles) {
    std::vector<int> slow;
    ASSERT_NO_FATAL_FAILURE(fillWithTrickles(slow));

    const int newcomer = connectTo(port);
    server.update();
    for (int i = 0; i < 8; ++i) {
        slow.push_back(connectTo(port));
        if (i % 2) {
            ASSERT_EQ(send(slow.back(), "G", 1, 0), 1);
        }
        clock.advance(1);
        server.update();
    }
    const std::string request = "GET /late HTTP/1.1\r\n\r\n";
    ASSERT_EQ(send(newcomer, request.data(), request.size(), MSG_NOSIGNAL), (ssize_t)request.size());
    EXPECT_NE(readWhilePolling(server, newcomer).find("\r\n\r\n/late"), std::string::npos);
    for (int fd : slow) close(fd);
    close(newcomer);
}

// A body just under the limit, sent as fast as the server takes it, arrives whole within the request time
// while the frames poll at sixty a second.
TEST_F(HttpServerTimeTest, ABodyUnderTheLimitArrivesWithinTheRequestTime) {
    const size_t length = (size_t)CHttpActor::kMaxBodyBytes - 100000;
    const int client = connect();
    const std::string request = "POST /big HTTP/1.1\r\nContent-Length: " + std::to_string(length) +
                                "\r\n\r\n" + std::string(length, 'b');
    std::thread writer([client, &request] {
        size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t got = send(client, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (got <= 0) return;
            sent += (size_t)got;
        }
    });
    std::string reply;
    for (int frame = 0; frame < 2000 && reply.empty(); ++frame) {
        server.update();
        clock.advance(16);
        pollfd fd{client, POLLIN, 0};
        if (poll(&fd, 1, 1) > 0) {
            char buffer[256];
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            reply = got <= 0 ? "<closed>" : std::string(buffer, (size_t)got);
        }
    }
    shutdown(client, SHUT_RDWR);
    writer.join();
    EXPECT_NE(reply.find("length " + std::to_string(length)), std::string::npos) << reply;
    close(client);
}

TEST_F(HttpServerTimeTest, AConnectionAnsweredWithCloseIsClosedOnceTheReplyIsSent) {
    const int client = connect();
    const std::string requests = "GET /close HTTP/1.1\r\n\r\n";
    ASSERT_EQ(send(client, requests.data(), requests.size(), 0), (ssize_t)requests.size());
    std::string reply;
    for (int i = 0; i < 10; ++i) {
        const std::string piece = readWhilePolling(server, client);
        if (piece == "<closed>" || piece == "<nothing>") {
            reply += piece;
            break;
        }
        reply += piece;
    }
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
    EXPECT_EQ(reply.substr(reply.size() - 8), "<closed>") << reply;
    EXPECT_EQ(server.getConnectionCount(), 0u);
    close(client);
}

} // namespace
} // namespace tolvane
