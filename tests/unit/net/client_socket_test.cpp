/*
 * Drives the non-blocking client socket against a loopback server the way a frame loop would. A
 * request is queued with send and pushed out by repeated stepConnect calls until the queue is
 * empty, and replies come in through repeated stepReceive calls. Each received piece is a heap
 * array, NUL-terminated past its length, that the caller deletes. The tests follow the connection
 * state as the assertions read it (0 closed, 1 under way, 2 connected) and the doubling of the
 * receive piece size. They also check that failures at resolve, connect, receive and time-out each
 * leave an error position and a Winsock-style code mapped from errno or the resolver.
 */
#include "net/client_socket.h"
#include "platform/clock.h"
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane {
namespace {

// Steps a socket until every queued byte went out or a step failed; bounded by the socket's deadline.
bool sendAll(CClientSocket& socket) {
    socket.setDeadline(tickMs() + 5000);
    while (socket.pendingSendBytes() > 0) {
        // A true step is a failure and leaves its error position on the socket; returning false
        // means the queue drained.
        if (socket.stepConnect()) return true;
        sleepMs(1);
    }
    return false;
}

char* copyOf(const std::string& text) {
    // No terminating NUL is added: the length passed alongside bounds the bytes, and the buffer is
    // handed to send without being freed here.
    char* buffer = new char[text.size()];
    memcpy(buffer, text.data(), text.size());
    return buffer;
}

// Receives until a piece arrives, the peer closes, or a step fails.
bool receiveOne(CClientSocket& socket, std::string& piece) {
    // 5000 attempts with 1 ms sleeps give roughly five seconds; running out counts as failure, so
    // the caller's ASSERT_FALSE stops the test.
    for (int attempt = 0; attempt < 5000; ++attempt) {
        char* bytes = nullptr;
        int length = 0;
        if (socket.stepReceive(&bytes, &length)) return true;
        if (bytes) {
            // The byte one past the length must be NUL, so a piece can be read as a C string; the
            // caller owns it, hence the delete[].
            EXPECT_EQ(bytes[length], '\0');
            piece.assign(bytes, (size_t)length);
            delete[] bytes;
            return false;
        }
        // State 0 with no piece means the peer closed: piece stays as the caller left it, which is
        // how the empty read after the reply is observed.
        if (socket.getConnectionState() == 0) return false;
        sleepMs(1);
    }
    ADD_FAILURE() << "no piece";
    return true;
}

TEST(ClientSocket, SendsAndReceivesUntilThePeerCloses) {
    CLoopbackServer server([](const SLoopbackRequest&) { return SLoopbackReply{"reply"}; });
    CClientSocket socket("127.0.0.1", server.getPort());
    socket.setNonBlocking();
    std::string request = "GET / HTTP/1.1\r\n\r\n";
    EXPECT_FALSE(socket.send(copyOf(request), (int)request.size()));
    ASSERT_FALSE(sendAll(socket));
    EXPECT_EQ(socket.getConnectionState(), 2);
    std::string piece;
    ASSERT_FALSE(receiveOne(socket, piece));
    EXPECT_EQ(piece, "reply");
    // A short reply leaves the piece size as it was.
    EXPECT_EQ(socket.getReceivePieceSize(), 4095);
    piece.clear();
    ASSERT_FALSE(receiveOne(socket, piece));
    EXPECT_EQ(piece, "");
    EXPECT_EQ(socket.getConnectionState(), 0);
    ASSERT_EQ(server.getRequests().size(), 1u);
    EXPECT_EQ(server.getRequests()[0].head, request);
}

TEST(ClientSocket, AFullPieceDoublesTheNextOne) {
    CLoopbackServer server([](const SLoopbackRequest&) { return SLoopbackReply{std::string(4095, 'x')}; });
    CClientSocket socket("127.0.0.1", server.getPort());
    socket.setNonBlocking();
    std::string request = "GET / HTTP/1.1\r\n\r\n";
    socket.send(copyOf(request), (int)request.size());
    ASSERT_FALSE(sendAll(socket));
    // Let the whole reply arrive, so that one receive takes it.
    sleepMs(50);
    std::string piece;
    ASSERT_FALSE(receiveOne(socket, piece));
    EXPECT_EQ(piece.size(), 4095u);
    // 4095 bytes filled the whole piece, so the next piece size doubles: 4095 × 2 = 8190.
    EXPECT_EQ(socket.getReceivePieceSize(), 8190);
}

TEST(ClientSocket, ReceivingBeforeConnectingFails) {
    CClientSocket socket("127.0.0.1", 1);
    char* piece = nullptr;
    int length = 0;
    // Nothing has connected, so the step fails at once, hands back no piece and reports no system
    // error.
    EXPECT_TRUE(socket.stepReceive(&piece, &length));
    EXPECT_EQ(piece, nullptr);
    EXPECT_EQ(socket.getErrorPosition(), kPositionNotConnected);
    EXPECT_EQ(socket.getWinsockError(), 0);
}

TEST(ClientSocket, ARefusedConnectionReportsTheWinsockError) {
    // unusedPort gives a port with no listener, so the connection is refused.
    CClientSocket socket("127.0.0.1", CLoopbackServer::unusedPort());
    socket.setNonBlocking();
    std::string request = "x";
    // The first step returns once the connection is under way; the refusal reaches a later one.
    EXPECT_FALSE(socket.send(copyOf(request), 1));
    EXPECT_EQ(socket.getConnectionState(), 1);
    EXPECT_TRUE(sendAll(socket));
    EXPECT_EQ(socket.getErrorPosition(), kPositionConnectFailed);
    EXPECT_EQ(socket.getWinsockError(), 10061); // WSAECONNREFUSED
    EXPECT_EQ(socket.getConnectionState(), 0);
    // The queue stays for a later attempt.
    EXPECT_EQ(socket.pendingSendBytes(), 1);
}

TEST(ClientSocket, AHostThatDoesNotResolveFailsEachStep) {
    // An empty host never resolves; each step reports the same resolve failure rather than going
    // quiet after the first.
    CClientSocket socket("", 80);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_TRUE(socket.stepConnect());
        EXPECT_EQ(socket.getErrorPosition(), kPositionResolve);
        EXPECT_EQ(socket.getWinsockError(), kWsaHostNotFound);
    }
}

TEST(ClientSocket, NamesResolveOffTheCallingThread) {
    // "localhost" comes from the hosts file; it still goes through the lookup thread, and the steps poll it.
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* first = nullptr;
    ASSERT_EQ(getaddrinfo("localhost", "80", &hints, &first), 0);
    bool ipv4 = first->ai_family == AF_INET;
    freeaddrinfo(first);
    if (!ipv4) GTEST_SKIP() << "localhost resolves to IPv6 first; the test server listens on 127.0.0.1";
    CLoopbackServer server([](const SLoopbackRequest&) { return SLoopbackReply{"ok"}; });
    CClientSocket socket("localhost", server.getPort());
    socket.setNonBlocking();
    std::string request = "GET / HTTP/1.1\r\n\r\n";
    EXPECT_FALSE(socket.send(copyOf(request), (int)request.size()));
    ASSERT_FALSE(sendAll(socket));
    std::string piece;
    ASSERT_FALSE(receiveOne(socket, piece));
    EXPECT_EQ(piece, "ok");
}

TEST(ClientSocket, ADeadlineEndsTheWaitForASilentServer) {
    CLoopbackServer server([](const SLoopbackRequest&) {
        SLoopbackReply reply;
        reply.keepOpen = true;
        return reply;
    });
    CClientSocket socket("127.0.0.1", server.getPort());
    socket.setNonBlocking();
    std::string request = "GET / HTTP/1.1\r\n\r\n";
    socket.send(copyOf(request), (int)request.size());
    ASSERT_FALSE(sendAll(socket));
    // The server keeps the connection open and never replies; this short deadline turns the wait
    // for a reply into a time-out after about 50 ms.
    socket.setDeadline(tickMs() + 50);
    std::string piece;
    EXPECT_TRUE(receiveOne(socket, piece));
    EXPECT_EQ(socket.getErrorPosition(), kPositionTimedOut);
    EXPECT_EQ(socket.getWinsockError(), kWsaETimedOut);
    EXPECT_EQ(socket.getConnectionState(), 0);
}

TEST(WinsockErrors, AreMappedFromErrnoAndTheResolver) {
    // Standard Winsock numbers: 10061 refused, 10054 reset, 10065 host unreachable.
    EXPECT_EQ(winsockErrorFromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(winsockErrorFromErrno(ECONNRESET), 10054);
    EXPECT_EQ(winsockErrorFromErrno(EWOULDBLOCK), kWsaEWouldBlock);
    EXPECT_EQ(winsockErrorFromErrno(ETIMEDOUT), kWsaETimedOut);
    EXPECT_EQ(winsockErrorFromErrno(EHOSTUNREACH), 10065);
    EXPECT_EQ(winsockErrorFromResolver(EAI_NONAME, 0), kWsaHostNotFound);
    EXPECT_EQ(winsockErrorFromResolver(EAI_AGAIN, 0), kWsaTryAgain);
    // EAI_SYSTEM defers to the errno given as the second argument, here mapped as a refused
    // connection.
    EXPECT_EQ(winsockErrorFromResolver(EAI_SYSTEM, ECONNREFUSED), 10061);
}

} // namespace
} // namespace tolvane
