// The pixel filters on small surfaces of each format, and the editing of pooled layer images: who gets a
// private copy, and that every pool hold taken is given back exactly once.
#include "display/animation_layer.h"
#include "display/pixel_filter.h"
#include "display/tolvane_layer.h"
#include "graphics/image_loaders.h"
#include "graphics/surface_manager.h"
#include "tests/unit/display/display_fixture.h"

#include <functional>
#include <map>

namespace tolvane {
namespace {

using namespace testing_display;

// Images made in memory: each name maps to a function that fills the surface; other names fail.
class CMemoryLoaders : public CImageLoaders {
public:
    CMemoryLoaders() : CImageLoaders(nullptr) {}
    // Keyed by the name passed to the manager; each entry creates and fills the surface it is
    // handed.
    std::map<std::string, std::function<void(ISurface&)>> images;

    bool loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name, SImageSource*) override {
        const auto found = images.find(name);
        // Here true reports failure and false success, so an unknown name fails the load.
        if (found == images.end()) return true;
        found->second(*surface);
        return false;
    }
};

void picture(ISurface& surface, int width, int height, ESurfaceFormat format, uint32_t value) {
    // Every pixel of the made image holds the one value.
    surface.create(width, height, format, kSurfaceFlagNone);
    surface.fill(value);
}

struct SFilterCase {
    const char* mode;
    const char* color;
    uint32_t in; // 0xAARRGGBB
    // The pixel expected after the filter, in the same 0xAARRGGBB layout.
    uint32_t out;
};

// Pixels from the formulas: gray = G x 0.586611 + R x 0.298912 + B x 0.114478; sepia scales it by 240,
// 200, 145 and shifts by 8; add saturates every byte; multiply takes byte x colour >> 8.
const SFilterCase kFilterCases[] = {
    {"negative", "", 0x28201E0Au, 0x28DFE1F5u},       {"gray", "", 0x40FF0000u, 0x404C4C4Cu},
    {"gray", "", 0xFFFFFFFFu, 0xFFFFFFFFu},           {"gray", "", 0x00102030u, 0x001D1D1Du},
    {"sepia", "", 0xFFFFFFFFu, 0xFFEFC790u},          {"sepia", "", 0x7F000000u, 0x7F000000u},
    {"add", "202020", 0x000010F0u, 0xFF2030FFu},      {"add", "0x202020", 0x000010F0u, 0xFF2030FFu},
    {"add", "00202020", 0x000010F0u, 0x002030FFu},    {"multiply", "808080", 0x4DFFFFFFu, 0x4D7F7F7Fu},
    {"multiply", "FFFFFF", 0xFFFFFFFFu, 0xFFFEFEFEu}, {"multiply", "FF8000", 0x10FFFFFFu, 0x10FE7F00u},
    {"unknown", "", 0x12345678u, 0x12345678u},
};

// Worked values: negative turns 0x20, 0x1E, 0x0A into 0xDF, 0xE1, 0xF5 and keeps alpha. Gray of
// pure red is 255 × 0.298912 ≈ 76 = 0x4C. Sepia of white is 255 × 240 >> 8 = 239 = 0xEF. Multiply
// by 0x80 gives 255 × 128 >> 8 = 127 = 0x7F. A six-digit add colour carries alpha FF, so alpha
// 0x00 saturates to 0xFF, while 00202020 keeps it at 0. An unknown mode leaves the pixels and
// still returns empty.
TEST(PixelFilter, EachFilterGivesTheFormulasPixelsOnOpaqueAndAlphaSurfaces) {
    // The same expected values, alpha byte included, hold for opaque and alpha surfaces.
    for (const ESurfaceFormat format : {kSurfaceFormatOpaque, kSurfaceFormatAlpha}) {
        for (const SFilterCase& c : kFilterCases) {
            // Five pixels: four go through the wide add at once, the fifth alone.
            auto surface = filledSurface(5, 2, format, c.in);
            EXPECT_EQ(applyPixelFilter(surface, {{"mode", c.mode}, {"color", c.color}}, nullptr), "");
            // Reading row 1 checks that the walk reaches the second row, not just the first.
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(pixelAt(*surface, x, 1), c.out)
                    << c.mode << " " << c.color << " format " << format << " x " << x;
        }
    }
}

TEST(PixelFilter, NegativeTwiceRestoresTheImage) {
    // Negative keeps alpha and maps each colour byte x to 255 - x, so two passes give the starting
    // pixels back.
    auto surface = surfaceOf(3, 1, kSurfaceFormatAlpha, {0x00000000u, 0x80FF7F01u, 0xFF123456u});
    applyPixelFilter(surface, {{"mode", "negative"}}, nullptr);
    applyPixelFilter(surface, {{"mode", "negative"}}, nullptr);
    EXPECT_EQ(pixelAt(*surface, 1, 0), 0x80FF7F01u);
    EXPECT_EQ(pixelAt(*surface, 2, 0), 0xFF123456u);
}

TEST(PixelFilter, OneByteSurfacesAndEmptySurfacesAreLeftAlone) {
    for (const char* mode : {"negative", "gray", "sepia", "add", "multiply", "blend"}) {
        // The rows of a gray surface are a quarter of what a 32-bit walk would write.
        auto gray = surfaceOf(3, 2, kSurfaceFormatGray, {1, 2, 3, 4, 5, 6});
        EXPECT_EQ(applyPixelFilter(gray, {{"mode", mode}, {"color", "FFFFFF"}}, nullptr), "") << mode;
        // Every pixel of the gray surface stays as it was, blend included, even though blend gets
        // no manager or file.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(pixelAt(*gray, i % 3, i / 3), uint32_t(i + 1)) << mode;
        auto empty = makeSurface();
        EXPECT_FALSE(empty->create(0, 0, kSurfaceFormatAlpha, kSurfaceFlagNone));
        // On an empty surface only blend fails, with the same message an absent file gets.
        EXPECT_EQ(applyPixelFilter(empty, {{"mode", mode}, {"color", "FFFFFF"}}, nullptr),
                  std::string(mode) == "blend" ? "指定されたファイルは見つからないか、非対応形式です。" : "")
            << mode;
    }
}

class PoolTest : public ::testing::Test {
protected:
    std::shared_ptr<CMemoryLoaders> loaders = std::make_shared<CMemoryLoaders>();
    // The maker fails once failMakes reaches 0 (a copy that cannot be made); negative never fails.
    int failMakes = -1;
    std::shared_ptr<CSurfaceManager> manager = std::make_shared<CSurfaceManager>(
        [this]() -> std::shared_ptr<ISurface> {
            if (failMakes == 0) return nullptr;
            if (failMakes > 0) --failMakes;
            return makeSurface();
        },
        loaders, -1);

