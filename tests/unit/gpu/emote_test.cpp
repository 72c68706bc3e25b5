// E-mote surfaces and layers on the GPU renderer, and scripts that make and drive them through the Lua host
// over a GPU stage.
#include "core/file.h"
#include "display/emote_layer.h"
#include "display/gpu_layer.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/emote_player.h"
#include "graphics/emote_surface.h"
#include "graphics/gpu_renderer.h"
#include "lua/emote_lua_binding.h"
#include "lua/lua_host.h"
#include "platform/clock.h"
#include "tests/support/engine_harness.h"
#include "tests/support/lua_harness.h"
#include "tests/unit/gpu/gpu_test_window.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tolvane {
namespace {

// A character description in text form; its bounds profile spans -300..300 by -400..400, which a
// load at size 0, 0 turns into a 601 x 801 surface, counting both ends.
const char kCharacter[] = "tolvane-emote 1\n"
                          "timeline main idle 120 loop\n"
                          "timeline main wave 30\n"
                          "variable face_eye 0 2 open=0 closed=2\n"
                          "profile boundsLeft -300\n"
                          "profile boundsTop -400\n"
                          "profile boundsRight 300\n"
                          "profile boundsBottom 400\n";

// A file of bytes held in memory; its size can be made unreadable.
class CMemoryFile : public CFile {
public:
    CMemoryFile(std::string bytes, bool sizeReadable = true)
        : bytes(std::move(bytes)), sizeReadable(sizeReadable) {}
    // Copies up to count bytes from the current position and advances it; at the end it returns 0,
    // and position never passes the size, so the subtraction cannot wrap.
    size_t read(void* buffer, size_t count) override {
        const size_t n = std::min(count, bytes.size() - position);
        std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return n;
    }
    // -1 stands for a size that cannot be read, which the loader reports with a failure mentioning
    // size.
    int64_t getSize() override { return sizeReadable ? int64_t(bytes.size()) : -1; }

private:
    std::string bytes;
    bool sizeReadable;
    size_t position = 0;
};

// Wraps one memory file in the list form that CEmoteSurface::load takes.
std::vector<std::shared_ptr<CFile>> files(const std::string& text, bool sizeReadable = true) {
    return {std::make_shared<CMemoryFile>(text, sizeReadable)};
}

// A GPU renderer over a hidden 64 x 48 window; skips where OpenGL 3.3 cannot be had.
class EmoteGpuTest : public ::testing::Test {
protected:
    CGpuTestWindow window{64, 48};
    std::shared_ptr<CGpuRenderer> renderer;

