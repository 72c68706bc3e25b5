// Run states and their transitions: click waits driven by the fake input, timed waits driven by the fake
// clock, waits for text, sound and video, the states entered by later subsystems, event records, halting and
// the debug skip.
#include <gtest/gtest.h>

#include "script/caret.h"
#include "script/i_modes.h"
#include "script/tolvane_variables.h"
#include "tests/support/engine_harness.h"

namespace tolvane {
namespace {

using S = CTolvane;

TEST(EngineRunStates, ClickWaitEndsOnAClickOrItsTime) {
    CEngineHarness h;
    h.writeFile("main.iet", "[wait input=1 time=3000]\n[wait input=1 time=3000]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.engine().getServices().lua->setHandler(ILuaHost::kOnClickWaitIn, "inHook");
    h.engine().getServices().lua->setHandler(ILuaHost::kOnClickWaitOut, "outHook");
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    h.frame(100);
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    h.input->click();
    h.frame();
    // The click ended the first wait (a wait flag was set, so it counts as a click skip); the second waits.
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(h.intVar("s.clickskip"), 1);
    h.frame(2999);
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    h.frame(2);
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_EXITING);
    std::vector<std::string> hooks;
    for (const auto& call : h.lua->calls) hooks.push_back(call.first);
    EXPECT_EQ(hooks, (std::vector<std::string>{"inHook", "outHook", "inHook", "outHook"}));
}

TEST(EngineRunStates, AClickFirstCompletesTheTextThenAdvances) {
    CEngineHarness h;
    h.writeFile("main.iet", "[wait input=1 scenario=1]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.stage->messageLayer.showDone = false;
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    h.stage->messageLayer.showDone = false; // the fake finishes the text at once when told to play it
    h.input->click();
    h.frame();
    EXPECT_EQ(h.stage->messageLayer.stopCalls, 1);
    EXPECT_EQ(h.intVar("s.clickskip"), 1);
    // Completing the text also fulfilled the text wait, so the wait ended in the same frame.
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_EXITING);
}

TEST(EngineRunStates, TimedWaitEndsAfterItsTime) {
    CEngineHarness h;
    h.writeFile("main.iet", "[wait time=100]\n[wait]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_WAITING);
    // Clicks do not end a plain wait.
    h.input->click();
    h.frame(50);
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_WAITING);
    h.frame(51);
    // The wait without parameters is a 0 ms wait: it ends at the next frame, not in this one.
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_WAITING);
    h.frame(1);
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_EXITING);
}

TEST(EngineRunStates, TimedWaitSurvivesTheWrapOfTheTick) {
    CEngineHarness h;
    h.clock.set(0xFFFFFF00u);
    h.writeFile("main.iet", "[wait time=1000]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_WAITING);
    h.frame(500); // the tick has wrapped past 0
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_WAITING);
    h.frame(501);
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_EXITING);
}

// A deadline is the tick plus the time on the wrapping 32-bit clock: a time that is negative or outside the
// int range must end at once, not wrap into a wait of days.
TEST(EngineRunStates, NegativeAndOutOfRangeWaitTimesAreNoTime) {
    for (const char* time : {"-1", "-2", "-2147483647", "-2147483648", "2147483648", "4294967295",
                             "99999999999", "-99999999999"}) {
        SCOPED_TRACE(time);
        CEngineHarness h;
        h.writeFile("main.iet", std::string("[wait time=") + time + "]\n[exit]\n");
        ASSERT_FALSE(h.boot());
        h.frame();
        h.frame(1);
        h.frame(1);
        EXPECT_EQ(h.engine().getRunState(), S::STATUS_EXITING);
    }
}

TEST(EngineRunStates, WaitsForTextSoundAndVideo) {
    CEngineHarness h;
    h.writeFile("main.iet",
                "[wait scenario=2]\n[wait se=voice]\n[wait se=nothing]\n[wait video=movie se=voice "
                "time=500]\n[wait video=movie]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.stage->messageLayer.clearDone = false;
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_WAITING);
    EXPECT_TRUE(h.engine().getCaret().waitForTextClear);
    h.stage->messageLayer.clearDone = true;
    h.frame();
    // "[wait se=voice]" with no such slot: no wait at all; the same for the next two.
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_WAITING);
    EXPECT_TRUE(h.engine().getCaret().waitForVideo);
    EXPECT_EQ(h.engine().getCaret().videoLayer, "movie");
    h.stage->playingVideoLayers.insert("movie");
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_WAITING);
    h.stage->playingVideoLayers.clear();
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_EXITING);
}

TEST(EngineRunStates, InputTwoDoesNothingWhileSkipping) {
    CEngineHarness h;
    h.writeFile("main.iet", "[wait input=2 time=1000]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.input->holdControlSkip(true);
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_EXITING);
    EXPECT_EQ(h.intVar("s.status.controlskip"), 1);
    EXPECT_EQ(h.stage->messageLayer.playCalls, 0);
}

