#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "display/tween.h"
#include "display/tween_registry.h"
#include "graphics/software_renderer.h"
#include "graphics/surface.h"
#include "layout_fixture.h"
#include "tests/support/fake_native_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tolvane {
namespace {

using namespace texttest;
using CTweenInfo = CTextLayer::CTweenInfo;

CTweenInfo fadeIn(int time, int delay) {
    CTweenInfo info;
    info.param = CTextLayer::kTweenAlpha;
    info.diff = -1.0f;
    info.time = time;
    info.delay = delay;
    return info;
}

// Text tweens run in a registry that the test advances to fixed times, and the text is drawn by the
// software renderer at those times.
class TextTweenTest : public TextLayoutTest {
protected:
    void SetUp() override {
        TextLayoutTest::SetUp();
        tweens = std::make_shared<CTweenRegistry>();
        software = makeSoftwareRenderer(makeSoftwareLayer);
        ASSERT_FALSE(software->create(64, 32, kSurfaceFormatOpaque, kSurfaceFlagNone));
    }

    std::shared_ptr<CTextLayer> makeTweenLayer(bool drawn = false) {
        auto layer = makeLayer(kCharCodeShiftJis, 100.0f, drawn ? software : nullptr);
        layer->setTweenRegistry(tweens);
        return layer;
    }

    // The registry advanced to now, then the frame drawn afresh.
    void frameAt(CTextLayer& layer, uint32_t now) {
        tweens->updateTweens(now);
        software->clear();
        layer.update(CMatrix2D(), 1.0f);
        layer.draw(CMatrix2D(), 1.0f);
    }
    uint32_t at(int x, int y) { return pixelAt(software->getRenderTarget(), x, y) & 0xFFFFFF; }

    // The delays of the registered tweens in the order they were made (ids run from 1 in a fresh registry).
    std::vector<uint32_t> delays() {
        std::vector<uint32_t> result;
        for (int32_t id = 1; ITween* tween = tweens->findTween(id); ++id)
            result.push_back(static_cast<TTween<float>*>(tween)->delay);
        return result;
    }

