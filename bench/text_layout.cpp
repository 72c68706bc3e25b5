// Layout of a 200-character page with ruby and the forbidden-character rules: units cut, blocks made from
// cached glyphs, lines broken with hanging and pull-down, then placed by finishLayout. Goal: at most 0.2 ms.
#include "core/char_code.h"
#include "display/layer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "square_font.h"
#include "tests/support/memory_renderer.h"
#include "text/font_cache.h"
#include "text/font_renderer.h"
#include "text/text_layer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tolvane;

void BM_LayoutPage(benchmark::State& state) {
    CharCodeKind = kCharCodeUtf8;
    auto renderer = std::make_shared<CMemoryRenderer>(0, 0, true);
    auto cache = std::make_shared<CFontCache>();
    auto fonts = std::make_shared<CFontRenderer>(
        std::vector<std::shared_ptr<CFont>>{std::make_shared<benchtext::CSquareFont>()}, renderer, cache);
    for (auto _ : state) {
        CTextLayer layer(fonts, renderer);
        layer.property.width = 600.0f;
        layer.property.face = layer.property.rubyface = "square";
        layer.property.hung = false;
        benchtext::printPage(layer);
        layer.finishLayout();
        benchmark::DoNotOptimize(layer.getTextBottom());
    }
}
BENCHMARK(BM_LayoutPage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
