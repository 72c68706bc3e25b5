// The Lua side of saved games, over the real save data: handler names travel with the save, onSave and
// onLoad run around slot files, and snapshots in memory come back whole or not at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/dynamic_variables.h"
#include "save/engine_save_host.h"
#include "save/save_data.h"
#include "script/i_modes.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/lua_harness.h"
#include "tests/support/process_settings_scope.h"
#include "tests/support/stage_fixture.h"

namespace tolvane {
namespace {

const char* const kScene = "[lua]\n"
                           "function onSave(engine, p) savedFile = p.file end\n"
                           "function onLoad(engine, p) loaded = (loaded or '') .. p.file .. ';' end\n"
                           "function tick(engine) ticks = (ticks or 0) + 1 end\n"
                           "[/lua]\n"
                           "[var name=f.step data=1]\n"
                           "[stop]\n";

class LuaSaveTest : public ::testing::Test {
protected:
    virtual const char* scene() const { return kScene; }
    void SetUp() override {
        processSettings.setString("SaveDataPath", folder);
        host = std::make_shared<CEngineSaveHost>(t.lua, t.h.input);
        saveData = std::make_shared<CSaveData>(*host);
        t.h.saveDataOverride = saveData;
        host->attach(&t.h.engine());
        ASSERT_FALSE(t.boot(scene()));
        t.h.frames(2);
        t.run("engine:setEventHandler{onSave = 'onSave', onLoad = 'onLoad', onEnterFrame = 'tick'}");
    }
    CProcessSettingsScope processSettings;

