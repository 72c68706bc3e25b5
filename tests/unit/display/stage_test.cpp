// The stage over a recording window: renderer choice, screen layout for window sizes unlike the game's,
// power saving, clearing of uncovered areas, capture and layer removal.
#include "app/engine_builder.h"
#include "core/dynamic_variables.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/emote_driver.h"
#include "graphics/emote_surface.h"
#include "graphics/software_renderer.h"
#include "tests/support/fake_native_window.h"
#include "tests/unit/display/display_fixture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace tolvane {
namespace {

using namespace testing_display;

// Each test writes its settings into the dynamic-variables singleton and then builds a CStage. The
// stage reads those settings through readStageSettings() at construction, so settings() must run
// before the stage is made.
class StageTest : public ::testing::Test {
protected:
    // Destroying the singleton after every test keeps keys set by one test, such as
    // ApplicationArguments or ini.ForceSoftwareRender, from reaching the next test.
    void TearDown() override { CDynamicVariables::destroyInstance(); }
    // Writes the four ini keys the stage settings are read from. sideCut and powerSaving default
    // to off and 0.
    void settings(int width, int height, bool sideCut = false, int powerSaving = 0) {
        CDynamicVariables* store = CDynamicVariables::getInstance();
        store->setInt("ini.Width", width);
        store->setInt("ini.Height", height);
        store->setBool("ini.SideCut", sideCut);
        store->setInt("ini.PowerSaving", powerSaving);
    }
    // Wraps an opaque surface filled with one colour in a renderer layer, then in a CTolvaneLayer
    // bound to the stage's renderer and surface manager, so it can be placed in the root layer
    // tree under a name.
    std::shared_ptr<CTolvaneLayer> colourLayer(CStage& stage, int width, int height, uint32_t colour) {
        auto layer = stage.getRenderer()->createLayer();
        layer->setSurface(filledSurface(width, height, kSurfaceFormatOpaque, colour));
        return std::make_shared<CTolvaneLayer>(stage.getRenderer(), layer, stage.getSurfaceManager());
    }
};

// The factory counter shows when the GPU factory is asked. The plain window asks once and keeps
// its renderer. The "fsr" argument and ini.ForceSoftwareRender each force software without asking
// again, since made stays 1. The zero-sized window asks again (made 2) and then falls back to
// software.
TEST_F(StageTest, RendererChoiceFollowsTheCommandLineAndTheSetting) {
    settings(64, 48);
    CFakeNativeWindow window(64, 48);
    int made = 0;
    auto gpu = [&]() -> std::shared_ptr<IGraphicsRenderer> {
        ++made;
        return makeSoftwareRenderer(makeSoftwareLayer); // stands in for a GPU renderer whose start succeeds
    };
    // With neither the argument nor the ini key set, the stage takes the factory's renderer, so it
    // does not report software rendering.
    EXPECT_FALSE(CStage(&window, readStageSettings(), gpu).isSoftwareRendering());
    EXPECT_EQ(made, 1);
    CDynamicVariables::getInstance()->setStringMap("ApplicationArguments", {{"fsr", ""}});
    EXPECT_TRUE(CStage(&window, readStageSettings(), gpu).isSoftwareRendering());
    // The argument is cleared before the ini key is set, so each cause of software rendering is
    // shown on its own.
    CDynamicVariables::getInstance()->setStringMap("ApplicationArguments", {});
    CDynamicVariables::getInstance()->setBool("ini.ForceSoftwareRender", true);
    EXPECT_TRUE(CStage(&window, readStageSettings(), gpu).isSoftwareRendering());
    EXPECT_EQ(made, 1);
    CDynamicVariables::getInstance()->setBool("ini.ForceSoftwareRender", false);
    CFakeNativeWindow closed(0, 0); // the GPU renderer fails to start on it: the software one takes over
    CStage fallback(&closed, readStageSettings(), gpu);
    EXPECT_TRUE(fallback.isSoftwareRendering());
    EXPECT_EQ(made, 2);
}

// What only a GPU renderer has is asked of the renderer; drawing in software, the stage gets "none" for each
// and neither sets up the sharpened pass nor makes an E-mote surface.
TEST_F(StageTest, InSoftwareTheGpuOnlyPartsAreAbsent) {
    settings(64, 48);
    CFakeNativeWindow window(64, 48);
    CStage stage(&window, readStageSettings());
    // No factory is passed here, so the stage draws in software; every check below depends on
    // that.
    ASSERT_TRUE(stage.isSoftwareRendering());
    EXPECT_EQ(stage.getFeatureLevel(), 0);
    // A positive strength asks for the sharpened pass, and the stage reports the refusal as true.
    // A negative strength switches the pass off and always reports false.
    EXPECT_TRUE(stage.selectUpscaler(0.5f)) << "the sharpened pass is refused";
    EXPECT_FALSE(stage.selectUpscaler(-1.0f)) << "switching it off always works";
    EXPECT_FALSE(stage.getRenderer()->resizesWithWindow());
    // No E-mote surface is made in software, so the call returns empty.
    EXPECT_FALSE(stage.getRenderer()->createEmoteSurface(builtinEmoteDriver()));
    EXPECT_FALSE(window.createGlContext()) << "a window that only takes copies has no OpenGL context";
}

// A width of 0 in the settings is replaced by the window's width of 1280. The non-zero height of
// 600 is kept even though the window is 720 tall, and the capture surface takes the resulting
// screen width.
TEST_F(StageTest, ScreenSizeZeroMeansTheWindowSize) {
    settings(0, 600);
    CFakeNativeWindow window(1280, 720);
    CStage stage(&window, readStageSettings());
    EXPECT_EQ(stage.getScreenWidth(), 1280);
    EXPECT_EQ(stage.getScreenHeight(), 600);
    EXPECT_EQ(stage.getCaptureSurface()->getWidth(), 1280);
}

// Each case is a window size for an 800x600 game. It lists the expected scale and offsets, whether
// both side bands show, the band surface size, the position of band B, and the window-to-game
// scale passed to input, which is 1/scale.
struct SLayoutCase {
    int windowWidth, windowHeight;
    bool sideCut;
    float scale, offsetX, offsetY;
    bool bands;
    int bandWidth, bandHeight, bandBLeft, bandBTop;
    float inputScale;
};

TEST_F(StageTest, RelayoutFitsOrCoversTheWindow) {
    // Fit uses the smaller ratio: 1280x720 gives min(1.6, 1.2) = 1.2, so 960 wide, offset
    // (1280-960)/2 = 160 and band B at 160+960 = 1120. SideCut covers with the larger ratio: 1.6
    // gives 960 tall and offset (720-960)/2 = -120. In 801x601 the scale is 801/800, so 600.75
    // tall and offset 0.125, and that gap shows no bands. The 800x601 window shows 1-pixel bands
    // with an offset of 0.5.
    const SLayoutCase cases[] = {
        {1280, 720, false, 1.2f, 160.0f, 0.0f, true, 160, 720, 1120, 0, 600.0f / 720.0f},
        {1280, 720, true, 1.6f, 0.0f, -120.0f, false, 0, 0, 0, 0, 800.0f / 1280.0f},
        {800, 600, false, 1.0f, 0.0f, 0.0f, false, 0, 0, 0, 0, 1.0f},
        {800, 601, false, 1.0f, 0.0f, 0.5f, true, 800, 1, 0, 600, 1.0f},
        {801, 601, false, 801.0f / 800.0f, 0.0f, 0.125f, false, 0, 0, 0, 0, 800.0f / 801.0f},
    };
    for (const SLayoutCase& c : cases) {
        settings(800, 600, c.sideCut);
        CFakeNativeWindow window(c.windowWidth, c.windowHeight);
        CStage stage(&window, readStageSettings());
        float inputScale = 0.0f, inputX = -1.0f, inputY = -1.0f;
        // The handler receives the input scale and the offsets, and is only checked after
        // relayoutScreen(). Its x and y must equal the screen offsets exactly.
        stage.setInputTransformHandler([&](float scale, float x, float y, const SScreenFit&) {
            inputScale = scale;
            inputX = x;
            inputY = y;
        });
        stage.relayoutScreen();
        SCOPED_TRACE(std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight));
        EXPECT_FLOAT_EQ(stage.getScreenScale(), c.scale);
        EXPECT_FLOAT_EQ(stage.getScreenOffsetX(), c.offsetX);
        // The offsets can be fractions such as 0.125, so a tolerance is used here.
        EXPECT_NEAR(stage.getScreenOffsetY(), c.offsetY, 1e-4);
        EXPECT_EQ(stage.getSideLayerA()->getVisible(), c.bands);
        EXPECT_EQ(stage.getSideLayerB()->getVisible(), c.bands);
        EXPECT_FLOAT_EQ(inputScale, c.inputScale);
        EXPECT_EQ(inputX, stage.getScreenOffsetX());
        EXPECT_EQ(inputY, stage.getScreenOffsetY());
        if (c.bands) {
            EXPECT_EQ(stage.getSideSurface()->getWidth(), c.bandWidth);
            EXPECT_EQ(stage.getSideSurface()->getHeight(), c.bandHeight);
            // Only band B's position is checked. It starts where the scaled picture ends, at the
            // right for side bands and at the bottom for top and bottom bands.
            EXPECT_EQ(stage.getSideLayerB()->getLeft(), float(c.bandBLeft));
            EXPECT_EQ(stage.getSideLayerB()->getTop(), float(c.bandBTop));
        }
        // A game point lands at offset + scale x point.
        EXPECT_NEAR(stage.getDrawMatrix().mapX(100.0f, 100.0f), c.offsetX + c.scale * 100.0f, 1e-3);
        // No sharpened pass was chosen in software, so there is no upscale source.
        EXPECT_FALSE(stage.getUpscaleSource());
    }
}

