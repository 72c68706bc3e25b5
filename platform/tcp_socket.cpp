/*
 * Provides the outgoing side of TCP: errno and getaddrinfo codes turned into Winsock numbers, a
 * name resolver that runs slow lookups on a detached thread, and thin wrappers over non-blocking
 * socket calls. CNameResolver goes from idle to pending to done or failed. start resolves numeric
 * hosts inline; otherwise a thread fills a shared SJob under its mutex, and poll copies the
 * outcome once finished is set. The caller then takes the list, opens a socket with
 * openClientSocket, calls startConnect, and watches pollWritable and pendingSocketError until the
 * connection settles; sendNoSignal and receiveBytes then carry the data.
 */
#include "platform/tcp_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tolvane {

namespace {

struct SErrorMapping {
    int posix;
    int winsock;
};

// winsockErrorFromErrno searches this table from the start and the first matching errno wins.
// EPIPE shares ECONNRESET's number, so writing to a peer that went away reports the same as a
// reset.
const SErrorMapping kErrorMappings[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {EAGAIN, kWsaEWouldBlock},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {EPIPE, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, kWsaETimedOut},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOMEM, 8},
};

// Zeroed hints that accept any address family for stream sockets; start adds AI_NUMERICHOST for
// its inline attempt.
addrinfo streamHints() {
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    return hints;
}

} // namespace

int winsockErrorFromErrno(int error) {
    // Where EWOULDBLOCK differs from EAGAIN it is folded onto EAGAIN, so one table entry serves
    // both. An errno missing from the table comes back unchanged.
    if (error == EWOULDBLOCK) error = EAGAIN;
    for (const SErrorMapping& mapping : kErrorMappings)
        if (mapping.posix == error) return mapping.winsock;
    return error;
}

// EAI_NODATA and EAI_ADDRFAMILY exist only on some systems, hence the guards; both map to
// kWsaNoData. EAI_SYSTEM uses the errno captured at the call, and any unlisted code becomes
// kWsaNoRecovery.
int winsockErrorFromResolver(int resolverError, int systemError) {
    switch (resolverError) {
    case 0:
        return 0;
    case EAI_NONAME:
        return kWsaHostNotFound;
    case EAI_AGAIN:
        return kWsaTryAgain;
    case EAI_FAIL:
        return kWsaNoRecovery;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return kWsaNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return kWsaNoData;
#endif
    case EAI_FAMILY:
        return 10047;
    case EAI_SOCKTYPE:
        return 10044;
    case EAI_SERVICE:
        return 10109;
    case EAI_MEMORY:
        return 8;
    case EAI_BADFLAGS:
        return 10022;
    case EAI_SYSTEM:
        return winsockErrorFromErrno(systemError);
    default:
        return kWsaNoRecovery;
    }
}

// Shared between the resolver and its lookup thread; whichever lets go last frees it.
struct CNameResolver::SJob {
    std::mutex mutex;
    bool finished = false;
    int error = 0;
    addrinfo* list = nullptr;
    // Frees a list that poll never took over, as when the resolver was reset before the thread
    // finished.
    ~SJob() {
        if (list) freeaddrinfo(list);
    }
};

CNameResolver::CNameResolver() = default;

CNameResolver::~CNameResolver() {
    reset();
}

void CNameResolver::reset() {
    // Drops only this side's reference; a running thread keeps its own, and the job is freed when
    // the last holder lets go.
    job.reset();
    if (result) freeaddrinfo(result);
    result = nullptr;
    error = 0;
    state = kIdle;
}

