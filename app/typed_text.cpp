/*
 * Keeps a UTF-8 string that only ever receives well-formed characters the chosen kind can hold.
 * append walks the input one encoded character at a time. It skips malformed bytes and characters
 * that fail isTypable, and reports whether anything was dropped. removeLast deletes one whole
 * encoded character.
 */
#include "app/typed_text.h"

#include "core/char_code.h"
#include "core/charset.h"

#include <cstdint>

namespace tolvane {

CTypedText::CTypedText(int kind) : kind(kind) {}

// Returns the byte length of the well-formed character at pos, or 0. E.g. bytes E3 81 82 build the
// code (3<<12)|(1<<6)|2 = 0x3042, so the length is 3.
size_t CTypedText::validCharacterLength(const std::string& utf8, size_t pos) {
    if (pos >= utf8.size()) return 0;
    const unsigned char lead = static_cast<unsigned char>(utf8[pos]);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint32_t code = 0;
    // Leads 0xC0 and 0xC1 are left out because every two-byte form they start is overlong.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0; // a trail byte, an overlong lead or beyond U+10FFFF
    }
    // A character cut off by the end of the string counts as invalid.
    if (utf8.size() - pos < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char trail = static_cast<unsigned char>(utf8[pos + i]);
        if ((trail & 0xC0) != 0x80) return 0;
        code = (code << 6) | (trail & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past the Unicode range are no characters.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) return 0;
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    return length;
}

bool CTypedText::isTypable(const std::string& character, int kind) {
    if (character.empty()) return false;
    const unsigned char first = static_cast<unsigned char>(character[0]);
    // ASCII control bytes and DEL are never typable, in any kind.
    if (first < 0x20 || first == 0x7F) return false;
    if (kind == kCharCodeUtf8) return true;
    // The character must come back unchanged from the game's character set: an unconvertible one would
    // turn into "?" there.
    const Charset charset = charsetOfCharCode(kind);
    const std::string converted = convertCharset(character, Charset::Utf8, charset);
    // The round trip must give back the same bytes; an empty conversion also counts as
    // unconvertible.
    return !converted.empty() && convertCharset(converted, charset, Charset::Utf8) == character;
}

void CTypedText::set(const std::string& utf8) {
    text.clear();
    append(utf8);
}

bool CTypedText::append(const std::string& utf8) {
    bool refused = false;
    for (size_t pos = 0; pos < utf8.size();) {
        const size_t length = validCharacterLength(utf8, pos);
        // A malformed byte is dropped on its own and the scan resumes at the next byte, so a valid
        // character after it still gets through.
        if (length == 0) {
            refused = true;
            ++pos;
            continue;
        }
        const std::string character = utf8.substr(pos, length);
        if (isTypable(character, kind))
            text += character;
        else
            refused = true;
        pos += length;
    }
    // True when at least one byte or character was left out; the accepted ones are kept either
    // way.
    return refused;
}

bool CTypedText::removeLast() {
    if (text.empty()) return false;
    size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.erase(end);
    return true;
}

} // namespace tolvane
