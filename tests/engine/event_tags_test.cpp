// The seton/delon tags: each pair registered, its event fired by its cause, removed by its del tag, carried
// in the layer records so a replay sets it again; the order of handlers that fire in one frame and what a
// handler's jump or call does to the running script.
#include <gtest/gtest.h>

#include <functional>

#include "core/dynamic_variables.h"
#include "script/caret.h"
#include "script/i_modes.h"
#include "script/tolvane_variables.h"
#include "tests/support/engine_harness.h"
#include "tests/support/marking_harness.h"

namespace tolvane {
namespace {

using S = CTolvane;

const char* const kEventNames[] = {
    "click",         "rollover",       "rollout",       "dragin",         "drag",       "dragout",
    "push",          "videofinish",    "soundfinish",   "windowbutton",   "automodein", "automodeout",
    "commandskipin", "commandskipout", "controlskipin", "controlskipout", "hidein",     "hideout",
    "backlogin",     "backlogout",     "dirchg"};

TEST(EventTags, EveryPairIsRegisteredAndRuns) {
    CEngineHarness h;
    std::string script;
    for (const char* name : kEventNames) {
        EXPECT_TRUE(h.engine().hasTag(std::string("seton") + name)) << name;
        EXPECT_TRUE(h.engine().hasTag(std::string("delon") + name)) << name;
        script += std::string("[seton") + name + " id=x label=l]\n[delon" + name + " id=x]\n";
    }
    h.writeFile("main.iet", script + "[exit]\n*l\n[exit]\n");
    ASSERT_FALSE(h.boot());
    EXPECT_TRUE(h.runToExit());
    EXPECT_TRUE(h.logLinesWith("まだ使用できません").empty()) << h.logText();
    EXPECT_TRUE(h.logLinesWith("未知のタグ").empty()) << h.logText();
}

TEST(EventTags, LayerEventsFireUntilRemovedAndLeaveRecords) {
    SMarking m;
    const char* kinds[] = {"click", "rollover", "rollout", "dragin", "drag", "dragout"};
    std::string script = "[lyc id=btn file=b.png]\n";
    for (const char* kind : kinds) script += std::string("[seton") + kind + " id=btn label=" + kind + "]\n";
    script += "[stop]\n[delonclick id=btn]\n[delondrag id=btn]\n[stop]\n";
    for (const char* kind : kinds)
        script += std::string("*") + kind + "\n[calllua function=mark p=" + kind + "]\n[stop]\n";
    m.h.writeFile("main.iet", script);
    ASSERT_FALSE(m.h.boot());
    m.h.frame();
    for (int kind = 0; kind < 6; ++kind) {
        m.h.stage->queueLayerEvent("btn", kind);
        m.h.frame();
    }
    EXPECT_EQ(m.marks,
              (std::vector<std::string>{"click", "rollover", "rollout", "dragin", "drag", "dragout"}));

    // The records keep every seton and delon of the layer in order, each naming the file its label is in.
    const auto& records = m.h.saveData->layerRecords["btn"];
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[1].name, "setonclick");
    EXPECT_EQ(records[1].getParameter("file"), "main.iet");

    // Past the first stop: click and drag are removed, which the records note too.
    m.h.engine().jump("main.iet", "");
    m.h.engine().getCaret().index = 8;
    m.h.frame();
    m.marks.clear();
    m.h.stage->queueLayerEvent("btn", 0);
    m.h.stage->queueLayerEvent("btn", 4);
    m.h.stage->queueLayerEvent("btn", 1);
    m.h.frame();
    EXPECT_EQ(m.marks, std::vector<std::string>{"rollover"});
    EXPECT_EQ(records.size(), 9u);
    EXPECT_EQ(records.back().name, "delondrag");
}

TEST(EventTags, AMissingLayerTakesNoHandlerAndLeavesNoRecord) {
    SMarking m;
    m.h.writeFile("main.iet",
                  "[setonclick id=nobody label=x]\n[setonsoundfinish id=noslot label=x]\n"
                  "[setonvideofinish id=nobody label=x]\n[delonclick id=nobody]\n[stop]\n*x\n[exit]\n");
    ASSERT_FALSE(m.h.boot());
    m.h.frame();
    EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_STOP);
    EXPECT_TRUE(m.h.saveData->layerRecords.empty());
    EXPECT_TRUE(m.h.logLinesWith("エラー").empty());
}

