/*
 * Parses HTTP/1.1 requests from bytes that may arrive in any split, and writes responses.
 * parseRequest steps through parseState (method, target, version, header lines, body) and keeps
 * its partial fields between calls. endHead turns the collected lines into the lower-cased header
 * map, then sends a GET to onGet at once or sets up reading Content-Length bytes for a POST, which
 * finishRequest hands to onPost. readingRequest is true from a request's first byte until it is
 * dispatched, and a true return from the parser means the request was malformed or too large.
 */
#include "net/http_actor.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "core/text_encoding.h"

namespace tolvane {

namespace {

// Only ASCII letters change; bytes outside 'a' to 'z', multibyte ones among them, pass as they
// are.
std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return text;
}

} // namespace

std::string formatHttpDate(long long unixTime) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Converted as UTC, so 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
    time_t time = (time_t)unixTime;
    tm utc{};
    gmtime_r(&time, &utc);
    char text[64];
    snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
             kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

bool CHttpActor::onReceive(const char* data, size_t length) {
    return parseRequest(data, length);
}

// parseState and readingRequest are left to the caller, which sets them just after.
void CHttpActor::resetRequest() {
    method.clear();
    isPost = false;
    target.clear();
    version.clear();
    carriageReturn = false;
    currentLine.clear();
    headerLines.clear();
    headers.clear();
    contentLength = 0;
    body.clear();
    headBytes = 0;
}

bool CHttpActor::endHead() {
    // A line without a colon is stored under its whole lower-cased text, and a repeated name keeps
    // only its last value.
    for (const std::string& line : headerLines) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            headers[lowerAscii(line)] = line;
            continue;
        }
        size_t value = line.find_first_not_of(" \t", colon + 1);
        headers[lowerAscii(line.substr(0, colon))] = value == std::string::npos ? "" : line.substr(value);
    }
    parseState = 5;
    if (!isPost) {
        readingRequest = false;
        onGet(target);
        // Back to 0 so a further request in the same bytes starts fresh.
        parseState = 0;
        return false;
    }
    auto found = headers.find("content-length");
    // A POST without a usable length is refused; at most 18 digits keep length*10 from overflowing
    // a long long.
    if (found == headers.end() || found->second.empty() || found->second.size() > 18) return true;
    long long length = 0;
    for (char c : found->second) {
        // Any other byte refuses the request, including a sign or trailing blanks: "12 " fails.
        if (c < '0' || c > '9') return true;
        length = length * 10 + (c - '0');
    }
    if (length > kMaxBodyBytes) return true;
    contentLength = length;
    body.reserve((size_t)length);
    // No body bytes will come to complete a zero-length body, so it is dispatched at once.
    return contentLength == 0 ? finishRequest() : false;
}

bool CHttpActor::finishRequest() {
    // The handler may rely on a NUL behind the body.
    std::string bytes;
    // The swap takes the bytes without a copy and leaves body empty for the next request; c_str
    // always ends in a NUL.
    bytes.swap(body);
    readingRequest = false;
    onPost(target, bytes.c_str(), bytes.size());
    parseState = 0;
    return false;
}

bool CHttpActor::parseRequest(const char* data, size_t length) {
    size_t pos = 0;
    while (pos < length) {
        if (parseState == 0) {
            resetRequest();
            parseState = 1;
            readingRequest = true;
        }
        if (parseState == 5) {
            // With contentLength 10, 4 bytes held and 20 left in data, 6 are taken and the other
            // 14 begin the next request.
            size_t take = std::min<size_t>(length - pos, (size_t)(contentLength - (long long)body.size()));
            body.append(data + pos, take);
            pos += take;
            if ((long long)body.size() == contentLength && finishRequest()) return true;
            continue;
        }
        const char c = data[pos++];
        // A NUL has no place in a request head; a body may hold any bytes.
        if (c == '\0') return true;
        // Every head byte counts, CR and LF included.
        if (++headBytes > kMaxHeadBytes) return true;
        switch (parseState) {
        case 1:
            if (c != ' ') {
                method += c;
                break;
            }
            // Methods are matched without regard to case, so "get" is accepted.
            method = upperAscii(method);
            if (method == "POST")
                isPost = true;
            else if (method != "GET")
                return true;
            parseState = 2;
            break;
        case 2:
            if (c == ' ')
                parseState = 3;
            else
                target += c;
            break;
        // Only CR LF ends the line; a lone LF becomes part of the version.
        case 3:
            if (carriageReturn) {
                if (c != '\n') return true;
                carriageReturn = false;
                parseState = 4;
            } else if (c == '\r') {
                carriageReturn = true;
            } else {
                version += c;
            }
            break;
        case 4:
            if (carriageReturn) {
                if (c != '\n') return true;
                carriageReturn = false;
                // An empty line ends the head.
                if (currentLine.empty()) {
                    if (endHead()) return true;
                } else if (currentLine[0] == ' ' || currentLine[0] == '\t') {
                    // A continuation before any header line has nothing to join and is dropped.
                    size_t start = currentLine.find_first_not_of(" \t");
                    if (!headerLines.empty() && start != std::string::npos)
                        headerLines.back() += currentLine.substr(start);
                } else {
                    headerLines.push_back(currentLine);
                }
                currentLine.clear();
            } else if (c == '\r') {
                carriageReturn = true;
            } else {
                currentLine += c;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

void CHttpActor::sendOk(const char* body, size_t length) {
    sendResponse("200 OK", body, length, true);
}

void CHttpActor::sendResponse(const std::string& status, const char* body, size_t length, bool keepAlive) {
    sendResponseWithHeaders(status, body, length, keepAlive, THeaders());
}

void CHttpActor::sendResponseWithHeaders(const std::string& status, const char* body, size_t length,
                                         bool keepAlive, const THeaders& extraHeaders) {
    std::string extra;
    bool typed = false;
    for (const auto& header : extraHeaders) {
        extra += header.first + ": " + header.second + "\r\n";
        // The check ignores case, but the map is ordered by exact name, so differently cased names
        // are all written.
        if (lowerAscii(header.first) == "content-type") typed = true;
    }
    if (!typed) extra += "Content-Type: text/html\r\n";
    // For "404 Not Found", a 5-byte body and keepAlive false, the head holds the status, Date,
    // "Connection: close", "Content-Length: 5" and the default Content-Type, then an empty line.
    std::string head = "HTTP/1.1 " + status + "\r\nDate: " + formatHttpDate((long long)time(nullptr)) +
                       "\r\nConnection: " + (keepAlive ? "Keep-Alive" : "close") +
                       "\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra + "\r\n";
    std::unique_ptr<char[]> buffer(new char[head.size() + length]);
    memcpy(buffer.get(), head.data(), head.size());
    if (length) memcpy(buffer.get() + head.size(), body, length);
    queueOutput(std::move(buffer), head.size() + length);
    // Asked after queueing so the response is written before the connection closes.
    if (!keepAlive) closeAfterOutput();
}

} // namespace tolvane
