// The slider and uidel tags over the real stage: the handle's place from the variable, drags that write the
// variable, presses that start no drag, and the failures that keep an existing slider.
#include "app/input.h"
#include "display/layer.h"
#include "display/pointer_input.h"
#include "display/ui_slider.h"
#include "graphics/png.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"
#include "tests/support/fake_input_device.h"
#include "tests/support/stage_fixture.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

class CSliderPointer : public IPointerInput {
public:
    CSliderPointer() { registerPointerInput(this); }
    ~CSliderPointer() override { unregisterPointerInput(this); }
    bool isDown(int key) override { return key == kKeyLeftButton && down; }
    bool isDownEdge(int key) override { return key == kKeyLeftButton && pushed; }
    bool isDecide(int) override { return false; }
    TPoint<float> getPointer() override { return TPoint<float>(float(pixel.getX()), float(pixel.getY())); }
    TPoint<int> getPointerPixel() override { return pixel; }

    TPoint<int> pixel{-1, -1};
    bool down = false;
    bool pushed = false;
};

class SliderTagsTest : public CStageFixture {
protected:
    CSliderPointer pointer;

    void SetUp() override {
        CStageFixture::SetUp();
        writeColourPicture("track.png", 200, 10, 0xFF808080u);
        writeColourPicture("knob.png", 20, 10, 0xFF808080u);
        writeColourPicture("column.png", 10, 100, 0xFF808080u);
    }
    int scenes = 0;
    // Boots a scenario of its own (the script cache keeps a name's first text).
    void run(const std::string& script) {
        const std::string name = "scene" + std::to_string(++scenes) + ".iet";
        harness.writeFile(name, script + "\n[stop]\n");
        ASSERT_FALSE(harness.boot(name));
        harness.frame();
    }
    CUISlider* slider(const std::string& id) {
        return dynamic_cast<CUISlider*>(stage->findUiObject(id).get());
    }
    // One frame with the pointer at (x, y) of the window and the left button as given.
    void frame(int x, int y, bool down, bool pushed) {
        pointer.pixel = TPoint<int>(x, y);
        pointer.down = down;
        pointer.pushed = pushed;
        harness.frame();
    }
};

const char kHorizontal[] = "[var name=v data=50]\n[slider id=s x=5 y=20 width=1 background_path=track.png "
                           "controller_path=knob.png var_min=0 var_max=100 var_name=v]";

TEST_F(SliderTagsTest, DragsAlongTheTrackWriteTheValueUnderTheHandle) {
    run(kHorizontal);
    CUISlider* s = slider("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getTrackLength(), 180.0f);
    EXPECT_EQ(s->getHandleLayer()->getLeft(), 5.0f + 90.0f);
    EXPECT_EQ(s->getHandleLayer()->getTop(), 20.0f);

    // The press starts the drag and changes nothing; the moves then write the value.
    frame(100, 25, true, true);
    EXPECT_TRUE(s->isDragging());
    EXPECT_EQ(harness.intVar("v"), 50);
    frame(400, 25, true, false); // beyond the end: the handle stays at the end
    EXPECT_EQ(harness.intVar("v"), 100);
    EXPECT_EQ(s->getHandleLayer()->getLeft(), 185.0f);
    harness.engine().getVariables().setInt("v", 7);
    frame(400, 25, true, false); // the pointer did not move: nothing written
    EXPECT_EQ(harness.intVar("v"), 7);
    frame(-50, 300, true, false); // far left; the other coordinate does not matter
    EXPECT_EQ(harness.intVar("v"), 0);
    frame(15 + 45, 25, true, false); // handle centred on the pointer: 45 px along of 180
    EXPECT_EQ(harness.intVar("v"), 25);
    frame(60, 25, false, false);
    EXPECT_FALSE(s->isDragging());
}

TEST_F(SliderTagsTest, APressBesideTheTrackStartsNoDrag) {
    run(kHorizontal);
    frame(100, 40, true, true);  // below the track
    frame(100, 25, true, false); // held over it
    frame(150, 25, true, false);
    EXPECT_FALSE(slider("s")->isDragging());
    EXPECT_EQ(harness.intVar("v"), 50);
}

TEST_F(SliderTagsTest, VerticalRangesAndDegenerateTracks) {
    run("[var name=w data=15]\n[slider id=c x=0 y=0 height=1 background_path=column.png "
        "controller_path=knob.png var_min=10 var_max=20 var_name=w]\n"
        "[slider id=flat x=0 y=0 width=1 background_path=knob.png controller_path=knob.png var_min=0 "
        "var_max=9 var_name=z]");
    CUISlider* c = slider("c");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->isVertical());
    EXPECT_EQ(c->getHandleLayer()->getTop(), 45.0f); // 90 px of track, half way
    frame(5, 5, true, true);
    frame(300, 500, true, false); // far down, far right
    EXPECT_EQ(harness.intVar("w"), 20);
    frame(300, -100, true, false);
    EXPECT_EQ(harness.intVar("w"), 10);
    // A handle as long as its track has one place and one value.
    CUISlider* flat = slider("flat");
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->getHandleLayer()->getLeft(), 0.0f);
}

