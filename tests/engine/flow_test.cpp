// Flow control over the fake platform: jumps, calls and returns across files, conditions and loops, the tag
// tag, stop and exit, and the guards against scripts that never wait or recurse without end.
#include <algorithm>

#include <gtest/gtest.h>

#include "script/caret.h"
#include "script/tolvane_variables.h"
#include "tests/support/engine_harness.h"

namespace tolvane {
namespace {

// A Lua stand-in that records the value of "p" and the call depth at the time of the call.
struct SMarks {
    std::vector<std::string> values;
    std::vector<size_t> depths;
};

void installMark(CEngineHarness& h, SMarks& marks) {
    h.lua->functions["mark"] = [&h, &marks](const std::map<std::string, std::string>& params) {
        marks.values.push_back(params.count("p") ? params.at("p") : "");
        marks.depths.push_back(h.engine().getCallStack().size());
    };
}

TEST(EngineFlow, CallAndReturnAcrossFilesKeepTheCallStack) {
    CEngineHarness h;
    SMarks marks;
    installMark(h, marks);
    h.writeFile("main.iet", "[calllua function=mark p=start]\n"
                            "[call file=sub.iet label=entry]\n"
                            "[calllua function=mark p=back]\n"
                            "[jump file=other label=there]\n"
                            "[calllua function=mark p=skipped]\n");
    h.writeFile("sub.iet", "[calllua function=mark p=never]\n"
                           "*entry\n"
                           "[calllua function=mark p=sub]\n"
                           "[return]\n");
    h.writeFile("other.iet", "*there\n[calllua function=mark p=other]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    EXPECT_TRUE(h.runToExit(1));
    EXPECT_EQ(marks.values, (std::vector<std::string>{"start", "sub", "back", "other"}));
    EXPECT_EQ(marks.depths, (std::vector<size_t>{0, 1, 0, 0}));
    // The jump resolved "other" to "other.iet".
    EXPECT_EQ(h.engine().getCaret().file, "other.iet");
}

TEST(EngineFlow, MissingPlaceIsReportedAndTheCaretStays) {
    CEngineHarness h;
    h.writeFile("main.iet", "[jump label=nowhere]\n[call file=missing.iet]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_STOP);
    EXPECT_EQ(h.logLinesWith("見つかりません"),
              (std::vector<std::string>{
                  "main.iet(1): [jump label=\"nowhere\"] 指定された場所は見つかりません。",
                  "main.iet(2): [call file=\"missing.iet\"] 指定された場所は見つかりません。"}));
    EXPECT_TRUE(h.engine().getCallStack().empty());
}

// A message names the line its block stands on, whatever ends the lines: line tags (with and without
// arguments), the blocks after a label and the text runs.
TEST(EngineFlow, MessagesNameTheLineTheBlockStandsOn) {
    for (const char* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[1] ? "CRLF" : "LF");
        CEngineHarness h;
        const std::vector<std::string> lines = {"*start", "[var name=a data=1]", "nosuch", "chara x,y",
                                                "*next",  "1text[nosuch2]",      "[stop]"};
        std::string script;
        for (const std::string& line : lines) script += line + end;
        h.writeFile("main.iet", script);
        ASSERT_FALSE(h.boot());
        h.frame();
        EXPECT_EQ(h.logLinesWith("main.iet(3): [nosuch] 未知のタグ").size(), 1u) << h.logText();
        EXPECT_EQ(h.logLinesWith("main.iet(4): スクリプト内にラインタグ").size(), 1u) << h.logText();
        EXPECT_EQ(h.logLinesWith("main.iet(6): [nosuch2] 未知のタグ").size(), 1u) << h.logText();
    }
}

TEST(EngineFlow, ConditionsTakeTheFirstTrueBranch) {
    struct SCase {
        int x;
        std::string expected;
    };
    for (const SCase& c : {SCase{1, "one"}, SCase{2, "two"}, SCase{3, "other"}}) {
        CEngineHarness h;
        SMarks marks;
        installMark(h, marks);
        h.writeFile("main.iet", "[if estimate=\"$x == 1\"]\n"
                                "[calllua function=mark p=one]\n"
                                "[elseif estimate=\"$x == 2\"]\n"
                                "[calllua function=mark p=two]\n"
                                "[else]\n"
                                "[calllua function=mark p=other]\n"
                                "[/if]\n"
                                "[calllua function=mark p=end]\n");
        h.engine().getVariables().setInt("x", c.x);
        ASSERT_FALSE(h.boot());
        EXPECT_TRUE(h.runToExit(1));
        EXPECT_EQ(marks.values, (std::vector<std::string>{c.expected, "end"})) << "x=" << c.x;
    }
}

TEST(EngineFlow, LoopRunsUntilItsEstimateIsZero) {
    CEngineHarness h;
    int count = 0;
    h.lua->functions["count"] = [&](const std::map<std::string, std::string>&) {
        ++count;
        h.engine().getVariables().setInt("n", h.engine().getVariables().getInt("n") - 1);
    };
    h.writeFile("main.iet", "[loop estimate=$n]\n[calllua function=count]\n[/loop]\n");
    h.engine().getVariables().setInt("n", 5);
    ASSERT_FALSE(h.boot());
    EXPECT_TRUE(h.runToExit(1));
    EXPECT_EQ(count, 5);
}

TEST(EngineFlow, IfWithoutDigitsInItsEstimateIsFalse) {
    CEngineHarness h;
    SMarks marks;
    installMark(h, marks);
    h.writeFile("main.iet", "[if estimate=abc]\n[calllua function=mark p=in]\n[/if]\n"
                            "[if estimate=-1]\n[calllua function=mark p=minus]\n[/if]\n");
    ASSERT_FALSE(h.boot());
    h.runToExit(1);
    EXPECT_EQ(marks.values, (std::vector<std::string>{"minus"}));
}

TEST(EngineFlow, TagTagBuildsAndDispatchesABlock) {
    CEngineHarness h;
    h.writeFile("main.iet", "[tag data=\"wait,time,500\"]\n[tag data=\"wait,time\"]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_WAITING);
    EXPECT_EQ(h.engine().getCaret().waitUntil, h.clock.now() + 500);
    h.frame(400);
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_WAITING);
    h.frame(200);
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_EXITING);
    EXPECT_EQ(h.logLinesWith("パラメータが不正です。").size(), 1u);
}

TEST(EngineFlow, TagTagKeepsAnEscapedCommaInTheName) {
    CEngineHarness h;
    h.writeFile("main.iet", "[tag data=\"a\\\\,b\"]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.logLinesWith("[a,b] 未知のタグ").size(), 1u) << h.logText();
}

TEST(EngineFlow, ReturnWithAnEmptyCallStackEndsTheGame) {
    CEngineHarness h;
    h.window->fullscreen = true;
    h.writeFile("main.iet", "[return]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_EXITING);
    EXPECT_EQ(h.intVar("s.status.fullscreenatexit"), 1);
    ASSERT_FALSE(h.saveData->saves.empty());
    EXPECT_TRUE(h.saveData->saves.back().forceGlobals);
    EXPECT_EQ(h.saveData->saves.back().file, "");
}

TEST(EngineFlow, ClosingTheWindowSavesTheGlobalsAndTheAutosaveSlotButNotAfterTheScriptsEnd) {
    struct SCase {
        const char* script;
        const char* file; // the save the close makes; null when it makes none
    };
    for (const SCase& c : {SCase{"[stop]\n", ""}, SCase{"[autosave allow=1]\n[stop]\n", "autosave.dat"},
                           SCase{"[exit]\n", nullptr}}) {
        CEngineHarness h;
        h.writeFile("main.iet", c.script);
        ASSERT_FALSE(h.boot());
        h.frame();
        const size_t before = h.saveData->saves.size();
        h.engine().saveAtWindowClose();
        if (!c.file) {
            EXPECT_EQ(h.saveData->saves.size(), before) << c.script;
            continue;
        }
        ASSERT_EQ(h.saveData->saves.size(), before + 1) << c.script;
        EXPECT_TRUE(h.saveData->saves.back().withBacklog);
        EXPECT_TRUE(h.saveData->saves.back().forceGlobals);
        EXPECT_EQ(h.saveData->saves.back().file, c.file);
    }
}

TEST(EngineFlow, AScriptWithoutWaitsEndsInTheFirstFrame) {
    CEngineHarness h;
    h.writeFile("main.iet", "[macroadd file=a.iet]\n[macrodel file=a.iet]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_EXITING);
    EXPECT_EQ(h.engine().getCaret().previousRunState, CTolvane::STATUS_RUNNING);
}

TEST(EngineFlow, StopWaitsAndAutosavesUnlessSkipping) {
    CEngineHarness h;
    h.writeFile("main.iet", "[stop]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    const size_t savesBefore = h.saveData->saves.size();
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_STOP);
    ASSERT_EQ(h.saveData->saves.size(), savesBefore + 1);
    EXPECT_FALSE(h.saveData->saves.back().forceGlobals);
    EXPECT_EQ(h.stage->messageLayer.playCalls, 1);
    EXPECT_EQ(h.stage->messageLayer.playAtOnceCalls, 0);
    // Only a jump leaves the stop state: clicks do not.
    h.input->click();
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_STOP);
}

// An endless loop without a wait yields every frame, and is logged once it has run a million blocks.
TEST(EngineFlow, AScriptThatNeverWaitsYieldsTheFrame) {
    CEngineHarness h;
    h.writeFile("main.iet", "*top\n[jump label=top]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    h.frames(2);
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_RUNNING);
    EXPECT_TRUE(h.logLinesWith("次のフレームで続行します").empty()) << h.logText();
    h.frames(1000000 / CTolvane::kMaxBlocksPerFrame);
    EXPECT_EQ(h.logLinesWith("1000000個のタグを待ちなしで実行しました").size(), 1u) << h.logText();
}

// Tags that take their time (saves in a loop without a wait) hold the window for a bounded time, also when
// fast blocks ran before them in the frame (the clock is then looked at only now and then): the frame yields,
// the next frame's work runs between the loop's steps, and a loop that ends is not reported as an endless
// one.
TEST(EngineFlow, TagsThatTakeTheirTimeYieldTheFrameByTime) {
    CEngineHarness h;
    std::vector<int> stepsPerFrame;
    h.lua->functions["frame"] = [&](const std::map<std::string, std::string>&) {
        stepsPerFrame.push_back(0);
    };
    h.lua->functions["slow"] = [&](const std::map<std::string, std::string>&) {
        h.clock.advance(30);
        if (!stepsPerFrame.empty()) ++stepsPerFrame.back();
    };
    h.writeFile("main.iet", "[loop estimate=$fast]\n[var name=fast data=$fast-1]\n[/loop]\n"
                            "[loop estimate=$n]\n[calllua function=slow]\n[var name=n data=$n-1]\n[/loop]\n"
                            "[exit]\n");
    h.engine().getVariables().setInt("fast", 1000);
    h.engine().getVariables().setInt("n", 60000);
    ASSERT_FALSE(h.boot("main.iet", 1));
    h.lua->setHandler(ILuaHost::kOnEnterFrame, "frame");
    h.frames(5);
    ASSERT_EQ(stepsPerFrame.size(), 5u);
    EXPECT_EQ(h.intVar("fast"), 0);
    for (int steps : stepsPerFrame) {
        EXPECT_GE(steps, 1);
        // The slow steps that fit in the time, the one that passes it, and those a look at the clock after
        // fast blocks comes late for.
        EXPECT_LE(steps, CTolvane::kMaxFrameWorkMs / 30 + 1 + CTolvane::kBlocksPerClockLook);
    }
    // Once the clock has seen a slow step, it times every one.
    EXPECT_LE(stepsPerFrame.back(), CTolvane::kMaxFrameWorkMs / 30 + 1);
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_RUNNING);
    // The rest without the tags' cost: tens of thousands of steps go on for a few frames, unreported.
    h.lua->functions["slow"] = [](const std::map<std::string, std::string>&) {};
    EXPECT_TRUE(h.runToExit(20));
    EXPECT_EQ(h.intVar("n"), 0);
    EXPECT_TRUE(h.logLinesWith("待ちなしで").empty()) << h.logText();
}

// Blocks that run fast look at the clock only now and then: reading it at every one of a frame's hundred
// thousand blocks would cost the frame milliseconds where the clock is a system call.
TEST(EngineFlow, FastBlocksLookAtTheClockOnlyNowAndThen) {
    class CCountingClock : public CManualClock {
    public:
        uint32_t now() override {
            ++looks;
            return CManualClock::now();
        }
        int looks = 0;
    } clock;
    CEngineHarness h;
    h.writeFile("main.iet", "[loop estimate=$n]\n[var name=n data=$n-1]\n[/loop]\n[stop]\n");
    h.engine().getVariables().setInt("n", 10000);
    ASSERT_FALSE(h.boot("main.iet", 1));
    setTickSource(&clock);
    h.engine().update(tickMs());
    setTickSource(&h.clock);
    EXPECT_EQ(h.intVar("n"), 0);
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_STOP);
    // 30,000 blocks ran (three an iteration).
    EXPECT_LE(clock.looks, 30000 / CTolvane::kBlocksPerClockLook + 100);
}

TEST(EngineFlow, EndlessCallRecursionIsRefused) {
    CEngineHarness h;
    size_t deepest = 0;
    h.lua->functions["depth"] = [&](const std::map<std::string, std::string>&) {
        deepest = std::max(deepest, h.engine().getCallStack().size());
    };
    h.writeFile("main.iet", "*again\n[calllua function=depth]\n[call label=again]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    // The refused call goes on with the next block, the end of the file, which unwinds every call.
    EXPECT_TRUE(h.runToExit(1));
    EXPECT_EQ(deepest, 1000u);
    EXPECT_EQ(h.logLinesWith("呼び出しの入れ子が深すぎます").size(), 1u);
}

TEST(EngineFlow, EndlessMacroRecursionIsRefused) {
    CEngineHarness h;
    h.writeFile("macro.iet", "*deeper\n[deeper]\n[return]\n");
    h.writeFile("main.iet", "[deeper]\n[exit]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    EXPECT_TRUE(h.runToExit(5));
    EXPECT_EQ(h.logLinesWith("マクロの呼び出しが深すぎます").size(), 1u);
}

} // namespace
} // namespace tolvane
