#include "net/http_socket.h"

#include "core/char_code.h"
#include "core/file_replacement.h"
#include "core/file_system.h"
#include "core/text_encoding.h"
#include "core/writable_places.h"
#include "net/url.h"
#include "platform/clock.h"
#include "script/secret_parameters.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

namespace tolvane {

namespace {

bool holdsLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// A plain decimal number (trailing blanks allowed) that fits an int; no sign, no other bytes.
bool parseContentLength(const std::string& text, int& value) {
    size_t end = text.find_last_not_of(" \t");
    if (end == std::string::npos) return false;
    long long result = 0;
    for (size_t i = 0; i <= end; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        result = result * 10 + (c - '0');
        if (result > INT_MAX) return false;
    }
    value = (int)result;
    return true;
}

// What a received piece costs beyond its bytes: its queue entry and the allocator's own header.
constexpr size_t kPieceBookkeepingBytes = sizeof(std::pair<std::unique_ptr<char[]>, int>) + 16;
// What a run of body bytes costs: its entry, its share of the deque's blocks and of their index, and what the
// allocator and whole pages add around them. Counted twice over, so that what the process really holds for
// a reply of tiny chunks stays under the cap with room to spare.
constexpr size_t kBodyEntryBytes = 2 * sizeof(std::pair<const char*, int>);

// The hex number at the start of a chunk-size line; reading stops at the first other byte, so extensions
// after ";" are ignored. False without a digit or when the size does not fit an int.
bool parseChunkSize(const std::string& line, int& value) {
    long long result = 0;
    size_t i = 0;
    for (; i < line.size(); ++i) {
        int digit = hexDigitValue(line[i]);
        if (digit < 0) break;
        result = result * 16 + digit;
        if (result > INT_MAX) return false;
    }
    if (i == 0) return false;
    value = (int)result;
    return true;
}

// The CR LF CR LF matcher of the head: 0 once the head has ended.
int feedHeadDetector(int state, char c) {
    switch (state) {
    case 4:
        return c == '\r' ? 3 : 4;
    case 3:
        return c == '\n' ? 2 : 4;
    case 2:
        return c == '\r' ? 1 : 4;
    case 1:
        return c == '\n' ? 0 : 4;
    default:
        return state;
    }
}

// The CR LF matcher of chunk lines: 0 once the line has ended.
int feedLineDetector(int state, char c) {
    if (state == 2) return c == '\r' ? 1 : 2;
    if (state == 1) return c == '\n' ? 0 : 2;
    return state;
}

} // namespace

size_t findCharMultibyte(const std::string& text, char byte, int kind, std::string* before) {
    size_t pos = 0;
    while (pos < text.size() && text[pos] != '\0' && text[pos] != byte) {
        size_t length = characterLength(text, pos, kind);
        pos += length ? length : 1;
    }
    if (pos > text.size()) pos = text.size();
    if (before) *before = text.substr(0, pos);
    return pos;
}

CHttpSocket::CHttpSocket(const std::string& host, uint16_t port)
    : CClientSocket(host, port == 0 ? 80 : port), charCode(CharCodeKind) {}

CHttpSocket::~CHttpSocket() {
    resetResponse(false);
}

bool CHttpSocket::sendGet(const std::string& target) {
    return buildRequest(target, nullptr, 0);
}

bool CHttpSocket::buildRequest(const std::string& target, const char* data, int dataLength) {
    std::string path = !target.empty() && target[0] == '/' ? target : "/" + target;
    bool unsafe = holdsLineBreak(path) || holdsLineBreak(host) || holdsLineBreak(userAgent) || dataLength < 0;
    for (const auto& header : requestHeaders)
        unsafe = unsafe || holdsLineBreak(header.first) || holdsLineBreak(header.second);
    if (unsafe) {
        setError(kPositionUnsafeRequest, 0);
        return true;
    }
    if (!redirecting) {
        // A request of the caller's own starts a new exchange; a redirect goes on with the old one.
        visitedTargets.clear();
        redirectCount = 0;
        originHost = lowerAscii(host);
        originPort = port;
        keepCredentials = true;
    }
    visitedTargets.insert(host + ":" + std::to_string(port) + " " + path);
    // The script gave its credentials to the server it named: a redirect elsewhere must not carry them on,
    // whoever wrote the location, nor a later one bring them back.
    if (lowerAscii(host) != originHost || port != originPort) keepCredentials = false;

    std::string text = (data ? "POST " : "GET ") + path + " HTTP/1.1\r\nHost: " + hostHeader() +
                       "\r\nUser-Agent: " + userAgent +
                       "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    if (data) text += "Content-Length: " + std::to_string(dataLength) + "\r\n";
    for (const auto& header : requestHeaders) {
        if (!keepCredentials && isCredentialName(header.first)) continue;
        text += header.first + ": " + header.second + "\r\n";
    }
    text += "\r\n";

    size_t total = text.size() + (data ? (size_t)dataLength : 0);
    if (total > (size_t)INT_MAX) {
        setError(kPositionUnsafeRequest, 0);
        return true;
    }
    char* buffer = new char[total];
    memcpy(buffer, text.data(), text.size());
    if (data && dataLength > 0) memcpy(buffer + text.size(), data, (size_t)dataLength);
    // One deadline covers a request and the redirects it leads to.
    if (timeoutMs != 0 && !redirecting) setDeadline(tickMs() + timeoutMs);
    if (send(buffer, (int)total)) return true;
    lastRequestWasPost = data != nullptr;
    return false;
}

std::string CHttpSocket::hostHeader() const {
    // A server behind a port of its own (or several on one address) tells its sites apart by the port too.
    const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return port == 80 ? name : name + ":" + std::to_string(port);
}

void CHttpSocket::advanceWindow(size_t count) {
    window += count;
    windowLength -= count;
    needMoreData = windowLength == 0;
    stepBytes += count;
}

bool CHttpSocket::overMemoryCap() const {
    // Many tiny chunks must not multiply the cap: each run of body bytes costs an entry as well.
    return responseFile.empty() && retainedBytes + bodyPieces.size() * kBodyEntryBytes > kMaxRetainedBytes;
}

bool CHttpSocket::failResponse(int position) {
    setError(position, 0);
    resetResponse(false);
    // What follows on this connection can no longer be told apart from this reply.
    close();
    return true;
}

bool CHttpSocket::parseResponse(std::optional<std::string>& body, int* length) {
    // Requests still going out (a redirect's, or one a caller did not finish sending) come first.
    if (pendingSendBytes() > 0) {
        if (!stepConnect()) return false;
        resetResponse(false);
        return true;
    }
    if (responseState == 0) {
        resetResponse(false);
        responseState = 1;
    }
    // A complete reply whose body is still being put together needs nothing more from the server.
    if (responseState == 6) return completeResponse(body, length);
    stepBytes = 0;
    if (needMoreData) {
        char* piece = nullptr;
        int pieceLength = 0;
        bool closed = false;
        if (receivePiece(&piece, &pieceLength, &closed)) {
            resetResponse(false);
            return true;
        }
        if (!piece) {
            if (!closed) return false;
            // The server closed the connection before the reply was complete; a body shorter than its
            // content-length is as broken as a head cut in half.
            return failResponse(kPositionClosedEarly);
        }
        receivedPieces.emplace_back(std::unique_ptr<char[]>(piece), pieceLength);
        retainedBytes += (size_t)pieceLength + kPieceBookkeepingBytes;
        // Chunk lines and heads stay in memory with the body.
        if (overMemoryCap()) return failResponse(kPositionBodyTooLarge);
        window = piece;
        windowLength = (size_t)pieceLength;
        needMoreData = false;
    }

    for (;;) {
        // The rest of the piece waits for the next step.
        if (stepBytes >= kMaxStepBytes && responseState != 6) return false;
        switch (responseState) {
        case 1: {
            if (headText.empty()) lineDetector = 4;
            size_t used = 0;
            while (used < windowLength && lineDetector != 0 && headText.size() <= kMaxResponseHeadBytes) {
                char c = window[used++];
                headText += c;
                lineDetector = feedHeadDetector(lineDetector, c);
            }
            if (headText.size() > kMaxResponseHeadBytes) return failResponse(kPositionHeadTooLarge);
            advanceWindow(used);
            if (lineDetector != 0) return false;
            if (parseHead()) return true;
            // A redirect went out: its reply is read by the following steps.
            if (responseState == 0) return false;
            break;
        }
        case 2:
        case 4: {
            bool byLength = responseState == 2;
            int wanted = byLength ? contentLength : chunkSize;
            if (bodyCounter >= wanted) {
                if (byLength) {
                    responseState = 6;
                } else {
                    lineDetector = 2;
                    chunkLine.clear();
                    responseState = 5;
                }
                break;
            }
            if (windowLength == 0) {
                needMoreData = true;
                return false;
            }
            const size_t need = (size_t)(wanted - bodyCounter);
            const size_t take = std::min({windowLength, need, kMaxStepBytes - stepBytes});
            const bool wholeWindow = take == windowLength;
            if (writeBody(window, (int)take, wholeWindow,
                          byLength ? kPositionWriteBodyPart : kPositionWriteChunkPart,
                          byLength ? kPositionWriteBody : kPositionWriteChunk))
                return true;
            bodyCounter += (int)take;
            advanceWindow(take);
            break;
        }
        case 3:
        case 5: {
            if (windowLength == 0) {
                needMoreData = true;
                return false;
            }
            size_t used = 0;
            while (used < windowLength && lineDetector != 0 && chunkLine.size() <= kMaxChunkLineBytes) {
                char c = window[used++];
                chunkLine += c;
                lineDetector = feedLineDetector(lineDetector, c);
            }
            advanceWindow(used);
            if (chunkLine.size() > kMaxChunkLineBytes) return failResponse(kPositionBadChunkSize);
            if (lineDetector != 0) return false;
            if (responseState == 3) {
                int size = 0;
                if (!parseChunkSize(chunkLine, size)) return failResponse(kPositionBadChunkSize);
                if (size > bodyLimit() - bodyTotal) return failResponse(kPositionBodyTooLarge);
                chunkSize = size;
                bodyCounter = 0;
                responseState = 4;
                stepBytes += kChunkStepBytes;
            } else if (chunkSize == 0) {
                // Trailer lines are not read: the first line end after the last chunk ends the body.
                responseState = 6;
            } else {
                bodyCounter = 0;
                chunkSize = 0;
                responseState = 3;
            }
            chunkLine.clear();
            lineDetector = 2;
            break;
        }
        case 6:
            return completeResponse(body, length);
        default:
            return failResponse(kPositionStatusLine);
        }
    }
}

bool CHttpSocket::parseHead() {
    size_t lineSearch = 0;
    size_t space = headText.find(' ');
    if (space != std::string::npos) {
        int status = 0;
        for (size_t i = space + 1; i < headText.size() && headText[i] >= '0' && headText[i] <= '9'; ++i)
            if (status < 100000) status = status * 10 + (headText[i] - '0');
        statusCode = status;
        lineSearch = space;
    }
    size_t lineEnd = headText.find('\r', lineSearch);
    if (lineEnd == std::string::npos || lineEnd + 1 >= headText.size() || headText[lineEnd + 1] != '\n')
        return failResponse(kPositionStatusLine);

    size_t pos = lineEnd + 2;
    std::string lastName;
    for (;;) {
        lineEnd = headText.find('\r', pos);
        if (lineEnd == std::string::npos) break;
        bool continuation = !lastName.empty() && (headText[pos] == ' ' || headText[pos] == '\t');
        size_t valueStart;
        std::string name;
        if (continuation) {
            valueStart = pos;
            name = lastName;
        } else {
            size_t colon = headText.find(':', pos);
            if (colon == std::string::npos || colon > lineEnd) break;
            if (colon == pos) return failResponse(kPositionEmptyHeaderName);
            name = lowerAscii(headText.substr(pos, colon - pos));
            valueStart = colon + 1;
        }
        while (valueStart < lineEnd && (headText[valueStart] == ' ' || headText[valueStart] == '\t'))
            ++valueStart;
        if (lineEnd + 1 >= headText.size() || headText[lineEnd + 1] != '\n')
            return failResponse(kPositionHeaderLine);
        // Repeated headers run together, as the engine always kept them.
        responseHeaders[name] += headText.substr(valueStart, lineEnd - valueStart);
        lastName = name;
        pos = lineEnd + 2;
    }

    if (!lastRequestWasPost &&
        (statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307)) {
        auto location = responseHeaders.find("location");
        if (location != responseHeaders.end()) return followRedirect(location->second);
    }
    return takeFraming();
}

bool CHttpSocket::followRedirect(const std::string& location) {
    std::string newHost = host;
    uint16_t newPort = port;
    std::string target;
    if (!location.empty() && location[0] == '/' && location.compare(0, 2, "//") != 0) {
        // A location with a path alone stays on this server.
        CUrl url("http://" + host + location, kCharCodeUtf8);
        target = url.getRequestTarget();
    } else {
        CUrl url(location, kCharCodeUtf8);
        if (!url.isPlainHttp()) return failResponse(kPositionUnsupportedScheme);
        if (!url.hasValidPort()) return failResponse(kPositionBadPort);
        newHost = url.getHost();
        newPort = (uint16_t)(url.getPort() == 0 ? 80 : url.getPort());
        target = url.getRequestTarget();
    }
    std::string path = !target.empty() && target[0] == '/' ? target : "/" + target;
    if (redirectCount >= kMaxRedirects) return failResponse(kPositionTooManyRedirects);
    if (visitedTargets.count(newHost + ":" + std::to_string(newPort) + " " + path))
        return failResponse(kPositionRedirectLoop);
    ++redirectCount;
    resetResponse(false);
    if (!sendRedirect(newHost, newPort, target)) return false;
    resetResponse(false);
    return true;
}

bool CHttpSocket::receivePiece(char** piece, int* length, bool* closed) {
    if (stepReceive(piece, length)) return true;
    *closed = !*piece && getConnectionState() == 0;
    return false;
}

bool CHttpSocket::sendRedirect(const std::string& newHost, uint16_t newPort, const std::string& target) {
    close();
    setPeer(newHost, newPort);
    redirecting = true;
    bool failed = sendGet(target);
    redirecting = false;
    return failed;
}

bool CHttpSocket::takeFraming() {
    auto length = responseHeaders.find("content-length");
    if (length != responseHeaders.end()) {
        int value = 0;
        if (!parseContentLength(length->second, value)) return failResponse(kPositionBadContentLength);
        if (value > bodyLimit()) return failResponse(kPositionBodyTooLarge);
        contentLength = value;
        responseState = value == 0 ? 6 : 2;
        return false;
    }
    auto encoding = responseHeaders.find("transfer-encoding");
    if (encoding != responseHeaders.end()) {
        if (encoding->second != "chunked") return failResponse(kPositionTransferEncoding);
        lineDetector = 2;
        chunkLine.clear();
        responseState = 3;
        return false;
    }
    return failResponse(kPositionNoFraming);
}

bool CHttpSocket::writeBody(const char* bytes, int length, bool wholeWindow, int partPosition,
                            int wholePosition) {
    int position = wholeWindow ? wholePosition : partPosition;
    if (length > bodyLimit() - bodyTotal) return failResponse(kPositionBodyTooLarge);
    if (responseFile.empty()) {
        // Bytes that follow the last run in the same piece extend it rather than taking an entry.
        if (!bodyPieces.empty() && bodyPieces.back().first + bodyPieces.back().second == bytes)
            bodyPieces.back().second += length;
        else
            bodyPieces.emplace_back(bytes, length);
        bodyTotal += length;
        return overMemoryCap() ? failResponse(kPositionBodyTooLarge) : false;
    }
    // The body goes to a file of its own beside the target and takes the target's place only when it is
    // complete, so a failed download never clobbers the file a game already has.
    if (!responseReplacement) {
        // Judged again now that the file is made: a link put in the destination's way since the request
        // started must not carry the download out of the game and save folders.
        std::string message;
        auto replacement = std::make_unique<CFileReplacement>();
        const EWritableStart start =
            beginWritableReplacement(*replacement, toNativePath(responseFile, charCode), message);
        if (start != EWritableStart::kStarted) {
            destinationRefused = start == EWritableStart::kOutside;
            return failResponse(position);
        }
        responseReplacement = std::move(replacement);
    }
    if (length > 0 && responseReplacement->write(bytes, (size_t)length)) return failResponse(position);
    bodyTotal += length;
    // Nothing points into the older pieces any more.
    dropPieces(1);
    return false;
}

bool CHttpSocket::assembleBody() {
    // Reserved once, so the runs land without a reallocation: the only copy of the body's bytes.
    if (assembledBody.capacity() < (size_t)bodyTotal) assembledBody.reserve((size_t)bodyTotal);
    size_t copied = 0;
    while (!bodyPieces.empty() && copied < kMaxAssemblyStepBytes) {
        const auto run = bodyPieces.front();
        assembledBody.append(run.first, (size_t)run.second);
        copied += (size_t)run.second + kChunkStepBytes;
        bodyPieces.pop_front();
        // Pieces whose runs are all in go at once; the last one may start the next reply on the connection.
        while (receivedPieces.size() > 1) {
            const char* start = receivedPieces.front().first.get();
            const char* end = start + receivedPieces.front().second;
            const std::less<const char*> before;
            if (!bodyPieces.empty() && !before(bodyPieces.front().first, start) &&
                before(bodyPieces.front().first, end))
                break;
            dropFrontPiece();
        }
    }
    return bodyPieces.empty();
}

bool CHttpSocket::completeResponse(std::optional<std::string>& body, int* length) {
    if (responseFile.empty()) {
        if (!assembleBody()) return false;
        body.emplace(std::move(assembledBody));
        assembledBody.clear();
        if (length) *length = bodyTotal;
    } else {
        if (!responseReplacement) return failResponse(kPositionNoResponseFile);
        const size_t size = responseReplacement->getSize();
        std::string message;
        const bool failed = responseReplacement->commit(message);
        responseReplacement.reset();
        if (failed) return failResponse(kPositionWriteBody);
        if (length) *length = (int)size;
        responseFile.clear();
    }
    auto connection = responseHeaders.find("connection");
    if (connection != responseHeaders.end() && lowerAscii(connection->second) == "close") close();
    clearDeadline();
    resetResponse(true);
    return false;
}

void CHttpSocket::dropPieces(size_t keep) {
    while (receivedPieces.size() > keep) dropFrontPiece();
}

void CHttpSocket::dropFrontPiece() {
    retainedBytes -= (size_t)receivedPieces.front().second + kPieceBookkeepingBytes;
    receivedPieces.pop_front();
}

void CHttpSocket::resetResponse(bool keepLast) {
    dropPieces(keepLast ? 1 : 0);
    // A partial download never survives.
    responseReplacement.reset();
    responseState = keepLast ? 1 : 0;
    headText.clear();
    responseHeaders.clear();
    chunkLine.clear();
    // The entries' memory goes too: the next reply's cap counts what it holds.
    std::deque<std::pair<const char*, int>>().swap(bodyPieces);
    std::string().swap(assembledBody);
    contentLength = 0;
    bodyCounter = 0;
    bodyTotal = 0;
    chunkSize = 0;
    if (!keepLast) {
        needMoreData = true;
        window = nullptr;
        windowLength = 0;
    }
}

} // namespace tolvane
