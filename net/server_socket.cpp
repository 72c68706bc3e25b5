#include "net/server_socket.h"

#include <algorithm>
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
constexpr size_t kReceiveBufferSize = 64 * 1024;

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

void CServerSocket::noteRequestProgress(int socket, const CActor& actor, uint32_t now, size_t received) {
    if (!actor.isReadingRequest()) {
        requestStarted.erase(socket);
        return;
    }
    // A started request keeps its start and adds what came in.
    auto entry = requestStarted.emplace(socket, SRequestStart{now, requestsStarted, 0});
    if (entry.second) ++requestsStarted;
    entry.first->second.bytes += received;
}

int CServerSocket::slowestWaitingRequest(uint32_t now) const {
    int slowest = -1;
    uint64_t slowestBytes = 0, slowestSpan = 1, slowestWaited = 0, slowestOrder = 0;
    for (const auto& entry : requestStarted) {
        const uint64_t waited = (uint64_t)std::max<int32_t>(tickDiff(now, entry.second.tick), 1);
        // The pace is bytes over span: what came in over the wait, or for a young request not yet at the pace
        // of one on its way, that pace.
        uint64_t bytes = entry.second.bytes, span = waited;
        if (waited < kPaceGraceMs && bytes < kOnItsWayBytesPerMs * waited) {
            bytes = kOnItsWayBytesPerMs;
            span = 1;
        }
        // Compared without dividing: the request time bounds the spans and the request the bytes, far below
        // an overflow.
        const uint64_t pace = bytes * slowestSpan, slowestPace = slowestBytes * span;
        if (slowest < 0 || pace < slowestPace ||
            (pace == slowestPace &&
             (waited > slowestWaited || (waited == slowestWaited && entry.second.order < slowestOrder)))) {
            slowest = entry.first;
            slowestBytes = bytes;
            slowestSpan = span;
            slowestWaited = waited;
            slowestOrder = entry.second.order;
        }
    }
    return slowest;
}

bool CServerSocket::acceptFrom(int listener, uint32_t now) {
    // At the cap with no request to give way, newcomers wait in the listen queue for a place.
    if (actors.size() >= kMaxConnections && requestStarted.empty()) return false;
    std::string peer;
    bool loopback = false;
    int connection = acceptConnection(listener, peer, loopback);
    if (connection < 0) {
        // A connection that vanished before it was taken, or an interrupted call, is no failure of the
        // server.
        if (errno == ECONNABORTED || errno == EINTR || errno == EPROTO) return true;
        if (!wouldBlock(errno)) fail(kPositionAccept, errno, true);
        return false;
    }
    if (!loopback) {
        closeClientSocket(connection);
        return true;
    }
    // Slow clients that hold every place must not shut out a request that comes whole: the newcomer takes
    // the place of the request that comes in slowest, which has made the least of its time, and never that of
    // a newcomer before it that has had no time yet.
    if (actors.size() >= kMaxConnections) destroy(slowestWaitingRequest(now));
    std::unique_ptr<CActor>& actor = actors[connection];
    actor = factory->createActor(connection, peer);
    lastActivity[connection] = now;
    noteRequestProgress(connection, *actor, now, 0);
    // A client sends its request as soon as it is connected: reading it now gives it its rate before the
    // next newcomer looks for a place, and its answer goes out at once.
    if (receiveFrom(connection, *actor, now)) sendFrom(connection, *actor);
    return true;
}

bool CServerSocket::sendFrom(int connection, CActor& actor) {
    if ((actor.hasOutput() && actor.flushOutput()) || (actor.isClosingAfterOutput() && !actor.hasOutput())) {
        destroy(connection);
        return false;
    }
    return true;
}

bool CServerSocket::receiveFrom(int connection, CActor& actor, uint32_t now) {
    size_t taken = 0;
    // A connection that is to close once its reply is out takes no further requests.
    while (taken < kMaxReceivePerPoll && !actor.isClosingAfterOutput()) {
        long received = receiveBytes(connection, receiveBuffer.data(), kReceiveBufferSize - 1);
        if (received < 0 && wouldBlock(errno)) return true;
        if (received <= 0) {
            // The peer closed, or the connection failed.
            if (received < 0) actor.setError(kPositionReceive, winsockErrorFromErrno(errno));
            destroy(connection);
            return false;
        }
        receiveBuffer[(size_t)received] = '\0';
        lastActivity[connection] = now;
        if (actor.onReceive(receiveBuffer.data(), (size_t)received)) {
            destroy(connection);
            return false;
        }
        noteRequestProgress(connection, actor, now, (size_t)received);
        taken += (size_t)received;
        // A short read took all there was; the budget ends a flood of bytes.
        if ((size_t)received < kReceiveBufferSize - 1 || overBudget()) return true;
    }
    return true;
}

bool CServerSocket::listen() {
    return socket < 0 && openListeners();
}

bool CServerSocket::update() {
    if (listen()) return true;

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

    budgetEnd = std::chrono::steady_clock::now() + kPollBudget;
    receiveBuffer.resize(kReceiveBufferSize);
    // The connections already taken come first: a request on its way is read before newcomers look for a
    // place among them. Reading starts where the last poll's budget ran out, so every connection gets its
    // turn however much the others send.
    const size_t connections = entries.size() - listeners;
    size_t first = 0;
    while (first < connections && entries[listeners + first].socket < resumeReadingAt) ++first;
    resumeReadingAt = -1;
    for (size_t k = 0; k < connections; ++k) {
        const SPollEntry& entry = entries[listeners + (first + k) % connections];
        auto found = actors.find(entry.socket);
        if (found == actors.end()) continue;
        CActor& actor = *found->second;
        const bool unread = entry.readable && overBudget();
        if (unread && resumeReadingAt < 0) resumeReadingAt = entry.socket;
        if (entry.readable && !unread && !receiveFrom(entry.socket, actor, now)) continue;
        if (entry.writable) lastActivity[entry.socket] = now;
        sendFrom(entry.socket, actor);
    }

    // Every connection that waits is taken, until the budget runs out; one at least, whatever the others
    // took of it.
    for (size_t i = 0; i < listeners; ++i) {
        if (!entries[i].readable) continue;
        while (acceptFrom(entries[i].socket, now) && !overBudget()) {
        }
        if (socket < 0) return true; // the accept failed and closed everything
    }
    return false;
}

} // namespace tolvane
