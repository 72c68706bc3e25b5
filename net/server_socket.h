// CServerSocket: a small polled TCP server for this machine alone. It listens on the loopback addresses,
// gives every accepted connection to an actor made by a CActorFactory, and moves bytes between the sockets
// and the actors once per poll without ever blocking. CActor is the base actor (an echo).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "script/i_debug_server.h"

namespace tolvane {

class CActor {
public:
    CActor(int socket, std::string peer);
    virtual ~CActor();
    CActor(const CActor&) = delete;
    CActor& operator=(const CActor&) = delete;

    // Bytes received from the peer; true closes the connection. The base sends them back.
    virtual bool onReceive(const char* data, size_t length);
    // True when the server should close the connection now (the actor gave up on its peer).
    virtual bool isFinished() { return finished; }
    // True while the actor waits for (the rest of) a request, head or body; a new connection waits for its
    // first. The server gives each request a fixed time to arrive whole, however slowly its bytes trickle in,
    // and at its connection cap makes room by closing the connection whose request comes in slowest.
    virtual bool isReadingRequest() const { return false; }
    // True once a reply told the peer the connection closes: the server reads nothing more from it and closes
    // it when the reply is sent.
    bool isClosingAfterOutput() const { return closingAfterOutput; }

    // Takes an owned buffer to send on the next polls. A peer that lets replies pile up beyond
    // kMaxQueuedBytes is given up on.
    void queueOutput(std::unique_ptr<char[]> buffer, size_t length);
    // Sends until the socket would block or nothing is left; true on a send failure (position 108).
    bool flushOutput();
    bool hasOutput() const { return !output.empty(); }

    int getSocket() const { return socket; }
    const std::string& getPeer() const { return peer; }
    int getErrorPosition() const { return errorPosition; }
    int getWinsockError() const { return winsockError; }
    void setError(int position, int error) {
        errorPosition = position;
        winsockError = error;
    }

    // Replies queued for a peer that does not read them are cut off here, so memory stays bounded.
    static constexpr size_t kMaxQueuedBytes = 64u << 20;

protected:
    void giveUp() { finished = true; }
    void closeAfterOutput() { closingAfterOutput = true; }

private:
    std::string peer;
    int errorPosition = 0;
    int winsockError = 0;
    int socket;
    std::deque<std::pair<std::unique_ptr<char[]>, size_t>> output;
    size_t sentOffset = 0; // of the front buffer
    size_t queuedBytes = 0;
    bool finished = false;
    bool closingAfterOutput = false;
};

class CActorFactory {
public:
    virtual ~CActorFactory() = default;
    virtual std::unique_ptr<CActor> createActor(int socket, const std::string& peer);
};

class CServerSocket : public IDebugServer {
public:
    // Nothing is opened until the first update.
    CServerSocket(std::shared_ptr<CActorFactory> factory, uint16_t port);
    ~CServerSocket() override;
    CServerSocket(const CServerSocket&) = delete;
    CServerSocket& operator=(const CServerSocket&) = delete;

    // One poll: false when something was handled, true when nothing was ready or a step failed. It takes
    // every connection that waits and reads what has arrived, within kPollBudget.
    bool update() override;
    // Opens the listening sockets when they are not open; true on failure. update opens them too.
    bool listen() override;
    // Closes the listening sockets and every connection; the next update opens them again.
    void close();

    uint16_t getPort() const { return port; }
    int getErrorPosition() const { return errorPosition; }
    int getWinsockError() const { return winsockError; }
    size_t getConnectionCount() const { return actors.size(); }
    // Where a failure to open the port is reported, once per server.
    void setLog(std::function<void(const std::string&)> function) { log = std::move(function); }
    // A connection that neither sends nor takes bytes for this long is closed.
    void setIdleTimeout(uint32_t ms) { idleTimeoutMs = ms; }
    // A request, head and body, must arrive whole within this time: from the connection's start for the
    // first, from its first byte for later ones. Bytes that trickle in keep a connection from being idle,
    // not this.
    void setRequestTimeout(uint32_t ms) { requestTimeoutMs = ms; }

