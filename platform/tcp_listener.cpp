/*
 * Opens listening sockets bound only to a loopback address, accepts connections on them and polls
 * many sockets at once, none of it blocking. openLoopbackListener starts from openClientSocket, so
 * the listener is already non-blocking with lingering and Nagle's delay off before SO_REUSEADDR,
 * bind and listen run. Each failing step closes the socket through failWith, which records the
 * step and errno. acceptConnection hands out non-blocking connections with the peer's numeric
 * address and whether it is local, and pollSockets reports which of the caller's sockets can be
 * read or written right now.
 */
#include "platform/tcp_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/tcp_socket.h"

namespace tolvane {

namespace {

void setNoDelay(int socket) {
    int one = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// Saves errno before close, which may overwrite it; a negative socket means nothing is open yet.
// It always returns -1, so callers can return its result directly.
int failWith(int socket, EListenStep step, EListenStep& failedStep, int& error) {
    error = errno;
    failedStep = step;
    if (socket >= 0) close(socket);
    return -1;
}

bool isLoopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

} // namespace

int openLoopbackListener(bool ipv6, uint16_t port, int backlog, EListenStep& failedStep, int& error) {
    failedStep = EListenStep::kNone;
    error = 0;
    // Non-blocking, lingering and Nagle's delay off, as an outgoing socket.
    int socket = openClientSocket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (socket < 0) return failWith(-1, EListenStep::kSocket, failedStep, error);
    int one = 1;
    // Lets a restarted server bind the port again while old connections sit in TIME_WAIT; a
    // failure here is ignored.
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    int bound;
    if (ipv6) {
        // The IPv6 socket serves ::1 alone; 127.0.0.1 has a socket of its own.
        setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        bound = bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    if (bound != 0) return failWith(socket, EListenStep::kBind, failedStep, error);
    if (listen(socket, backlog) != 0) return failWith(socket, EListenStep::kListen, failedStep, error);
    return socket;
}

int acceptConnection(int listener, std::string& peer, bool& loopback) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    int socket =
        accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // accept4 makes the new socket non-blocking and close-on-exec in one call; on a non-blocking
    // listener, EAGAIN only means no connection is waiting.
    if (socket < 0) return -1;
    setNoDelay(socket);
    // Starts empty so that peer stays "" if getnameinfo fails.
    char host[NI_MAXHOST] = "";
    getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof(host), nullptr, 0,
                NI_NUMERICHOST);
    peer = host;
    loopback = isLoopback(address);
    return socket;
}

int pollSockets(std::vector<SPollEntry>& entries) {
    std::vector<pollfd> fds(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        fds[i].fd = entries[i].socket;
        fds[i].events = (short)((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
    }
    int ready;
    do {
        // A zero time-out makes this a snapshot; an interrupted poll is simply retried.
        ready = poll(fds.data(), fds.size(), 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        short got = fds[i].revents;
        // A hang-up or error counts as readable, so the caller's next read reports end of stream
        // or the error. Flags are set only for the directions asked for, and POLLNVAL sets
        // neither.
        entries[i].readable = entries[i].wantRead && (got & (POLLIN | POLLHUP | POLLERR)) != 0;
        entries[i].writable = entries[i].wantWrite && (got & (POLLOUT | POLLERR)) != 0;
    }
    return ready;
}

} // namespace tolvane