    std::shared_ptr<CTweenRegistry> tweens;
    std::shared_ptr<CSoftwareRenderer> software;
};

// Near: a channel of a blended pixel may be off by one from the exact product.
void expectGrey(uint32_t pixel, int level) {
    EXPECT_NEAR(int(pixel & 0xFF), level, 2) << std::hex << pixel;
}

TEST_F(TextTweenTest, OrderSequencesPlaceRubyBetweenItsBaseAndCountBlocksByCharacters) {
    auto layer = makeTweenLayer();
    layer->property.rubysize = 10;
    layer->printText("abcd"); // one unit: places 0 to 3
    const std::string base = inKind("あい", kCharCodeShiftJis);
    layer->addText(base, "wxyz"); // base places 4 and 5, its ruby numbered 6 to 9
    layer->printText(" e");
    struct SCase {
        unsigned from;
        std::vector<int> base;
        std::vector<float> ruby;
    } cases[] = {
        {0, {0, 1, 2, 3, 4, 5, 6, 7}, {4.0f, 4.5f, 5.0f, 5.5f}},
        {4, {0, 1, 2, 3}, {0.0f, 0.5f, 1.0f, 1.5f}},
        {10, {0, 1}, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.from);
        CTextLayer::TOrderSequence baseOrder, blockOrder;
        CTextLayer::TRubyOrderSequence rubyOrder;
        layer->collectTweenOrder(c.from, baseOrder, rubyOrder, blockOrder);
        EXPECT_EQ(std::vector<int>(baseOrder.begin(), baseOrder.end()), c.base);
        EXPECT_EQ(std::vector<float>(rubyOrder.begin(), rubyOrder.end()), c.ruby);
        // One place per block of the whole text, whatever the first order.
        EXPECT_EQ(std::vector<int>(blockOrder.begin(), blockOrder.end()), (std::vector<int>{0, 4, 6, 7}));
    }

    // The ruby delays fall between those of the base characters, truncated to whole milliseconds; the space
    // makes no tween but keeps its place.
    layer->playTweens({fadeIn(300, 30)}, false);
    EXPECT_EQ(delays(), (std::vector<uint32_t>{0, 30, 60, 90, 120, 150, 120, 135, 150, 165, 210}));
}

TEST_F(TextTweenTest, CharactersFadeInOneAfterAnotherAtFixedTimes) {
    auto layer = makeTweenLayer(true);
    ASSERT_EQ(layer->printText("a b"), 3);
    layer->playTweens({fadeIn(100, 50)}, false);
    EXPECT_FALSE(layer->isShowDone());
    struct SFrame {
        uint32_t time;
        int a, b; // grey levels inside "a" and "b"
    } frames[] = {{0, 0, 0}, {50, 128, 0}, {100, 255, 0}, {150, 255, 128}, {200, 255, 255}};
    for (const SFrame& f : frames) {
        SCOPED_TRACE(f.time);
        frameAt(*layer, f.time);
        expectGrey(at(5, 10), f.a);
        expectGrey(at(25, 10), f.b);
    }
    EXPECT_TRUE(layer->isShowDone());
    EXPECT_EQ(layer->getShownCount(), 3u);
}

TEST_F(TextTweenTest, WholeBlocksMoveWithTheBlockSequence) {
    auto layer = makeTweenLayer(true);
    layer->printText("ab cd");
    CTweenInfo slide;
    slide.param = CTextLayer::kTweenTop;
    slide.entire = true;
    slide.diff = 10.0f;
    slide.time = 100;
    slide.delay = 10;
    layer->playTweens({slide}, false);
    // Blocks "ab", " " and "cd" start after 0, 2 and 3 characters.
    EXPECT_EQ(delays(), (std::vector<uint32_t>{0, 20, 30}));
    frameAt(*layer, 0);
    // Every block starts 10 pixels low: the top rows are empty, the rows below the glyphs are not.
    expectGrey(at(5, 5), 0);
    expectGrey(at(5, 25), 255);
    expectGrey(at(35, 25), 255);
    frameAt(*layer, 130);
    expectGrey(at(5, 5), 255);
    expectGrey(at(35, 25), 0);
    EXPECT_TRUE(layer->isShowDone());
}

TEST_F(TextTweenTest, RandomOrderDealsOutTheSameDelaysSharedByTheList) {
    auto layer = makeTweenLayer();
    ASSERT_EQ(layer->printText(inKind("あいうえおかきくけこさしすせそ", kCharCodeShiftJis)), 15);
    CTweenInfo random = fadeIn(100, 10);
    random.randomdelay = true;
    CTweenInfo turn = random;
    turn.param = CTextLayer::kTweenRotate;
    turn.diff = 90.0f;
    layer->playTweens({random, turn}, false);
    const std::vector<uint32_t> all = delays();
    ASSERT_EQ(all.size(), 30u);
    const std::vector<uint32_t> first(all.begin(), all.begin() + 15), second(all.begin() + 15, all.end());
    EXPECT_EQ(first, second); // one shuffled order for both records
    std::vector<uint32_t> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < sorted.size(); ++k) EXPECT_EQ(sorted[k], 10 * k);
    EXPECT_FALSE(std::is_sorted(first.begin(), first.end())); // one chance in 15! of a false failure
}

TEST_F(TextTweenTest, OnlyNewCharactersAreAnimatedAfterAPageWasShown) {
    auto layer = makeTweenLayer();
    layer->printText("ab");
    layer->playTweens({fadeIn(100, 30)}, false);
    layer->printText("cde");
    layer->playTweens({fadeIn(100, 30)}, true);
    EXPECT_EQ(delays(), (std::vector<uint32_t>{0, 30, 0, 30, 60}));
    EXPECT_EQ(layer->getShownCount(), 5u);

    // Stopping sets every character at rest at once; a reset also places the text again.
    layer->stopTweens();
    EXPECT_TRUE(layer->isShowDone());
    for (const auto& block : layer->getLines()[0]->blocks)
        for (const auto& c : block->chars) EXPECT_EQ(c->getAlpha(), 1.0f);
    layer->resetTweens();
    EXPECT_FALSE(layer->isLayoutFinished());
}

