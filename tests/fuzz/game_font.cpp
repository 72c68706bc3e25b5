// Arbitrary bytes as a game's font file, loaded the way the engine loads a face (text/free_type_font.cpp):
// read through the file layer, opened by FreeType, sized, and its glyphs drawn plain, bold and italic.
// A font that does not load must say why in the font log: a damaged font is reported, never a crash.
#include "core/char_code.h"
#include "text/font_cache.h"
#include "text/free_type_font.h"

#include "memory_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace tolvane;

// Pixels of a glyph are read to its last byte, so a bitmap smaller than it claims shows under ASan.
void touchGlyph(const SGlyphBits& glyph) {
    if (!glyph.bits) return;
    if (glyph.width <= 0 || glyph.height <= 0 || glyph.pitch < glyph.width * glyph.bytesPerPixel)
        __builtin_trap();
    volatile uint8_t last =
        glyph.bits[int64_t(glyph.height - 1) * glyph.pitch + int64_t(glyph.width) * glyph.bytesPerPixel - 1];
    (void)last;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 20) return 0;
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    auto factory = std::make_shared<fuzz::CMemoryFactory>(bytes, "game.ttf");
    size_t logged = 0;
    auto cache = std::make_shared<CFontCache>([&logged](const std::string&) { ++logged; });
    const int sizes[] = {16, 7, 200};
    for (int pass = 0; pass < 3; ++pass) {
        CFreeTypeFont font(factory, cache);
        const bool bold = pass == 1, italic = pass == 2;
        const size_t before = logged;
        if (font.load("game.ttf", 128, sizes[pass], bold, italic, false)) {
            // A face refused once is refused quietly after its first report.
            if (pass == 0 && logged == before) __builtin_trap();
            continue;
        }
        int codes[] = {'A', ' ', 0x3042, 0xFFFD, 0x1F600, 0, 0};
        if (size >= 4) {
            codes[5] = int(data[size / 2] | data[size / 3] << 8);
            codes[6] = int(data[size - 1] | data[size - 2] << 8 | (data[size - 3] & 1) << 16);
        }
        for (int code : codes) {
            SGlyphBits glyph;
            if (!font.renderGlyph(code, glyph)) touchGlyph(glyph);
        }
    }
    return 0;
}
