// Builds ".rft" pre-rendered font files in memory: the rft writer tool and the tests make their fixtures
// with it. Every version is supported; glyph images are PNG files written here (8-bit gray for coverage
// fonts, RGBA for colour ones). fixedAdvanceFont makes the fonts of fixed advances that layout tests need.
#pragma once

#include "tools/png_builder.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tolvane {
namespace rftbuilder {

struct Range {
    uint32_t first;
    uint32_t last;
};

// The glyph-table ranges of a magic ("rft3" with utf8: the Unicode table).
inline std::vector<Range> rangesOf(const std::string& magic, bool utf8) {
    const std::vector<Range> shiftJis = {
        {0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
    if (magic == "rft0")
        return {{0x21, 0x7E}, {0xA1, 0xDF}, {0x8141, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
    if (magic == "rft3") {
        if (utf8) return {{0x0, 0x0}, {0x21, 0x7E}, {0x80, 0xD7FF}, {0xE000, 0xFFFF}};
        std::vector<Range> ranges = {{0x0, 0x0}};
        ranges.insert(ranges.end(), shiftJis.begin(), shiftJis.end());
        return ranges;
    }
    return shiftJis;
}

// The table index of code, or -1.
inline int64_t indexOf(const std::vector<Range>& ranges, uint32_t code) {
    int64_t before = 0;
    for (const Range& range : ranges) {
        if (code >= range.first && code <= range.last) return before + (code - range.first);
        before += int64_t(range.last - range.first) + 1;
    }
    return -1;
}

inline void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// A PNG of width x height pixels: bytesPerPixel 1 gives 8-bit gray, 4 takes bytes blue, green, red, alpha
// and writes RGBA.
inline std::string encodePng(int width, int height, int bytesPerPixel, const std::vector<uint8_t>& pixels) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += char(0); // filter type None
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = pixels.data() + (size_t(y) * width + x) * bytesPerPixel;
            if (bytesPerPixel == 1) {
                raw += char(p[0]);
            } else {
                raw += char(p[2]);
                raw += char(p[1]);
                raw += char(p[0]);
                raw += char(p[3]);
            }
        }
    }
    return pngbuilder::assemble(uint32_t(width), uint32_t(height), bytesPerPixel == 1 ? 0 : 6, raw);
}

struct Glyph {
    uint32_t code = 0;
    std::string image; // a complete image file (encodePng), or any bytes a test wants stored
};

struct Options {
    std::string magic = "rft1"; // "rft0", "rft1", "rft2" or "rft3" (or anything else, for damaged files)
    // "rft3" only: the header text, written as the entry of code 0 ("" writes an empty entry).
    std::string header;
};

// The header text of a "rft3" file.
inline std::string makeHeader(bool utf8, bool color32, int strikeoutSize = 0, int strikeoutPosition = 0,
                              int underscoreSize = 0, int underscorePosition = 0) {
    std::string text = "[FONT]\r\n";
    if (utf8) text += "CHARSET=UTF-8\r\n";
    if (color32) text += "COLOR_32=1\r\n";
    text += "STRIKEOUT_SIZE=" + std::to_string(strikeoutSize) + "\r\n";
    text += "STRIKEOUT_POSITION=" + std::to_string(strikeoutPosition) + "\r\n";
    text += "UNDERSCORE_SIZE=" + std::to_string(underscoreSize) + "\r\n";
    text += "UNDERSCORE_POSITION=" + std::to_string(underscorePosition) + "\r\n";
    return text;
}

// The whole file. Codes outside the version's table are left out; codes without a glyph get an empty entry.
inline std::string build(const Options& options, const std::vector<Glyph>& glyphs) {
    const bool utf8 = options.magic == "rft3" && options.header.find("CHARSET=UTF-8") != std::string::npos;
    const std::vector<Range> ranges = rangesOf(options.magic, utf8);
    int64_t count = 0;
    for (const Range& range : ranges) count += int64_t(range.last - range.first) + 1;
    std::vector<std::pair<uint32_t, uint32_t>> table(size_t(count), {0, 0});
    std::string images;
    const uint32_t imagesStart = uint32_t(4 + 8 * count);
    if (options.magic == "rft3") {
        table[0] = {imagesStart, uint32_t(options.header.size())};
        images += options.header;
    }
    for (const Glyph& glyph : glyphs) {
        const int64_t index = indexOf(ranges, glyph.code);
        if (index < 0 || (options.magic == "rft3" && index == 0)) continue;
        table[size_t(index)] = {uint32_t(imagesStart + images.size()), uint32_t(glyph.image.size())};
        images += glyph.image;
    }
    std::string out = options.magic.substr(0, 4);
    out.resize(4, '\0');
    for (const auto& [offset, size] : table) {
        putU32(out, offset);
        putU32(out, size);
    }
    return out + images;
}

// A glyph box of width (= its advance) x height: a block one pixel inside the box, full coverage (or opaque
// white in a colour font), so that the image's width is what layout measures.
inline Glyph blockGlyph(uint32_t code, int width, int height, bool color) {
    const int bytesPerPixel = color ? 4 : 1;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * bytesPerPixel, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside =
                width <= 2 || height <= 2 || (x > 0 && y > 0 && x < width - 1 && y < height - 1);
            if (!inside) continue;
            for (int c = 0; c < bytesPerPixel; ++c) pixels[(size_t(y) * width + x) * bytesPerPixel + c] = 255;
        }
    }
    return Glyph{code, encodePng(width, height, bytesPerPixel, pixels)};
}

// A font whose every listed code is a block glyph of the same advance and height.
inline std::string fixedAdvanceFont(const Options& options, int advance, int height,
                                    const std::vector<uint32_t>& codes) {
    const bool color = options.magic == "rft2" ||
                       (options.magic == "rft3" && options.header.find("COLOR_32=1") != std::string::npos);
    std::vector<Glyph> glyphs;
    for (uint32_t code : codes) glyphs.push_back(blockGlyph(code, advance, height, color));
    return build(options, glyphs);
}

// The printable ASCII codes 0x21..0x7E.
inline std::vector<uint32_t> asciiCodes() {
    std::vector<uint32_t> codes;
    for (uint32_t code = 0x21; code <= 0x7E; ++code) codes.push_back(code);
    return codes;
}

} // namespace rftbuilder
} // namespace tolvane
