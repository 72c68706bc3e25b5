// Builds save-file containers byte by byte from the published layout (magic, kind, version, then the
// payload, stored as is before version 1002 and as a zlib stream after its stated size from 1002 on). Kept
// apart from the engine's writer so that tests compare the engine against the layout, not against itself.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace tolvane {
namespace savefilebuilder {

inline void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The zlib stream (header and Adler-32 trailer) of payload at level 9; empty when zlib fails.
inline std::string deflatePayload(const std::string& payload) {
    uLongf length = compressBound(static_cast<uLong>(payload.size()));
    std::string out(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(payload.data()),
                  static_cast<uLong>(payload.size()), 9) != Z_OK)
        return std::string();
    out.resize(length);
    return out;
}

// A container of the given kind and version around payload. statedSize, when not negative, replaces the
// true uncompressed size in the header (to make damaged files).
inline std::string build(char kind, uint32_t version, const std::string& payload, int64_t statedSize = -1) {
    std::string out = "QZV";
    out += kind;
    putU32(out, version);
    if (version < 1002) return out + payload;
    putU32(out, statedSize < 0 ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(statedSize));
    return out + deflatePayload(payload);
}

} // namespace savefilebuilder
} // namespace tolvane
