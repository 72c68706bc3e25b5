/*
 * Parses ini text with a byte-level state machine in which each line is a comment, a section
 * header or a key=value pair. Each multibyte character is taken whole before the byte switch, so
 * its trail bytes are never read as ';', '[', '=' or '\'. Trimmed pairs gather in a pending
 * section, which is stored under its name when the next '[' or the end of the text comes. Every
 * lookup goes through find, and getInt and getBool read numbers through readInt.
 */
#include "core/ini.h"

#include "core/char_code.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tolvane {

namespace {

bool isBlank(unsigned char byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ';
}

enum class EState { kLineStart, kSectionName, kKey, kValue, kComment };

} // namespace

CIni::CIni() : CIni(CharCodeKind) {}

CIni::CIni(int kind) : charCodeKind(kind) {}

CIni::~CIni() = default;

void CIni::parse(const char* text) {
    content.clear();
    std::string sectionName;
    std::string key;
    std::string value;
    Section pending;
    EState state = EState::kLineStart;

    // Keys and values are trimmed when stored, and a key repeated within one section keeps its
    // last value.
    auto commit = [&] {
        pending[trim(key)] = trim(value);
        key.clear();
        value.clear();
    };
    // The assignment replaces whatever was there, so a section name that appears twice keeps only
    // its last block's entries.
    auto closeSection = [&] {
        content[sectionName] = std::move(pending);
        pending.clear();
    };

    // A null text parses as an empty one.
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p != 0) {
        int trailCount = 0;
        if (isLeadByte(*p, &trailCount, charCodeKind)) {
            // The whole character, never special; one cut short by the end of the text is dropped.
            const unsigned char* start = p;
            int taken = 0;
            ++p;
            while (taken < trailCount && *p != 0) ++p, ++taken;
            // The loop is left, but the key and value gathered so far are still committed after
            // it.
            if (taken < trailCount) break;
            const std::string character(reinterpret_cast<const char*>(start), p - start);
            switch (state) {
            // A multibyte character at the start of a line begins a key, just as a plain byte
            // does.
            case EState::kLineStart:
                key += character;
                state = EState::kKey;
                break;
            case EState::kSectionName:
                sectionName += character;
                break;
            case EState::kKey:
                key += character;
                break;
            case EState::kValue:
                value += character;
                break;
            case EState::kComment:
                break;
            }
            continue;
        }

        const unsigned char byte = *p++;
        switch (state) {
        case EState::kLineStart:
            // Blank lines and indentation are skipped.
            if (isBlank(byte)) break;
            if (byte == ';') {
                state = EState::kComment;
            } else if (byte == '[') {
                // Stores the section collected so far under its own name before the new name is
                // read; pairs before the first header go under "".
                closeSection();
                sectionName.clear();
                state = EState::kSectionName;
            } else {
                key += static_cast<char>(byte);
                state = EState::kKey;
            }
            break;
        case EState::kSectionName:
        case EState::kKey: {
            // Section names and keys share the same escape and carriage-return handling; only the
            // byte that ends each differs.
            std::string& target = state == EState::kKey ? key : sectionName;
            if (state == EState::kSectionName && byte == ']') {
                state = EState::kLineStart;
            } else if (state == EState::kKey && byte == '=') {
                state = EState::kValue;
            } else if (byte == '\r') {
                // dropped
            } else if (byte == '\\') {
                // The escaped byte is taken as it is, whatever it is; a backslash ending the text ends it.
                if (*p == 0) break;
                // For example, a\=b=c gives the key "a=b" with the value "c".
                target += static_cast<char>(*p++);
            } else {
                target += static_cast<char>(byte);
            }
            break;
        }
        case EState::kValue:
            // A value ends only at a line feed, so ';', '=' and '\' inside it are kept as they
            // are.
            if (byte == '\n') {
                commit();
                state = EState::kLineStart;
            } else if (byte != '\r') {
                value += static_cast<char>(byte);
            }
            break;
        case EState::kComment:
            if (byte == '\n') state = EState::kLineStart;
            break;
        }
    }

    // A last line without a line feed still counts, and a key cut off before its '=' is stored
    // with an empty value.
    if (!key.empty()) commit();
    // Always runs, so content holds at least one section, "" for an empty text.
    closeSection();
}

// The pointer points into content and is valid until the next parse.
const std::string* CIni::find(const std::string& section, const std::string& key) const {
    const auto foundSection = content.find(section);
    if (foundSection == content.end()) return nullptr;
    const auto found = foundSection->second.find(key);
    return found == foundSection->second.end() ? nullptr : &found->second;
}

const CIni::Section* CIni::getSection(const std::string& section) const {
    const auto found = content.find(section);
    return found == content.end() ? nullptr : &found->second;
}

std::string CIni::getString(const std::string& section, const std::string& key) const {
    return getString(section, key, std::string());
}

std::string CIni::getString(const std::string& section, const std::string& key,
                            const std::string& def) const {
    const std::string* value = find(section, key);
    return value ? *value : def;
}

int32_t CIni::getInt(const std::string& section, const std::string& key, int32_t def) const {
    const std::string* value = find(section, key);
    // An empty value gives the default, while a text without digits such as "x" gives 0.
    if (!value || value->empty()) return def;
    return readInt(*value);
}

bool CIni::getBool(const std::string& section, const std::string& key, bool def) const {
    const std::string* value = find(section, key);
    if (!value || value->empty()) return def;
    return readInt(*value) != 0;
}

int32_t CIni::readInt(const std::string& text) {
    size_t i = 0;
    // The blanks atoi skips in the C locale.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t magnitude = 0;
    // The limit is 2^31 rather than 2^31 - 1, so "-2147483648" can be represented before it is
    // negated.
    const int64_t limit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit) magnitude = limit; // saturate; more digits cannot bring it back
    }
    const int64_t result = negative ? -magnitude : magnitude;
    // For example, "2147483648" clamps to 2147483647, and "-99999999999" saturates at the limit
    // and gives -2147483648.
    if (result > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(result);
}

std::string CIni::trim(const std::string& text) const {
    size_t begin = 0;
    while (begin < text.size() && isBlank(static_cast<unsigned char>(text[begin]))) ++begin;
    // end is one past the last non-blank byte or the last whole multibyte character, so a trail
    // byte that matches a blank is never cut.
    size_t end = begin;
    for (size_t i = begin; i < text.size();) {
        int trailCount = 0;
        if (isLeadByte(static_cast<unsigned char>(text[i]), &trailCount, charCodeKind)) {
            // The min keeps a character cut short by the end of the text within bounds.
            i = std::min(text.size(), i + 1 + static_cast<size_t>(trailCount));
            end = i;
        } else {
            if (!isBlank(static_cast<unsigned char>(text[i]))) end = i + 1;
            ++i;
        }
    }
    // An all-blank text leaves begin at the size and end equal to begin, so the result is "".
    return text.substr(begin, end - begin);
}

} // namespace tolvane
