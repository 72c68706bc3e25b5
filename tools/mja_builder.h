// Builds ".mja" frame animations in memory: "MJA", a flags byte (bit 0: every frame carries an alpha
// JPEG), the frame rate as a 32-bit little-endian integer, then each frame as its JPEG's size and bytes,
// followed with alpha by the alpha JPEG's size and bytes. The mja writer tool and the tests use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {
namespace mjabuilder {

struct Frame {
    std::string jpeg;
    std::string alpha; // written only when the animation has alpha
};

inline void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += char((value >> (8 * i)) & 0xFF);
}

inline std::string build(uint32_t framesPerSecond, const std::vector<Frame>& frames, bool withAlpha) {
    std::string out = "MJA";
    out += char(withAlpha ? 1 : 0);
    putU32(out, framesPerSecond);
    for (const Frame& frame : frames) {
        putU32(out, uint32_t(frame.jpeg.size()));
        out += frame.jpeg;
        if (!withAlpha) continue;
        putU32(out, uint32_t(frame.alpha.size()));
        out += frame.alpha;
    }
    return out;
}

} // namespace mjabuilder
} // namespace tolvane
