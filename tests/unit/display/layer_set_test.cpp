// The layer tree: child order, paths, pages and flips, and what a group draws, with and without an
// intermediate surface.
#include "display/layer_set.h"
#include "display/tolvane_layer.h"
#include "display/tween.h"
#include "display/tween_registry.h"
#include "tests/unit/display/display_fixture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {
namespace {

using namespace testing_display;

TEST(LayerSetNames, NumbersSortByValueAndBeforeOtherNames) {
    std::vector<std::string> names = {"10", "9", "-1", "b", "a"};
    std::sort(names.begin(), names.end(), layerNameLess);
    EXPECT_EQ(names, (std::vector<std::string>{"-1", "9", "10", "a", "b"}));

    EXPECT_TRUE(isNumericLayerName("-"));
    EXPECT_TRUE(isNumericLayerName("007"));
    EXPECT_FALSE(isNumericLayerName(""));
    EXPECT_FALSE(isNumericLayerName("1-"));
    EXPECT_FALSE(isNumericLayerName("1a"));
}

TEST(LayerSetNames, OrderIsStrictWeakForAnyText) {
    // Texts that would throw or overflow in a plain string-to-int conversion, and mixtures that break
    // transitivity when numbers and names compare as bytes.
    const std::vector<std::string> names = {"",
                                            "-",
                                            "-0",
                                            "0",
                                            "00",
                                            "7",
                                            "07",
                                            "9",
                                            "10",
                                            "1a",
                                            "-x",
                                            "#",
                                            "a",
                                            "\xff",
                                            "-00",
                                            "99999999999999999999",
                                            "-99999999999999999999",
                                            "100000000000000000000",
                                            "2147483648"};
    for (const auto& a : names) {
        EXPECT_FALSE(layerNameLess(a, a)) << a;
        for (const auto& b : names) {
            if (layerNameLess(a, b)) {
                EXPECT_FALSE(layerNameLess(b, a)) << a << " " << b;
            }
            for (const auto& c : names) {
                if (layerNameLess(a, b) && layerNameLess(b, c)) {
                    EXPECT_TRUE(layerNameLess(a, c)) << a << " " << b << " " << c;
                }
                const bool abEqual = !layerNameLess(a, b) && !layerNameLess(b, a);
                const bool bcEqual = !layerNameLess(b, c) && !layerNameLess(c, b);
                if (abEqual && bcEqual) {
                    EXPECT_TRUE(!layerNameLess(a, c) && !layerNameLess(c, a)) << a << " " << b << " " << c;
                }
            }
        }
    }
    EXPECT_FALSE(layerNameLess("7", "07"));
    EXPECT_FALSE(layerNameLess("07", "7"));
    EXPECT_TRUE(layerNameLess("99999999999999999999", "100000000000000000000"));
    EXPECT_TRUE(layerNameLess("-99999999999999999999", "-1"));
}

class LayerSetTest : public ::testing::Test {
protected:
    SRamTarget ram{8, 4, kSurfaceFormatOpaque, 0xFF000000};

