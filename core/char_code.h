// The process-wide character-code setting and the one lead-byte rule that every byte-level scan shares,
// so that a Shift-JIS trail byte equal to '\\', '[' or '"' is never taken for that symbol.
#pragma once

#include <cstdint>

namespace tolvane {

enum : int {
    kCharCodeShiftJis = 0,
    kCharCodeEucJp = 1,
    kCharCodeUtf8 = 2,
};

// Shift-JIS at process start; start-up sets it from "system.ini". Scanning objects copy it when built.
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

} // namespace tolvane