TEST(EngineRunStates, LaterSubsystemStatesReturnThroughRestore) {
    CEngineHarness h;
    h.writeFile("main.iet", "[stop]\n*next\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    ASSERT_EQ(h.engine().getRunState(), S::STATUS_STOP);

    // Video: the state ends when the player has no video any more.
    h.stage->video.playing = true;
    h.engine().setRunState(S::STATUS_VIDEO);
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_VIDEO);
    h.stage->video.playing = false;
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_STOP);

    // Transition: a click finishes it.
    h.engine().setRunState(S::STATUS_TRANSITION);
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_TRANSITION);
    h.input->click();
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_STOP);
    EXPECT_EQ(h.stage->transitionEnds, 1);

    // HTTP without a request object ends at once; a dialog stays until answered.
    h.engine().setRunState(S::STATUS_HTTP);
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_STOP);
    h.engine().setRunState(S::STATUS_DIALOG);
    h.frames(3);
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_DIALOG);
}

TEST(EngineRunStates, HaltedIgnoresEveryChange) {
    CEngineHarness h;
    h.writeFile("main.iet", "[exit]\n");
    ASSERT_FALSE(h.boot());
    h.engine().setRunState(S::STATUS_HALTED);
    h.engine().setRunState(S::STATUS_RUNNING);
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_HALTED);
    h.frames(3);
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_HALTED);
    EXPECT_EQ(h.engine().getCaret().index, 0);
}

TEST(EngineRunStates, EventRecordsRunAtOnceOrAfterTheModeEnds) {
    CEngineHarness h;
    std::vector<std::string> order;
    h.lua->functions["mark"] = [&](const std::map<std::string, std::string>& params) {
        order.push_back(params.at("p"));
    };
    h.writeFile("main.iet",
                "[stop]\n*a\n[calllua function=mark p=a]\n[stop]\n*b\n[calllua function=mark p=b]\n"
                "[stop]\n");
    h.writeFile("handlers.iet", "*h\n[calllua function=mark p=handler]\n[return]\n");
    ASSERT_FALSE(h.boot());
    h.frame();

    // In the stop state an event jumps at once.
    CScriptBlock toA("setonclick");
    toA.parameters["label"] = "a";
    h.engine().queueEvent(0, false, toA);
    h.frame();
    EXPECT_EQ(order, std::vector<std::string>{"a"});

    // A second click event in one frame is dropped unless forced.
    CScriptBlock toB("setonclick");
    toB.parameters["label"] = "b";
    h.engine().queueEvent(0, false, toB);
    h.engine().queueEvent(0, false, toA);
    h.frame();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));

    // During a video the events wait; leaving the state runs them newest first.
    CScriptBlock call("setonvideofinish");
    call.parameters = {{"file", "handlers.iet"}, {"label", "h"}, {"call", "1"}};
    h.stage->video.playing = true;
    h.engine().setRunState(S::STATUS_VIDEO);
    h.engine().queueEvent(0, true, toA);
    h.engine().queueEvent(0, true, call);
    h.frame();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    h.stage->video.playing = false;
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_RUNNING);
    // Newest first: the call moved into handlers.iet, where the older jump's label "a" does not exist.
    h.frame();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "handler"}));
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_STOP);
    EXPECT_TRUE(h.engine().getCallStack().empty());
}

TEST(EngineRunStates, HandlerBlocksRunBeforeTheNextScriptBlock) {
    CEngineHarness h;
    std::vector<std::string> order;
    h.lua->functions["mark"] = [&](const std::map<std::string, std::string>& params) {
        order.push_back(params.at("p"));
    };
    h.writeFile("main.iet", "[stop]\n[calllua function=mark p=script]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    CScriptBlock event("setonpush");
    event.parameters = {{"handler", "calllua"}, {"function", "mark"}, {"p", "handler"}};
    h.engine().queueEvent(4, false, event);
    h.frame();
    // A forced call with no place: only the pending block runs, then the call returns into the stop.
    EXPECT_EQ(order, std::vector<std::string>{"handler"});
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_STOP);
    EXPECT_TRUE(h.engine().getCallStack().empty());
}

TEST(EngineRunStates, DebugSkipInAStateThatCannotChangeEndsTheStep) {
    CEngineHarness h;
    h.writeFile("main.iet", "[wait time=100]\n[wait time=100]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.engine().setRunState(S::STATUS_DIALOG);
    h.engine().setDebugSkipTarget(2);
    h.frame(); // must return
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_DIALOG);
    // Back in a script state the skip runs through the waits up to its target within one frame.
    h.engine().restoreRunState();
    h.frame();
    EXPECT_EQ(h.engine().getDebugSkipTarget(), 0);
    EXPECT_EQ(h.saveData->reloads, 1);
    EXPECT_EQ(h.engine().getCaret().index, 2);
}

TEST(EngineRunStates, AutomodeAdvancesAfterItsDelay) {
    CEngineHarness h;
    h.writeFile("main.iet", "[stop]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    h.engine().getModes().setAutoMode(true, true);
    EXPECT_EQ(h.intVar("s.status.automode"), 1);
    // A click wait without wait flags, as the text tags make it.
    h.engine().setRunState(S::STATUS_CLICK_WAIT);
    h.frame();
    const uint32_t shownAt = h.clock.now();
    EXPECT_EQ(h.engine().getCaret().waitUntil, shownAt + 1000);
    h.frame(1000);
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    h.frame(1);
    // The wait ended; the stop's caret had already moved on to the exit.
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_EXITING);
}

} // namespace
} // namespace tolvane