    void SetUp() override {
        loaders->images["red"] = [](ISurface& s) { picture(s, 4, 4, kSurfaceFormatOpaque, 0xFFFF0000u); };
        // half is 32-bit with alpha 0x80, solid is opaque with an alpha byte of 0, mask is gray,
        // and nothing loads as a 0×0 surface.
        loaders->images["half"] = [](ISurface& s) { picture(s, 2, 2, kSurfaceFormatAlpha, 0x80FF0000u); };
        loaders->images["solid"] = [](ISurface& s) { picture(s, 2, 2, kSurfaceFormatOpaque, 0x00123456u); };
        loaders->images["mask"] = [](ISurface& s) { picture(s, 4, 4, kSurfaceFormatGray, 0x80u); };
        loaders->images["nothing"] = [](ISurface& s) {
            s.create(0, 0, kSurfaceFormatAlpha, kSurfaceFlagNone);
        };
    }

    // An engine layer showing the pooled image name, holding it as lyc does.
    std::shared_ptr<CTolvaneLayer> pooledLayer(const std::string& name) {
        // manager->get takes one hold; the wrapper built with the manager gives it back when
        // destroyed, as the tests below check.
        auto page = std::make_shared<CLayer>(nullptr);
        page->setSurface(manager->get(name));
        return std::make_shared<CTolvaneLayer>(nullptr, page, manager);
    }
    // The manager's count for the live surface under name, or 0 once the name is no longer live.
    int holds(const std::string& name) {
        auto live = manager->getLiveSurfaces();
        const auto found = live.find(name);
        return found == live.end() ? 0 : manager->getRefCount(found->second);
    }
};

TEST_F(PoolTest, BlendPlacesTheImageByFormatPair) {
    struct SCase {
        ESurfaceFormat target;
        const char* image;
        uint32_t expected; // at the target's corner
    } cases[] = {
        {kSurfaceFormatOpaque, "solid", 0x00123456u},
        {kSurfaceFormatAlpha, "solid", 0xFF123456u},
        {kSurfaceFormatOpaque, "half", 0xFF800000u},
        {kSurfaceFormatAlpha, "half", 0xFF800000u},
    };
    // solid's alpha byte 0 is not read as transparency, so an alpha target gets 0xFF123456. half
    // over black gives red 0x80 on both targets. An opaque target is compared on its colour bytes
    // only.
    for (const SCase& c : cases) {
        auto target = filledSurface(3, 3, c.target, 0xFF000000u);
        // Half outside: the image's pixel (1, 1) lands on (0, 0) and nothing else changes.
        EXPECT_EQ(applyPixelFilter(target,
                                   {{"mode", "blend"}, {"file", c.image}, {"left", "-1"}, {"top", "-1"}},
                                   manager.get()),
                  "");
        EXPECT_EQ(pixelAt(*target, 0, 0) & (c.target == kSurfaceFormatOpaque ? 0xFFFFFFu : 0xFFFFFFFFu),
                  c.expected & (c.target == kSurfaceFormatOpaque ? 0xFFFFFFu : 0xFFFFFFFFu))
            << c.image << " onto format " << c.target;
        EXPECT_EQ(pixelAt(*target, 1, 0), 0xFF000000u);
        EXPECT_EQ(pixelAt(*target, 0, 1), 0xFF000000u);
        EXPECT_EQ(holds(c.image), 0) << "the blend gives its hold back at once";
    }
    auto target = filledSurface(3, 3, kSurfaceFormatOpaque, 0xFF000000u);
    // A left of 3 on a 3-wide target starts past the last column.
    EXPECT_EQ(applyPixelFilter(target, {{"mode", "blend"}, {"file", "solid"}, {"left", "3"}}, manager.get()),
              "")
        << "wholly outside: nothing to do";
    EXPECT_EQ(applyPixelFilter(target, {{"mode", "blend"}, {"file", "absent"}}, manager.get()),
              "指定されたファイルは見つからないか、非対応形式です。");
    // A name that loads as a 0×0 image gets a different message from one that fails to load.
    EXPECT_EQ(applyPixelFilter(target, {{"mode", "blend"}, {"file", "nothing"}}, manager.get()),
              "この画像は別のレイヤーに economize=\"1\" で読み込まれているため、使用できません。");
}

TEST_F(PoolTest, EditingASharedImageCopiesItAndEachHoldGoesBackOnce) {
    auto first = pooledLayer("red");
    auto second = pooledLayer("red");
    // Two layers, two holds on the one pooled surface.
    ASSERT_EQ(holds("red"), 2);
    const std::shared_ptr<ISurface> shared = second->getSurface();
    EXPECT_EQ(editLayerPixels(*first, {{"mode", "negative"}}), "");
    // first gets a copy of the shared surface and gives its pool hold back (2 → 1); red negated is
    // 0x00FFFF.
    EXPECT_NE(first->getSurface(), shared);
    EXPECT_EQ(pixelAt(*first->getSurface(), 0, 0) & 0xFFFFFF, 0x00FFFFu);
    EXPECT_EQ(pixelAt(*shared, 0, 0), 0xFFFF0000u) << "the other layer keeps its pixels";
    EXPECT_EQ(holds("red"), 1);
    first.reset();
    EXPECT_EQ(holds("red"), 1) << "the private copy is no pool surface";
    second.reset();
    // The last holder's release drops the name from the live set.
    EXPECT_EQ(holds("red"), 0);
    EXPECT_EQ(manager->getLiveSurfaces().count("red"), 0u);
}

TEST_F(PoolTest, EditingAnImageHeldAloneTakesItOutOfThePool) {
    auto layer = pooledLayer("red");
    const std::shared_ptr<ISurface> surface = layer->getSurface();
    EXPECT_EQ(editLayerPixels(*layer, {{"mode", "gray"}}), "");
    EXPECT_EQ(layer->getSurface(), surface) << "edited in place";
    // An image with one holder is edited in place instead of copied, and it leaves the live set.
    EXPECT_EQ(manager->getLiveSurfaces().count("red"), 0u);
    layer.reset();
    EXPECT_EQ(manager->getCachedSurfaces().count("red"), 0u)
        << "the edited pixels never come back under the name";
    // A new get loads the original red again, and the release keeps the counts balanced.
    auto again = manager->get("red");
    EXPECT_EQ(pixelAt(*again, 0, 0), 0xFFFF0000u);
    manager->release(again);
}

TEST_F(PoolTest, ACopyThatCannotBeMadeFailsAndKeepsTheHold) {
    auto first = pooledLayer("red");
    auto second = pooledLayer("red");
    // The next surface the maker is asked for comes back null.
    failMakes = 0;
    EXPECT_EQ(editLayerPixels(*first, {{"mode", "negative"}}), "このレイヤーはピクセル操作できません。");
    EXPECT_EQ(first->getSurface(), second->getSurface());
    EXPECT_EQ(pixelAt(*first->getSurface(), 0, 0), 0xFFFF0000u);
    // The failed edit keeps both holds, the shared surface and its pixels.
    EXPECT_EQ(holds("red"), 2);
    first.reset();
    second.reset();
    EXPECT_EQ(holds("red"), 0);
}

TEST_F(PoolTest, EditsRefuseLayersWithoutUsablePixels) {
    auto group = std::make_shared<CTolvaneLayer>(nullptr, manager);
    // A layer with no page has no surface; a gray image has one but is refused and left as it was.
    EXPECT_EQ(editLayerPixels(*group, {{"mode", "negative"}}), "このレイヤーにはサーフェイスがありません。");
    auto gray = pooledLayer("mask");
    EXPECT_EQ(editLayerPixels(*gray, {{"mode", "negative"}}), "このレイヤーはピクセル操作できません。");
    EXPECT_EQ(pixelAt(*gray->getSurface(), 3, 3), 0x80u);
}

TEST_F(PoolTest, EditingAnAnimationEditsEveryFrame) {
    auto makeFrame = [&](const std::string& name) {
        auto frame = std::make_shared<CLayer>(nullptr);
        frame->setSurface(manager->get(name));
        return frame;
    };
    auto animation = std::make_shared<CAnimationLayer>(nullptr);
    // Frames sit at times 0 and 100, and the nullptr frame at 200 is where the edit's walk stops,
    // as the later checks show.
    animation->setFrame(makeFrame("red"));
    animation->addFrame(makeFrame("red"), 100);
    animation->addFrame(nullptr, 200);
    auto layer = std::make_shared<CTolvaneLayer>(nullptr, animation, manager);
    // Each frame took its own hold on red.
    ASSERT_EQ(holds("red"), 2);
    EXPECT_EQ(editLayerPixels(*layer, {{"mode", "negative"}}), "");
    for (uint32_t time : {0u, 100u}) {
        // getFrames is keyed by time.
        auto* frame = dynamic_cast<ILayer*>(animation->getFrames()[time].get());
        EXPECT_EQ(pixelAt(*frame->getSurface(), 0, 0) & 0xFFFFFF, 0x00FFFFu) << time;
    }
    // Both frames are negated, and red is gone from the live set.
    EXPECT_EQ(manager->getLiveSurfaces().count("red"), 0u);

    animation->addFrame(std::make_shared<CLayer>(nullptr), 300);
    EXPECT_EQ(editLayerPixels(*layer, {{"mode", "negative"}}), "")
        << "the walk ends at the loop point, before the surface-less frame";
    // A surface-less frame at 150 lies before 200, inside the walk, so the edit fails.
    animation->addFrame(std::make_shared<CLayer>(nullptr), 150);
    EXPECT_EQ(editLayerPixels(*layer, {{"mode", "negative"}}),
              "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。");
}

TEST_F(PoolTest, TwoFramesOfOneImageGiveBackBothHolds) {
    auto animation = std::make_shared<CAnimationLayer>(nullptr);
    for (uint32_t time : {0u, 100u}) {
        auto frame = std::make_shared<CLayer>(nullptr);
        frame->setSurface(manager->get("red"));
        frame->setMaskSurface(manager->get("mask"));
        if (time == 0)
            animation->setFrame(frame);
        else
            animation->addFrame(frame, time);
    }
    auto layer = std::make_shared<CTolvaneLayer>(nullptr, animation, manager);
    // The back page shares the frames and takes no holds of its own, so each count stays 2.
    layer->getBackPage(); // a second page sharing the frames
    ASSERT_EQ(holds("red"), 2);
    ASSERT_EQ(holds("mask"), 2);
    layer.reset();
    EXPECT_EQ(holds("red"), 0);
    EXPECT_EQ(holds("mask"), 0);
}

TEST_F(PoolTest, PooledMasksAreGivenBackWhenReplacedRefusedOrGone) {
    auto group = std::make_shared<CTolvaneLayer>(nullptr, manager);
    group->setPooledMask(manager->get("mask"));
    EXPECT_EQ(holds("mask"), 1);
    // get takes a second hold, and setting the same mask gives one back, leaving 1.
    group->setPooledMask(manager->get("mask"));
    EXPECT_EQ(holds("mask"), 1) << "setting it again pins nothing more";
    // The replaced mask's hold goes back at once, and the group, which has no surface, takes the
    // opaque red.
    group->setPooledMask(manager->get("red"));
    EXPECT_EQ(holds("mask"), 0);
    EXPECT_EQ(group->getMaskSurface(), manager->getLiveSurfaces()["red"]);
    group.reset();
    EXPECT_EQ(holds("red"), 0);

    auto wrapper = pooledLayer("red");
    wrapper->setPooledMask(manager->get("half")); // 32-bit: refused
    // A refused mask's hold is given back at once.
    EXPECT_EQ(holds("half"), 0);
    EXPECT_FALSE(wrapper->getMaskSurface());
    wrapper->setPooledMask(manager->get("mask"));
    EXPECT_EQ(holds("mask"), 1);
    // nullptr releases the pooled mask.
    wrapper->setPooledMask(nullptr);
    EXPECT_EQ(holds("mask"), 0);
    wrapper->setPooledMask(manager->get("mask"));
    // Destroying the wrapper gives back both the mask's hold and the page's.
    wrapper.reset();
    EXPECT_EQ(holds("mask"), 0);
    EXPECT_EQ(holds("red"), 0);
}

} // namespace
} // namespace tolvane
