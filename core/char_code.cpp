#include "core/char_code.h"

#include <cstdio>

namespace tolvane {

int CharCodeKind = kCharCodeShiftJis;

size_t characterLength(const std::string& text, size_t pos, int kind) {
    if (pos >= text.size()) return 0;
    int trail = 0;
    if (!isLeadByte((unsigned char)text[pos], &trail, kind)) return 1;
    size_t length = 1;
    while (trail-- > 0 && pos + length < text.size() && text[pos + length] != '\0') ++length;
    return length;
}

namespace {

// True when the character at pos is a lead byte whose trail bytes are not all there.
bool isTruncatedCharacter(const std::string& text, size_t pos, size_t length, int kind) {
    int trail = 0;
    return isLeadByte((unsigned char)text[pos], &trail, kind) && length < (size_t)trail + 1;
}

template <typename Map> std::string mapSingleBytes(const std::string& text, int kind, Map map) {
    std::string result = text;
    size_t pos = 0;
    while (pos < result.size()) {
        size_t length = characterLength(result, pos, kind);
        // Trail bytes of Shift-JIS can be ASCII letters; only whole single-byte characters are mapped.
        if (length == 1) result[pos] = map(result[pos]);
        pos += length;
    }
    return result;
}

} // namespace

std::string toUpperCase(const std::string& text, int kind) {
    // The C library's mapping would follow the process locale; game text needs ASCII letters only.
    return mapSingleBytes(text, kind,
                          [](char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; });
}

std::string toLowerCase(const std::string& text, int kind) {
    return mapSingleBytes(text, kind,
                          [](char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; });
}

int countCharacters(const std::string& text, int kind) {
    int count = 0;
    size_t pos = 0;
    while (pos < text.size() && text[pos] != '\0') {
        pos += characterLength(text, pos, kind);
        ++count;
    }
    return count;
}

std::string substringByCharacters(const std::string& text, int skip, int take, int kind) {
    size_t pos = 0;
    for (int i = 0; i < skip && pos < text.size(); ++i) pos += characterLength(text, pos, kind);
    size_t start = pos;
    for (int i = 0; i < take && pos < text.size(); ++i) pos += characterLength(text, pos, kind);
    return text.substr(start, pos - start);
}

std::string formatHex(uint32_t value, bool withPrefix, bool upperCase) {
    const char* format = withPrefix ? (upperCase ? "0x%X" : "0x%x") : (upperCase ? "%X" : "%x");
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, (unsigned)value);
    return buffer;
}

std::string replaceAll(const std::string& text, const std::string& from, const std::string& to, int kind) {
    if (from.empty()) return text;
    std::string result = text;
    size_t searchPos = 0;
    // A known character boundary at or before every later match; walking on from it is the same as walking
    // from the start of the text, because everything before it (replacements included) stays as it was.
    size_t boundary = 0;
    for (;;) {
        size_t found = result.find(from, searchPos);
        if (found == std::string::npos) break;
        while (boundary < found) boundary += characterLength(result, boundary, kind);
        if (boundary != found) {
            // The match begins on a trail byte.
            searchPos = found + 1;
            continue;
        }
        result.replace(found, from.size(), to);
        searchPos = found + to.size();
    }
    return result;
}

void splitString(const std::string& text, std::vector<std::string>& out, const std::string& separator,
                 int kind) {
    splitString(text, out, separator, std::string(), kind);
}

void splitString(const std::string& text, std::vector<std::string>& out, const std::string& separator,
                 const std::string& escapeCharacters, int kind) {
    out.emplace_back();
    if (separator.empty()) {
        out.back() += text;
        return;
    }
    const size_t none = std::string::npos;
    size_t runStart = none;
    auto flushRun = [&](size_t end) {
        if (runStart != none) out.back().append(text, runStart, end - runStart);
        runStart = none;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        if (!escapeCharacters.empty() && escapeCharacters.find(text[pos]) != none) {
            flushRun(pos);
            size_t next = pos + 1;
            if (next >= text.size()) return; // a trailing escape character is dropped
            if (text[next] == '\n') {
                pos = next;
                continue;
            }
            // The escaped character is taken whole, so that a trail byte of it is never read as a separator
            // or a further escape character.
            size_t length = characterLength(text, next, kind);
            if (isTruncatedCharacter(text, next, length, kind)) return;
            runStart = next;
            pos = next + length;
            continue;
        }
        if (text.compare(pos, separator.size(), separator) == 0) {
            flushRun(pos);
            out.emplace_back();
            pos += separator.size();
            continue;
        }
        size_t length = characterLength(text, pos, kind);
        if (isTruncatedCharacter(text, pos, length, kind)) break; // a cut-off last character is dropped
        if (runStart == none) runStart = pos;
        pos += length;
    }
    flushRun(pos);
}

} // namespace tolvane