TEST(EventTags, ReplayingTheLayerRecordsSetsTheHandlerAgain) {
    SMarking m;
    m.h.writeFile("main.iet", "[call file=sub.iet label=setup]\n[stop]\n");
    // The label alone: the record must carry the file it was set in, not the one the script is in later.
    m.h.writeFile("sub.iet", "*setup\n[lyc id=btn file=b.png]\n[setonclick id=btn label=hit]\n[return]\n"
                             "*hit\n[calllua function=mark p=hit]\n[stop]\n");
    ASSERT_FALSE(m.h.boot());
    m.h.frame();
    const std::vector<CScriptBlock> records = m.h.saveData->layerRecords["btn"];
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].getParameter("file"), "sub.iet");

    // A load rebuilds the layer from nothing by replaying its records; the replay records nothing again.
    m.h.stage->removeLayerTree("btn", nullptr);
    m.h.stage->queueLayerEvent("btn", 0);
    m.h.frame();
    EXPECT_TRUE(m.marks.empty());
    for (const CScriptBlock& record : records) m.h.engine().dispatchTag(record, S::EDispatch::kReplay);
    EXPECT_EQ(m.h.saveData->layerRecords["btn"].size(), 2u);
    m.h.stage->queueLayerEvent("btn", 0);
    m.h.frame();
    EXPECT_EQ(m.marks, std::vector<std::string>{"hit"});
}

TEST(EventTags, OneClickPerFrameUnlessItPenetrates) {
    struct SCase {
        const char* topPenetration;
        std::vector<std::string> marks;
    };
    // Without penetration the first layer the click reaches takes it; with it the click goes on, and the
    // later jump is where the script goes on.
    for (const SCase& c : {SCase{"0", {"top"}}, SCase{"1", {"under"}}}) {
        SMarking m;
        m.h.writeFile("main.iet", std::string("[lyc id=top file=t.png]\n[lyc id=under file=u.png]\n") +
                                      "[setonclick id=top label=top penetration=" + c.topPenetration +
                                      "]\n[setonclick id=under label=under]\n[stop]\n"
                                      "*top\n[calllua function=mark p=top]\n[stop]\n"
                                      "*under\n[calllua function=mark p=under]\n[stop]\n");
        ASSERT_FALSE(m.h.boot());
        m.h.frame();
        m.h.stage->queueLayerEvent("top", 0);
        m.h.stage->queueLayerEvent("under", 0);
        m.h.frame();
        EXPECT_EQ(m.marks, c.marks) << "penetration " << c.topPenetration;
        // The next frame takes a click again.
        m.marks.clear();
        m.h.stage->queueLayerEvent("under", 0);
        m.h.frame();
        EXPECT_EQ(m.marks, std::vector<std::string>{"under"});
    }
}

TEST(EventTags, HandlersThatFireTogetherCallInTurnNewestFirst) {
    SMarking m;
    // Handlers given as a tag run in a call of their own; two in one frame stack, so the later one runs
    // first and both return to the waiting script.
    m.h.writeFile("main.iet",
                  "[lyc id=a file=a.png]\n[setonclick id=a handler=calllua function=mark p=click]\n"
                  "[setonrollover id=a handler=calllua function=mark p=rollover]\n"
                  "[wait input=1 time=60000]\n[calllua function=mark p=after]\n[stop]\n");
    ASSERT_FALSE(m.h.boot());
    m.h.frame();
    m.h.stage->queueLayerEvent("a", 0);
    m.h.stage->queueLayerEvent("a", 1);
    m.h.frame();
    EXPECT_EQ(m.marks, (std::vector<std::string>{"rollover", "click"}));
    EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    EXPECT_TRUE(m.h.engine().getCallStack().empty());
}

