#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane {

namespace {

// How long the server waits for a client to finish sending its request.
constexpr int kRequestWaitMs = 5000;

// Binding port 0 lets the kernel choose a free port, which getsockname reads back into port;
// returns -1 when bind or listen fails.
int listenOnLoopback(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, (sockaddr*)&address, sizeof(address)) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof(address);
    getsockname(fd, (sockaddr*)&address, &length);
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

// extraHeaders must be whole lines ending in \r\n, because the \r\n that follows ends the head;
// the reason phrase is always X.
std::string httpReply(int status, const std::string& body, const std::string& extraHeaders) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extraHeaders + "\r\n" + body;
}

CLoopbackServer::CLoopbackServer(Handler handler) : handler(std::move(handler)) {
    listener = listenOnLoopback(port);
    // Without a listener no thread starts and getPort stays 0.
    if (listener >= 0) thread = std::thread([this] { run(); });
}

CLoopbackServer::~CLoopbackServer() {
    stopping = true;
    // Joining first means serve no longer touches openConnections or the listener when they are
    // closed.
    if (thread.joinable()) thread.join();
    for (int fd : openConnections) ::close(fd);
    if (listener >= 0) ::close(listener);
}

uint16_t CLoopbackServer::unusedPort() {
    uint16_t port = 0;
    int fd = listenOnLoopback(port);
    ::close(fd);
    return port;
}

std::vector<SLoopbackRequest> CLoopbackServer::getRequests() {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

void CLoopbackServer::run() {
    while (!stopping) {
        pollfd entry = {listener, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) continue;
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) serve(connection);
    }
}

void CLoopbackServer::serve(int connection) {
    SLoopbackRequest request;
    std::string received;
    size_t headEnd = std::string::npos;
    size_t wanted = 0;
    // Waits are counted in 10 ms poll slices, so a client that goes silent is dropped after about
    // 5 seconds.
    for (int waited = 0; waited < kRequestWaitMs && !stopping; waited += 10) {
        pollfd entry = {connection, POLLIN, 0};
        if (::poll(&entry, 1, 10) <= 0) continue;
        char buffer[65536];
        ssize_t count = ::recv(connection, buffer, sizeof(buffer), 0);
        if (count <= 0) break;
        received.append(buffer, (size_t)count);
        if (headEnd == std::string::npos) {
            headEnd = received.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                headEnd += 4;
                // The field only counts when it lies inside the head; for example, a 60-byte head
                // with Content-Length: 5 is complete once 65 bytes have arrived.
                size_t field = received.find("Content-Length: ");
                if (field != std::string::npos && field < headEnd)
                    wanted = (size_t)std::strtoul(received.c_str() + field + 16, nullptr, 10);
            }
        }
        if (headEnd != std::string::npos && received.size() >= headEnd + wanted) break;
    }
    if (headEnd == std::string::npos) {
        ::close(connection);
        return;
    }
    request.head = received.substr(0, headEnd);
    request.body = received.substr(headEnd);
    size_t space = request.head.find(' ');
    // The target lies between the first two spaces, so GET /a?b HTTP/1.1 gives /a?b.
    request.target = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
    }
    // The handler runs on the server thread, after the request is already visible to getRequests.
    SLoopbackReply reply = handler(request);
    size_t sent = 0;
    while (sent < reply.bytes.size()) {
        ssize_t count =
            ::send(connection, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) break;
        sent += (size_t)count;
    }
    if (reply.keepOpen)
        openConnections.push_back(connection);
    else
        ::close(connection);
}

} // namespace tolvane
