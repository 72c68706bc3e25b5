// One stage frame on the software renderer at 1280x720: an opaque background, three alpha sprites of about
// 400x700 and a translucent 1280x240 message window; StageFrameWithPage adds a 200-character page of text
// with ruby on the window, in solid squares, and StageFrameWithGothicPage the same page in an installed
// anti-aliased face with a 2-pixel outline. The goal is at most 2 ms per frame on one core.
// StageIdleFrameWithPages measures a frame in which nothing changes on a screen full of text.
#include <benchmark/benchmark.h>

#include "bench_stage.h"
#include "core/char_code.h"
#include "core/file_factory.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "platform/native_window.h"
#include "platform/system_font_config.h"
#include "reference_picture.h"
#include "square_font.h"
#include "text/font_cache.h"
#include "text/font_renderer.h"
#include "text/free_type_font.h"
#include "text/text_layer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tolvane {
namespace {

using benchstage::addLayer;
using benchstage::patterned;

using benchstage::kHeight;
using benchstage::kWidth;

// The 1280x720 stage the cases draw on, with its background, and the reference picture of what it shows.
// Each iteration is a whole frame: the stage would otherwise skip the frames in which nothing changed.
struct SFrameStage {
    SFrameStage() : stage(&window, settings()) {
        stage.setDrawEveryFrame(true);
        benchstage::addBackground(stage, reference);
    }
    static SStageSettings settings() {
        SStageSettings made;
        made.width = kWidth;
        made.height = kHeight;
        return made;
    }
    benchstage::CCopyWindow window;
    CStage stage;
    benchcheck::CReferencePicture reference{kWidth, kHeight};
};

enum class EPage { kNone, kSquare, kGothic };

// The installed Japanese Gothic face's file, read as a game-folder font; empty when it is missing.
std::string gothicPath() {
    CSystemFontConfig config;
    SSystemFontMatch match;
    if (config.match("IPAGothic", false, false, match) || match.family != "IPAGothic") return "";
    return match.path;
}

void runFrames(benchmark::State& state, EPage withPage, bool wipe = false) {
    SFrameStage frameStage;
    CStage& stage = frameStage.stage;
    const benchstage::CCopyWindow& window = frameStage.window;
    benchcheck::CReferencePicture& reference = frameStage.reference;
    benchstage::addStandardScene(stage, reference);
    if (withPage != EPage::kNone) {
        CharCodeKind = kCharCodeUtf8;
        auto cache = std::make_shared<CFontCache>();
        std::shared_ptr<CFont> font = std::make_shared<benchtext::CSquareFont>();
        std::string face = "square";
        if (withPage == EPage::kGothic) {
            face = gothicPath();
            if (face.empty()) {
                state.SkipWithError("IPA Gothic is not installed (fonts-ipafont-gothic)");
                return;
            }
            font = std::make_shared<CFreeTypeFont>(std::make_shared<CFileFactory>(), cache);
        }
        auto fonts = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font},
                                                     stage.getRenderer(), cache);
        auto page = std::make_shared<CTextLayer>(fonts, stage.getRenderer());
        page->property.face = page->property.rubyface = face;
        if (withPage == EPage::kGothic) page->property.outline = page->property.rubyoutline = 2;
        page->property.left = 40.0f;
        page->property.top = 500.0f;
        page->property.width = 1200.0f;
        page->property.height = 220.0f;
        benchtext::printPage(*page);
        auto host = std::make_shared<CTolvaneLayer>(stage.getRenderer(), page, stage.getSurfaceManager());
        stage.getRootLayer()->setLayer("10", host);
    }
    stage.endTransition();
    stage.updateLayers();
    stage.draw();
    // The page's text is not in the reference: the rest must match, and the page must show something.
    const benchcheck::SSkipped page{40, 500, 1200, 220};
    const bool paged = withPage != EPage::kNone;
    if (reference.stopOnDifference(state, window.pixels(), kWidth, 0, paged ? page : benchcheck::SSkipped()))
        return;
    if (paged && reference.compare(window.pixels(), kWidth, 0).empty()) {
        state.SkipWithError("wrong picture: the page shows no text");
        return;
    }
    if (wipe) {
        // A rule wipe over the same scene, its edge 32 steps soft, advanced a little each frame and started
        // again when done: the front pages as before, and the back pages' picture through the rule.
        auto rule = makeSurface();
        rule->create(kWidth, kHeight, kSurfaceFormatGray, kSurfaceFlagNone);
        uint32_t seed = 7;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                rule->getRow(y)[x] = uint8_t(((x + y) / 8 + (seed >> 28)) & 0xFF);
            }
        rule->unlock();
        if (stage.installRuleSurface(rule) != kRuleInstalled) {
            state.SkipWithError("the rule was refused");
            return;
        }
        uint32_t now = 0;
        for (auto _ : state) {
            if (!stage.isTransitionRunning()) stage.startRuleWipe(1000, 32, [] {});
            stage.stepTweens(now += 4);
            stage.updateLayers();
            stage.draw();
        }
        state.SetItemsProcessed(state.iterations());
        return;
    }
    for (auto _ : state) {
        stage.updateLayers();
        stage.draw();
    }
    state.SetItemsProcessed(state.iterations());
}

