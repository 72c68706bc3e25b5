// A saved game is a file a player may have been given: every script name it brings back (the positions, the
// macro files, the right-click script, the "file" of a pending tag or an event record) reaches only the game
// folder and its packs, never a script put into the save folder beside the save, and a tag it brings back
// that reaches past the game (the network, files) does not run. Each case crafts the save with Lua in one
// game and loads it in a new engine over another game folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "core/dynamic_variables.h"
#include "save/engine_save_host.h"
#include "save/save_data.h"
#include "script/i_modes.h"
#include "script/tolvane.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/lua_harness.h"
#include "tests/support/process_settings_scope.h"

namespace tolvane {
namespace {

// Both games run this: saved at the wait, a load goes on with the macro and the rest.
const char* const kScene = "[wait time=100000]\n"
                           "[mymacro]\n"
                           "[var name=after data=1]\n"
                           "[stop]\n"
                           "*sub\n"
                           "[return]\n";

// The script a save must not reach: its Lua runs as soon as it is loaded.
const char* const kEvil = "[lua]\n"
                          "evilRan = (evilRan or 0) + 1\n"
                          "[/lua]\n"
                          "*x\n"
                          "[var name=evil data=1]\n"
                          "[stop]\n"
                          "*mymacro\n"
                          "[var name=evil data=macro]\n"
                          "[return]\n";

bool pathExists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// One game over its own folder and the save folder the games share.
struct SGame {
    explicit SGame(const std::string& saveFolder) {
        CDynamicVariables::getInstance()->setString("SaveDataPath", saveFolder);
        host = std::make_shared<CEngineSaveHost>(t.lua, t.h.input);
        saveData = std::make_shared<CSaveData>(*host);
        t.h.saveDataOverride = saveData;
        host->attach(&t.h.engine());
    }
    CLuaHarness t;
    std::shared_ptr<CEngineSaveHost> host;
    std::shared_ptr<CSaveData> saveData;
};

class SavedScriptNamesTest : public ::testing::Test {
protected:
    // Saves a game after craft (Lua, with NAME replaced by name) and loads it in a new engine, which then
    // runs act (Lua, or nothing) and a few frames. The new game is left for the test to look at.
    SGame& craftAndLoad(const std::string& craft, const std::string& name, const std::string& act = "") {
        // Harnesses enter their game folder and leave it for the one before: the last game goes first.
        loading.reset();
        {
            SGame saving(saveFolder);
            EXPECT_FALSE(saving.t.boot(kScene));
            saving.t.h.frames(2);
            saving.t.run(withName(craft, name));
            EXPECT_FALSE(saving.saveData->save(false, false, "slot1.dat"));
        }
        loading = std::make_unique<SGame>(saveFolder);
        SGame& game = *loading;
        EXPECT_FALSE(game.t.boot(kScene));
        game.t.h.writeFile("good.iet", kEvil);
        // The new game keeps its saves in its own folder ("SAVEPATH=save"), where a hostile save's
        // companion script lies beside it.
        game.t.h.writeFile("save/evil.iet", kEvil);
        {
            std::ifstream slot(saveFolder + "/slot1.dat", std::ios::binary);
            std::ofstream(game.t.h.getFolder() + "/save/slot1.dat", std::ios::binary) << slot.rdbuf();
        }
        processSettings.setString("SaveDataPath", game.t.h.getFolder() + "/save");
        // A name no rule on names refuses, leading out where it is on disk: the loader's judgement stops it.
        EXPECT_EQ(symlink(outside.c_str(), (game.t.h.getFolder() + "/out").c_str()), 0);
        game.t.h.frames(2);
        EXPECT_FALSE(game.saveData->load("slot1.dat", false)) << game.t.h.logText();
        if (!act.empty()) game.t.run(act);
        game.t.h.frames(4);
        return game;
    }
    static std::string withName(std::string code, const std::string& name) {
        for (size_t at = code.find("NAME"); at != std::string::npos; at = code.find("NAME", at))
            code.replace(at, 4, "'" + name + "'");
        return code;
    }