TEST(EventTags, AJumpLeavesTheWaitAndACallReturnsToIt) {
    SMarking m;
    m.h.writeFile("main.iet", "[lyc id=j file=j.png]\n[lyc id=c file=c.png]\n"
                              "[setonclick id=j label=jumped]\n[setonclick id=c label=called call=1]\n"
                              "[wait input=1 time=60000]\n[calllua function=mark p=waited]\n[stop]\n"
                              "*called\n[calllua function=mark p=called]\n[return]\n"
                              "*jumped\n[calllua function=mark p=jumped]\n[stop]\n");
    ASSERT_FALSE(m.h.boot());
    m.h.frame();
    ASSERT_EQ(m.h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    // The call runs its label and returns into the click wait, which still waits.
    m.h.stage->queueLayerEvent("c", 0);
    m.h.frame();
    EXPECT_EQ(m.marks, std::vector<std::string>{"called"});
    EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    EXPECT_TRUE(m.h.engine().getCallStack().empty());
    // The jump abandons the wait: the blocks after it never run.
    m.h.stage->queueLayerEvent("j", 0);
    m.h.frame();
    EXPECT_EQ(m.marks, (std::vector<std::string>{"called", "jumped"}));
    EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_STOP);
}

TEST(EventTags, PushEventsByKeyAndTheirRemoval) {
    SMarking m;
    m.h.writeFile("main.iet", "[setonpush key=13 label=enter]\n[setonpush key=32 keyrepeat=1 label=space]\n"
                              "[stop]\n[delonpush key=13]\n[delonpush key=32]\n[stop]\n"
                              "*enter\n[calllua function=mark p=enter]\n[stop]\n"
                              "*space\n[calllua function=mark p=space]\n[stop]\n");
    ASSERT_FALSE(m.h.boot());
    m.h.frame();
    // A jump's blocks run in the next frame; each key waits for the stop it jumped to.
    for (int key : {13, 32, 65}) {
        m.h.input->decideKey(key);
        m.h.frames(2);
    }
    EXPECT_EQ(m.marks, (std::vector<std::string>{"enter", "space"}));
    m.h.engine().jump("main.iet", "");
    m.h.engine().getCaret().index = 3;
    m.h.frame();
    m.h.input->decideKey(13);
    m.h.input->decideKey(32);
    m.h.frame();
    EXPECT_EQ(m.marks.size(), 2u);
}

TEST(EventTags, ModeEventsFireOnTheirSwitchesUntilRemoved) {
    SMarking m;
    std::string script;
    for (const char* mode :
         {"commandskipin", "commandskipout", "controlskipin", "controlskipout", "automodein", "automodeout"})
        script += std::string("[seton") + mode + " handler=calllua function=mark p=" + mode + "]\n";
    m.h.writeFile("main.iet", script + "[stop]\n[deloncontrolskipin]\n[stop]\n");
    ASSERT_FALSE(m.h.boot());
    m.h.frame();
    // Each handler is a call of its own; frames between the causes let each return before the next.
    const std::function<void()> causes[] = {
        [&] { m.h.input->triggerRole(kRoleCommandSkipStart); },
        [&] { m.h.input->triggerRole(kRoleCommandSkipStop); },
        [&] { m.h.input->holdControlSkip(true); },
        [&] { m.h.input->holdControlSkip(false); },
        [&] { m.h.engine().getModes().setAutoMode(true, true); },
        [&] { m.h.engine().getModes().setAutoMode(false, false); },
    };
    for (const auto& cause : causes) {
        cause();
        m.h.frames(3);
    }
    EXPECT_EQ(m.marks, (std::vector<std::string>{"commandskipin", "commandskipout", "controlskipin",
                                                 "controlskipout", "automodein", "automodeout"}));
    m.marks.clear();
    m.h.engine().setRunState(S::STATUS_RUNNING); // on past the stop to the delon tag
    m.h.frame();
    m.h.input->holdControlSkip(true);
    m.h.frames(3);
    m.h.input->holdControlSkip(false);
    m.h.frames(3);
    EXPECT_EQ(m.marks, std::vector<std::string>{"controlskipout"});
}