    // At most this many connections, so that a local process cannot exhaust the engine's descriptors or
    // memory by opening them. A connection beyond it takes the place of the one whose request comes in
    // slowest (the fewest bytes for the time it has waited, a young request counting as on its way; of
    // equals, the one that has waited longest), so a large request on its way, and a newcomer whose bytes
    // follow its connection, keep their places against connections that hold theirs with a trickle or
    // nothing; when no connection is waiting for a request, it waits in the listen queue.
    static constexpr size_t kMaxConnections = 32;
    // A request's first bytes may come a little after its connection (a browser connects ahead of the page it
    // will ask for, and the engine reads once a frame): until it has waited this long, a request slower
    // than kOnItsWayBytesPerMs counts as coming in at that pace.
    static constexpr uint32_t kPaceGraceMs = 250;
    // A request that comes in at least this fast (64 kB/s, far below what a client on this machine sends) is
    // on its way and keeps its place against newcomers; one that is slower past its grace gives way first.
    static constexpr uint64_t kOnItsWayBytesPerMs = 64;
    // What one poll may spend taking connections and reading requests, so that a flood of either never holds
    // up the frame that polls; what is left waits for the next poll.
    static constexpr std::chrono::milliseconds kPollBudget{4};
    // Bytes one connection may deliver in one poll, so that the others get their turn within the budget.
    static constexpr size_t kMaxReceivePerPoll = 1 << 20;
    // Sockets in one poll's read or write set; later ones wait for the next poll.
    static constexpr size_t kMaxSocketsPerPoll = 64;
    static constexpr uint32_t kDefaultIdleTimeoutMs = 30000;
    static constexpr uint32_t kDefaultRequestTimeoutMs = 10000;

private:
    bool fail(int position, int error, bool closeAll);
    bool openListeners();
    // Takes one waiting connection and reads what it has sent; false when none was taken (none waits, or
    // no place can be made).
    bool acceptFrom(int listener, uint32_t now);
    // Reads what the connection has sent, within the poll's budget; false when it was closed.
    bool receiveFrom(int connection, CActor& actor, uint32_t now);
    // Sends what the actor has queued; false when the connection was closed (a failed send, or the reply
    // it was to close after is out).
    bool sendFrom(int connection, CActor& actor);
    void destroy(int socket);
    void noteRequestProgress(int socket, const CActor& actor, uint32_t now, size_t received);
    // The connection whose request comes in slowest; -1 when none is waiting for one.
    int slowestWaitingRequest(uint32_t now) const;
    bool overBudget() const { return std::chrono::steady_clock::now() >= budgetEnd; }

    std::shared_ptr<CActorFactory> factory;
    uint16_t port;
    int socket = -1;   // 127.0.0.1
    int socketV6 = -1; // ::1, when this machine has IPv6
    int errorPosition = 0;
    int winsockError = 0;
    std::map<int, std::unique_ptr<CActor>> actors;
    std::map<int, uint32_t> lastActivity; // tick of each connection's last transfer
    struct SRequestStart {
        uint32_t tick;  // from which the request being read is timed
        uint64_t order; // of the start among all requests, for starts in the same tick
        uint64_t bytes; // received since the start
    };
    std::map<int, SRequestStart> requestStarted;
    uint64_t requestsStarted = 0;
    uint32_t idleTimeoutMs = kDefaultIdleTimeoutMs;
    uint32_t requestTimeoutMs = kDefaultRequestTimeoutMs;
    std::function<void(const std::string&)> log;
    bool openFailureReported = false;
    std::vector<char> receiveBuffer;
    std::chrono::steady_clock::time_point budgetEnd;
    int resumeReadingAt = -1; // the first connection the last poll's budget left unread
};

} // namespace tolvane