    CProcessSettingsScope processSettings;
    std::string saveFolder = testing_images::makeTempFolder("saved_names");
    std::string outside = testing_images::makeTempFolder("outside");
    std::unique_ptr<SGame> loading;
};

TEST_F(SavedScriptNamesTest, EveryScriptNameASaveHoldsStaysInTheGameFolder) {
    std::ofstream(outside + "/evil.iet") << kEvil;
    // The engine harness's game folders lie in /tmp, as the outside folder does.
    const std::string upward = "../" + outside.substr(outside.rfind('/') + 1) + "/evil.iet";
    const std::string absolute = outside + "/evil.iet";
    struct Case {
        const char* sibling;
        const char* craft; // Lua run in the saving game; NAME stands for the script's name
        const char* act;   // Lua run in the loading game after the load
    } cases[] = {
        {"queued jump", "engine:enqueueTag{'jump', file=NAME, label='x'}", ""},
        {"queued call", "engine:enqueueTag{'call', file=NAME, label='x'}", ""},
        {"queued tag made by tag", "engine:enqueueTag{'tag', data='jump,file,' .. NAME .. ',label,x'}", ""},
        {"queued jump through a variable",
         "engine:tag{'var', name='target', data=NAME} engine:enqueueTag{'jump', file='$target', label='x'}",
         ""},
        {"queued macroadd", "engine:enqueueTag{'macroadd', file=NAME}", ""},
        {"macro file list", "engine:tag{'macroadd', file=NAME}", ""},
        {"execution position", "engine:setScriptStack{file=NAME, index=1}", ""},
        {"call stack",
         "engine:setScriptStack{file=NAME, index=1} engine:tag{'call', file='main.iet', label='sub'}", ""},
        {"right-click script", "engine:tag{'rclick', allow='1', file=NAME}",
         "engine:tag{'exec', command='rclick'}"},
        {"queued rclick", "engine:enqueueTag{'rclick', allow='1', file=NAME}",
         "engine:tag{'exec', command='rclick'}"},
        {"event record", "engine:tag{'setonautomodein', file=NAME, label='x'}", ""},
        {"event record's handler",
         "engine:tag{'setonautomodein', handler='tag', data='jump,file,' .. NAME .. ',label,x'}", ""},
    };
    for (const Case& c : cases) {
        for (const std::string& name : {upward, absolute, std::string("out/evil.iet"),
                                        std::string("save/evil.iet"), std::string("good.iet")}) {
            SCOPED_TRACE(std::string(c.sibling) + " naming " + name);
            SGame& game = craftAndLoad(c.craft, name, c.act);
            game.t.h.engine().getModes().setAutoMode(true, true);
            game.t.h.frames(3);
            const bool inside = name == "good.iet";
            // The game's own script is reached from every place a save names it: the fault the refusal stops.
            EXPECT_EQ(game.t.global("evilRan"), inside ? "1" : "nil") << game.t.h.logText();
            if (inside) continue;
            EXPECT_EQ(game.t.h.var("evil"), "");
            const std::string refusal = name == "save/evil.iet"
                                            ? "script in the save folder, not loaded: "
                                            : "outside the game folder and its packs, not loaded: ";
            EXPECT_FALSE(game.t.h.logLinesWith(refusal + name).empty()) << game.t.h.logText();
        }
    }
}

TEST_F(SavedScriptNamesTest, ATagThatReachesPastTheGameRunsOnlyWhenTheScenarioWritesIt) {
    SGame& game =
        craftAndLoad("engine:enqueueTag{'httpget', url='http://127.0.0.1:9/x', filename='fetched.iet',"
                     " varname_code='code', file='fetched.iet'}\n"
                     "engine:enqueueTag{'httppost', url='http://127.0.0.1:9/x', varname_code='code'}\n"
                     "engine:enqueueTag{'file', command='copy', src='main.iet', dst='copied.iet'}\n",
                     "");
    EXPECT_EQ(game.t.h.logLinesWith("reaches past the game's own folder, not run").size(), 3u)
        << game.t.h.logText();
    EXPECT_EQ(game.t.h.var("code"), "") << "no request was made";
    EXPECT_EQ(game.t.h.var("after"), "1") << "the scenario goes on";
    const std::string copied = game.t.h.getFolder() + "/copied.iet";
    EXPECT_FALSE(pathExists(copied));

    // The scenario's own tag, after the load, runs as it always did.
    game.t.run("engine:tag{'file', command='copy', src='main.iet', dst='copied.iet'}");
    EXPECT_TRUE(pathExists(copied)) << game.t.h.logText();
}

} // namespace
} // namespace tolvane