TEST_F(SliderTagsTest, FailuresKeepTheSliderAndUidelRemovesIt) {
    run(std::string(kHorizontal) +
        "\n[slider id=s x=0 y=0 background_path=track.png controller_path=knob.png var_min=0 var_max=1 "
        "var_name=v]\n[slider id=s x=0 y=0 width=1 background_path=missing.png controller_path=knob.png "
        "var_min=0 var_max=1 var_name=v]\n[uidel id=nothing]");
    EXPECT_EQ(harness.logLinesWith("パラメータが不足しているか、間違っています。").size(), 2u);
    ASSERT_NE(slider("s"), nullptr);
    EXPECT_EQ(slider("s")->getHandleLayer()->getLeft(), 95.0f);
    run(std::string(kHorizontal) + "\n[uidel id=s]");
    EXPECT_EQ(slider("s"), nullptr);
}

// The game window's own input over the fake platform: a drag that leaves the 64 x 48 client area keeps the
// knob following the pointer to the track's end, and past the other side to its start.
TEST(SliderInputTest, ADragGoesOnWithThePointerOutsideTheWindow) {
    CEngineHarness harness;
    auto stage = attachStage(harness);
    CFakeInputDevice device;
    device.setClientSize(64, 48);
    CInput input(CFakeInputDevice::kWindow, &device);
    ASSERT_EQ(currentPointerInput(), &input);
    auto picture = [&](const char* name, int width) {
        auto surface = makeSurface();
        ASSERT_FALSE(surface->create(width, 4, kSurfaceFormatAlpha, kSurfaceFlagNone));
        surface->fill(0xFF808080u);
        ASSERT_FALSE(harness.writePicture(name, surface, -1));
    };
    picture("track.png", 40);
    picture("knob.png", 8);
    // The track from x 20 to the window's edge at 60; the knob half way, from 36.
    harness.writeFile("main.iet",
                      "[var name=v data=50]\n[slider id=s x=20 y=20 width=1 background_path=track.png "
                      "controller_path=knob.png var_min=0 var_max=100 var_name=v]\n[stop]\n");
    ASSERT_FALSE(harness.boot());
    harness.frame();
    uint32_t now = 5000;
    auto frame = [&](int x, bool down) {
        device.setCursor(x, 22);
        device.hold(kVkLButton, down);
        input.update(now += 16);
        harness.frame();
    };
    frame(40, true);
    frame(44, true);
    EXPECT_GT(harness.intVar("v"), 50);
    EXPECT_LT(harness.intVar("v"), 100);
    frame(300, true);
    EXPECT_EQ(harness.intVar("v"), 100);
    frame(-300, true);
    EXPECT_EQ(harness.intVar("v"), 0);
    frame(-300, false);
    frame(300, false);
    EXPECT_EQ(harness.intVar("v"), 0) << "the drag ended with the button";
}

} // namespace
} // namespace tolvane
