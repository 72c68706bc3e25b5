/*
 * Splits a URL into scheme, authority, path, query and fragment, then rebuilds the path with "."
 * and ".." segments resolved. The path is walked one character at a time in the base's character
 * code, so a multibyte character is never cut at a separator. getPort reads the port text
 * leniently, while hasValidPort checks it strictly before a request is sent.
 */
#include "net/url.h"

#include "core/char_code.h"

#include <vector>

namespace tolvane {

CUrl::CUrl(const std::string& url) : CUrl(url, CharCodeKind) {}

CUrl::CUrl(const std::string& url, int kind) : CFileName(std::string(), kind) {
    split(url);
    parse();
}

void CUrl::split(const std::string& url) {
    size_t authorityStart = 0;
    size_t schemeEnd = url.find("://");
    if (schemeEnd != std::string::npos) {
        scheme = url.substr(0, schemeEnd + 3);
        authorityStart = schemeEnd + 3;
    }
    size_t slash = url.find('/', authorityStart);
    std::string authority =
        url.substr(authorityStart, slash == std::string::npos ? std::string::npos : slash - authorityStart);
    // A bracketed host such as "[::1]:8080" gives host "::1" and port text "8080"; without a
    // closing bracket the whole authority becomes the host and there is no port.
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) {
            host = authority;
        } else {
            host = authority.substr(1, close - 1);
            if (close + 1 < authority.size() && authority[close + 1] == ':')
                portText = authority.substr(close + 2);
        }
    } else {
        // "example.com:80" gives host "example.com" and port text "80"; with no colon, substr up
        // to npos takes the whole authority.
        size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    if (slash == std::string::npos) return;

    // Everything from the first "#" is the fragment, a "?" inside it included; it never reaches the server.
    std::string rest = url.substr(slash);
    size_t hash = rest.find('#');
    if (hash != std::string::npos) {
        fragment = rest.substr(hash);
        rest.resize(hash);
    }
    size_t question = rest.find('?');
    std::string rawPath = rest.substr(0, question);
    if (question != std::string::npos) query = rest.substr(question);
    normalisePath(rawPath);
}

void CUrl::normalisePath(const std::string& rawPath) {
    // Each segment keeps its separator; the last one may have none.
    std::vector<std::string> segments;
    std::string segment;
    // Tracing "/a/./b/../c": "/" and "a/" are kept, "./" is dropped, "b/" is kept, then "../"
    // removes it, and "c" is kept, giving "/a/c".
    auto finishSegment = [&segments, &segment]() {
        std::string bare = segment;
        if (!bare.empty() && (bare.back() == '/' || bare.back() == '\\')) bare.pop_back();
        if (bare == ".") {
        } else if (bare == "..") {
            // A ".." with nothing before it is dropped, and "/.." removes the leading "/" itself,
            // leaving an empty path.
            if (!segments.empty()) segments.pop_back();
        } else {
            segments.push_back(segment);
        }
        segment.clear();
    };
    size_t pos = 0;
    while (pos < rawPath.size()) {
        size_t length = characterLength(rawPath, pos, kind);
        if (length == 0) length = 1; // a NUL byte inside the text
        segment.append(rawPath, pos, length);
        // Only a one-byte character counts as a separator, so a multibyte character whose trailing
        // byte equals '/' or '\\' stays inside its segment.
        bool separator = length == 1 && (rawPath[pos] == '/' || rawPath[pos] == '\\');
        pos += length;
        if (separator) finishSegment();
    }
    if (!segment.empty()) finishSegment();
    path.clear();
    for (const std::string& kept : segments) path += kept;
}

int CUrl::getPort() const {
    int value = 0;
    for (char c : portText) {
        // Reading stops at the first non-digit, so "80x" gives 80; a value above 65535 gives 0.
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > 65535) return 0;
    }
    return value;
}

bool CUrl::hasValidPort() const {
    if (portText.empty()) return true;
    // Texts longer than five characters are rejected before stoi, so it cannot overflow; "08080"
    // passes as 8080, and "0" fails the range check.
    if (portText.size() > 5) return false;
    for (char c : portText)
        if (c < '0' || c > '9') return false;
    int value = std::stoi(portText);
    return value >= 1 && value <= 65535;
}

bool CUrl::isPlainHttp() const {
    if (scheme.empty()) return true;
    return toLowerCase(scheme, kCharCodeUtf8) == "http://";
}

} // namespace tolvane
