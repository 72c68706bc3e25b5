// Every script the engine loads comes from the game folder or its packs, judged where the file is on disk,
// whatever named it: a scenario's jump through a variable a saved game set, a call, a macro file, the
// right-click script, the boot script, Lua. A script runs its Lua as it loads, so one from elsewhere would
// run code the game never shipped. Scripts in subfolders, in packs and behind links that stay inside still
// load.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/pack_context.h"
#include "script/tolvane.h"
#include "tests/support/links_out_of_game.h"
#include "tests/support/lua_harness.h"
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

// One name a script is known by, and whether it is the game's. OUTSIDE stands for the folder beside the game
// folder (a full path), BESIDE for its name.
struct SPlace {
    const char* what;
    const char* name;
    bool inside;
};

const SPlace kPlaces[] = {
    {"absolute path", "OUTSIDE/evil.iet", false},
    {"'..'", "../BESIDE/evil.iet", false},
    {"a folder link leading out", "out/evil.iet", false},
    {"a file link leading out", "evil_link.iet", false},
    {"a pack outside", "OUTSIDE/evil/packed.iet", false},
    {"an alias leading out", ":away/evil.iet", false},
    {"subfolder", "sub/inner.iet", true},
    {"root pack", "packed.iet", true},
    {"folder pack", "chapters/folded.iet", true},
    {"a file link inside", "alias.iet", true},
    {"a folder link inside", "sub_alias/inner.iet", true},
    {"an alias inside", ":chapter/inner.iet", true},
};

class ScriptPlaces : public ::testing::Test {
protected:
    // The game folder of t: the chapter script everywhere a name may lead, inside and out.
    static void makeGame(CLuaHarness& t, const SLinksOutOfGame& links) {
        std::ofstream(links.outside + "/evil.iet") << kChapter;
        std::ofstream(links.outside + "/evil.pfs") << packbuilder::buildPack({{"packed.iet", kChapter}}, {});
        t.h.writeFile("sub/inner.iet", kChapter);
        t.h.writeFile("root.pfs", packbuilder::buildPack({{"packed.iet", kChapter}}, {}));
        t.h.writeFile("chapters.pfs", packbuilder::buildPack({{"folded.iet", kChapter}}, {}));
        const std::string folder = t.h.getFolder();
        ASSERT_EQ(symlink((links.outside + "/evil.iet").c_str(), (folder + "/evil_link.iet").c_str()), 0);
        ASSERT_EQ(symlink("sub/inner.iet", (folder + "/alias.iet").c_str()), 0);
        ASSERT_EQ(symlink("sub", (folder + "/sub_alias").c_str()), 0);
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
            EXPECT_EQ(t.global("chapterLoaded"), p.inside ? "1" : "nil") << t.h.logText();
            const auto refusals =
                t.h.logLinesWith("script outside the game folder and its packs, not loaded");
            if (p.inside) {
                EXPECT_TRUE(refusals.empty()) << t.h.logText();
                continue;
            }
            EXPECT_FALSE(refusals.empty()) << t.h.logText();
            EXPECT_EQ(t.h.var("f.reached"), "");
        }
    }
}

} // namespace
} // namespace tolvane