TEST_F(TextTweenTest, ThePageBeingClearedIsDrawnBeneathTheNewOne) {
    auto layer = makeTweenLayer(true);
    layer->property.color = 0xFF0000;
    layer->printText("ab");
    CTweenInfo fadeOut = fadeIn(100, 0);
    fadeOut.direction = true;
    layer->clearWithTweens({fadeOut});
    EXPECT_EQ(layer->getCharCount(), 0u);
    EXPECT_EQ(layer->getClearingLines().size(), 1u);
    layer->property.color = 0x0000FF;
    layer->printText("a");

    frameAt(*layer, 0);
    EXPECT_EQ(at(5, 10), 0x0000FFu);
    EXPECT_EQ(at(15, 10), 0xFF0000u);
    frameAt(*layer, 50);
    EXPECT_EQ(at(5, 10), 0x0000FFu); // the new page covers the old
    EXPECT_NEAR(int(at(15, 10) >> 16), 128, 2);
    EXPECT_FALSE(layer->isClearDone());
    frameAt(*layer, 100);
    EXPECT_EQ(at(15, 10), 0u);
    EXPECT_TRUE(layer->isClearDone());
    EXPECT_EQ(layer->getClearingLines().size(), 1u); // kept, in its final state, until the next clear

    layer->clear(); // the new page goes at once, and the old one with it
    EXPECT_TRUE(layer->getClearingLines().empty());
    layer->printText("b");
    layer->clearWithTweens({fadeOut});
    frameAt(*layer, 150);
    ASSERT_FALSE(layer->isClearDone());
    // Clearing an empty page touches neither the page being cleared nor its tweens.
    layer->clear();
    EXPECT_FALSE(layer->isClearDone());
    EXPECT_EQ(layer->getClearingLines().size(), 1u);
    // A clear while they run finishes them and deletes that page at once.
    layer->printText("c");
    layer->clear();
    EXPECT_TRUE(layer->isClearDone());
    EXPECT_TRUE(layer->getClearingLines().empty());
}

TEST_F(TextTweenTest, AStageThatSkipsUnchangedFramesRedrawsThePageBeingCleared) {
    CFakeNativeWindow window(64, 32);
    SStageSettings settings;
    settings.width = 64;
    settings.height = 32;
    settings.powerSaving = 1;
    CStage stage(&window, settings);
    auto layer = makeLayer(kCharCodeShiftJis, 100.0f, stage.getRenderer());
    layer->setTweenRegistry(tweens);
    stage.getRootLayer()->setLayer(
        "0", std::make_shared<CTolvaneLayer>(stage.getRenderer(), layer, stage.getSurfaceManager()));
    stage.endTransition();
    const auto frame = [&](uint32_t now) {
        tweens->updateTweens(now);
        stage.updateLayers();
        stage.draw();
        return window.getScreen().pixel(5, 10) & 0xFF;
    };
    layer->printText("a");
    EXPECT_EQ(frame(0), 0xFFu);
    CTweenInfo fadeOut = fadeIn(100, 0);
    fadeOut.direction = true;
    layer->clearWithTweens({fadeOut});
    frame(0);
    // Only the old page moves now; its frames are drawn all the same.
    EXPECT_NEAR(int(frame(50)), 128, 2);
    EXPECT_EQ(frame(100), 0u);
}

TEST_F(TextTweenTest, NoTweenOutlivesItsCharacters) {
    auto layer = makeTweenLayer();
    layer->printText("abc");
    layer->playTweens({fadeIn(1000, 100)}, false);
    tweens->updateTweens(0);
    // A clone has the text but runs none of the original's tweens.
    auto copy = std::dynamic_pointer_cast<CTextLayer>(layer->clone(true));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isShowDone());
    EXPECT_FALSE(layer->isShowDone());
    EXPECT_EQ(copy->getCharCount(), 3u);
    copy.reset();
    // The layer goes while its show and clear tweens run: they are finished first, so the next walks write
    // to no character (the sanitizer build would see it).
    layer->clearWithTweens({fadeIn(1000, 100)});
    layer->printText("d");
    layer->playTweens({fadeIn(1000, 100)}, false);
    layer.reset();
    tweens->updateTweens(500);
    tweens->updateTweens(5000);
    EXPECT_EQ(tweens->countTweens(), 0u);
}

TEST_F(TextTweenTest, DamagedRecordsMakeNoRunawayOrBrokenTween) {
    auto layer = makeTweenLayer();
    layer->printText("ab");
    CTweenInfo odd = fadeIn(-5, 2000000000);
    CTweenInfo unknown = fadeIn(100, 0);
    unknown.param = 6;
    CTweenInfo broken = fadeIn(100, 0);
    broken.diff = std::nanf("");
    layer->playTweens({odd, unknown, broken}, false);
    const std::vector<uint32_t> made = delays();
    ASSERT_EQ(made.size(), 2u); // the unknown property and the broken offset made none
    EXPECT_EQ(made[0], 0u);
    EXPECT_LT(made[1], 0x40000000u);
    EXPECT_EQ(static_cast<TTween<float>*>(tweens->findTween(1))->duration, 0u);
    // Without a registry no tween is made and the text stays at rest.
    auto plain = makeLayer();
    plain->printText("ab");
    plain->playTweens({fadeIn(100, 10)}, false);
    EXPECT_TRUE(plain->isShowDone());
    EXPECT_EQ(plain->getLines()[0]->blocks[0]->chars[0]->getAlpha(), 1.0f);
}

} // namespace
} // namespace tolvane
