// CHttpActor: the actor that reads HTTP/1.1 requests (GET and POST) from its connection and writes HTTP
// responses. A subclass answers the requests in onGet and onPost.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "net/server_socket.h"

namespace tolvane {

class CHttpActor : public CActor {
public:
    using THeaders = std::map<std::string, std::string>;

    CHttpActor(int socket, std::string peer) : CActor(socket, std::move(peer)) {}

    bool onReceive(const char* data, size_t length) override;
    bool isReadingRequest() const override { return readingRequest; }
    // Feeds received bytes to the request parser; each complete request reaches onGet or onPost. True when
    // the request is malformed or too large, which closes the connection.
    bool parseRequest(const char* data, size_t length);

    virtual void sendOk(const char* body, size_t length);
    // Composes the head (status, date, connection, length, headers in name order, and a default
    // "Content-Type: text/html" unless the map names one) and queues head and body as one buffer.
    virtual void sendResponseWithHeaders(const std::string& status, const char* body, size_t length,
                                         bool keepAlive, const THeaders& headers);
    virtual void sendResponse(const std::string& status, const char* body, size_t length, bool keepAlive);
    virtual void onGet(const std::string& target) = 0;
    virtual void onPost(const std::string& target, const char* body, size_t length) = 0;

    // The request being answered: its headers by lower-cased name.
    const THeaders& getHeaders() const { return headers; }
    const std::string& getMethod() const { return method; }

    // A request head larger than this is no request a browser or a tool of ours sends.
    static constexpr size_t kMaxHeadBytes = 16 * 1024;
    // Lua chunks and other posted texts are small; a larger body is refused before it is read.
    static constexpr long long kMaxBodyBytes = 4ll << 20;

private:
    void resetRequest();
    bool endHead();
    bool finishRequest();

    int parseState = 0; // 0 reset, 1 method, 2 target, 3 version, 4 header lines, 5 body
    std::string method;
    bool isPost = false;
    std::string target;
    std::string version;
    bool carriageReturn = false;
    std::string currentLine;
    std::vector<std::string> headerLines;
    THeaders headers;
    long long contentLength = 0;
    std::string body;
    size_t headBytes = 0;
    // From the connection's start, and from each later request's first byte, to the request's last byte.
    bool readingRequest = true;
};

// The Date header's value for a time: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string formatHttpDate(long long unixTime);

} // namespace tolvane
