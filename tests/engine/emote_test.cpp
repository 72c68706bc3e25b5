// The E-mote methods on the software renderer: a layer is refused with a log line, getEmoteLayer tells
// ordinary layers from E-mote ones, and the version text has two lines.
#include <gtest/gtest.h>

#include "display/tolvane_layer.h"
#include "lua/emote_lua_binding.h"
#include "lua/lua_host.h"
#include "tests/support/lua_harness.h"
#include "tests/support/stage_fixture.h"

namespace tolvane {
namespace {

class EmoteSoftwareTest : public CStageFixture {
protected:
    // A Lua host of its own for each test. SetUp hands it to the harness, so the script's lua
    // blocks define their globals here, where global() can read them.
    std::shared_ptr<CLua> lua = makeLuaHost();

    void SetUp() override {
        CStageFixture::SetUp();
        // Binds the E-mote methods that scripts call on engine to this fixture's stage.
        installEmoteBinding(*lua, stage);
        harness.luaOverride = lua;
        // chara.emt exists, so the createEmoteLayer call in the test names a real file.
        harness.writeFile("chara.emt", "tolvane-emote 1\ntimeline main idle 10 loop\n");
    }
    std::string global(const std::string& name) { return luaValueText(*lua, name); }
};

TEST_F(EmoteSoftwareTest, ALayerIsRefusedAndOrdinaryLayersAreNotEmoteOnes) {
    harness.writeFile("main.iet",
                      "[lyc id=plain width=8 height=8 color=FF0000]\n"
                      "[lua]\n"
                      "function probe(engine)\n"
                      "  made = tostring((engine:createEmoteLayer{id = 'chara', files = {'chara.emt'}}))\n"
                      "  plain = tostring((engine:getEmoteLayer{id = 'plain'}))\n"
                      "  back = tostring((engine:getEmoteLayer{id = 'plain', next = true}))\n"
                      "  version = engine:getEmoteVersion()\n"
                      "end\n"
                      "[/lua]\n"
                      "[calllua function=probe]\n"
                      "[stop]\n");
    ASSERT_FALSE(harness.boot("main.iet", 3));
    harness.frames(2);
    EXPECT_EQ(global("made"), "nil");
    EXPECT_EQ(harness.logLinesWith("E-moteレイヤーはGPUレンダラーでのみ作成できます").size(), 1u)
        << harness.logText();
    EXPECT_FALSE(stage->getRootLayer()->findLayer("chara"));
    EXPECT_EQ(global("plain"), "nil");
    EXPECT_EQ(global("back"), "nil");
    // Two lines, one for the plain lookup and one for the lookup with next = true.
    EXPECT_EQ(harness.logLinesWith("指定されたレイヤーはE-moteレイヤーではありません").size(), 2u)
        << harness.logText();
    const std::string version = global("version");
    // The version must hold a newline with text on both sides of it, so neither of its two lines
    // is empty.
    const size_t feed = version.find('\n');
    ASSERT_NE(feed, std::string::npos);
    EXPECT_GT(feed, 0u);
    EXPECT_LT(feed + 1, version.size());
}

} // namespace
} // namespace tolvane