void CNameResolver::start(const std::string& host, const std::string& port) {
    reset();
    addrinfo hints = streamHints();
    // A literal address needs no name server: resolve it here and now.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (status == 0) {
        result = list;
        state = kDone;
        return;
    }
    // EAI_NONAME from the numeric-only attempt means host is a name to look up. Any other error,
    // or an empty host, fails at once with the mapped error.
    if (status != EAI_NONAME || host.empty()) {
        error = winsockErrorFromResolver(status, errno);
        state = kFailed;
        return;
    }
    job = std::make_shared<SJob>();
    state = kPending;
    std::shared_ptr<SJob> shared = job;
    try {
        // The lambda holds copies of host and port and its own shared_ptr, so it touches nothing
        // of the resolver, which may be reset or destroyed meanwhile.
        std::thread([shared, host, port] {
            addrinfo lookupHints = streamHints();
            addrinfo* found = nullptr;
            int lookupStatus = getaddrinfo(host.c_str(), port.c_str(), &lookupHints, &found);
            // Read right after getaddrinfo, before locking, because EAI_SYSTEM is mapped through
            // this errno.
            int systemError = errno;
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->list = found;
            shared->error = lookupStatus == 0 ? 0 : winsockErrorFromResolver(lookupStatus, systemError);
            shared->finished = true;
        }).detach();
    } catch (const std::system_error&) {
        job.reset();
        error = kWsaTryAgain;
        state = kFailed;
    }
}

CNameResolver::EState CNameResolver::poll() {
    if (state != kPending) return state;
    // The lock is needed because the thread may be writing the job at the same moment. job is set
    // whenever state is kPending, since start sets the two together.
    std::lock_guard<std::mutex> lock(job->mutex);
    if (!job->finished) return state;
    if (job->error == 0 && job->list) {
        result = job->list;
        // Clearing job->list moves ownership to result, so SJob's destructor does not free the
        // list that was handed on.
        job->list = nullptr;
        state = kDone;
    } else {
        // A success code with no list still counts as a failure and reports kWsaNoData.
        error = job->error ? job->error : kWsaNoData;
        state = kFailed;
    }
    return state;
}

addrinfo* CNameResolver::takeResult() {
    // The caller owns the list from here; result is cleared so that reset does not free it. This
    // is nullptr before kDone or after a second call.
    addrinfo* list = result;
    result = nullptr;
    return list;
}

int openClientSocket(int family, int type, int protocol) {
    int fd = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) return -1;
    // With l_onoff 0, close returns at once and the system sends any unsent data in the
    // background.
    linger off;
    off.l_onoff = 0;
    off.l_linger = 0;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof(off));
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

int startConnect(int socket, const addrinfo& address) {
    if (::connect(socket, address.ai_addr, address.ai_addrlen) == 0) return 0;
    // EINPROGRESS is the normal answer of a non-blocking connect. EINTR is treated the same,
    // because the connection then goes on asynchronously.
    if (errno == EINPROGRESS || errno == EINTR) return 1;
    return -1;
}

int pollWritable(int socket, bool& writable, bool& failed) {
    pollfd entry;
    entry.fd = socket;
    entry.events = POLLOUT;
    entry.revents = 0;
    int ready = ::poll(&entry, 1, 0);
    if (ready < 0) {
        if (errno != EINTR) return -1;
        // An interrupted poll counts as nothing ready yet, and the caller polls again later.
        ready = 0;
    }
    // Error, hang-up or an invalid descriptor outranks POLLOUT, so writable is false whenever
    // failed is true. The caller then reads the cause with pendingSocketError.
    failed = ready > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    writable = ready > 0 && !failed && (entry.revents & POLLOUT) != 0;
    return 0;
}

int pendingSocketError(int socket) {
    int value = 0;
    socklen_t length = sizeof(value);
    // Reading SO_ERROR also clears it. If getsockopt itself fails, its own errno is returned
    // instead.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &value, &length) != 0) return errno;
    return value;
}

long sendNoSignal(int socket, const void* bytes, size_t length) {
    ssize_t sent;
    // Retried only on EINTR. Otherwise it gives -1 with errno, or the count sent, which may be
    // less than length.
    do sent = ::send(socket, bytes, length, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return (long)sent;
}

long receiveBytes(int socket, void* bytes, size_t length) {
    ssize_t received;
    do received = ::recv(socket, bytes, length, 0);
    while (received < 0 && errno == EINTR);
    return (long)received;
}

bool wouldBlock(int error) {
    // Both are compared because some systems give them different values.
    return error == EAGAIN || error == EWOULDBLOCK;
}

void closeClientSocket(int socket) {
    if (socket < 0) return;
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

} // namespace tolvane
