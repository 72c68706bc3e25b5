// Writes PNG files in memory from rows the caller has laid out, for the tools and tests that make picture
// fixtures without an image library: the rft builder's glyph images and the make_png tool.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace tolvane {
namespace pngbuilder {

inline void putU32BigEndian(std::string& out, uint32_t value) {
    for (int i = 3; i >= 0; --i) out += char((value >> (8 * i)) & 0xFF);
}

inline void putChunk(std::string& out, const char* type, const std::string& data) {
    putU32BigEndian(out, uint32_t(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    putU32BigEndian(out,
                    uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// A whole 8-bit PNG file of width x height pixels of colourType (0 gray, 2 RGB, 6 RGBA) from rows, each its
// filter type byte and then its pixels, compressed at level; empty when zlib fails.
inline std::string assemble(uint32_t width, uint32_t height, uint8_t colourType, const std::string& rows,
                            int level = Z_DEFAULT_COMPRESSION) {
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize,
                  reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()), level) != Z_OK)
        return std::string();
    packed.resize(packedSize);
    std::string header;
    putU32BigEndian(header, width);
    putU32BigEndian(header, height);
    header += char(8); // bit depth
    header += char(colourType);
    header += std::string(3, '\0'); // deflate, no filter choice, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", "");
    return png;
}

} // namespace pngbuilder
} // namespace tolvane