    std::shared_ptr<CLayerSet> group() { return std::make_shared<CLayerSet>(ram.renderer); }
    std::shared_ptr<CLayerSet> wrapper(int width, int height, uint32_t colour,
                                       ESurfaceFormat format = kSurfaceFormatOpaque) {
        return std::make_shared<CLayerSet>(ram.renderer,
                                           ram.layer(filledSurface(width, height, format, colour)));
    }
    void drawFront(CLayerSet& set) {
        set.draw(CMatrix2D(), 1.0f);
        set.clearDrawnFlags();
    }
};

TEST_F(LayerSetTest, PathsCreateGroupsAndFindOnlyThroughGroups) {
    auto root = group();
    root->setLayer("a.b.c", wrapper(1, 1, 0xFFFFFFFF));
    auto a = root->findLayer("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getKind(), CLayerSet::kKindGroup);
    ASSERT_TRUE(root->findLayer("a.b"));
    ASSERT_TRUE(root->findLayer("a.b.c"));
    EXPECT_EQ(root->findLayer("a.b.c")->getKind(), CLayerSet::kKindWrapper);
    EXPECT_FALSE(root->findLayer("a.b.c.d")) << "a wrapper has no children";
    EXPECT_FALSE(root->findLayer("a.")) << "a trailing dot names an empty child";
    root->setLayer("a.", wrapper(1, 1, 0));
    EXPECT_TRUE(root->findLayer("a."));

    root->setLayer("a.b", nullptr);
    EXPECT_FALSE(root->findLayer("a.b.c"));
    root->setLayer("missing.x", nullptr);
    EXPECT_FALSE(root->findLayer("missing"));
    root->setLayer("07", wrapper(1, 1, 0));
    EXPECT_EQ(root->findLayer("7"), root->findLayer("07"));
}

TEST_F(LayerSetTest, NewChildrenShowAfterFlipInNameOrder) {
    auto root = group();
    root->setLayer("10", wrapper(2, 1, 0xFFFF0000));
    root->setLayer("9", wrapper(3, 1, 0xFF00FF00));
    EXPECT_TRUE(root->getFrontChildren().empty());
    EXPECT_EQ(root->getEditChildren().size(), 2u);
    drawFront(*root);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0u) << "nothing shows before the flip";

    root->flip();
    EXPECT_EQ(root->getFrontChildren().size(), 2u);
    drawFront(*root);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0xFF0000u) << "10 is drawn over 9";
    EXPECT_EQ(rgbAt(*ram.target, 2, 0), 0x00FF00u);
}