    void SetUp() override {
        if (!window.get()) GTEST_SKIP() << "no OpenGL window";
        renderer = makeGpuRendererWithLayers(createSdlGlContext);
        // initialize, like load in these tests, returns true on failure; a machine without the
        // context skips rather than fails.
        if (renderer->initialize(window.get())) GTEST_SKIP() << "no OpenGL 3.3 context here";
    }
};

TEST_F(EmoteGpuTest, LoadSizesTheSurfaceFromBoundsOrTheBackBuffer) {
    CEmoteSurface surface(renderer);
    // load takes the files, a width and height (0 meaning size from the character or the screen)
    // and whether the player advances on its own; a false result is success.
    ASSERT_FALSE(surface.load(files(kCharacter), 0, 0, false)) << surface.getFailure();
    EXPECT_EQ(surface.getWidth(), 601);
    EXPECT_EQ(surface.getHeight(), 801);
    EXPECT_TRUE(surface.isRenderTarget());
    ASSERT_TRUE(surface.getPlayer());
    EXPECT_FALSE(surface.getPlayer()->isHidden());

    // A character without bounds falls back to the 64 x 48 back buffer, and an explicit width wins
    // over the bounds.
    ASSERT_FALSE(surface.load(files("tolvane-emote 1\n"), 0, 0, false));
    EXPECT_EQ(surface.getWidth(), 64);
    EXPECT_EQ(surface.getHeight(), 48);
    ASSERT_FALSE(surface.load(files(kCharacter), 32, 16, false));
    EXPECT_EQ(surface.getWidth(), 32);
    // One device for the renderer, made by the first surface.
    EXPECT_TRUE(renderer->getEmoteDevice());
}

// A device factory that always fails, for the case that expects "no device".
IEmoteDevice* noDevice(const IEmoteDevice::InitParam&) {
    return nullptr;
}

TEST_F(EmoteGpuTest, FailuresOfTheDriverAndTheFilesLeaveNoPlayer) {
    struct SCase {
        const char* name;
        SEmoteDriver driver;
        std::vector<std::shared_ptr<CFile>> files;
        const char* failure;
    };
    // A default-built driver counts as missing; the failing one has only a device factory, and
    // that returns null.
    const SEmoteDriver missing;
    const SEmoteDriver failing{noDevice, nullptr, nullptr};
    const std::vector<SCase> cases = {
        {"missing driver", missing, files(kCharacter), "missing"},
        {"no device", failing, files(kCharacter), "no device"},
        {"unreadable size", builtinEmoteDriver(), files(kCharacter, false), "size"},
        {"no file object", builtinEmoteDriver(), {nullptr}, "size"},
        {"broken data", builtinEmoteDriver(), files("tolvane-emote 1\ntimeline x\n"), "no player"},
        {"no files", builtinEmoteDriver(), {}, "no player"},
        {"huge bounds", builtinEmoteDriver(),
         files("tolvane-emote 1\nprofile boundsRight 100000\nprofile boundsBottom 100000\n"), ""},
    };
    for (const auto& c : cases) {
        // Each case starts from a freshly initialized renderer, whose initialization must succeed
        // for the case to test the surface.
        renderer->releaseDeviceObjects();
        ASSERT_FALSE(renderer->initialize(window.get()));
        CEmoteSurface surface(renderer, c.driver);
        const bool failed = surface.load(c.files, 0, 0, true);
        // An empty failure text marks the huge-bounds case, the only one expected to load.
        if (std::string(c.failure).empty()) {
            // Bounds no texture could hold fall back to the back buffer.
            EXPECT_FALSE(failed) << c.name;
            EXPECT_EQ(surface.getWidth(), 64) << c.name;
            continue;
        }
        EXPECT_TRUE(failed) << c.name;
        EXPECT_FALSE(surface.getPlayer()) << c.name;
        // Each failure is matched by a fragment of getFailure's text, so the text may carry more
        // detail.
        EXPECT_NE(surface.getFailure().find(c.failure), std::string::npos)
            << c.name << ": " << surface.getFailure();
        surface.update(); // nothing to do, nothing to crash
    }
}

TEST_F(EmoteGpuTest, AutoAdvanceFollowsTimeCappedAtASecond) {
    // The manual clock serves as the tick source, so each update sees exactly the time advanced;
    // the source is set back to null at the end.
    CManualClock clock(5000);
    setTickSource(&clock);
    CEmoteSurface surface(renderer);
    ASSERT_FALSE(surface.load(files(kCharacter), 0, 0, true));
    auto* player = dynamic_cast<CEmotePlayer*>(surface.getPlayer());
    ASSERT_TRUE(player);
    surface.update(); // the first update only notes the time
    EXPECT_EQ(player->getElapsedFrames(), 0.0);
    clock.advance(500);
    surface.update();
    // 500 ms gives 30 frames, a rate of 60 frames a second.
    EXPECT_NEAR(player->getElapsedFrames(), 30.0, 1e-3);
    clock.advance(3000);
    surface.update();
    // The 3000 ms step is capped at one second, adding 60 frames: 30 + 60 = 90.
    EXPECT_NEAR(player->getElapsedFrames(), 90.0, 1e-3);

    // Without auto-advance only the script's own progress moves it.
    CEmoteSurface still(renderer);
    ASSERT_FALSE(still.load(files(kCharacter), 0, 0, false));
    still.update();
    clock.advance(500);
    still.update();
    auto* stillPlayer = dynamic_cast<CEmotePlayer*>(still.getPlayer());
    EXPECT_EQ(stillPlayer->getElapsedFrames(), 0.0);
    // progress moves the player by the given frames directly, whatever the clock says.
    stillPlayer->progress(2.0f);
    EXPECT_EQ(stillPlayer->getElapsedFrames(), 2.0);
    setTickSource(nullptr);
}

TEST_F(EmoteGpuTest, TheLayerShowsOnlyItsSurfaceAndClonesIndependently) {
    auto surface = std::make_shared<CEmoteSurface>(renderer);
    ASSERT_FALSE(surface->load(files(kCharacter), 16, 16, false));
    auto layer = makeEmoteLayer(renderer);
    layer->setEmoteSurface(surface);
    auto other = renderer->createSurface();
    ASSERT_FALSE(other->create(8, 8, kSurfaceFormatAlpha, kSurfaceFlagNone));
    // The layer keeps showing its E-mote surface when given another surface, and its content is
    // marked dirty.
    layer->setSurface(other);
    EXPECT_EQ(layer->getSurface(), surface);
    EXPECT_NE(layer->getDirtyFlags() & kDirtyContent, 0u);

    surface->getPlayer()->setVariable("face_eye", 1.0f, 0.0f, 0.0f);
    // A deep clone gets its own surface and player: the copied player starts with face_eye at 1,
    // setting it to 2 leaves the original at 1, and the width 16 carries over.
    auto copy = std::dynamic_pointer_cast<CEmoteLayer>(layer->clone(true));
    ASSERT_TRUE(copy && copy->getEmoteSurface());
    ASSERT_NE(copy->getEmoteSurface(), surface);
    IEmotePlayer* copied = copy->getEmoteSurface()->getPlayer();
    ASSERT_TRUE(copied);
    EXPECT_NE(copied, surface->getPlayer());
    EXPECT_FLOAT_EQ(copied->getVariable("face_eye"), 1.0f);
    copied->setVariable("face_eye", 2.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(surface->getPlayer()->getVariable("face_eye"), 1.0f);
    EXPECT_EQ(copy->getEmoteSurface()->getWidth(), 16);

    // Drawn through a stage frame: the character renders (nothing) into a cleared target, no crash.
    renderer->clear();
    // Drawn with the identity matrix at full opacity into a cleared target; this character has
    // nothing to draw, so the pixel read under lock stays 0.
    layer->draw(CMatrix2D(), 1.0f);
    surface->lock();
    EXPECT_EQ(surface->getPixelAt(4, 4), 0u);
    surface->unlock();
}

// A GPU stage under an engine whose Lua host has the E-mote methods.
class EmoteScenarioTest : public ::testing::Test {
protected:
    CGpuTestWindow window{64, 48};
    CEngineHarness harness;
    std::shared_ptr<CStage> stage;
    std::shared_ptr<CLua> lua = makeLuaHost();

    // Builds a real 64 x 48 GPU stage and skips when it fell back to software rendering; the
    // harness is then pointed at this stage and this Lua host with the E-mote binding, and the two
    // files the scripts load are written.
    void SetUp() override {
        if (!window.get()) GTEST_SKIP() << "no OpenGL window";
        SStageSettings settings;
        settings.width = 64;
        settings.height = 48;
        settings.powerSaving = 0;
        stage = std::make_shared<CStage>(window.get(), settings,
                                         [] { return makeGpuRendererWithLayers(createSdlGlContext); });
        if (stage->isSoftwareRendering()) GTEST_SKIP() << "no OpenGL 3.3 context here";
        harness.stageOverride = stage;
        installEmoteBinding(*lua, stage);
        harness.luaOverride = lua;
        harness.writeFile("chara.emt", kCharacter);
        harness.writeFile("art.bin", std::string("\x89PSB", 4));
    }

    std::string global(const std::string& name) { return luaValueText(*lua, name); }
};

// The script makes a character with progress off, so only its own progress(5) moves it, then
// stores coordinates, a variable, the colour, the playing timeline and a clone in Lua globals that
// the test checks after boot.
TEST_F(EmoteScenarioTest, ScriptsCreateDriveAndReadBackACharacter) {
    harness.writeFile("main.iet",
                      "[lua]\n"
                      "function setup(engine)\n"
                      "  p = engine:createEmoteLayer{id = 'chara', files = {'chara.emt', 'art.bin'},"
                      " progress = false}\n"
                      "  kind = tostring(p)\n"
                      "  p:setCoord(10, 20)\n"
                      "  p:setColor(0x80FF0000)\n"
                      "  p:setVariable('face_eye', 2, 10)\n"
                      "  p:playTimeline('wave', 0)\n"
                      "  p:progress(5)\n"
                      "  x, y = p:getCoord()\n"
                      "  eye = p:getVariable('face_eye')\n"
                      "  color = string.format('%08X', p:getColor())\n"
                      "  playing = p:countPlayingTimelines() .. p:getPlayingTimelineLabelAt(0)\n"
                      "  again = engine:getEmoteLayer{id = 'chara'}\n"
                      "  eye2 = again:getVariable('face_eye')\n"
                      "  version = engine:getEmoteVersion()\n"
                      "  c = p:clone()\n"
                      "  c:setVariable('face_eye', 0)\n"
                      "  independent = p:getVariable('face_eye') .. '/' .. c:getVariable('face_eye')\n"
                      "end\n"
                      "[/lua]\n"
                      "[calllua function=setup]\n"
                      "[stop]\n");
    // boot returns false on success, and the frames let the scenario run before the globals are
    // read.
    ASSERT_FALSE(harness.boot("main.iet", 3));
    harness.frames(3);
    EXPECT_EQ(global("kind"), "E-mote Player") << harness.logText();
    EXPECT_EQ(global("x") + "," + global("y"), "10,20");
    EXPECT_EQ(global("eye"), "1");
    // The same value 1 is read through p and through the object getEmoteLayer returns for the same
    // id.
    EXPECT_EQ(global("eye2"), "1");
    EXPECT_EQ(global("color"), "80FF0000");
    EXPECT_EQ(global("playing"), "1wave");
    // Setting the clone's variable to 0 leaves the original at 1, so the clone has its own player.
    EXPECT_EQ(global("independent"), "1/0");
    EXPECT_NE(global("version").find('\n'), std::string::npos);

    // The layer is in the tree, drawn on the GPU, 601 x 801 from the character's bounds.
    auto layer = stage->getRootLayer()->findLayer("chara");
    ASSERT_TRUE(layer);
    auto surface = std::dynamic_pointer_cast<CEmoteSurface>(layer->getSurface());
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->getWidth(), 601);
    // One full frame draws the 601 x 801 character on the GPU before it is replaced.
    stage->endTransition();
    stage->updateLayers();
    stage->draw();

    // A layer replaced under a script's player object: the object reports instead of reaching a freed
    // player; a clone the script owns lives on.
    ASSERT_FALSE(lua->runString("stale = p"));
    ASSERT_FALSE(lua->runString("function replace(engine)"
                                " engine:createEmoteLayer{id = 'chara', files = {'chara.emt'}} end"));
    ASSERT_FALSE(lua->callFunction("replace", {}));
    // With the test's own references gone, nothing but the stage keeps the old layer alive.
    surface.reset();
    layer.reset();
    // The old layer stays on the shown page until the page flips.
    stage->endTransition();
    stage->updateLayers();
    stage->draw();
    // The stale object now yields nil and logs its message once, while the clone c, owned by the
    // script, still reads its 0.
    ASSERT_FALSE(
        lua->runString("gone = tostring((stale:getVariable('face_eye'))); alive = c:getVariable('face_eye')"))
        << lua->getResultText();
    EXPECT_EQ(global("gone"), "nil");
    EXPECT_EQ(global("alive"), "0");
    EXPECT_EQ(harness.logLinesWith("E-moteプレイヤーはもうありません").size(), 1u) << harness.logText();
}

// Thirteen calls with bad arguments or targets; every one should give nil except r[11], getScale
// on a player whose release had nothing to release.
TEST_F(EmoteScenarioTest, BadInputIsLoggedAndReturnsNil) {
    harness.writeFile("main.iet",
                      "[lua]\n"
                      "function bad(engine)\n"
                      "  r = {}\n"
                      "  r[1] = engine:createEmoteLayer('chara')\n"
                      "  r[2] = engine:createEmoteLayer{id = 'a', files = {'missing.emt'}}\n"
                      "  r[3] = engine:createEmoteLayer{id = 'a', files = {}}\n"
                      "  r[4] = engine:createEmoteLayer{id = 5, files = {'chara.emt'}}\n"
                      "  r[5] = engine:createEmoteLayer{id = 'b', files = {'chara.emt'}, width = 'x'}\n"
                      "  r[6] = engine:getEmoteLayer{id = 'nothing'}\n"
                      "  r[7] = engine:getEmoteLayer(3)\n"
                      "  p = engine:createEmoteLayer{id = 'c', files = {'chara.emt'}}\n"
                      "  r[8] = p:setVariable(7)\n"
                      "  r[9] = p.getScale(engine)\n"
                      "  r[10] = p:release()\n"
                      "  r[11] = p:getScale()\n"
                      "  r[12] = p:assignState(42)\n"
                      "  r[13] = p:setColor('red')\n"
                      "  n = 0\n"
                      "  for i = 1, 13 do if r[i] ~= nil then n = n + 1 end end\n"
                      "end\n"
                      "[/lua]\n"
                      "[calllua function=bad]\n"
                      "[stop]\n");
    ASSERT_FALSE(harness.boot("main.iet", 3));
    harness.frames(2);
    EXPECT_EQ(global("n"), "1") << harness.logText(); // only r[11], the scale
    EXPECT_EQ(global("r[11]"), "1");
    // Four createEmoteLayer calls have malformed arguments: a string instead of a table, an empty
    // file list, a numeric id and a non-numeric width; the missing file has a message of its own.
    EXPECT_EQ(harness.logLinesWith("createEmoteLayerの引数が不正です").size(), 4u) << harness.logText();
    EXPECT_EQ(harness.logLinesWith("createEmoteLayerで対象のファイルが見つかりません").size(), 1u);
    // getEmoteLayer logs once for an id it cannot find and once for a non-table argument.
    EXPECT_EQ(harness.logLinesWith("指定されたレイヤーが見つかりません").size(), 1u);
    EXPECT_EQ(harness.logLinesWith("getEmoteLayerの引数が不正です").size(), 1u);
    // r[9] calls getScale with the engine as self, which counts as a bad argument like the others.
    for (const char* method : {"setVariable", "getScale", "assignState", "setColor"})
        EXPECT_EQ(harness.logLinesWith(std::string(method) + "の引数が不正です").size(), 1u) << method;
    // A failed create adds no layer to the tree.
    EXPECT_FALSE(stage->getRootLayer()->findLayer("a"));
    // A script's release of a reference it never took leaves the layer's player alone.
    auto surface =
        std::dynamic_pointer_cast<CEmoteSurface>(stage->getRootLayer()->findLayer("c")->getSurface());
    ASSERT_TRUE(surface && surface->getPlayer());
    // The player has one reference, the surface's own, after the script's release.
    EXPECT_EQ(surface->getPlayer()->refCount(), 1);
}

TEST_F(EmoteScenarioTest, AMissingDriverIsALogLine) {
    installEmoteBinding(*lua, stage); // replaced below by one over no driver
    static const SEmoteDriver missing;
    lua->setEmoteBinding(std::make_shared<CEmoteLuaBinding>(*lua, stage, missing));
    harness.writeFile("main.iet",
                      "[lua]\n"
                      "function make(engine)\n"
                      "  made = tostring((engine:createEmoteLayer{id = 'chara', files = {'chara.emt'}}))\n"
                      "  version = engine:getEmoteVersion()\n"
                      "end\n"
                      "[/lua]\n"
                      "[calllua function=make]\n"
                      "[stop]\n");
    ASSERT_FALSE(harness.boot("main.iet", 3));
    harness.frames(2);
    // Without a driver creation gives nil, the version text is a lone newline, the failure is
    // logged once and no layer appears.
    EXPECT_EQ(global("made"), "nil");
    EXPECT_EQ(global("version"), "\n");
    EXPECT_EQ(harness.logLinesWith("the E-mote driver is missing").size(), 1u) << harness.logText();
    EXPECT_FALSE(stage->getRootLayer()->findLayer("chara"));
}

} // namespace
} // namespace tolvane
