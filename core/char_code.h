// The process-wide character-code setting and the one lead-byte rule that every byte-level scan shares,
// so that a Shift-JIS trail byte equal to '\\', '[' or '"' is never taken for that symbol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

enum : int {
    kCharCodeShiftJis = 0,
    kCharCodeEucJp = 1,
    kCharCodeUtf8 = 2,
};

// The character code of the one game the process runs, process-wide like the settings store: Shift-JIS at
// process start; start-up sets it from "system.ini" before any engine or thread exists, and scanning
// objects copy it when built, so nothing reads it while it changes.
extern int CharCodeKind;

// True when byte starts a multibyte character under kind; its trail-byte count goes to *trailCount.
inline bool isLeadByte(unsigned char byte, int* trailCount, int kind) {
    int trail = 0;
    switch (kind) {
    case kCharCodeShiftJis:
        if ((unsigned char)((byte ^ 0x20) - 0xA1) < 0x3C) trail = 1;
        break;
    case kCharCodeEucJp:
        if ((byte >= 0xA1 && byte <= 0xF4) || byte == 0x8E) trail = 1;
        break;
    case kCharCodeUtf8:
        if (byte >= 0x80) {
            // Count the one bits after the top bit: 0xC3 -> 1, 0xE3 -> 2, 0xF0 -> 3, 0x80..0xBF -> 0.
            unsigned char bits = (unsigned char)(byte << 1);
            while (bits & 0x80) {
                ++trail;
                bits = (unsigned char)(bits << 1);
            }
            if (trailCount) *trailCount = trail;
            return true;
        }
        break;
    default:
        break;
    }
    if (trail == 0) return false;
    if (trailCount) *trailCount = trail;
    return true;
}

// Byte length of the character that starts at pos: the lead byte and its trail bytes, but never past the end
// of the text or onto a NUL byte, so that a truncated character cannot make a scan overrun. 0 at the end.
size_t characterLength(const std::string& text, size_t pos, int kind);

// Case mapping of ASCII letters only; multibyte characters (and, in UTF-8, every byte from 0x80 up) are
// copied unchanged.
std::string toUpperCase(const std::string& text, int kind);
std::string toLowerCase(const std::string& text, int kind);

// Number of characters up to the first NUL byte (or the end).
int countCharacters(const std::string& text, int kind);

// Skips skip characters, then returns the next take characters; both stop early at the end of the text.
std::string substringByCharacters(const std::string& text, int skip, int take, int kind);

// The 32-bit value as unsigned hexadecimal: "0x%X", "0x%x", "%X" or "%x".
std::string formatHex(uint32_t value, bool withPrefix, bool upperCase);

// Every occurrence of from replaced by to, except occurrences that begin inside a multibyte character.
// The inserted text is never searched again. An empty from leaves the text unchanged.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to, int kind);

// Splits at each occurrence of separator, appending to out (callers pass an empty list): n separators give
// n + 1 elements, empty pieces included. An escape character drops itself and makes the next character
// literal; before a line feed it is simply dropped. An empty separator gives the whole text as one element.
void splitString(const std::string& text, std::vector<std::string>& out, const std::string& separator,
                 int kind);
void splitString(const std::string& text, std::vector<std::string>& out, const std::string& separator,
                 const std::string& escapeCharacters, int kind);

} // namespace tolvane