void StageFrame(benchmark::State& state) {
    runFrames(state, EPage::kNone);
}
BENCHMARK(StageFrame)->Unit(benchmark::kMillisecond);

// The plain frame during a rule wipe; its ratio to StageFrame is the wipe's cost at the stage level, beside
// layer_draw's single-layer BM_LayerRuleTransition.
void StageFrameRuleWipe(benchmark::State& state) {
    runFrames(state, EPage::kNone, true);
}
BENCHMARK(StageFrameRuleWipe)->Unit(benchmark::kMillisecond);

// The page in solid squares, which costs the least to draw.
void StageFrameWithPage(benchmark::State& state) {
    runFrames(state, EPage::kSquare);
}
BENCHMARK(StageFrameWithPage)->Unit(benchmark::kMillisecond);

// The same page in an anti-aliased face (IPA Gothic) with a 2-pixel outline, as a game shows it.
void StageFrameWithGothicPage(benchmark::State& state) {
    runFrames(state, EPage::kGothic);
}
BENCHMARK(StageFrameWithGothicPage)->Unit(benchmark::kMillisecond);

// The background and N 64x64 alpha sprites (an opaque body, a 4-pixel soft edge) strewn over it,
// overlapping: the frame should grow linearly with N, by at most 4 us a sprite over the frame of N = 0.
void StageFrameSprites(benchmark::State& state) {
    SFrameStage frameStage;
    CStage& stage = frameStage.stage;
    const benchstage::CCopyWindow& window = frameStage.window;
    const int count = int(state.range(0));
    auto sprite = patterned(stage, 64, 64, kSurfaceFormatAlpha, true, 4);
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    benchcheck::CReferencePicture& reference = frameStage.reference;
    for (int i = 0; i < count; ++i) {
        const int left = int(next(kWidth - 64)), top = int(next(kHeight - 64));
        addLayer(stage, std::to_string(i + 1), sprite, float(left), float(top), 1.0f);
        reference.addPattern(64, 64, true, true, left, top, 1.0f, 4);
    }
    stage.endTransition();
    // The second frame is the first to skip what the sprites' bodies hide.
    for (int frame = 0; frame < 2; ++frame) {
        stage.updateLayers();
        stage.draw();
        if (reference.stopOnDifference(state, window.pixels(), kWidth, 0)) return;
    }
    for (auto _ : state) {
        stage.updateLayers();
        stage.draw();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(StageFrameSprites)->Arg(0)->Arg(100)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

// The stage's share of an idle frame on a text-heavy screen, as the window loop runs it: the idle check
// before it sleeps, then a frame in which nothing changed (the tweens' step, the update pass, a draw that
// finds nothing to show). Twelve pages of 200 characters with ruby over the scene; with the argument N, the
// pages lie in groups N deep, each drawn through an intermediate surface. What it costs beyond the update
// pass is the stage asking its tree whether anything changed.
void StageIdleFrameWithPages(benchmark::State& state) {
    SFrameStage frameStage;
    CStage& stage = frameStage.stage;
    benchstage::addStandardScene(stage, frameStage.reference);
    CharCodeKind = kCharCodeUtf8;
    auto cache = std::make_shared<CFontCache>();
    auto fonts = std::make_shared<CFontRenderer>(
        std::vector<std::shared_ptr<CFont>>{std::make_shared<benchtext::CSquareFont>()}, stage.getRenderer(),
        cache);
    const int depth = int(state.range(0));
    std::string prefix;
    for (int level = 0; level < depth; ++level) prefix += "g" + std::to_string(level) + ".";
    constexpr int kPages = 12;
    for (int i = 0; i < kPages; ++i) {
        auto page = std::make_shared<CTextLayer>(fonts, stage.getRenderer());
        page->property.face = page->property.rubyface = "square";
        page->property.size = 12;
        page->property.rubysize = 6;
        page->property.left = float(20 + (i % 3) * 410);
        page->property.top = float(20 + (i / 3) * 170);
        page->property.width = 400.0f;
        page->property.height = 160.0f;
        benchtext::printPage(*page);
        stage.getRootLayer()->setLayer(
            prefix + "p" + std::to_string(i + 10),
            std::make_shared<CTolvaneLayer>(stage.getRenderer(), page, stage.getSurfaceManager()));
    }
    std::string group;
    for (int level = 0; level < depth; ++level) {
        group += (level ? "." : "") + std::string("g") + std::to_string(level);
        stage.getRootLayer()->findLayer(group)->setIntermediateRender(true);
    }
    stage.endTransition();
    stage.setDrawEveryFrame(false);
    uint32_t now = 0;
    for (int frame = 0; frame < 2; ++frame) {
        stage.stepTweens(now += 16);
        stage.updateLayers();
        stage.draw();
    }
    if (!stage.isStill()) {
        state.SkipWithError("the stage is not still");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(stage.isStill());
        stage.stepTweens(now += 16);
        stage.updateLayers();
        stage.draw();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StageIdleFrameWithPages)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tolvane

BENCHMARK_MAIN();
