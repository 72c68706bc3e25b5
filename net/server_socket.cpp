#include "net/server_socket.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/tcp_listener.h"
#include "platform/tcp_socket.h"

namespace tolvane {

namespace {

constexpr int kListenBacklog = 128;
// One received piece, and the NUL the parser may rely on behind it.
constexpr size_t kReceiveBufferSize = 4096;

enum : int {
    kPositionSocket = 209,
    kPositionBind = 246,
    kPositionListen = 252,
    kPositionPoll = 290,
    kPositionAccept = 307,
    kPositionReceive = 80,
    kPositionSend = 108,
};

} // namespace

// --- CActor ---

CActor::CActor(int socket, std::string peer) : peer(std::move(peer)), socket(socket) {}

CActor::~CActor() {
    if (socket >= 0) closeClientSocket(socket);
}

bool CActor::onReceive(const char* data, size_t length) {
    std::unique_ptr<char[]> copy(new char[length]);
    memcpy(copy.get(), data, length);
    queueOutput(std::move(copy), length);
    return false;
}

void CActor::queueOutput(std::unique_ptr<char[]> buffer, size_t length) {
    if (finished) return;
    if (queuedBytes + length > kMaxQueuedBytes) {
        giveUp();
        return;
    }
    queuedBytes += length;
    output.emplace_back(std::move(buffer), length);
}

bool CActor::flushOutput() {
    while (!output.empty()) {
        auto& front = output.front();
        long sent = sendNoSignal(socket, front.first.get() + sentOffset, front.second - sentOffset);
        if (sent < 0) {
            if (wouldBlock(errno)) return false;
            setError(kPositionSend, winsockErrorFromErrno(errno));
            closeClientSocket(socket);
            socket = -1;
            return true;
        }
        sentOffset += (size_t)sent;
        if (sentOffset < front.second) return false;
        queuedBytes -= front.second;
        sentOffset = 0;
        output.pop_front();
    }
    return false;
}

std::unique_ptr<CActor> CActorFactory::createActor(int socket, const std::string& peer) {
    return std::unique_ptr<CActor>(new CActor(socket, peer));
}

// --- CServerSocket ---

CServerSocket::CServerSocket(std::shared_ptr<CActorFactory> factory, uint16_t port)
    : factory(std::move(factory)), port(port) {}

CServerSocket::~CServerSocket() {
    close();
}

void CServerSocket::close() {
    if (socket >= 0) ::tolvane::closeClientSocket(socket);
    if (socketV6 >= 0) ::tolvane::closeClientSocket(socketV6);
    socket = socketV6 = -1;
    actors.clear();
    lastActivity.clear();
    requestStarted.clear();
}

bool CServerSocket::fail(int position, int error, bool closeAll) {
    errorPosition = position;
    winsockError = winsockErrorFromErrno(error);
    if (closeAll) close();
    return true;
}

bool CServerSocket::openListeners() {
    EListenStep step;
    int error = 0;
    socket = openLoopbackListener(false, port, kListenBacklog, step, error);
    if (socket < 0) {
        if (log && !openFailureReported) {
            log("debug server: cannot listen on 127.0.0.1:" + std::to_string(port) + " (" + strerror(error) +
                ")");
            openFailureReported = true;
        }
        int position = step == EListenStep::kSocket ? kPositionSocket
                       : step == EListenStep::kBind ? kPositionBind
                                                    : kPositionListen;
        return fail(position, error, position != kPositionSocket);
    }
    // A machine without IPv6 still serves 127.0.0.1.
    socketV6 = openLoopbackListener(true, port, kListenBacklog, step, error);
    return false;
}

void CServerSocket::destroy(int socket) {
    actors.erase(socket);
    lastActivity.erase(socket);
    requestStarted.erase(socket);
}

void CServerSocket::noteRequestProgress(int socket, const CActor& actor, uint32_t now) {
    if (!actor.isReadingRequest())
        requestStarted.erase(socket);
    else
        requestStarted.emplace(socket,
                               SRequestStart{now, requestsStarted++}); // a started one keeps its start
}

int CServerSocket::longestWaitingRequest(uint32_t now) const {
    int oldest = -1;
    int32_t longest = -1;
    uint64_t firstOrder = 0;
    for (const auto& entry : requestStarted) {
        const int32_t waited = tickDiff(now, entry.second.tick);
        if (waited > longest || (waited == longest && entry.second.order < firstOrder)) {
            longest = waited;
            firstOrder = entry.second.order;
            oldest = entry.first;
        }
    }
    return oldest;
}

void CServerSocket::acceptFrom(int listener) {
    std::string peer;
    bool loopback = false;
    int connection = acceptConnection(listener, peer, loopback);
    if (connection < 0) {
        // A connection that vanished before it was taken, or an interrupted call, is no failure of the
        // server.
        if (wouldBlock(errno) || errno == ECONNABORTED || errno == EINTR || errno == EPROTO) return;
        fail(kPositionAccept, errno, true);
        return;
    }
    if (!loopback) {
        closeClientSocket(connection);
        return;
    }
    const uint32_t now = tickMs();
    // Slow clients that hold every place must not shut out a request that comes whole: the newcomer takes
    // the place of the request that has waited longest, which has had the most time to arrive.
    if (actors.size() >= kMaxConnections) destroy(longestWaitingRequest(now));
    std::unique_ptr<CActor>& actor = actors[connection];
    actor = factory->createActor(connection, peer);
    lastActivity[connection] = now;
    noteRequestProgress(connection, *actor, now);
}

bool CServerSocket::update() {
    if (socket < 0 && openListeners()) return true;

    const uint32_t now = tickMs();
    std::vector<int> finished;
    for (auto& entry : actors) {
        CActor& actor = *entry.second;
        auto request = requestStarted.find(entry.first);
        if (actor.isFinished() || (actor.isClosingAfterOutput() && !actor.hasOutput()) ||
            tickDiff(now, lastActivity[entry.first]) > (int32_t)idleTimeoutMs ||
            (request != requestStarted.end() &&
             tickDiff(now, request->second.tick) > (int32_t)requestTimeoutMs))
            finished.push_back(entry.first);
    }
    for (int connection : finished) destroy(connection);

    std::vector<SPollEntry> entries;
    size_t reads = 0, writes = 0;
    // At the cap with no request to give way, newcomers wait in the listen queue for a place.
    const bool accepting = actors.size() < kMaxConnections || !requestStarted.empty();
    for (int listener : {socket, socketV6}) {
        if (listener < 0 || !accepting) continue;
        SPollEntry entry;
        entry.socket = listener;
        entry.wantRead = true;
        entries.push_back(entry);
        ++reads;
    }
    const size_t listeners = entries.size();
    for (auto& entry : actors) {
        SPollEntry poll;
        poll.socket = entry.first;
        // A connection that is to close once its reply is out takes no further requests.
        poll.wantRead = reads < kMaxSocketsPerPoll && !entry.second->isClosingAfterOutput();
        poll.wantWrite = entry.second->hasOutput() && writes < kMaxSocketsPerPoll;
        if (!poll.wantRead && !poll.wantWrite) continue;
        reads += poll.wantRead;
        writes += poll.wantWrite;
        entries.push_back(poll);
    }

    int ready = pollSockets(entries);
    if (ready < 0) return fail(kPositionPoll, errno, true);
    if (ready == 0) return true;

    for (size_t i = 0; i < listeners; ++i) {
        if (entries[i].readable) acceptFrom(entries[i].socket);
        if (socket < 0) return true; // the accept failed and closed everything
    }

    char buffer[kReceiveBufferSize];
    for (size_t i = listeners; i < entries.size(); ++i) {
        const SPollEntry& entry = entries[i];
        auto found = actors.find(entry.socket);
        if (found == actors.end()) continue;
        CActor& actor = *found->second;
        if (entry.readable) {
            long received = receiveBytes(entry.socket, buffer, kReceiveBufferSize - 1);
            if (received > 0) {
                buffer[received] = '\0';
                lastActivity[entry.socket] = now;
                if (actor.onReceive(buffer, (size_t)received)) {
                    destroy(entry.socket);
                    continue;
                }
                noteRequestProgress(entry.socket, actor, now);
            } else if (received == 0) {
                destroy(entry.socket);
                continue;
            } else if (!wouldBlock(errno)) {
                actor.setError(kPositionReceive, winsockErrorFromErrno(errno));
                destroy(entry.socket);
                continue;
            }
        }
        if (entry.writable || (entry.wantWrite && actor.hasOutput())) {
            if (actor.flushOutput()) {
                destroy(entry.socket);
                continue;
            }
            if (entry.writable) lastActivity[entry.socket] = now;
            if (actor.isClosingAfterOutput() && !actor.hasOutput()) {
                destroy(entry.socket);
                continue;
            }
        }
    }
    return false;
}

} // namespace tolvane