TEST_F(StageTest, FittedScreenIsDrawnScaledBetweenBlackBands) {
    settings(32, 24);
    // The window is 64x24 for a 32x24 game, so the scale is min(2, 1) = 1 and the picture sits at
    // x 16 to 47. Pixels 20 and 47 fall inside it; 5 and 60 fall in the black bands.
    CFakeNativeWindow window(64, 24); // case H: scale 1, bands of 16 on both sides
    CStage stage(&window, readStageSettings());
    stage.getRootLayer()->setLayer("bg", colourLayer(stage, 32, 24, 0xFFFFFFFF));
    // The drawing tests here all follow the same order: build the tree, call endTransition(), then
    // updateLayers() before each draw().
    stage.endTransition();
    stage.updateLayers();
    stage.draw();
    const auto& screen = window.getScreen();
    EXPECT_EQ(screen.pixel(20, 10) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(screen.pixel(5, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(screen.pixel(60, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(screen.pixel(47, 10) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(StageTest, SoftwarePictureIsFittedIntoALargerClientArea) {
    // Power saving is 1 here, so the frame after the resize shows whether a mode change is
    // presented even when nothing else changed.
    settings(40, 30, false, 1);
    CFakeNativeWindow window(40, 30);
    CStage stage(&window, readStageSettings());
    ASSERT_TRUE(stage.isSoftwareRendering());
    float inputScale = 0.0f, inputX = -1.0f, inputY = -1.0f;
    stage.setInputTransformHandler([&](float scale, float x, float y, const SScreenFit&) {
        inputScale = scale;
        inputX = x;
        inputY = y;
    });
    stage.getRootLayer()->setLayer("bg", colourLayer(stage, 40, 30, 0xFFFFFFFF));
    stage.getRootLayer()->setLayer("corner", colourLayer(stage, 10, 10, 0xFFFF0000));
    stage.endTransition();
    stage.updateLayers();
    stage.draw();
    const size_t drawn = window.getFrames().size();

    // Full screen on a 160 x 90 desktop: the picture is scaled 3 times to 120 x 90, bands of 20 either side.
    window.resize(160, 90);
    // updateWindowMode() is what picks up the new client size. The frame count check shows it also
    // forces the next frame to be presented.
    stage.updateWindowMode();
    stage.updateLayers();
    stage.draw();
    ASSERT_GT(window.getFrames().size(), drawn) << "power saving skipped the frame after the mode change";
    const auto& screen = window.getScreen();
    const struct {
        int x, y;
        uint32_t colour;
    } probes[] = {
        {0, 0, 0},          {19, 45, 0},         {20, 0, 0xFF0000}, {49, 29, 0xFF0000},
        {50, 30, 0xFFFFFF}, {139, 89, 0xFFFFFF}, {140, 45, 0},      {159, 89, 0},
    };
    for (const auto& probe : probes)
        EXPECT_EQ(screen.pixel(probe.x, probe.y) & 0xFFFFFF, probe.colour) << probe.x << "," << probe.y;
    // game = (window - offset) x scale: window (50, 45) is game (10, 15).
    EXPECT_FLOAT_EQ(inputScale, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(inputX, 20.0f);
    EXPECT_FLOAT_EQ(inputY, 0.0f);
    float scale = 0.0f, offsetX = 0.0f, offsetY = 0.0f;
    // The placement is the reverse of the input transform: scale 3 and offset 20, against an input
    // scale of 1/3.
    stage.getScreenPlacement(scale, offsetX, offsetY);
    EXPECT_FLOAT_EQ(scale, 3.0f);
    EXPECT_FLOAT_EQ(offsetX, 20.0f);
    EXPECT_FLOAT_EQ(offsetY, 0.0f);

    // An overlay placed in window pixels (a 31 x 31 chequer of single pixels at (50, 30)) is drawn there
    // at the window's own pixels over the scaled picture: every pixel of it stands, none is scaled.
    const auto chequer = std::make_shared<CSurface>();
    // create() reports success as false here.
    ASSERT_FALSE(chequer->create(31, 31, kSurfaceFormatOpaque, kSurfaceFlagNone));
    chequer->lock();
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 31; ++x) {
            const uint32_t colour = (x + y) % 2 ? 0xFF00FF00u : 0xFF0000FFu;
            // Each pixel is one 4-byte word at byte x*4 of row y. Odd x+y is green and even x+y is
            // blue.
            std::memcpy(chequer->getRow(y) + size_t(x) * 4, &colour, 4);
        }
    chequer->unlock();
    auto overlay = stage.getRenderer()->createLayer();
    overlay->setSurface(chequer);
    overlay->setLeft(50.0f);
    overlay->setTop(30.0f);
    // The overlay is kept under a name and placed in window pixels, not game pixels, so it is
    // drawn 1:1 over the scaled picture.
    stage.setWindowOverlay("box", overlay);
    stage.updateLayers();
    stage.draw();
    int wrong = 0;
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 31; ++x)
            if ((window.getScreen().pixel(50 + x, 30 + y) & 0xFFFFFF) !=
                ((x + y) % 2 ? 0x00FF00u : 0x0000FFu))
                ++wrong;
    EXPECT_EQ(wrong, 0);
    // (81, 61) is just past the 31x31 chequer, which covers 50..80 by 30..60, so the white picture
    // shows there. (49, 29) is the last red pixel of the scaled corner, just outside the chequer.
    EXPECT_EQ(window.getScreen().pixel(81, 61) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(window.getScreen().pixel(49, 29) & 0xFFFFFF, 0xFF0000u);
    // An overlay reaches the bands too, as on the GPU renderer.
    overlay->setLeft(5.0f);
    stage.updateLayers();
    stage.draw();
    EXPECT_EQ(window.getScreen().pixel(5, 30) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(window.getScreen().pixel(4, 30) & 0xFFFFFF, 0u);
    // Setting a null overlay under the same name removes it, so the band is black again on the
    // next draw.
    stage.setWindowOverlay("box", nullptr);
    stage.updateLayers();
    stage.draw();
    EXPECT_EQ(window.getScreen().pixel(5, 30) & 0xFFFFFF, 0u);

    // Back to a window of the game's size: copied as it stands again.
    window.resize(40, 30);
    stage.updateWindowMode();
    stage.updateLayers();
    stage.draw();
    EXPECT_EQ(window.getScreen().pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(window.getScreen().pixel(39, 29) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_FLOAT_EQ(inputScale, 1.0f);
    EXPECT_FLOAT_EQ(inputX, 0.0f);
}

// The red 4x4 layer is drawn for three frames and then moved 8 pixels right. The pixel it left
// must go back to black in the same frame that shows it at x 8.
TEST_F(StageTest, UncoveredAreasAreClearedEveryFrame) {
    settings(16, 8);
    CFakeNativeWindow window(16, 8);
    CStage stage(&window, readStageSettings());
    auto red = colourLayer(stage, 4, 4, 0xFFFF0000);
    stage.getRootLayer()->setLayer("r", red);
    stage.endTransition();
    for (int i = 0; i < 3; ++i) {
        stage.updateLayers();
        stage.draw();
    }
    EXPECT_EQ(window.getScreen().pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
    red->setLeft(8.0f);
    stage.updateLayers();
    stage.draw();
    EXPECT_EQ(window.getScreen().pixel(1, 1) & 0xFFFFFF, 0u) << "no stale pixels where the layer was";
    EXPECT_EQ(window.getScreen().pixel(9, 1) & 0xFFFFFF, 0xFF0000u);
}

// Without power saving too, a frame in which nothing changed is not presented; a repaint request, a new
// window mode and a flip each bring the next one.
TEST_F(StageTest, UnchangedFramesAreNotPresentedWhateverThePowerSaving) {
    // Each power-saving setting gets its own stage and window, so frame counts start fresh for
    // each one.
    for (const int powerSaving : {0, 1, 2}) {
        SCOPED_TRACE(powerSaving);
        settings(16, 8, false, powerSaving);
        CFakeNativeWindow window(16, 8);
        CStage stage(&window, readStageSettings());
        stage.getRootLayer()->setLayer("r", colourLayer(stage, 4, 4, 0xFFFF0000));
        stage.endTransition();
        auto frame = [&] {
            stage.updateLayers();
            stage.draw();
            return window.getFrames().size();
        };
        // The comma operator runs three frames and keeps the count after the third, by which point
        // the start-up frames have settled.
        const size_t settled = (frame(), frame(), frame());
        EXPECT_EQ(frame(), settled) << "nothing changed: nothing presented";
        EXPECT_EQ(window.getScreen().pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
        const std::function<void()> changes[] = {
            [&] { stage.requestRedraw(); },
            [&] { stage.updateWindowMode(); },
            [&] { stage.endTransition(); },
        };
        size_t expected = settled;
        for (const auto& change : changes) {
            change();
            // Each change must bring exactly one presented frame, and the frame after it must be
            // skipped again.
            EXPECT_EQ(frame(), ++expected);
            EXPECT_EQ(frame(), expected);
        }
        // Drawing every frame overrides the skipping, so even an unchanged frame is presented.
        stage.setDrawEveryFrame(true);
        EXPECT_EQ(frame(), expected + 1) << "the reference of the tests draws every frame";
    }
}

TEST_F(StageTest, PowerSavingSkipsUnchangedFramesOnly) {
    settings(16, 8, false, 1);
    CFakeNativeWindow window(16, 8);
    CStage stage(&window, readStageSettings());
    auto red = colourLayer(stage, 4, 4, 0xFFFF0000);
    stage.getRootLayer()->setLayer("r", red);
    stage.endTransition();
    // Right after construction the stage reports 2, though the settings asked for 1. After one
    // frame it reports 1.
    EXPECT_EQ(stage.getPowerSaving(), 2);
    auto frame = [&] {
        stage.updateLayers();
        stage.draw();
        return window.getFrames().size();
    };
    frame();
    EXPECT_EQ(stage.getPowerSaving(), 1);
    const size_t settled = (frame(), frame());
    EXPECT_EQ(frame(), settled) << "nothing changed: nothing drawn";
    red->setLeft(8.0f); // a move only: the update pass consumes its bit before the draw looks
    // The move changes the picture, so this frame is presented and shows the layer at x 8. The
    // next unchanged frame is skipped again.
    EXPECT_EQ(frame(), settled + 1);
    EXPECT_EQ(window.getScreen().pixel(9, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(frame(), settled + 1);
    // A repaint request brings one frame even though no layer changed.
    stage.requestRedraw();
    EXPECT_EQ(frame(), settled + 2);
}

TEST_F(StageTest, CaptureIsScaledOnlyAfterATakenPicture) {
    settings(8, 8);
    CFakeNativeWindow window(8, 8);
    CStage stage(&window, readStageSettings());
    // Nothing has been drawn into the capture surface yet, so the capture gives nothing.
    EXPECT_FALSE(stage.captureScreen(4, 4));
    stage.getRootLayer()->setLayer("g", colourLayer(stage, 8, 8, 0xFF00FF00));
    stage.endTransition();
    // Drawing into the capture surface is what makes a picture available; captureScreen() then
    // scales it, here from 8x8 to 4x2.
    stage.drawFrameInto(stage.getCaptureSurface());
    auto picture = stage.captureScreen(4, 2);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->getWidth(), 4);
    EXPECT_EQ(picture->getPixelAt(2, 1) & 0xFFFFFF, 0x00FF00u);
    // A size of 2^20 by 2^20 cannot be made as a surface, so the capture returns empty rather than
    // a picture.
    EXPECT_FALSE(stage.captureScreen(1 << 20, 1 << 20)) << "a size beyond any surface gives nothing";
}

TEST_F(StageTest, CaptureAtItsOwnSizeIsThePictureUnchanged) {
    // A ramp in every channel: the stretch at 1:1 used to give each pixel one level less than the screen.
    settings(64, 4);
    CFakeNativeWindow window(64, 4);
    CStage stage(&window, readStageSettings());
    std::vector<uint32_t> ramp;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x)
            ramp.push_back(argb(255, uint32_t(x * 4), uint32_t(255 - x * 4), uint32_t(y * 80)));
    auto layer = stage.getRenderer()->createLayer();
    layer->setSurface(surfaceOf(64, 4, kSurfaceFormatOpaque, ramp));
    stage.getRootLayer()->setLayer(
        "ramp", std::make_shared<CTolvaneLayer>(stage.getRenderer(), layer, stage.getSurfaceManager()));
    stage.endTransition();
    stage.drawFrameInto(stage.getCaptureSurface());
    // A capture at the screen's own size must match the ramp in every channel, pixel for pixel.
    auto picture = stage.captureScreen(64, 4);
    ASSERT_TRUE(picture);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(picture->getPixelAt(x, y) & 0xFFFFFF, ramp[size_t(y) * 64 + size_t(x)] & 0xFFFFFF)
                << x << "," << y;
    // Another size still goes through the stretch: a halved ramp keeps its ends.
    auto half = stage.captureScreen(32, 2);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->getPixelAt(0, 0) & 0xFFFFFF, ramp[0] & 0xFFFFFF);
}

TEST_F(StageTest, LayerRemovalReportsTheSubtree) {
    settings(8, 8);
    CFakeNativeWindow window(8, 8);
    CStage stage(&window, readStageSettings());
    // Dotted names create the missing parents, so the tree holds a, a.b, a.b.c and a.d.
    stage.getRootLayer()->setLayer("a.b.c", colourLayer(stage, 1, 1, 0));
    stage.getRootLayer()->setLayer("a.d", colourLayer(stage, 1, 1, 0));
    std::vector<std::string> names;
    // Removing "a" reports every name in its subtree, including "a" itself. The names are sorted
    // before comparing because the test does not fix their order.
    stage.removeLayerTree("a", &names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "a.b", "a.b.c", "a.d"}));
    EXPECT_FALSE(stage.getRootLayer()->findLayer("a"));
    names.clear();
    // Removing a name that is already gone reports nothing.
    stage.removeLayerTree("a", &names);
    EXPECT_TRUE(names.empty());
}

TEST_F(StageTest, MessageLayersMoveBetweenTreeAndStage) {
    settings(8, 8);
    CFakeNativeWindow window(8, 8);
    CStage stage(&window, readStageSettings());
    // The message layer named "" exists from construction and is not in the tree.
    ASSERT_TRUE(stage.findMessageLayer(""));
    EXPECT_FALSE(stage.findMessageLayer("")->inTree);
    auto first = stage.getCurrentMessageLayerObject();
    // With 1, "talk" is created and placed in the root tree under its own name.
    stage.selectMessageLayer("talk", 1);
    EXPECT_TRUE(stage.findMessageLayer("talk")->inTree);
    EXPECT_TRUE(stage.getRootLayer()->findLayer("talk"));
    auto talk = stage.getCurrentMessageLayerObject();
    // Selecting "" with 0 makes the first message layer current again.
    stage.selectMessageLayer("", 0);
    EXPECT_EQ(stage.getCurrentMessageLayerObject(), first);
    stage.selectMessageLayer("talk", 1);
    // Selecting "talk" again gives back the same object, now the front page of the tree layer
    // "talk".
    EXPECT_EQ(stage.getCurrentMessageLayerObject(), talk) << "the layer itself moves to its new host";
    ASSERT_TRUE(stage.getRootLayer()->findLayer("talk"));
    EXPECT_EQ(stage.getRootLayer()->findLayer("talk")->getFrontPage(), talk);
    // With -1 the message layer leaves the tree. Selecting an unknown name with -1 still creates
    // an entry, and that entry is out of the tree.
    stage.selectMessageLayer("talk", -1);
    EXPECT_FALSE(stage.findMessageLayer("talk")->inTree);
    EXPECT_FALSE(stage.getRootLayer()->findLayer("talk"));
    stage.selectMessageLayer("other", -1);
    EXPECT_FALSE(stage.findMessageLayer("other")->inTree);
}

} // namespace
} // namespace tolvane
