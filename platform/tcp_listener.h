// The POSIX side of the local servers: listening sockets bound to a loopback address only, non-blocking
// accepts with the peer's numeric address, and a zero-time-out poll over many sockets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// Steps of opening a listening socket, reported as the failing step.
enum class EListenStep { kNone, kSocket, kBind, kListen };

// A non-blocking stream socket bound to 127.0.0.1 (or ::1 when ipv6) and port, listening with the backlog.
// -1 on failure, with the step and errno in the out parameters.
int openLoopbackListener(bool ipv6, uint16_t port, int backlog, EListenStep& failedStep, int& error);

// Accepts one connection as a non-blocking socket with Nagle's delay off. -1 with errno when none waits or
// accept fails. peer gets the numeric address; loopback tells whether it is on this machine (127.0.0.0/8,
// ::1 or an IPv4-mapped 127 address).
int acceptConnection(int listener, std::string& peer, bool& loopback);

// One socket of a poll and what became of it.
struct SPollEntry {
    int socket = -1;
    bool wantRead = false;
    bool wantWrite = false;
    bool readable = false; // also set on a hang-up or an error, which the next read reports
    bool writable = false;
};

// poll with a zero time-out; -1 with errno on failure, else the number of ready sockets.
int pollSockets(std::vector<SPollEntry>& entries);

} // namespace tolvane
