// A small HTTP server on 127.0.0.1 for the network tests: it reads each request (head and Content-Length
// body), records it and answers with the bytes its handler returns. One connection at a time, on a thread
// of its own; every wait is bounded.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {

struct SLoopbackRequest {
    std::string head; // request line and headers, with the blank line
    std::string body;
    std::string target; // from the request line
};

struct SLoopbackReply {
    std::string bytes;
    // Keep the connection open after the reply (until the server stops) instead of closing it.
    bool keepOpen = false;
};

class CLoopbackServer {
public:
    using Handler = std::function<SLoopbackReply(const SLoopbackRequest&)>;

    explicit CLoopbackServer(Handler handler);
    ~CLoopbackServer();

    uint16_t getPort() const { return port; }
    std::vector<SLoopbackRequest> getRequests();

    // A port on 127.0.0.1 that nothing listens on.
    static uint16_t unusedPort();

private:
    void run();
    void serve(int connection);

    Handler handler;
    int listener = -1;
    uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<SLoopbackRequest> requests;
    std::vector<int> openConnections;
    std::thread thread;
};

// A complete reply with a Content-Length body.
std::string httpReply(int status, const std::string& body, const std::string& extraHeaders = "");

} // namespace tolvane
