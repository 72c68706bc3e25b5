// CHttpSocket: the engine's HTTP/1.1 client over CClientSocket. It composes GET and POST requests and parses
// the reply step by step (Content-Length and chunked bodies, redirects after a GET, "connection: close"),
// keeping the body in memory as references into the received pieces or writing it to a file.
#pragma once

#include "net/client_socket.h"

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

class CFileReplacement;

// Error positions of the HTTP layer (winsockError 0).
enum : int {
    // A request target, host, user agent or header holding CR or LF: it could smuggle in lines of its own.
    kPositionUnsafeRequest = 101,
    // A URL (or a redirect's location) with a scheme other than plain http: there is no TLS here.
    kPositionUnsupportedScheme = 105,
    // A URL whose port is not a number from 1 to 65535.
    kPositionBadPort = 106,
    kPositionClosedEarly = 165,
    kPositionStatusLine = 235,
    // The reply head grew past kMaxResponseHeadBytes without ending.
    kPositionHeadTooLarge = 240,
    kPositionEmptyHeaderName = 255,
    kPositionHeaderLine = 269,
    // A content-length that is not a plain decimal number that fits an int.
    kPositionBadContentLength = 300,
    kPositionTransferEncoding = 323,
    kPositionNoFraming = 333,
    kPositionWriteBodyPart = 353,
    kPositionWriteBody = 368,
    // A memory body that would grow past kMaxMemoryBodyBytes (or hold more than kMaxRetainedBytes with its
    // framing and bookkeeping), or a file body past the download limit.
    kPositionBodyTooLarge = 360,
    // A chunk-size line without a hex number, with one that overflows, or that runs on too long.
    kPositionBadChunkSize = 400,
    kPositionWriteChunkPart = 426,
    kPositionWriteChunk = 441,
    kPositionNoResponseFile = 522,
    // More redirects than kMaxRedirects, or a location already visited.
    kPositionTooManyRedirects = 610,
    kPositionRedirectLoop = 611,
};

class CHttpSocket : public CClientSocket {
public:
    // A reply head is a few hundred bytes; one that never ends is a broken or hostile server.
    static constexpr size_t kMaxResponseHeadBytes = 64 * 1024;
    // Replies kept in memory go into script variables; anything larger belongs in a response file.
    static constexpr int kMaxMemoryBodyBytes = 64 * 1024 * 1024;
    // Memory held for a memory body: the received pieces with their framing, and the bookkeeping of each
    // piece and of each run of body bytes in them.
    static constexpr size_t kMaxRetainedBytes = 2 * (size_t)kMaxMemoryBodyBytes;
    // A download to a file larger than this fails, unless setMaxFileBodyBytes says otherwise.
    static constexpr int kDefaultMaxFileBodyBytes = 1 << 30;
    // Reply bytes parsed in one step, so that a frame never waits on much more than this whatever the
    // server sends.
    static constexpr size_t kMaxStepBytes = 256 * 1024;
    // What a chunk costs a step beyond its bytes (its size line and its entry): tiny chunks take as long to
    // parse as this many body bytes each, so a step takes a bounded number of them.
    static constexpr size_t kChunkStepBytes = 64;
    // Body bytes a step copies while it puts a complete memory body together, as much as one received piece
    // holds at most: a large body takes a step per megabyte, and no frame stops for the whole copy.
    static constexpr size_t kMaxAssemblyStepBytes = 1024 * 1024;
    // Chunk-size lines are a hex number and perhaps an extension.
    static constexpr size_t kMaxChunkLineBytes = 4096;
    // Redirects followed for one request.
    static constexpr int kMaxRedirects = 5;
    // How long one request may take, from queuing to the last body byte, unless setTimeout says otherwise.
    static constexpr uint32_t kDefaultTimeoutMs = 30000;

    // A port of 0 means 80.
    CHttpSocket(const std::string& host, uint16_t port);
    ~CHttpSocket() override;

    int getCharCode() const { return charCode; }
    void setCharCode(int kind) { charCode = kind; }

    // Queues a GET and runs the first send step: the non-blocking start.
    bool sendGet(const std::string& target);
    // Queues a GET (data null) or a POST of dataLength bytes (data non-null, any length) and runs the first
    // send step.
    bool buildRequest(const std::string& target, const char* data, int dataLength);
    // One step: sends what is still queued, or receives and parses what arrived. The reply is complete when
    // body receives a value (memory mode: the buffer the body was put together in, the caller's to keep) or
    // getResponseFile() becomes empty (file mode; *length gets the file's size).
    bool parseResponse(std::optional<std::string>& body, int* length);