TEST(EventTags, AModeHandlerNeverRunsInsideAnother) {
    struct SCase {
        const char* what;
        const char* script; // its labels *in, *out, *cout and *kout mark their first and last block
        std::function<void(SMarking&)> play;
        std::vector<std::string> marks;
    };
    // A mode that changes while the handler called for an earlier change has not returned runs its own
    // handler right after that one returns: each runs whole, in the order the modes changed.
    const std::string labels = "*in\n[calllua function=mark p=in]\n[exec command=skip mode=0]\n"
                               "[calllua function=mark p=in.end]\n[return]\n"
                               "*out\n[calllua function=mark p=out]\n[calllua function=mark p=out.end]\n"
                               "[return]\n"
                               "*cout\n[calllua function=mark p=cout]\n[calllua function=mark p=cout.end]\n"
                               "[return]\n"
                               "*kout\n[calllua function=mark p=kout]\n[calllua function=mark p=kout.end]\n"
                               "[return]\n"
                               "*auto\n[calllua function=mark p=auto]\n[wait input=1 time=60000]\n"
                               "[calllua function=mark p=auto.end]\n[return]\n";
    const SCase cases[] = {
        {"the in handler turns its mode off",
         "[setoncommandskipin label=in call=1]\n[setoncommandskipout label=out call=1]\n"
         "[exec command=skip mode=1]\n[stop]\n",
         [](SMarking& m) { m.h.frames(3); },
         {"in", "in.end", "out", "out.end"}},
        {"one tag ends two modes",
         "[setoncommandskipout label=cout call=1]\n[setoncontrolskipout label=kout call=1]\n"
         "[skip unread=1]\n[exec command=skip mode=1]\n[stop]\n[skip allow=0]\n[stop]\n",
         [](SMarking& m) {
             m.h.input->holdControlSkip(true);
             m.h.frames(2);
             m.h.engine().setRunState(S::STATUS_RUNNING);
             m.h.frames(3);
         },
         {"cout", "cout.end", "kout", "kout.end"}},
        {"the player ends a mode while its in handler waits",
         "[setonautomodein label=auto call=1]\n[setonautomodeout label=out call=1]\n"
         "[automode allow=1]\n[exec command=automode]\n[stop]\n",
         [](SMarking& m) {
             m.h.frames(2);
             m.h.input->triggerRole(kRoleAutoModeStop);
             m.h.frames(2);
             EXPECT_EQ(m.h.intVar("s.status.automode"), 0);
             m.h.input->click();
             m.h.frames(3);
         },
         {"auto", "auto.end", "out", "out.end"}},
    };
    for (const SCase& c : cases) {
        SMarking m;
        m.h.writeFile("main.iet", c.script + labels);
        ASSERT_FALSE(m.h.boot());
        c.play(m);
        EXPECT_EQ(m.marks, c.marks) << c.what;
        EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_STOP) << c.what;
        EXPECT_TRUE(m.h.engine().getCallStack().empty()) << c.what;
    }
}

