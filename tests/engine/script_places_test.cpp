// Every script the engine loads comes from the game folder or its packs, and never from the save folder in
// it, judged where the file is on disk, whatever named it: a scenario's jump through a variable a saved game
// set, a call, a macro file, the right-click script, the boot script, Lua. A script runs its Lua as it loads,
// so one from elsewhere, or one that came with a save or a download, would run code the game never shipped.
// Scripts in subfolders, in packs and behind links that stay inside still load.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/pack_context.h"
#include "core/writable_places.h"
#include "script/tolvane.h"
#include "tests/support/links_out_of_game.h"
#include "tests/support/lua_harness.h"
#include "tests/support/process_settings_scope.h"
#include "tools/pack_builder.h"

namespace tolvane {
namespace {

// Whatever loads it, its Lua runs at once; *x and *mymacro are where jumps, calls and macros land.
const char* const kChapter = "[lua]\n"
                             "chapterLoaded = (chapterLoaded or 0) + 1\n"
                             "[/lua]\n"
                             "*x\n"
                             "[var name=f.reached data=1]\n"
                             "[stop]\n"
                             "*mymacro\n"
                             "[var name=f.reached data=macro]\n"
                             "[return]\n";

// One way a script is loaded. NAME stands for the script's name in main.iet (as a saved game would leave it
// in f.chapter) or in act (Lua, run after the boot).
struct SWay {
    const char* name;
    const char* main;
    const char* act;
    bool boots; // the name is the boot script itself
};

const SWay kWays[] = {
    {"jump", "[var name=f.chapter data=\"NAME\"]\n[jump file=$f.chapter label=x]\n[stop]\n", "", false},
    {"call", "[var name=f.chapter data=\"NAME\"]\n[call file=$f.chapter label=x]\n[stop]\n", "", false},
    {"macro file", "[var name=f.chapter data=\"NAME\"]\n[macroadd file=$f.chapter]\n[mymacro]\n[stop]\n", "",
     false},
    {"right-click script",
     "[var name=f.chapter data=\"NAME\"]\n[rclick allow=1 file=$f.chapter]\n[exec command=rclick]\n[stop]\n",
     "", false},
    {"Lua's script blocks", "[stop]\n", "engine:getScriptBlock{file=NAME, index=0}", false},
    {"boot script", "", "", true},
};

// One name a script is known by, and the log line that refuses it (none: it is the game's). OUTSIDE stands
// for the folder beside the game folder (a full path), BESIDE for its name. The game's save folder is "save"
// in the game folder, as "SAVEPATH=save" makes it.
struct SPlace {
    const char* what;
    const char* name;
    const char* refusal;
};

const char* const kOutside = "script outside the game folder and its packs, not loaded";
const char* const kInSaves = "script in the save folder, not loaded";

const SPlace kPlaces[] = {
    {"absolute path", "OUTSIDE/evil.iet", kOutside},
    {"'..'", "../BESIDE/evil.iet", kOutside},
    {"a folder link leading out", "out/evil.iet", kOutside},
    {"a file link leading out", "evil_link.iet", kOutside},
    {"a pack outside", "OUTSIDE/evil/packed.iet", kOutside},
    {"an alias leading out", ":away/evil.iet", kOutside},
    {"the save folder", "save/evil.iet", kInSaves},
    {"the save folder without the extension", "save/evil", kInSaves},
    {"a folder link to the save folder", "save_alias/evil.iet", kInSaves},
    {"a pack in the save folder", "save/evil/packed.iet", kInSaves},
    {"subfolder", "sub/inner.iet", nullptr},
    {"root pack", "packed.iet", nullptr},
    {"folder pack", "chapters/folded.iet", nullptr},
    {"a file link inside", "alias.iet", nullptr},
    {"a folder link inside", "sub_alias/inner.iet", nullptr},
    {"an alias inside", ":chapter/inner.iet", nullptr},
};

class ScriptPlaces : public ::testing::Test {
protected:
    // The game folder of t: the chapter script everywhere a name may lead, inside and out.
    static void makeGame(CLuaHarness& t, const SLinksOutOfGame& links) {
        // What a hostile save could bring along, or a download put, into the save folder.
        t.h.writeFile("save/evil.iet", kChapter);
        t.h.writeFile("save/evil.pfs", packbuilder::buildPack({{"packed.iet", kChapter}}, {}));
        std::ofstream(links.outside + "/evil.iet") << kChapter;
        std::ofstream(links.outside + "/evil.pfs") << packbuilder::buildPack({{"packed.iet", kChapter}}, {});
        t.h.writeFile("sub/inner.iet", kChapter);
        t.h.writeFile("root.pfs", packbuilder::buildPack({{"packed.iet", kChapter}}, {}));
        t.h.writeFile("chapters.pfs", packbuilder::buildPack({{"folded.iet", kChapter}}, {}));
        const std::string folder = t.h.getFolder();
        ASSERT_EQ(symlink((links.outside + "/evil.iet").c_str(), (folder + "/evil_link.iet").c_str()), 0);
        ASSERT_EQ(symlink("sub/inner.iet", (folder + "/alias.iet").c_str()), 0);
        ASSERT_EQ(symlink("sub", (folder + "/sub_alias").c_str()), 0);
        ASSERT_EQ(symlink("save", (folder + "/save_alias").c_str()), 0);
        // Path aliases, as Lua's setMagicPath makes them.
        t.h.engine().getServices().packs->setMagicPath("away", links.outside);
        t.h.engine().getServices().packs->setMagicPath("chapter", "sub");
    }
    static std::string replaced(std::string text, const std::string& word, const std::string& by) {
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
            text.replace(at, word.size(), by);
        return text;
    }
};

TEST_F(ScriptPlaces, EveryScriptTheEngineLoadsComesFromTheGameFolderOrItsPacks) {
    for (const SWay& way : kWays) {
        for (const SPlace& p : kPlaces) {
            CLuaHarness t;
            SLinksOutOfGame links(t.h.getFolder());
            ASSERT_TRUE(links.linked);
            makeGame(t, links);
            // As start-up finds the save folder and holds it.
            CProcessSettingsScope settings;
            settings.setString("SaveDataPath", "./save");
            holdSaveFolder(t.h.getFolder(), "save");
            settings.restoreAtEnd(releaseSaveFolder);
            const std::string name = replaced(replaced(p.name, "OUTSIDE", links.outside), "BESIDE",
                                              links.outside.substr(links.outside.rfind('/') + 1));
            SCOPED_TRACE(std::string(way.name) + " of " + p.what + ": " + name);
            if (way.boots) {
                t.h.boot(name, 3);
            } else {
                ASSERT_FALSE(t.boot(replaced(way.main, "NAME", name))) << t.h.logText();
                t.h.frames(2);
                if (*way.act) t.run(replaced(way.act, "NAME", "'" + name + "'"));
            }
            t.h.frames(3);
            EXPECT_EQ(t.global("chapterLoaded"), p.refusal ? "nil" : "1") << t.h.logText();
            if (!p.refusal) {
                EXPECT_TRUE(t.h.logLinesWith(kOutside).empty()) << t.h.logText();
                EXPECT_TRUE(t.h.logLinesWith(kInSaves).empty()) << t.h.logText();
                continue;
            }
            EXPECT_FALSE(t.h.logLinesWith(p.refusal).empty()) << t.h.logText();
            EXPECT_EQ(t.h.var("f.reached"), "");
        }
    }
}

} // namespace
} // namespace tolvane
