/*
 * Implements the test client of the debug server over plain loopback TCP sockets. Both the port
 * probe and the request use one socket helper. The request loop interleaves the caller's poll with
 * short socket waits until it has a complete reply.
 */
#include "tests/support/debug_client.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane {

namespace {

// With listen true it only binds, which is enough to learn whether the port is taken; either way
// the descriptor is closed and -1 returned on failure.
int loopbackSocket(uint16_t port, bool listen) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int result = listen ? bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address)
                              : connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (result != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

uint16_t freeDebugPort() {
    // Spread by process, so that tests running side by side rarely try the same ports.
    const int start = 20000 + int(getpid() % 20000);
    for (int i = 0; i < 20000; ++i) {
        // The search wraps within 20000 to 39999: a process with pid 12345 starts at 32345 and
        // reaches 20000 after 7655 tries.
        const uint16_t port = uint16_t(20000 + (start - 20000 + i) % 20000);
        const int fd = loopbackSocket(port, true);
        if (fd >= 0) {
            close(fd);
            return port;
        }
    }
    // Zero when no port in the range could be bound.
    return 0;
}

SDebugReply debugGet(uint16_t port, const std::string& token, const std::string& target,
                     const std::function<void()>& poll, int timeoutMs) {
    SDebugReply reply;
    const int fd = loopbackSocket(port, false);
    if (fd < 0) return reply;
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nX-Debug-Token: " + token + "\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        close(fd);
        return reply;
    }
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll) poll();
        pollfd entry{fd, POLLIN, 0};
        // The 5 ms wait keeps the caller's poll running often while no bytes arrive.
        if (::poll(&entry, 1, 5) <= 0) continue;
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        // The peer closed or the read failed: what came so far is left unparsed.
        if (got <= 0) break;
        bytes.append(buffer, size_t(got));
        const size_t headEnd = bytes.find("\r\n\r\n");
        if (headEnd == std::string::npos) continue;
        const size_t lengthAt = bytes.find("Content-Length: ");
        // A head without Content-Length (16 characters skipped below) gives an empty reply.
        if (lengthAt == std::string::npos || lengthAt > headEnd) break;
        const size_t length = size_t(std::strtoul(bytes.c_str() + lengthAt + 16, nullptr, 10));
        if (bytes.size() < headEnd + 4 + length) continue;
        // Position 9 is just past "HTTP/1.1 "; the status runs to the first line end.
        reply.status = bytes.substr(9, bytes.find("\r\n") - 9);
        reply.body = bytes.substr(headEnd + 4, length);
        break;
    }
    close(fd);
    return reply;
}

std::string tokenOfUrl(const std::string& url) {
    const size_t at = url.find("?token=");
    // Skips the 7 characters of "?token="; a URL without it gives an empty token.
    return at == std::string::npos ? std::string() : url.substr(at + 7);
}

} // namespace tolvane
