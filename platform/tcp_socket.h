// The POSIX side of outgoing TCP connections: name resolution that never stalls the caller, non-blocking
// stream sockets driven by zero-time-out polls, and the errno to Winsock error mapping that keeps the error
// numbers scripts see the same as on the engine's original platform.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct addrinfo;

namespace tolvane {

// Winsock error numbers the engine's texts carry.
enum : int {
    kWsaEWouldBlock = 10035,
    kWsaETimedOut = 10060,
    kWsaHostNotFound = 11001,
    kWsaTryAgain = 11002,
    kWsaNoRecovery = 11003,
    kWsaNoData = 11004,
};

// The Winsock number for an errno value; WSABASEERR + the BSD number where Winsock has one, the errno itself
// (below 10000) otherwise.
int winsockErrorFromErrno(int error);
// The Winsock number for a getaddrinfo result (with the errno of EAI_SYSTEM).
int winsockErrorFromResolver(int resolverError, int systemError);

// One host name lookup (any family, stream sockets). A literal address is resolved at once; a name is
// looked up on a thread of its own, which the caller polls, so a slow name server never holds up a frame.
// Dropping the resolver while a lookup runs is safe: the thread finishes alone and frees its result.
class CNameResolver {
public:
    enum EState { kIdle, kPending, kDone, kFailed };

    CNameResolver();
    ~CNameResolver();
    CNameResolver(const CNameResolver&) = delete;
    CNameResolver& operator=(const CNameResolver&) = delete;

    // Starts a lookup of host and port (decimal service text), forgetting any earlier one.
    void start(const std::string& host, const std::string& port);
    // The state of the lookup; kDone hands the address list over through takeResult.
    EState poll();
    // The address list of a finished lookup; the caller frees it with freeaddrinfo.
    addrinfo* takeResult();
    // The Winsock error of a failed lookup.
    int getError() const { return error; }
    // Back to idle; a running lookup is abandoned.
    void reset();

private:
    struct SJob;
    std::shared_ptr<SJob> job;
    addrinfo* result = nullptr;
    int error = 0;
    EState state = kIdle;
};

// A stream socket for the address family, type and protocol, non-blocking, with lingering off and Nagle's
// delay off so that a request goes out at once. -1 on failure (errno set).
int openClientSocket(int family, int type, int protocol);

// Starts a connection: 0 when it is established, 1 when it is under way (EINPROGRESS), -1 with errno
// otherwise.
int startConnect(int socket, const addrinfo& address);

// Zero-time-out check for writability. Returns -1 (errno) when the poll itself fails; otherwise 0 and sets
// writable, and failed when the socket reports an error or a hang-up (a refused connection shows here).
int pollWritable(int socket, bool& writable, bool& failed);

// The pending error of the socket (SO_ERROR), as errno; 0 when none.
int pendingSocketError(int socket);

// send with MSG_NOSIGNAL, so that a peer that went away gives EPIPE instead of killing the process.
long sendNoSignal(int socket, const void* bytes, size_t length);
long receiveBytes(int socket, void* bytes, size_t length);

// True when errno says a non-blocking call would have waited.
bool wouldBlock(int error);

// Shuts both directions down and closes the descriptor.
void closeClientSocket(int socket);

} // namespace tolvane