    int getStatusCode() const { return statusCode; }
    std::map<std::string, std::string> getResponseHeaders() const { return responseHeaders; }
    void setRequestHeaders(const std::map<std::string, std::string>& headers) { requestHeaders = headers; }
    void setUserAgent(const std::string& agent) { userAgent = agent; }
    // The next reply body goes to this file (created with its folders), which appears whole or not at all.
    void setResponseFile(const std::string& path) { responseFile = path; }
    const std::string& getResponseFile() const { return responseFile; }
    // True when the response failed because its file would have been written outside the game and save
    // folders.
    bool isDestinationRefused() const { return destinationRefused; }
    // Milliseconds each request (with its redirects) may take; 0 means no limit.
    void setTimeout(uint32_t ms) { timeoutMs = ms; }
    // The largest body a download to a file may have; a larger one fails and leaves no file behind.
    void setMaxFileBodyBytes(int bytes) { maxFileBodyBytes = bytes; }

protected:
    // Where reply bytes come from (*closed when the server closed the connection) and where a redirect goes:
    // the network here, a script of pieces in the reply-parser fuzz target.
    virtual bool receivePiece(char** piece, int* length, bool* closed);
    virtual bool sendRedirect(const std::string& newHost, uint16_t newPort, const std::string& target);

private:
    bool failResponse(int position);
    bool parseHead();
    bool followRedirect(const std::string& location);
    bool takeFraming();
    bool writeBody(const char* bytes, int length, bool wholeWindow, int partPosition, int wholePosition);
    bool completeResponse(std::optional<std::string>& body, int* length);
    // Copies the next runs of the body into assembledBody; true once every run is in.
    bool assembleBody();
    void resetResponse(bool keepLast);
    void dropPieces(size_t keep);
    void dropFrontPiece();
    void advanceWindow(size_t count);
    int bodyLimit() const { return responseFile.empty() ? kMaxMemoryBodyBytes : maxFileBodyBytes; }
    bool overMemoryCap() const;
    // The Host header's value: the name, with the port unless it is 80.
    std::string hostHeader() const;

    int charCode;
    std::map<std::string, std::string> requestHeaders;
    std::string userAgent = "CHttpSocket/1.0 (Windows) Tolvane Framework";
    bool lastRequestWasPost = false;
    int responseState = 0; // 0 reset pending, 1 head, 2 body by length, 3 chunk-size line, 4 chunk, 5 after
                           // a chunk, 6 complete
    bool needMoreData = true;
    const char* window = nullptr; // unconsumed bytes of the last piece
    size_t windowLength = 0;
    std::deque<std::pair<std::unique_ptr<char[]>, int>> receivedPieces;
    std::string headText;
    int lineDetector = 4;
    int statusCode = 0;
    std::map<std::string, std::string> responseHeaders;
    int contentLength = 0;
    int bodyCounter = 0;
    int bodyTotal = 0; // body bytes of the whole reply, for the memory cap
    int chunkSize = 0;
    std::string chunkLine;
    std::string responseFile;
    bool destinationRefused = false;
    // A deque grows block by block: no step copies every entry, as a vector's doubling would.
    std::deque<std::pair<const char*, int>> bodyPieces;
    // The memory body put together from bodyPieces once the reply is complete, handed to the caller whole.
    std::string assembledBody;
    // The download under way in file mode: it takes the response file's place only when complete.
    std::unique_ptr<CFileReplacement> responseReplacement;
    uint32_t timeoutMs = kDefaultTimeoutMs;
    int redirectCount = 0;
    bool redirecting = false;
    size_t retainedBytes = 0; // received pieces, with each one's bookkeeping
    size_t stepBytes = 0;     // reply bytes parsed in this step
    int maxFileBodyBytes = kDefaultMaxFileBodyBytes;
    std::set<std::string> visitedTargets; // "host:port target" of every request of this exchange
    // The server the caller's request went to (host in lower case); only it receives credential headers.
    std::string originHost;
    uint16_t originPort = 0;
    bool keepCredentials = true; // false once a redirect of this exchange left the origin
};

// The position of the first byte value in text, stepping over whole multibyte characters of kind; the
// position of the terminating NUL (or the end) when it is absent. before, when given, receives the text
// before that position.
size_t findCharMultibyte(const std::string& text, char byte, int kind, std::string* before = nullptr);

} // namespace tolvane
