#include "net/client_socket.h"

#include "platform/clock.h"

#include <cerrno>
#include <netdb.h>

namespace tolvane {

namespace {

// Receive pieces double while replies fill them; past this size they stop growing, so that a long download
// can neither overflow the size nor ask for one huge allocation.
constexpr int kMaxReceivePieceSize = 1 << 20;

} // namespace

CClientSocket::CClientSocket(const std::string& host, uint16_t port) : host(host), port(port) {}

CClientSocket::~CClientSocket() {
    close();
    for (auto& entry : sendQueue) delete[] entry.first;
}

bool CClientSocket::failWithErrno(int position, int error, bool closeSocket) {
    errorPosition = position;
    winsockError = winsockErrorFromErrno(error);
    if (closeSocket) close();
    return true;
}

bool CClientSocket::checkDeadline() {
    if (!hasDeadline || !tickReached(tickMs(), deadline)) return false;
    setError(kPositionTimedOut, kWsaETimedOut);
    close();
    return true;
}

bool CClientSocket::send(char* buffer, int length) {
    sendQueue.emplace_back(buffer, length);
    return stepConnect();
}

bool CClientSocket::stepConnect() {
    if (checkDeadline()) return true;
    if (!addressList) {
        if (resolver.poll() == CNameResolver::kIdle) resolver.start(host, std::to_string(port));
        switch (resolver.poll()) {
        case CNameResolver::kPending:
            return false;
        case CNameResolver::kFailed:
            setError(kPositionResolve, resolver.getError());
            // The next step asks the resolver again.
            resolver.reset();
            return true;
        default:
            addressList = resolver.takeResult();
            resolver.reset();
            break;
        }
    }
    if (socket < 0) {
        // Only the first address is tried, as the resolver ordered them.
        socket = openClientSocket(addressList->ai_family, addressList->ai_socktype, addressList->ai_protocol);
        if (socket < 0) return failWithErrno(kPositionSocket, errno, false);
    }
    if (connectionState == 0) {
        const int started = startConnect(socket, *addressList);
        if (started < 0) return failWithErrno(kPositionConnect, errno, true);
        connectionState = 1;
        // A connection under way is the next step's business: whatever becomes of it (a refusal among
        // others) is a failure of a later step, not of the one that started the request.
        if (started > 0) return false;
    }
    while (!sendQueue.empty()) {
        bool writable = false, failed = false;
        if (pollWritable(socket, writable, failed) != 0) return failWithErrno(kPositionSelect, errno, true);
        if (failed && connectionState == 1) {
            int error = pendingSocketError(socket);
            if (error != 0 && !wouldBlock(error)) return failWithErrno(kPositionConnectFailed, error, true);
            return false;
        }
        // A connected socket that reports an error or a hang-up is sent to, so that send names the error.
        if (!writable && !failed) return false;
        connectionState = 2;
        auto& front = sendQueue.front();
        long sent = sendNoSignal(socket, front.first + sentOffset, (size_t)(front.second - sentOffset));
        if (sent < 0) {
            if (wouldBlock(errno)) return false;
            return failWithErrno(kPositionSend, errno, true);
        }
        sentOffset += (int)sent;
        if (sentOffset >= front.second) {
            delete[] front.first;
            sendQueue.pop_front();
            sentOffset = 0;
        }
    }
    return false;
}

bool CClientSocket::stepReceive(char** piece, int* length) {
    *piece = nullptr;
    *length = 0;
    if (checkDeadline()) return true;
    if (connectionState != 2) {
        setError(kPositionNotConnected, 0);
        return true;
    }
    char* buffer = new char[(size_t)receivePieceSize + 1];
    long received = receiveBytes(socket, buffer, (size_t)receivePieceSize);
    if (received > 0) {
        buffer[received] = '\0';
        *piece = buffer;
        *length = (int)received;
        if (received == receivePieceSize && receivePieceSize <= kMaxReceivePieceSize / 2)
            receivePieceSize *= 2;
        return false;
    }
    delete[] buffer;
    if (received == 0) {
        close();
        return false;
    }
    if (wouldBlock(errno)) {
        setError(kPositionNoData, kWsaEWouldBlock);
        return false;
    }
    return failWithErrno(kPositionReceive, errno, true);
}

int CClientSocket::pendingSendBytes() const {
    int total = 0;
    for (const auto& entry : sendQueue) total += entry.second;
    return total;
}

void CClientSocket::close() {
    if (addressList) freeaddrinfo(addressList);
    addressList = nullptr;
    resolver.reset();
    closeClientSocket(socket);
    socket = -1;
    connectionState = 0;
    // A buffer cut off with the old connection goes out whole on the next one.
    sentOffset = 0;
}

} // namespace tolvane
