/*
 * Screens text before it reaches the opener. Control bytes and a leading '-' are refused, http and
 * https URLs must have a host, and file URLs are decoded and must resolve inside the game folder.
 * Other schemes are refused, and plain text goes to findGameDocument.
 */
#include "platform/openable_target.h"

#include "core/file_system.h"
#include "core/text_encoding.h"
#include "platform/platform_services.h"

#include <cctype>

namespace tolvane {

namespace {

// An absolute http or https URL with a host, its scheme in lower case; empty for anything else.
std::string browsableUrl(const std::string& url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return std::string(); // blanks and control bytes have no place in a URL
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return std::string();
    const std::string scheme = lowerAscii(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return std::string();
    const size_t hostStart = colon + 3;
    const size_t hostEnd = url.find_first_of("/?#", hostStart);
    const std::string authority = url.substr(hostStart, hostEnd - hostStart);
    const size_t at = authority.rfind('@');
    const std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
    if (host.empty() || host[0] == ':') return std::string();
    return scheme + url.substr(colon);
}

// The path of a file URL ("file:///path" or "file://localhost/path"), its %XX escapes decoded and its query
// and fragment dropped; "" when it is no such URL.
std::string filePathOfUrl(const std::string& url) {
    const size_t slashes = url.find("://");
    if (slashes == std::string::npos) return std::string();
    const size_t pathStart = url.find('/', slashes + 3);
    if (pathStart == std::string::npos) return std::string();
    const std::string host = lowerAscii(url.substr(slashes + 3, pathStart - slashes - 3));
    if (!host.empty() && host != "localhost") return std::string();
    const std::string encoded = url.substr(pathStart, url.find_first_of("?#", pathStart) - pathStart);
    std::string path;
    for (size_t i = 0; i < encoded.size(); ++i) {
        const int high = encoded[i] == '%' && i + 2 < encoded.size() ? hexDigitValue(encoded[i + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(encoded[i + 2]) : -1;
        // A '%' not followed by two hex digits, as in "a%4", is kept as it stands; "a%20b" decodes
        // to "a b".
        if (low < 0) {
            path += encoded[i];
            continue;
        }
        path += char(high * 16 + low);
        i += 2;
    }
    // A decoded NUL would cut the path short in system calls, so it rejects the whole URL.
    return path.find('\0') == std::string::npos ? path : std::string();
}

} // namespace

std::string urlSchemeOf(const std::string& text) {
    const size_t colon = text.find(':');
    // A single letter before the colon, as in "C:\x", is a drive and gives no scheme.
    if (colon == std::string::npos || colon < 2 || !std::isalpha((unsigned char)text[0]))
        return std::string();
    const std::string scheme = text.substr(0, colon);
    for (unsigned char c : scheme)
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::string();
    return lowerAscii(scheme);
}

std::string openableTarget(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return std::string();
    // A leading '-' could be read as an option by the opener.
    if (text.empty() || text[0] == '-') return std::string();
    const std::string scheme = urlSchemeOf(text);
    if (scheme == "http" || scheme == "https") return browsableUrl(text);
    if (scheme == "file") {
        std::string path = filePathOfUrl(text);
        if (path.empty() || !resolveNativePath(path, path)) return std::string();
        return realPathInGameFolder(path);
    }
    if (!scheme.empty()) return std::string();
    return findGameDocument(text);
}

} // namespace tolvane