TEST_F(LayerSetTest, ARestoredLayerShowsOnThePageOnScreenAtOnce) {
    // A layer taken out of both sides goes back to both: the page on screen shows it at once where it has the
    // groups on the way (through an intermediate surface too, though nothing of the layer itself changed),
    // and with the next flip where it has not.
    struct SCase {
        const char* name;
        const char* path;
        bool groupShown;
        bool intermediate;
    };
    const SCase cases[] = {
        {"top level", "x", false, false},
        {"in a shown group", "g.x", true, false},
        {"in a group drawn through its surface", "g.x", true, true},
        {"in a group still being built", "g.x", false, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = group();
        root->setLayer("0", wrapper(8, 4, 0xFF000000));
        if (c.groupShown) root->setLayer("g.y", wrapper(1, 1, 0xFF0000FF));
        if (c.intermediate) root->findLayer("g")->setIntermediateRender(true);
        root->flip();
        drawFront(*root);
        auto layer = wrapper(2, 1, 0xFFFFFFFF);
        drawFront(*layer);
        ASSERT_FALSE(layer->isDirty());
        root->restoreLayer(c.path, layer);
        EXPECT_EQ(root->findLayer(c.path), layer);
        drawFront(*root);
        EXPECT_EQ(rgbAt(*ram.target, 1, 0), c.groupShown || !std::strchr(c.path, '.') ? 0xFFFFFFu : 0u);
        root->flip();
        drawFront(*root);
        EXPECT_EQ(rgbAt(*ram.target, 1, 0), 0xFFFFFFu) << "after the flip";
    }
}

TEST_F(LayerSetTest, BackPageChangesShowAtFlip) {
    auto root = group();
    auto child = wrapper(1, 1, 0xFFFFFFFF);
    root->setLayer("x", child);
    root->flip();
    child->getBackPage()->setLeft(5.0f);
    EXPECT_EQ(child->getLeft(), 0.0f);
    EXPECT_EQ(child->getEditPage()->getLeft(), 5.0f);
    child->setTop(2.0f);
    EXPECT_EQ(child->getTop(), 2.0f) << "setters write both pages";
    EXPECT_EQ(child->getEditPage()->getTop(), 2.0f);
    root->flip();
    EXPECT_EQ(child->getLeft(), 5.0f);
    EXPECT_FALSE(child->hasBackPage());
    drawFront(*root);
    EXPECT_EQ(rgbAt(*ram.target, 5, 2), 0xFFFFFFu);
}

TEST_F(LayerSetTest, IntermediateRenderBlendsTheGroupAsOne) {
    auto root = group();
    auto g = group();
    root->setLayer("g", g);
    g->setLayer("1", wrapper(4, 1, 0xFFFF0000));
    g->setLayer("2", wrapper(2, 1, 0xFF0000FF));
    root->flip();
    g->setIntermediateRender(true);
    g->setAlpha(0.5f);
    drawFront(*root);
    // Drawn one by one, the overlap would mix red in; drawn as one surface it is half blue over black.
    const uint32_t overlap = rgbAt(*ram.target, 0, 0), redOnly = rgbAt(*ram.target, 3, 0);
    EXPECT_EQ(overlap & 0xFF0000, 0u);
    EXPECT_NEAR(int(overlap & 0xFF), 128, 2);
    EXPECT_NEAR(int(redOnly >> 16), 128, 2);
    ASSERT_TRUE(g->getSurface());

    // Unchanged children: the stored surface is shown again without drawing the children (bytes changed
    // behind the surface's back, with no write finished, would show if they were drawn).
    auto surface = std::static_pointer_cast<CSurface>(g->findLayer("1")->getSurface());
    for (int x = 0; x < 4; ++x) std::memcpy(surface->getRow(0) + x * 4, "\x00\xFF\x00\xFF", 4);
    ram.target->fill(0xFF000000);
    drawFront(*root);
    EXPECT_NEAR(int(rgbAt(*ram.target, 3, 0) >> 16), 128, 2);

    // A change of a child renders the group again.
    g->findLayer("1")->addDirtyFlags(kDirtyContent);
    ram.target->fill(0xFF000000);
    drawFront(*root);
    EXPECT_NEAR(int((rgbAt(*ram.target, 3, 0) >> 8) & 0xFF), 128, 2);

    // So does a child's picture written in place.
    surface->fill(0xFFFFFFFF);
    ram.target->fill(0xFF000000);
    drawFront(*root);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(int((rgbAt(*ram.target, 3, 0) >> shift) & 0xFF), 128, 2);
}

// A group whose bounds pass what one surface may hold renders the part that the target shows, and another
// part once the group alone moves to show it.
TEST_F(LayerSetTest, AGroupTooLargeForOneSurfaceRendersThePartThatShows) {
    // 64 x 2^23 pixels of 4 bytes pass kMaxSurfaceBytes; positions up to there are exact in float.
    constexpr float kFar = 8388608.0f;
    auto root = group();
    auto g = group();
    root->setLayer("g", g);
    g->setLayer("first", wrapper(64, 1, 0xFFFF0000));
    g->setLayer("last", wrapper(64, 1, 0xFF0000FF));
    g->findLayer("last")->setTop(kFar);
    root->flip();
    g->setIntermediateRender(true);
    drawFront(*root);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0xFF0000u);
    ASSERT_TRUE(g->getSurface());
    EXPECT_LE(g->getSurface()->getHeight(), ram.target->getHeight());

    g->setTop(-kFar + 2.0f);
    ram.target->fill(0xFF000000);
    drawFront(*root);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0u);
    EXPECT_EQ(rgbAt(*ram.target, 0, 2), 0x0000FFu);
}

TEST_F(LayerSetTest, IntermediateSurfaceIsClearedWhenNothingIsLeftToDraw) {
    auto root = group();
    auto g = group();
    root->setLayer("g", g);
    g->setLayer("1", wrapper(4, 1, 0xFFFF0000));
    root->flip();
    g->setIntermediateRender(true);
    drawFront(*root);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0xFF0000u);
    g->findLayer("1")->setVisible(false);
    ram.target->fill(0xFF000000);
    drawFront(*root);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0u);
}

