// The glyph renderer on a first page of outlined, shadowed CJK text (every glyph rasterised and packed),
// the same page shown again (every glyph from the cache, none rasterised), and FreeType's bare
// rasterisation of the same glyphs for comparison.
#include "core/char_code.h"
#include "core/file.h"
#include "core/file_factory.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "platform/system_font_config.h"
#include "tests/support/memory_renderer.h"
#include "text/font_cache.h"
#include "text/font_renderer.h"
#include "text/free_type_font.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tolvane;

constexpr int kPageGlyphs = 200;
constexpr int kSize = 24;

// The installed Japanese Gothic face's file, which the benchmark reads as a game-folder font.
std::string gothicPath() {
    CSystemFontConfig config;
    SSystemFontMatch match;
    // A true result from match, or a substituted family, yields an empty path, which leaves
    // SPageRig not ready and the bare benchmark's byte vector empty, so every benchmark skips.
    if (config.match("IPAGothic", false, false, match) || match.family != "IPAGothic") return "";
    return match.path;
}

// 200 distinct common ideographs.
std::vector<int> pageCodes() {
    std::vector<int> codes;
    // A stride of 37 keeps the codes distinct and inside the unified ideograph block: the last, i
    // = 199, is 0x4E00 + 7363 = 0x6AC3.
    for (int i = 0; i < kPageGlyphs; ++i) codes.push_back(0x4E00 + i * 37);
    return codes;
}

// path and codes are set by their member initialisers before the constructor body runs, so the
// body's setFont already sees the font path.
struct SPageRig {
    SPageRig() {
        CharCodeKind = kCharCodeUtf8;
        cache = std::make_shared<CFontCache>();
        font = std::make_shared<CFreeTypeFont>(std::make_shared<CFileFactory>(), cache);
        glyphs = std::make_unique<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font},
                                                 std::make_shared<CMemoryRenderer>(), cache);
        // A false return from setFont is taken as success; outline and shadow are set after it
        // either way, and the page is drawn only when ready.
        ready = !path.empty() && !glyphs->setFont(path, kSize, false, false);
        glyphs->setOutline(2);
        glyphs->setShadow(2);
    }
    void drawPage() {
        for (int code : codes)
            benchmark::DoNotOptimize(glyphs->getCharSurface(code, 0xFFFFFF, 0x202020, 0x000000));
    }
    // Clearing both the glyph cache and the atlas map makes the next drawPage rasterise and pack
    // every glyph again, as on a first page.
    void forgetGlyphs() {
        cache->glyphCache.clear();
        cache->atlasMap.clear();
    }
    std::string path = gothicPath();
    std::vector<int> codes = pageCodes();
    std::shared_ptr<CFontCache> cache;
    std::shared_ptr<CFreeTypeFont> font;
    std::unique_ptr<CFontRenderer> glyphs;
    bool ready = false;
};

void BM_FirstPageOutlinedShadowedCjk(benchmark::State& state) {
    SPageRig rig;
    if (!rig.ready) {
        state.SkipWithError("IPAGothic is not installed");
        return;
    }
    for (auto _ : state) {
        // The clearing is kept out of the measured time, so each iteration times only the page
        // drawing.
        state.PauseTiming();
        rig.forgetGlyphs();
        state.ResumeTiming();
        rig.drawPage();
    }
    state.counters["glyphs_per_page"] = kPageGlyphs;
    // Rate times inversion gives seconds per million glyphs, that is microseconds per glyph: 100
    // iterations in 2 s draw 20000 glyphs, 2 / 0.02 = 100 µs.
    state.counters["us_per_glyph"] =
        benchmark::Counter(double(state.iterations()) * kPageGlyphs * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstPageOutlinedShadowedCjk)->Unit(benchmark::kMillisecond);

void BM_SecondDisplayOfAPage(benchmark::State& state) {
    SPageRig rig;
    if (!rig.ready) {
        state.SkipWithError("IPAGothic is not installed");
        return;
    }
    // This untimed draw fills the cache, so the timed loop only reads it; the rasterised count
    // taken after it is the baseline.
    rig.drawPage();
    const uint64_t before = rig.cache->rasterisedGlyphs;
    for (auto _ : state) rig.drawPage();
    // Glyphs rasterised by all the repeated displays: must stay 0.
    state.counters["rasterised"] = double(rig.cache->rasterisedGlyphs - before);
    if (rig.cache->rasterisedGlyphs != before) state.SkipWithError("a cached page was rasterised again");
}
BENCHMARK(BM_SecondDisplayOfAPage)->Unit(benchmark::kMicrosecond);

void BM_FreeTypeBareRasterisation(benchmark::State& state) {
    const std::string path = gothicPath();
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (bytes.empty() || FT_Init_FreeType(&library) ||
        FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face)) {
        state.SkipWithError("IPAGothic is not installed");
        return;
    }
    // The cell height is in 26.6 fixed point, 24 × 64 = 1536, and a width of 0 takes the height's
    // value.
    FT_Size_RequestRec request{FT_SIZE_REQUEST_TYPE_CELL, 0, kSize * 64, 0, 0};
    FT_Request_Size(face, &request);
    const std::vector<int> codes = pageCodes();
    for (auto _ : state) {
        for (int code : codes) {
            // Each glyph is loaded without hinting and rendered to an anti-aliased bitmap, with no
            // cache and no packing in between.
            FT_Load_Glyph(face, FT_Get_Char_Index(face, FT_ULong(code)), FT_LOAD_NO_HINTING);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.counters["us_per_glyph"] =
        benchmark::Counter(double(state.iterations()) * kPageGlyphs * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The face is released before its library, after the counters are set.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeBareRasterisation)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
