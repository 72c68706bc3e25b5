// The polled server and its HTTP actor: request parsing (a table of byte streams and what reached the
// handlers), response heads, and the server's limits on real loopback sockets (connection cap, idle time-out,
// echo).
#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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
    int extra = connectTo(port);
    ASSERT_GE(extra, 0);
    EXPECT_EQ(readWhilePolling(server, extra), "<closed>");
    EXPECT_EQ(server.getConnectionCount(), CServerSocket::kMaxConnections);
    ASSERT_EQ(send(clients[0], "ping", 4, 0), 4);
    EXPECT_EQ(readWhilePolling(server, clients[0]), "ping");
    for (int client : clients) close(client);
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

} // namespace
} // namespace tolvane
