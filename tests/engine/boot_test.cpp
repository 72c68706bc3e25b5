// Boot and reset: the start script from "ini.Boot", the system variables of start-up, what a reset keeps, and
// the coupling of the volume variables with the sound managers.
#include <gtest/gtest.h>

#include "core/dynamic_variables.h"
#include "script/caret.h"
#include "script/engine_state_record.h"
#include "script/i_engine_input.h"
#include "script/tolvane_variables.h"
#include "tests/support/engine_harness.h"
#include "tests/support/process_settings_scope.h"

namespace tolvane {
namespace {

TEST(EngineBoot, StartScriptNameMayOmitItsExtension) {
    CEngineHarness h;
    h.writeFile("start.iet", "[exit]\n");
    ASSERT_FALSE(h.boot("start"));
    EXPECT_EQ(h.engine().getCaret().file, "start.iet");
    EXPECT_EQ(h.engine().getCaret().index, 0);
    EXPECT_TRUE(h.runToExit(1));
}

TEST(EngineBoot, MissingStartScriptFailsWithoutALogLine) {
    CEngineHarness h;
    EXPECT_TRUE(h.boot("absent.iet"));
    EXPECT_TRUE(h.log.empty());
}

TEST(EngineBoot, SystemVariablesOfStartUp) {
    CProcessSettingsScope settings;
    CEngineHarness h;
    // The boot script is read from the game folder, so the setting names the harness's.
    const std::string gameFolder = h.getFolder() + "/";
    settings.setString("GameDataPath", gameFolder);
    settings.setString("SaveDataPath", gameFolder + "save/");
    h.writeFile("main.iet", "[stop]\n");
    CTolvaneVariables& vars = h.engine().getVariables();
    vars.setString("s.iphonemodel", "x");
    vars.setString("s.status.statusbar", "1");
    vars.setString("s.macosversion", "14");
    ASSERT_FALSE(h.boot());
    EXPECT_EQ(h.intVar("s.engineversion"), 3201);
    EXPECT_EQ(h.var("s.builddate"), "Sun Apr 14 04:07:57 2024");
    EXPECT_EQ(h.intVar("s.minimumsupportversion"), 1103);
    EXPECT_EQ(h.intVar("s.savedataversion"), 1003);
    EXPECT_EQ(h.var("s.datapath"), gameFolder);
    EXPECT_EQ(h.var("s.savepath"), gameFolder + "save/");
    EXPECT_NE(h.var("s.copyright").find("Tolvane"), std::string::npos);
    for (const char* name :
         {"s.status.automode", "s.status.commandskip", "s.status.controlskip", "s.status.alreadyread",
          "s.status.avoid", "s.windowstouch", "s.status.windowbutton"}) {
        ASSERT_NE(vars.find(name), nullptr) << name;
        EXPECT_EQ(h.intVar(name), 0) << name;
    }
    EXPECT_EQ(h.var("s.windowsversion"), "10.0");
    EXPECT_EQ(h.intVar("s.windowsfeaturelevel"), 0xB000);
    for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"})
        EXPECT_EQ(h.intVar(name), 1000);
    EXPECT_EQ(vars.find("s.iphonemodel"), nullptr);
    EXPECT_EQ(vars.find("s.status.statusbar"), nullptr);
    EXPECT_EQ(vars.find("s.macosversion"), nullptr);
    // The global and system files are read before the start-up values are set.
    EXPECT_EQ(h.saveData->loads, (std::vector<std::string>{"saveg.dat", "system.dat"}));
}

TEST(EngineBoot, WindowsTouchSaysWhetherATouchScreenIsAttached) {
    CEngineHarness h;
    h.input->touchAvailable = true;
    h.writeFile("main.iet", "[stop]\n");
    ASSERT_FALSE(h.boot());
    EXPECT_EQ(h.intVar("s.windowstouch"), 1);
}

TEST(EngineBoot, ResetKeepsVariablesAndRebuildsTheInterpreterState) {
    CEngineHarness h;
    h.writeFile("main.iet", "[macroadd file=extra.iet]\n[call file=sub.iet]\n");
    h.writeFile("sub.iet", "[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    ASSERT_EQ(h.engine().getCallStack().size(), 1u);
    h.engine().getVariables().setInt("s.bgmvol", 300);
    h.engine().getVariables().setInt("s.engineversion", 1);
    h.engine().getServices().lua->setHandler(ILuaHost::kOnEnterFrame, "tick");
    const size_t managersBefore = h.soundManagers.size();
    const int stageResets = h.stage->resets;

    ASSERT_FALSE(h.engine().boot(true));
    EXPECT_EQ(h.intVar("s.bgmvol"), 300);
    EXPECT_EQ(h.intVar("s.engineversion"), 1); // start-up values are set only by a new start
    EXPECT_TRUE(h.engine().getCallStack().empty());
    EXPECT_EQ(h.engine().getMacroFiles(), std::vector<std::string>{"macro.iet"});
    EXPECT_EQ(h.engine().getCaret().file, "main.iet");
    EXPECT_EQ(h.engine().getCaret().index, 0);
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_RUNNING);
    EXPECT_EQ(h.engine().getServices().lua->getHandler(ILuaHost::kOnEnterFrame), "");
    EXPECT_EQ(h.soundManagers.size(), managersBefore + 2);
    EXPECT_EQ(h.stage->resets, stageResets + 1);
    EXPECT_EQ(h.input->getKeyConfigResets(), 2);
    // The new music manager got the kept volume.
    EXPECT_EQ(h.music().masterVolume, 300);
}

// A reset starts the scenario again, not the player's settings: whether the window may be hidden, unread
// text skipped, what the window buttons do under avoid, and whether the backlog may open and what it
// records all stay; the lists of layers the modes hide and the backlog's layer start afresh.
TEST(EngineBoot, ResetKeepsThePlayersSettings) {
    CEngineHarness h;
    h.writeFile("main.iet", "[if estimate=\"$g.reset != 1\"]\n[var name=g.reset data=1]\n"
                            "[hide allow=1 window=a,b]\n[skip unread=1]\n[avoid windowbutton=2]\n"
                            "[backlog allow=1 includefont=0 hide=c messagelayer=log]\n[writebacklog mode=0]\n"
                            "[reset]\n[/if]\n[@]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frames(2);
    ASSERT_EQ(h.engine().getRunState(), CTolvane::STATUS_CLICK_WAIT);
    ASSERT_EQ(h.engine().getCaret().file, "main.iet");
    CEngineStateRecord kept;
    h.engine().captureState(kept);
    EXPECT_EQ(kept.hideAllowed, true);
    EXPECT_EQ(kept.skipUnread, true);
    EXPECT_EQ(kept.avoidWindowButton, 2);
    EXPECT_EQ(kept.backlogAllowed, true);
    EXPECT_EQ(kept.backlogIncludeFont, false);
    EXPECT_EQ(kept.backlogWrite, false);
    EXPECT_EQ(kept.hideLayers, CEngineStateRecord::TStrings{});
    EXPECT_EQ(kept.backlogLayers, CEngineStateRecord::TStrings{});
    EXPECT_EQ(kept.backlogMessageLayer, "backlog");

    // Space at the click wait hides the window, as before the reset.
    h.input->triggerRole(kRoleHide);
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_HIDDEN);
}

TEST(EngineBoot, VolumeVariablesReachTheManagersEachFrame) {
    CEngineHarness h;
    h.writeFile("main.iet", "[stop]\n");
    ASSERT_FALSE(h.boot());
    h.engine().getVariables().setInt("s.sevol", 250);
    h.frame();
    EXPECT_EQ(h.effects().masterVolume, 250);
    EXPECT_EQ(h.music().masterVolume, 1000);
}

TEST(EngineBoot, FrameStepCallsTheFrameHookAndDropsAFailingOne) {
    CEngineHarness h;
    h.writeFile("main.iet", "[stop]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    h.engine().getServices().lua->setHandler(ILuaHost::kOnEnterFrame, "broken");
    h.lua->failingFunctions["broken"] = true;
    h.frames(3);
    EXPECT_EQ(h.lua->calls.size(), 1u);
    EXPECT_EQ(h.log,
              (std::vector<std::string>{"[Lua] onEnterFrame broken: attempt to call a nil value (broken)"}));
    EXPECT_EQ(h.engine().getServices().lua->getHandler(ILuaHost::kOnEnterFrame), "");
    EXPECT_EQ(h.engine().getFrameCount(), 3u);
}

} // namespace
} // namespace tolvane

namespace tolvane {
namespace {

TEST(EngineBoot, LuaBlocksRunWhenTheScriptLoadsAndWarningsAreLogged) {
    CEngineHarness h;
    h.lua->functions.clear();
    h.writeFile("main.iet", "[lua]first()[/lua]\n[/if]\n[lua]second()[/lua]\n[exit]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    EXPECT_EQ(h.lua->chunks, (std::vector<std::string>{"first()", "second()"}));
    ASSERT_EQ(h.log.size(), 1u);
    EXPECT_NE(h.log[0].find("main.iet"), std::string::npos) << h.log[0];
    EXPECT_NE(h.log[0].find("/if"), std::string::npos) << h.log[0];
    EXPECT_TRUE(h.runToExit(1));
}

} // namespace
} // namespace tolvane