// Whoever asks a set (the stage its root, a message layer the glyph holder it shows) learns of every change
// of what the set draws, at any depth and through an intermediate surface; changes below a group that shows
// nothing wait until it shows them, so that they do not make every frame a changed one meanwhile.
TEST_F(LayerSetTest, AGroupReportsEveryChangeOfWhatItDraws) {
    auto root = group();
    root->setLayer("g.h.leaf", wrapper(2, 1, 0xFFFF0000));
    root->setLayer("i.a", wrapper(2, 1, 0xFF00FF00));
    root->flip();
    root->findLayer("i")->setIntermediateRender(true);
    auto leaf = root->findLayer("g.h.leaf"), inner = root->findLayer("i.a"), h = root->findLayer("g.h");
    auto surface = std::static_pointer_cast<CSurface>(leaf->getSurface());
    drawFront(*root);
    ASSERT_EQ(root->getDirtyFlags(), 0u);

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"opacity", [&] { leaf->setAlpha(0.5f); }},
        {"position", [&] { leaf->setLeft(1.0f); }},
        {"pixels written in place", [&] { surface->fill(0xFF0000FF); }},
        {"in an intermediate group", [&] { inner->setTop(1.0f); }},
        {"hidden", [&] { h->setVisible(false); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.first);
        change.second();
        EXPECT_NE(root->getDirtyFlags(), 0u);
        drawFront(*root);
        EXPECT_EQ(root->getDirtyFlags(), 0u);
    }
    // Below the hidden group nothing shows; shown again, it draws what changed meanwhile.
    leaf->setAlpha(0.25f);
    EXPECT_EQ(root->getDirtyFlags(), 0u);
    EXPECT_TRUE(h->childrenNeedRedraw(false));
    h->setVisible(true);
    EXPECT_NE(root->getDirtyFlags(), 0u);
    ram.target->fill(0xFF000000);
    drawFront(*root);
    EXPECT_EQ(root->getDirtyFlags(), 0u);
    EXPECT_EQ(rgbAt(*ram.target, 2, 0), 0x000040u);
}

// A child hidden or moved while its intermediate group, or a group above it, is fully transparent is shown
// so once the group fades back in, though the passes meanwhile dealt with the change without drawing it;
// meanwhile the change makes no frame a changed one.
TEST_F(LayerSetTest, AChangeUnderATransparentGroupShowsWhenItFadesBackIn) {
    struct SCase {
        const char* transparent;
        const char* change;
    };
    for (const SCase c :
         {SCase{"a.g", "hidden"}, SCase{"a.g", "moved"}, SCase{"a", "hidden"}, SCase{"a", "moved"}}) {
        SCOPED_TRACE(std::string(c.transparent) + " " + c.change);
        auto root = group();
        root->setLayer("a.g.1", wrapper(2, 1, 0xFFFF0000));
        root->setLayer("a.g.2", wrapper(1, 1, 0xFF0000FF));
        root->flip();
        root->findLayer("a.g")->setIntermediateRender(true);
        auto frame = [&] {
            ram.target->fill(0xFF000000);
            root->update(CMatrix2D(), 1.0f);
            root->draw(CMatrix2D(), 1.0f);
            root->clearDrawnFlags();
        };
        frame();
        ASSERT_EQ(rgbAt(*ram.target, 1, 0), 0xFF0000u);
        auto faded = root->findLayer(c.transparent);
        faded->setAlpha(0.0f);
        frame();
        auto child = root->findLayer("a.g.1");
        if (std::string(c.change) == "hidden")
            child->setVisible(false);
        else
            child->setLeft(4.0f);
        EXPECT_EQ(root->getDirtyFlags(), 0u);
        frame();
        frame();
        EXPECT_EQ(root->getDirtyFlags(), 0u);
        faded->setAlpha(1.0f);
        EXPECT_NE(root->getDirtyFlags(), 0u);
        frame();
        EXPECT_EQ(rgbAt(*ram.target, 1, 0), 0u);
        EXPECT_EQ(rgbAt(*ram.target, 5, 0), std::string(c.change) == "moved" ? 0xFF0000u : 0u);
        EXPECT_EQ(root->getDirtyFlags(), 0u);
    }
}

TEST_F(LayerSetTest, GroupMaskAppliesToTheWholeGroup) {
    auto root = group();
    auto g = group();
    root->setLayer("g", g);
    g->setLayer("1", wrapper(4, 2, 0xFFFFFFFF));
    root->flip();
    g->setIntermediateRender(true);
    g->setMaskSurface(surfaceOf(4, 2, kSurfaceFormatGray, {255, 255, 0, 0, 255, 255, 0, 0}));
    EXPECT_TRUE(g->getMaskSurface());
    drawFront(*root);
    EXPECT_EQ(rgbAt(*ram.target, 1, 1), 0xFFFFFFu);
    EXPECT_EQ(rgbAt(*ram.target, 3, 0), 0u);
}

