// Scenarios of lyedit, lysave and anime over a real stage: edits of shared images and their replay, PNG
// files that read back with the layer's pixels, and frame animations timed by the test clock with the
// surface pool's holds back where they started once the animation is gone.
#include <gtest/gtest.h>

#include "core/dynamic_variables.h"
#include "display/animation_layer.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "tests/support/process_settings_scope.h"
#include "tests/support/stage_fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace tolvane {
namespace {

using S = CTolvane;

class LayerEditTagsTest : public CStageFixture {
protected:
    int scenes = 0;

    void SetUp() override {
        CStageFixture::SetUp();
        processSettings.setString("SaveDataPath", harness.getFolder() + "/save");
    }
    CProcessSettingsScope processSettings;

    // Boots a scenario as a fresh game: the records kept so far are dropped.
    void run(const std::string& script) {
        harness.saveData->layerRecords.clear();
        const std::string name = "scene" + std::to_string(++scenes) + ".iet";
        harness.writeFile(name, script + "\n[stop]\n");
        ASSERT_FALSE(harness.boot(name));
        harness.frame();
    }
    std::shared_ptr<CLayerSet> layer(const std::string& path) {
        return stage->getRootLayer()->findLayer(path);
    }
    std::vector<CScriptBlock>& records(const std::string& path) {
        return harness.saveData->layerRecords[path];
    }
    void dispatch(const std::map<std::string, std::string>& parameters, const char* name,
                  S::EDispatch how = S::EDispatch::kLive) {
        CScriptBlock block(name);
        block.parameters = parameters;
        harness.engine().dispatchTag(block, how);
    }
    // A 2 x 2 opaque PNG of one colour in the game folder.
    void writePicture(const std::string& name, uint32_t colour) {
        auto surface = makeSurface();
        ASSERT_FALSE(surface->create(2, 2, kSurfaceFormatOpaque, kSurfaceFlagNone));
        surface->fill(colour);
        ASSERT_FALSE(harness.writePicture(name, surface));
    }
    std::shared_ptr<CSurface> readPng(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto surface = makeSurface();
        if (bytes.empty() || CPng().decode(surface, bytes.data(), bytes.size())) return nullptr;
        return surface;
    }
    int holds(const std::string& name) {
        auto live = stage->getSurfaceManager()->getLiveSurfaces();
        const auto found = live.find(name);
        return found == live.end() ? 0 : stage->getSurfaceManager()->getRefCount(found->second);
    }
    uint32_t pixel(const std::string& path) {
        return layer(path)->getSurface()->getPixel(TPoint<int>(1, 1)) & 0xFFFFFF;
    }
    CAnimationLayer* animation(const std::string& path) {
        auto set = layer(path);
        return set ? dynamic_cast<CAnimationLayer*>(set->getFrontPage().get()) : nullptr;
    }
};

TEST_F(LayerEditTagsTest, EditsChangeOnlyTheirLayerAndReplayInOrder) {
    writePicture("pic.png", 0xFF0A141Eu); // R 10, G 20, B 30
    run("[lyc id=a file=pic.png][lyc id=b file=pic.png]\n[lyedit id=a mode=gray][lyedit id=a mode=negative]\n"
        "[lyedit id=a mode=bogus]\n[lyedit id=nope mode=negative]\n[lyedit id=a mode=blend "
        "file=missing.png]");
    // gray: 20 x 0.586611 + 10 x 0.298912 + 30 x 0.114478 = 18.17 -> 18; negative: 237.
    EXPECT_EQ(pixel("a"), 0xEDEDEDu);
    EXPECT_EQ(pixel("b"), 0x0A141Eu) << "the other layer showing the image keeps its pixels";
    EXPECT_EQ(holds("pic.png"), 1);
    ASSERT_EQ(records("a").size(), 4u);
    EXPECT_EQ(records("a")[1].getParameter("mode"), "gray");
    EXPECT_EQ(records("a")[2].getParameter("mode"), "negative");
    EXPECT_EQ(records("a")[3].getParameter("mode"), "bogus") << "an unknown mode is no failure";
    EXPECT_EQ(harness.logLinesWith("指定されたレイヤーが見つかりません。").size(), 1u) << harness.logText();
    EXPECT_EQ(harness.logLinesWith("指定されたファイルは見つからないか、非対応形式です。").size(), 1u);

    const std::vector<CScriptBlock> saved = records("a");
    run("[lyc id=b file=pic.png]"); // a fresh scene, as a load starts
    for (const CScriptBlock& block : saved) {
        CScriptBlock copy = block;
        harness.engine().dispatchTag(copy, S::EDispatch::kReplay);
    }
    EXPECT_EQ(pixel("a"), 0xEDEDEDu);
    EXPECT_EQ(pixel("b"), 0x0A141Eu);
    EXPECT_TRUE(records("a").empty());

    // While a debug skip builds placeholders, the failed edit is still recorded for the skip's end.
    harness.engine().setDebugSkipTarget(5);
    dispatch({{"id", "p"}}, "lyc");
    dispatch({{"id", "p"}, {"mode", "gray"}}, "lyedit");
    ASSERT_EQ(records("p").size(), 2u);
    EXPECT_EQ(records("p")[1].name, "lyedit");
    EXPECT_EQ(harness.logLinesWith("このレイヤーにはサーフェイスがありません。").size(), 1u);
}

TEST_F(LayerEditTagsTest, LysaveWritesAPngInsideTheSaveFolderThatReadsBackTheSame) {
    harness.writeFile("save/blocker", "a file where a folder would have to be");
    run("[lyc id=a width=3 height=2 color=80FF4020][lyedit id=a mode=add color=00000010]\n"
        "[lysave id=a file=shots/a]\n[lysave id=a file=b.bmp]\n[lysave id=a file=../out][lysave id=a "
        "file=/tmp/out]\n"
        "[lyc id=g.x width=1 height=1 color=FFFFFF][lysave id=g file=g][lysave id=nope file=n]\n"
        "[lysave id=a file=blocker/c]");
    const std::string save = harness.getFolder() + "/save/";
    auto written = readPng(save + "shots/a.png");
    ASSERT_TRUE(written);
    const std::shared_ptr<ISurface> shown = layer("a")->getSurface();
    ASSERT_EQ(written->getWidth(), 3);
    ASSERT_EQ(written->getHeight(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(written->getPixel(TPoint<int>(x, y)), shown->getPixel(TPoint<int>(x, y)))
                << x << "," << y;
    EXPECT_EQ(written->getPixel(TPoint<int>(0, 0)), 0x80FF4030u);
    EXPECT_TRUE(readPng(save + "b.bmp")) << "PNG data whatever the extension";
    EXPECT_EQ(harness.logLinesWith("保存先のファイル名が不正です。").size(), 2u) << harness.logText();
    EXPECT_EQ(std::fopen((harness.getFolder() + "/out.png").c_str(), "rb"), nullptr);
    EXPECT_EQ(harness.logLinesWith("このレイヤーにはサーフェイスがありません。").size(), 1u);
    EXPECT_EQ(harness.logLinesWith("指定されたレイヤーが見つかりません。").size(), 1u);
    EXPECT_EQ(harness.logLinesWith("レイヤーの画像を保存できませんでした。").size(), 1u)
        << "a failed write is reported";
}

// A picture file written again or removed is read from the disk as it is now by the next layer that shows
// it, whoever wrote it and whether the pool still holds the old picture for a layer or keeps it in its
// cache; the layer that showed the old picture keeps it.
TEST_F(LayerEditTagsTest, PicturesWrittenAgainOrDeletedAreReadAsTheyAreNow) {
    SStageSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.surfaceCacheSize = -1; // nothing leaves the cache by itself
    stage = std::make_shared<CStage>(&harness.nativeWindow, settings);
    harness.stageOverride = stage;
    run("[lyc id=g width=2 height=2 color=00FF00][lysave id=g file=ly][lyc id=y1 file=save/ly.png]\n"
        "[file command=copy src=save/ly.png dst=save/cp.png][file command=copy src=save/ly.png "
        "dst=save/d.png]\n"
        "[lyc id=c1 file=save/cp.png][lyc id=d1 file=save/d.png][lydel id=c1][lydel id=d1]\n"
        "[lyc id=g width=2 height=2 color=FFFF00][lysave id=g file=ly][lyc id=y2 file=save/ly.png]\n"
        "[file command=copy src=save/ly.png dst=save/cp.png][lyc id=c2 file=save/cp.png]\n"
        "[file command=delete target=save/d.png][var name=gone system=file_exists file=save/d.png]\n"
        "[lyc id=d2 file=save/d.png]");
    EXPECT_EQ(pixel("y1"), 0x00FF00u);
    EXPECT_EQ(pixel("y2"), 0xFFFF00u) << "saved again over a picture a layer holds";
    EXPECT_EQ(pixel("c2"), 0xFFFF00u) << "copied over a picture the cache keeps";
    EXPECT_EQ(harness.intVar("gone"), 0);
    EXPECT_FALSE(layer("d2")) << "a deleted picture is no longer shown";
}

TEST_F(LayerEditTagsTest, AnimationsRunByTheClockAndGiveEveryHoldBack) {
    writePicture("f1.png", 0xFFFF0000u);
    writePicture("f2.png", 0xFF00FF00u);
    writePicture("f3.png", 0xFF0000FFu);
    run("[lyc id=a0 width=2 height=2 color=FFFFFF]\n"
        "[anime mode=init id=an file=f1.png loop=1 xscale=50]\n[anime mode=add id=an file=f2.png time=100]\n"
        "[anime mode=add id=an file=f1.png time=200][anime mode=add id=an file=f3.png time=200]\n"
        "[anime mode=add id=an file=f2.png][anime mode=add id=an file=f2.png time=0]\n"
        "[anime mode=end id=an time=300]\n"
        "[anime mode=add id=a0 file=f1.png time=100][anime mode=add id=none file=f1.png time=100]\n"
        "[anime mode=init id=a0 file=missing.png][anime mode=stop id=an]\n[flip]");
    EXPECT_EQ(harness.logLinesWith("指定されたアニメーションが見つかりません。").size(), 2u)
        << harness.logText();
    EXPECT_EQ(harness.logLinesWith("指定されたファイルは見つからないか、非対応形式です。").size(), 1u);
    EXPECT_EQ(harness.logLinesWith("modeパラメータが不正です。").size(), 1u);
    ASSERT_TRUE(layer("a0")->getSurface()) << "a failed init leaves the old layer";
    EXPECT_EQ(records("a0").size(), 1u);
    ASSERT_EQ(records("an").size(), 7u) << "init, the five adds and the end, in order";
    EXPECT_EQ(records("an")[0].getParameter("mode"), "init");
    EXPECT_EQ(records("an")[6].getParameter("mode"), "end");
    // One hold per frame kept: f1 at 0, f2 at 100, f3 at 200 (the f1 it replaced and the f2s not kept went
    // back at once).
    EXPECT_EQ(holds("f1.png"), 1);
    EXPECT_EQ(holds("f2.png"), 1);
    EXPECT_EQ(holds("f3.png"), 1);

    CAnimationLayer* frames = animation("an");
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->getFrames().size(), 4u);
    EXPECT_FLOAT_EQ(frames->getFrames()[0]->getXScale(), 0.5f) << "the init's keywords are its frame's";
    EXPECT_FLOAT_EQ(frames->getFrames()[100]->getXScale(), 1.0f);

    harness.frame(0); // the animation's clock starts at its first update
    const struct {
        uint32_t step;
        uint32_t key;
        uint32_t colour; // at (1, 1); 0: not looked at (the first frame is scaled about its centre)
    } timeline[] = {
        {50, 0, 0},
        {100, 100, 0x00FF00u},
        {100, 200, 0x0000FFu},
        {100, 0, 0},           // 350: the one loop
        {300, 200, 0x0000FFu}, // 650: no loops left, the last frame stays
    };
    uint32_t elapsed = 0;
    for (const auto& step : timeline) {
        harness.frame(step.step);
        elapsed += step.step;
        EXPECT_EQ(frames->getCurrentKey(), step.key) << elapsed;
        if (step.colour) {
            EXPECT_EQ(drawnPixel(1, 1), step.colour) << elapsed;
        }
    }

    dispatch({{"id", "an"}}, "animedel");
    dispatch({{"id", "a0"}}, "lydel");
    dispatch({}, "flip");
    EXPECT_FALSE(layer("an"));
    EXPECT_EQ(stage->getSurfaceManager()->getLiveSurfaces().size(), 0u);
}

TEST_F(LayerEditTagsTest, ADebugSkipRecordsAnimationTagsWithoutLoading) {
    run("[stop]");
    harness.engine().setDebugSkipTarget(5);
    dispatch({{"mode", "init"}, {"id", "an"}, {"file", "missing.png"}}, "anime");
    dispatch({{"mode", "add"}, {"id", "an"}, {"file", "missing.png"}, {"time", "100"}}, "anime");
    ASSERT_TRUE(layer("an"));
    EXPECT_FALSE(animation("an"));
    EXPECT_EQ(records("an").size(), 2u);
    EXPECT_TRUE(harness.logLinesWith("。").empty()) << harness.logText();
}

} // namespace
} // namespace tolvane
