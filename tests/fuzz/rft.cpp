// Arbitrary bytes as a ".rft" pre-rendered font: loading under each character-code kind, drawing a fixed
// set of codes and codes taken from the data, and moving a glyph view around its window.
#include "core/char_code.h"
#include "core/file.h"
#include "core/file_factory.h"
#include "graphics/image_loaders.h"
#include "graphics/png.h"
#include "memory_file.h"
#include "text/font_cache.h"
#include "text/rendered_font.h"
#include "text/rendered_font_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace tolvane;

using fuzz::CMemoryFactory;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzz bytes are shared by every reader below through one in-memory factory, so no disk is
    // touched.
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    auto factory = std::make_shared<CMemoryFactory>(bytes, "f_16.rft");
    auto loaders = std::make_shared<CImageLoaders>(factory);
    loaders->addLoader(std::make_shared<CPng>());
    auto cache = std::make_shared<CFontCache>([](const std::string&) {});
    // Each character-code kind gets a fresh font, so nothing loaded under one kind carries into
    // the next.
    for (int kind : {kCharCodeShiftJis, kCharCodeUtf8}) {
        CRenderedFont font(loaders, factory, cache);
        font.setCodeKind(kind);
        // A true result means the font refused the data, and the next kind is tried.
        if (font.load("f", 128, 16, false, false, false)) continue;
        int codes[] = {0, 32, 'A', 0x8140, 0x82A0, 0x3000, 0x3042, 0xFFFF, 0x10000, 0, 0};
        // For short input the last two slots stay 0; otherwise each takes a 16-bit code: bytes 4
        // and 5 give low then high (0x41, 0x82 gives 0x8241), and the final byte is the low half
        // of the last code.
        if (size >= 8) {
            codes[9] = int(data[4] | data[5] << 8);
            codes[10] = int(data[size - 1] | data[size - 2] << 8);
        }
        for (int code : codes) {
            SGlyphBits glyph;
            if (font.renderGlyph(code, glyph) || !glyph.bits) continue;
            if (glyph.width <= 0 || glyph.height <= 0 || glyph.pitch < glyph.width * glyph.bytesPerPixel)
                __builtin_trap();
            // Touches the last byte of the last row, computed in 64 bits; e.g. height 16, pitch
            // 32, width 16 at 2 bytes per pixel gives 15*32+32-1 = 511. The volatile keeps the
            // read from being dropped.
            volatile uint8_t last = glyph.bits[int64_t(glyph.height - 1) * glyph.pitch +
                                               int64_t(glyph.width) * glyph.bytesPerPixel - 1];
            (void)last;
        }
    }
    CRenderedFontFile view(factory, cache);
    if (!view.openGlyph("f_16.rft", 'A')) {
        const int64_t length = view.getSize();
        // Negative, edge, one-past-end and far-negative offsets; halving INT64_MIN leaves room to
        // add a position or a length without overflow.
        const int64_t moves[] = {-1, 0, 1, length / 2, length, length + 1, INT64_MIN / 2};
        char buffer[64];
        for (int origin = 0; origin < 3; ++origin) {
            for (int64_t move : moves) {
                view.seek(move, origin);
                const int64_t position = view.tell();
                // Whatever seek answers, the position must stay within -1..length, and a read from
                // a known position may never return more bytes than remain after it.
                if (position < -1 || position > length) __builtin_trap();
                const size_t got = view.read(buffer, sizeof buffer);
                if (position >= 0 && int64_t(got) > length - position) __builtin_trap();
            }
        }
    }
    return 0;
}
