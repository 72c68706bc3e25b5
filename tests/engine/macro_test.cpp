// Macros from the macro files, newest first, with their parameters as local variables; tags that nothing
// knows; tags whose subsystem is not built yet; the ignored tags.
#include <gtest/gtest.h>

#include "script/caret.h"
#include "script/tolvane_variables.h"
#include "tests/support/engine_harness.h"

namespace tolvane {
namespace {

// These tests drive a CEngineHarness. Each one writes .iet scripts, boots, then runs to exit or
// dispatches hand-built blocks, and checks what was recorded. SSeen and installSeen register a
// function "seen" that scripts reach through calllua. Each call records, in order, its "who"
// parameter and the value of "a" at that moment, so the choice of macro and the scoping of its
// parameters read back as two parallel lists. The other tests check the harness log for unknown
// tags and missing labels, what the tag filter sees, and how "$" values are evaluated on
// dispatched blocks.
struct SSeen {
    std::vector<std::string> who;
    std::vector<std::string> a;
};

void installSeen(CEngineHarness& h, SSeen& seen) {
    // Captures h and seen by reference, so both must outlive every call the engine makes to
    // "seen". It reads "a" when the call runs, so it shows whether a macro's parameter hides the
    // global.
    h.lua->functions["seen"] = [&h, &seen](const std::map<std::string, std::string>& params) {
        seen.who.push_back(params.at("who"));
        seen.a.push_back(h.engine().getVariables().getString("a"));
    };
}

TEST(EngineMacros, NewestMacroFileWinsAndParametersAreLocals) {
    CEngineHarness h;
    SSeen seen;
    installSeen(h, seen);
    h.writeFile("macro.iet", "*foo\n[calllua function=seen who=macro]\n[return]\n");
    h.writeFile("extra.iet", "*foo\n[calllua function=seen who=extra]\n[return]\n");
    // Trace: with only macro.iet loaded, [foo a=1] records macro/1. extra.iet, added twice,
    // answers [foo a=2] with extra/2. Main's own call sees the global "a". After extra.iet is
    // removed, [foo a=$b] falls back to macro.iet with a = 3.
    h.writeFile("main.iet", "[foo a=1]\n"
                            "[macroadd file=extra.iet]\n"
                            "[macroadd file=extra.iet]\n"
                            "[foo a=2]\n"
                            "[calllua function=seen who=main]\n"
                            "[macrodel file=extra.iet]\n"
                            "[macrodel file=notlisted.iet]\n"
                            "[foo a=$b]\n");
    h.engine().getVariables().setString("a", "global");
    h.engine().getVariables().setString("b", "3");
    ASSERT_FALSE(h.boot());
    EXPECT_TRUE(h.runToExit(1));
    EXPECT_EQ(seen.who, (std::vector<std::string>{"macro", "extra", "main", "macro"}));
    // Inside the macro the local "a" hides the global one; outside the global one is untouched.
    EXPECT_EQ(seen.a, (std::vector<std::string>{"1", "2", "global", "3"}));
    // Removing a file that was never added leaves macro.iet as the only remaining file.
    EXPECT_EQ(h.engine().getMacroFiles(), std::vector<std::string>{"macro.iet"});
}

TEST(EngineMacros, UnknownTagIsReportedWithItsPosition) {
    CEngineHarness h;
    // Tag names are case-sensitive: "Jump" is no tag, and no macro has it either.
    h.writeFile("main.iet", "[nosuchtag b=2 a=1]\n[Jump label=x]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    EXPECT_TRUE(h.runToExit(1));
    // The message lists parameters sorted by name with quoted values: b=2 a=1 is logged as a="1"
    // b="2".
    EXPECT_EQ(h.log, (std::vector<std::string>{
                         "main.iet(1): [nosuchtag a=\"1\" b=\"2\"] 未知のタグ、または未定義のマクロです。",
                         "main.iet(2): [Jump label=\"x\"] 未知のタグ、または未定義のマクロです。"}));
}

TEST(EngineMacros, TagsOfOtherDevicesAreAcceptedSilently) {
    CEngineHarness h;
    h.writeFile("main.iet", "[statusbar]\n[vibrate]\n[trophy]\n[lua][/lua]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    EXPECT_TRUE(h.runToExit(1));
    EXPECT_TRUE(h.log.empty()) << h.log.front();
}

TEST(EngineMacros, EveryTagNameIsRegistered) {
    CEngineHarness h;
    // Closing tags such as "/voice" and the symbol tag "@" must each be known to hasTag too.
    for (const char* name :
         {"\vgoto",   "tag",         "if",     "elseif", "loop",      "wait",     "file",       "macroadd",
          "macrodel", "var",         "@",      "print",  "linkreset", "animedel", "setonclick", "delondirchg",
          "httppost", "debugreload", "/voice", "lua",    "trophy",    "reset",    "ime",        "uidel"})
        EXPECT_TRUE(h.engine().hasTag(name)) << name;
    EXPECT_FALSE(h.engine().hasTag("Jump"));
}

TEST(EngineMacros, TagFilterAndReplay) {
    CEngineHarness h;
    std::vector<std::string> filtered;
    // Setting result to 1 for "jump" keeps its unfound label from being reported, as the empty log
    // search below shows.
    h.lua->tagFilter = [&](const CScriptBlock& block, int& result) {
        filtered.push_back(block.name);
        result = block.name == "jump" ? 1 : 0;
        return false;
    };
    h.writeFile("main.iet", "[jump label=nowhere]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(filtered, (std::vector<std::string>{"jump", "exit"}));
    EXPECT_TRUE(h.logLinesWith("見つかりません").empty());

    // A replayed block is neither traced nor filtered, but its "$" values are still evaluated.
    filtered.clear();
    h.log.clear();
    h.engine().getVariables().setString("where", "far");
    CScriptBlock replayed("jump");
    replayed.parameters["label"] = "$where";
    // A kReplay dispatch skips the filter, yet "$where" still becomes "far" in the logged message.
    h.engine().dispatchTag(replayed, CTolvane::EDispatch::kReplay);
    EXPECT_TRUE(filtered.empty());
    EXPECT_EQ(h.log, (std::vector<std::string>{"[jump label=\"far\"] 指定された場所は見つかりません。"}));
}

TEST(EngineMacros, DoubleDollarEvaluatesTwice) {
    CEngineHarness h;
    h.writeFile("main.iet", "[exit]\n");
    ASSERT_FALSE(h.boot());
    h.engine().getVariables().setString("x", "y");
    h.engine().getVariables().setInt("y", 5);
    std::vector<std::string> seen;
    h.lua->functions["f"] = [&](const std::map<std::string, std::string>& params) {
        seen.push_back(params.at("v"));
    };
    CScriptBlock once("calllua");
    once.parameters = {{"function", "f"}, {"v", "$x"}};
    h.engine().dispatchTag(once, CTolvane::EDispatch::kLive);
    CScriptBlock twice("calllua");
    twice.parameters = {{"function", "f"}, {"v", "$$x"}};
    // "$x" gives "y"; "$$x" evaluates x to "y", then y to "5".
    h.engine().dispatchTag(twice, CTolvane::EDispatch::kLive);
    EXPECT_EQ(seen, (std::vector<std::string>{"y", "5"}));
}

} // namespace
} // namespace tolvane