TEST_F(LayerSetTest, BackPassesUseTheEditChildren) {
    auto root = group();
    root->setLayer("old", wrapper(8, 4, 0xFFFF0000));
    root->flip();
    root->setLayer("old", nullptr);
    root->setLayer("new", wrapper(8, 4, 0xFF0000FF));
    root->drawBackPage(CMatrix2D(), 1.0f);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0x0000FFu);
    EXPECT_TRUE(root->childrenNeedRedraw(true));
    root->draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0xFF0000u);
}

TEST_F(LayerSetTest, SinglePageEngineLayerHasNoBackPage) {
    auto layer = std::make_shared<CTolvaneLayer>(
        ram.renderer, ram.layer(filledSurface(1, 1, kSurfaceFormatOpaque, 0)), nullptr, true);
    EXPECT_EQ(layer->getBackPage(), layer->getFrontPage());
    layer->applyProperties({{"left", "4"}});
    EXPECT_EQ(layer->getLeft(), 4.0f);
}

TEST_F(LayerSetTest, EngineLayerCollectsItsSubtree) {
    auto root = std::make_shared<CTolvaneLayer>(ram.renderer, nullptr);
    auto leaf = [&] {
        return std::make_shared<CTolvaneLayer>(
            ram.renderer, ram.layer(filledSurface(1, 1, kSurfaceFormatOpaque, 0)), nullptr);
    };
    root->setLayer("a.b.c", leaf());
    root->setLayer("a.d", leaf());
    CTolvaneLayer::TLayerMap map;
    root->collectLayers("a", map);
    std::vector<std::string> keys;
    for (auto& entry : map) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "a.b", "a.b.c", "a.d"}));
    map.clear();
    root->collectLayers("nothing", map);
    EXPECT_TRUE(map.empty());
}

TEST_F(LayerSetTest, DragSuspensionRestoresOnlyWhatItSwitchedOff) {
    auto root = std::make_shared<CTolvaneLayer>(ram.renderer, nullptr);
    auto make = [&] {
        return std::make_shared<CTolvaneLayer>(
            ram.renderer, ram.layer(filledSurface(1, 1, kSurfaceFormatOpaque, 0)), nullptr);
    };
    auto dragged = make(), still = make();
    root->setLayer("d", dragged);
    root->setLayer("s", still);
    dragged->setDraggable(true);
    root->suspendDrag(true);
    root->suspendDrag(true);
    EXPECT_FALSE(dragged->getDraggable());
    root->suspendDrag(false);
    EXPECT_TRUE(dragged->getDraggable());
    EXPECT_FALSE(still->getDraggable());
}

// A tween that records how it was ended.
struct SEndRecordingTween : ITween {
    SEndRecordingTween(std::vector<std::pair<int32_t, bool>>& ended, int32_t name)
        : ended(ended), name(name) {}
    bool update(uint32_t) override { return false; }
    void stop() override { ended.emplace_back(name, false); }
    void finish() override { ended.emplace_back(name, true); }
    std::vector<std::pair<int32_t, bool>>& ended;
    int32_t name;
};

TEST_F(LayerSetTest, TweensAreEndedThroughTheirRegistry) {
    std::vector<std::pair<int32_t, bool>> ended;
    auto registry = std::make_shared<CTweenRegistry>();
    {
        auto layer = std::make_shared<CTolvaneLayer>(ram.renderer, nullptr);
        layer->addTweenId(registry, registry->registerTween(new SEndRecordingTween(ended, 5)));
        layer->addTweenId(registry, registry->registerTween(new SEndRecordingTween(ended, 2)));
        layer->finishTweens();
        EXPECT_TRUE(layer->getTweenIds().empty());
        layer->addTweenId(registry, registry->registerTween(new SEndRecordingTween(ended, 9)));
    }
    EXPECT_EQ(ended, (std::vector<std::pair<int32_t, bool>>{{5, true}, {2, true}, {9, false}}));
    // A layer that outlives its registry forgets its ids.
    auto orphan = std::make_shared<CTolvaneLayer>(ram.renderer, nullptr);
    orphan->addTweenId(registry, registry->registerTween(new SEndRecordingTween(ended, 7)));
    registry.reset();
    orphan->finishTweens();
    EXPECT_EQ(ended.size(), 3u);
}

} // namespace
} // namespace tolvane