    std::string folder = testing_images::makeTempFolder("lua_saves");
    CLuaHarness t;
    std::shared_ptr<CEngineSaveHost> host;
    std::shared_ptr<CSaveData> saveData;
};

TEST_F(LuaSaveTest, HandlerNamesTravelWithTheSlotAndItsHandlersRun) {
    ASSERT_FALSE(saveData->save(false, false, "slot1.dat"));
    EXPECT_EQ(t.global("savedFile"), "slot1.dat");
    t.run("engine:setEventHandler{onEnterFrame = '', onLoad = 'onLoad'}");
    t.h.engine().getVariables().setString("f.step", "2");

    ASSERT_FALSE(saveData->load("slot1.dat", false)) << t.h.logText();
    EXPECT_EQ(t.h.var("f.step"), "1");
    EXPECT_EQ(t.h.engine().getServices().lua->getHandler(ILuaHost::kOnEnterFrame), "tick");
    EXPECT_EQ(t.global("loaded"), "slot1.dat;");
    const std::string ticks = t.eval("ticks or 0");
    t.h.frames(2);
    EXPECT_EQ(std::stoi(t.global("ticks")), std::stoi(ticks) + 2);
}

// A C function, as every function of Lua's libraries is: it counts its calls in the global "probes".
int countProbe(lua_State* state) {
    lua_getglobal(state, "probes");
    lua_pushnumber(state, lua_tonumber(state, -1) + 1);
    lua_setglobal(state, "probes");
    lua_pop(state, 1);
    return 0;
}

// Event records name their handler tag, and calllua its function, in the save: after a load such a name
// reaches only the scripts' own functions, as a restored handler slot does.
class RestoredRecordTest : public LuaSaveTest {
protected:
    const char* scene() const override {
        return "[lua]\n"
               "function onSave(engine, p) end\n"
               "function onLoad(engine, p) end\n"
               "function tick(engine) end\n"
               "function mark(engine, p) marks = (marks or '') .. p.p .. ';' end\n"
               "[/lua]\n"
               "[lyc id=btn file=b.png]\n"
               "[setonautomodein handler=calllua function=probe]\n"
               "[setonautomodeout handler=calllua function=mark p=out]\n"
               "[setonclick id=btn handler=tag data=\"calllua,function,probe\"]\n"
               "[setonrollover id=btn handler=calllua function=mark p=over]\n"
               "[stop]\n";
    }
    // Each cause of the scene's events, then frames for its handler's call to run and return.
    void fireAll() {
        t.h.engine().getModes().setAutoMode(true, true);
        t.h.frames(3);
        t.h.engine().getModes().setAutoMode(false, false);
        t.h.frames(3);
        t.h.stage->queueLayerEvent("btn", 0);
        t.h.frames(3);
        t.h.stage->queueLayerEvent("btn", 1);
        t.h.frames(3);
    }
};

TEST_F(RestoredRecordTest, ALoadedRecordReachesOnlyTheScriptsFunctions) {
    lua_register(t.lua->getState(), "probe", countProbe);
    // Written by the scenario, a library's function is the author's choice and is called.
    fireAll();
    EXPECT_EQ(t.global("probes"), "2");
    EXPECT_EQ(t.global("marks"), "out;over;");

    ASSERT_FALSE(saveData->save(false, false, "slot1.dat"));
    ASSERT_FALSE(saveData->load("slot1.dat", false)) << t.h.logText();
    fireAll();
    EXPECT_EQ(t.global("probes"), "2") << t.h.logText();
    EXPECT_EQ(t.h.logLinesWith("names a library function").size(), 2u) << t.h.logText();
    EXPECT_EQ(t.global("marks"), "out;over;out;over;");

    // The scenario naming it again makes it its own choice once more.
    t.run("engine:tag{'setonautomodein', handler = 'calllua', ['function'] = 'probe'}");
    t.h.engine().getModes().setAutoMode(true, true);
    t.h.frames(3);
    EXPECT_EQ(t.global("probes"), "3");
}

TEST_F(LuaSaveTest, SnapshotsInMemoryComeBackWholeOrNotAtAll) {
    t.run("engine:setTagFilter{var = function() return 0 end}\n"
          "snapshot = engine:saveToMemory()\n"
          "engine:setEventHandler{onEnterFrame = 'other'}\n"
          "engine:tag{'var', name = 'f.step', data = '2'}");
    EXPECT_EQ(t.eval("type(snapshot) == 'string' and #snapshot > 0"), "true");

    t.run("engine:loadFromMemory(snapshot)");
    EXPECT_EQ(t.h.var("f.step"), "1");
    EXPECT_EQ(t.h.engine().getServices().lua->getHandler(ILuaHost::kOnEnterFrame), "tick");
    EXPECT_EQ(t.global("loaded"), "nil"); // no onLoad for a snapshot

    // Bytes that are not a whole snapshot change nothing.
    t.run("engine:setEventHandler{onEnterFrame = 'other'}\n"
          "engine:tag{'var', name = 'f.step', data = '3'}");
    for (const char* bytes : {"'garbage'", "''", "snapshot:sub(1, #snapshot - 17)", "snapshot:sub(1, 9)",
                              "snapshot:sub(1, #snapshot - 40)", "string.rep('\\255', 64)"}) {
        t.run(std::string("engine:loadFromMemory(") + bytes + ")");
        EXPECT_EQ(t.h.var("f.step"), "3") << bytes;
        EXPECT_EQ(t.h.engine().getServices().lua->getHandler(ILuaHost::kOnEnterFrame), "other") << bytes;
    }
}

// A snapshot taken while the script waits for a transition or a synced tween holds neither: restored, the
// game goes on as the wait's end leaves it, and nothing of the tween left running before the restore ends a
// later wait.
TEST(LuaSnapshotWaitTest, ASnapshotTakenDuringAWaitGoesOnAfterItsRestore) {
    struct SCase {
        const char* wait;
        ITagContext::STATUS state; // while it waits
    };
    const SCase cases[] = {
        {"[trans type=1 time=5000]", ITagContext::STATUS_TRANSITION},
        {"[trans type=1 time=5000 input=0]", ITagContext::STATUS_WAITING},
        {"[lytween id=a param=left from=0 to=30 time=5000 sync=1]", ITagContext::STATUS_WAITING},
        {"[tweenset][lytween id=a param=left from=0 to=30 time=5000 sync=1][/tweenset]",
         ITagContext::STATUS_WAITING},
    };
    for (const bool inFrame : {false, true}) {
        for (const SCase& c : cases) {
            SCOPED_TRACE(std::string(inFrame ? "in onEnterFrame " : "") + c.wait);
            CProcessSettingsScope processSettings;
            processSettings.setString("SaveDataPath", testing_images::makeTempFolder("lua_snapshot_waits"));
            CLuaHarness t;
            attachStage(t.h);
            auto host = std::make_shared<CEngineSaveHost>(t.lua, t.h.input);
            auto saveData = std::make_shared<CSaveData>(*host);
            t.h.saveDataOverride = saveData;
            host->attach(&t.h.engine());
            writeColourPicture(t.h, "red.png", 8, 8, 0xFFFF0000);
            ASSERT_FALSE(
                t.boot(std::string("[lyc id=a file=red.png]") + c.wait +
                       "[debugprint data=AFTER][var name=step data=1]Page[@][var name=step data=2][stop]"));
            t.h.frames(2);
            ASSERT_EQ(t.h.engine().getRunState(), c.state);
            t.run("snapshot = engine:saveToMemory()");
            if (inFrame) {
                // From the frame's own handler, as a game's Lua does it.
                t.run("function restoreOnce(engine)\n"
                      "  if not restored then restored = true engine:loadFromMemory(snapshot) end\n"
                      "end\n"
                      "engine:setEventHandler{onEnterFrame = 'restoreOnce'}");
            } else {
                t.run("engine:loadFromMemory(snapshot)");
            }
            t.h.frames(3);
            EXPECT_EQ(t.global("restored"), inFrame ? "true" : "nil");
            EXPECT_EQ(t.h.var("step"), "1") << t.h.logText();
            EXPECT_EQ(t.h.logLinesWith("): AFTER").size(), 1u) << t.h.logText();
            EXPECT_EQ(t.h.engine().getRunState(), ITagContext::STATUS_CLICK_WAIT);
            // Long past the wait's own end, the click wait still holds.
            t.h.frame(6000);
            t.h.frames(3);
            EXPECT_EQ(t.h.engine().getRunState(), ITagContext::STATUS_CLICK_WAIT);
            EXPECT_EQ(t.h.var("step"), "1");
            t.h.input->click();
            t.h.frames(2);
            EXPECT_EQ(t.h.var("step"), "2");
        }
    }
}

} // namespace
} // namespace tolvane
