// Layout of a 200-character page with ruby and the forbidden-character rules: units cut, blocks made from
// cached glyphs, lines broken with hanging and pull-down, then placed by finishLayout. Goal: at most 0.2 ms.
#include "core/char_code.h"
#include "display/layer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "tests/support/memory_renderer.h"
#include "text/font.h"
#include "text/font_cache.h"
#include "text/font_renderer.h"
#include "text/text_layer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tolvane;

// Every character a filled square of the asked size with that advance.
class CSquareFont : public CFont {
public:
    bool load(const std::string&, int, int newSize, bool, bool, bool) override {
        size = newSize;
        pixels.assign(size_t(size) * size_t(size), 255);
        return false;
    }
    bool renderGlyph(int code, SGlyphBits& glyph) override {
        glyph = SGlyphBits();
        glyph.advance = code == ' ' ? size / 2 : size;
        if (code == ' ') return false;
        glyph.bits = pixels.data();
        glyph.width = glyph.height = glyph.pitch = size;
        glyph.bytesPerPixel = 1;
        return false;
    }

private:
    std::vector<uint8_t> pixels;
};

void BM_LayoutPage(benchmark::State& state) {
    CharCodeKind = kCharCodeUtf8;
    auto renderer = std::make_shared<CMemoryRenderer>(0, 0, true);
    auto cache = std::make_shared<CFontCache>();
    auto fonts = std::make_shared<CFontRenderer>(
        std::vector<std::shared_ptr<CFont>>{std::make_shared<CSquareFont>()}, renderer, cache);
    // 20 ruby groups of two base characters, and 160 characters of text with openers, closers and stops.
    const std::string run = "「あいうえお、かきくけこ。」さしすせそたちつて";
    for (auto _ : state) {
        CTextLayer layer(fonts, renderer);
        layer.property.width = 600.0f;
        layer.property.face = layer.property.rubyface = "square";
        layer.property.hung = false;
        for (int i = 0; i < 20; ++i) {
            layer.addText("漢字", "かんじ");
            layer.printText(run.substr(size_t(i % 16) * 3, 8 * 3)); // 8 three-byte characters
        }
        layer.finishLayout();
        benchmark::DoNotOptimize(layer.getTextBottom());
    }
}
BENCHMARK(BM_LayoutPage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
