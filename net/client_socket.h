// CClientSocket: the one outgoing TCP connection of the engine. It resolves, connects, sends a queue of
// owned buffers and receives the reply in pieces, one step per call, never waiting on the network. A failure
// is a true result with the failing step's number (errorPosition) and the Winsock error number kept here.
#pragma once

#include "platform/tcp_socket.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

struct addrinfo;

namespace tolvane {

// Error positions of the connection steps.
enum : int {
    kPositionResolve = 125,
    kPositionSocket = 170,
    kPositionConnect = 221,
    kPositionSelect = 289,
    kPositionConnectFailed = 310,
    kPositionSend = 338,
    kPositionNotConnected = 379,
    kPositionNoData = 462,
    kPositionReceive = 473,
    // The request ran past its deadline (winsockError is then WSAETIMEDOUT).
    kPositionTimedOut = 600,
};

class CClientSocket {
public:
    CClientSocket(const std::string& host, uint16_t port);
    virtual ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // Every owner calls it right after construction; the steps are built for this mode. Sockets are
    // always made non-blocking here, so the flag records the owner's intent only.
    void setNonBlocking() { nonBlocking = true; }

    // Takes ownership of buffer (allocated with new[]), queues it and runs one stepConnect.
    bool send(char* buffer, int length);
    // One non-blocking step of resolve, connect and send. True on failure.
    bool stepConnect();
    // One non-blocking receive. On success *piece is null (nothing yet, or the peer closed: the state is 0
    // then) or a new[] buffer owned by the caller with length bytes and a NUL behind them.
    bool stepReceive(char** piece, int* length);
    // Bytes still queued (a partly sent front buffer counts whole); 0 once everything went out.
    int pendingSendBytes() const;
    // Drops the address list and the connection; the queue stays, and the next step starts anew.
    void close();

    // A step taken at or after this tick (tickMs) fails with kPositionTimedOut.
    void setDeadline(uint32_t tick) {
        deadline = tick;
        hasDeadline = true;
    }
    void clearDeadline() { hasDeadline = false; }

    int getErrorPosition() const { return errorPosition; }
    int getWinsockError() const { return winsockError; }
    int getConnectionState() const { return connectionState; }
    int getReceivePieceSize() const { return receivePieceSize; }
    const std::string& getHost() const { return host; }
    uint16_t getPort() const { return port; }

protected:
    // Records a failure of a step that is not a socket error.
    void setError(int position, int error) {
        errorPosition = position;
        winsockError = error;
    }
    // A new peer for the next connection (redirects); the connection must be closed first.
    void setPeer(const std::string& newHost, uint16_t newPort) {
        host = newHost;
        port = newPort;
    }
    bool checkDeadline();

    std::string host;
    uint16_t port;
    int errorPosition = 0;
    int winsockError = 0;

private:
    bool failWithErrno(int position, int error, bool closeSocket);

    CNameResolver resolver;
    addrinfo* addressList = nullptr;
    int socket = -1;
    int connectionState = 0; // 0 none, 1 connect issued, 2 seen writable
    bool nonBlocking = false;
    std::deque<std::pair<char*, int>> sendQueue;
    int sentOffset = 0;
    int receivePieceSize = 4095;
    uint32_t deadline = 0;
    bool hasDeadline = false;
};

} // namespace tolvane