TEST(EventTags, WindowButtonsRunTheirRecordAndSurviveABoot) {
    SMarking m;
    m.h.writeFile("main.iet", "[setonwindowbutton button=0 handler=calllua function=mark p=close]\n"
                              "[setonwindowbutton handler=calllua function=mark p=any]\n"
                              "[setonautomodein handler=calllua function=mark p=auto]\n[stop]\n");
    ASSERT_FALSE(m.h.boot());
    m.h.frame();
    EXPECT_TRUE(m.h.engine().onWindowButton(0));
    m.h.frame();
    EXPECT_TRUE(m.h.engine().onWindowButton(2));
    m.h.frame();
    EXPECT_EQ(m.marks, (std::vector<std::string>{"close", "any"}));
    EXPECT_EQ(m.h.intVar("s.status.windowbutton"), 2);

    // A boot keeps the window-button records (not the mode ones); delonwindowbutton without a button clears
    // only the one for every button.
    m.h.writeFile("second.iet", "[delonwindowbutton]\n[stop]\n");
    CDynamicVariables::getInstance()->setString("ini.Boot", "second.iet");
    ASSERT_FALSE(m.h.engine().boot(true));
    m.h.frame();
    m.h.engine().getModes().setAutoMode(true, true);
    EXPECT_TRUE(m.h.engine().onWindowButton(0));
    EXPECT_FALSE(m.h.engine().onWindowButton(1));
    m.h.frame();
    EXPECT_EQ(m.marks, (std::vector<std::string>{"close", "any", "close"}));
}

TEST(EventTags, ARecordThePlayerSetsOffLogsAPlaceThatDoesNotExist) {
    struct SCase {
        const char* what;
        const char* record; // set on the layer b (outside the hidden window), the S key or the close button
        std::function<void(SMarking&)> fire;
        size_t logged; // lines "指定された場所は見つかりません。"
    };
    auto click = [](SMarking& m) { m.h.stage->queueLayerEvent("b", 0); };
    // A jump or call to a place that does not exist runs nothing; what the player's input set off says so, as
    // the jump and call tags and a link do. What the script sets off is its own concern.
    const SCase cases[] = {
        {"a layer's click, a jump", "[setonclick id=b label=nowhere]", click, 1},
        {"a layer's click, a call", "[setonclick id=b label=nowhere call=1]", click, 1},
        {"a layer's click, a missing script", "[setonclick id=b file=missing.iet]", click, 1},
        {"an lyevent reaction", "[lyevent id=b type=click mode=init label=nowhere]", click, 1},
        {"a rollover", "[setonrollover id=b label=nowhere]",
         [](SMarking& m) { m.h.stage->queueLayerEvent("b", 1); }, 1},
        {"a layer's click kept while the window is hidden, run as it comes back",
         "[setonclick id=b label=nowhere]",
         [](SMarking& m) {
             m.h.input->triggerRole(kRoleHide);
             m.h.frame();
             ASSERT_EQ(m.h.engine().getRunState(), S::STATUS_HIDDEN);
             m.h.stage->queueLayerEvent("b", 0);
             m.h.frame();
             EXPECT_EQ(m.h.logLinesWith("指定された場所は見つかりません。").size(), 0u);
             m.h.input->triggerRole(kRoleShow);
         },
         1},
        {"a key", "[setonpush key=83 label=nowhere call=1]", [](SMarking& m) { m.h.input->decideKey(83); },
         1},
        {"a window button", "[setonwindowbutton button=0 label=nowhere]",
         [](SMarking& m) { EXPECT_FALSE(m.h.engine().onWindowButton(0)); }, 1},
        {"a mode's event the script turned on", "[setonautomodein label=nowhere]\n[exec command=automode]",
         [](SMarking&) {}, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SMarking m;
        m.h.writeFile("main.iet", std::string("[hide allow=1 window=window]\n[lyc id=window.1 file=w.png]\n"
                                              "[lyc id=b file=b.png]\n") +
                                      c.record + "\n[stop]\n");
        ASSERT_FALSE(m.h.boot());
        m.h.frame();
        c.fire(m);
        m.h.frames(2);
        // Logged once, with the event tag.
        const auto lines = m.h.logLinesWith("指定された場所は見つかりません。");
        EXPECT_EQ(lines.size(), c.logged) << m.h.logText();
        for (const std::string& line : lines) EXPECT_EQ(line.rfind("main.iet(4): [", 0), 0u) << line;
        EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_STOP);
        EXPECT_TRUE(m.h.engine().getCallStack().empty());
    }
}

} // namespace
} // namespace tolvane
