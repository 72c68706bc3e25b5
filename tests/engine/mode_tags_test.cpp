// The mode tags over scripted input and the test clock: automode and its timing, command skip, control skip
// with Ctrl held and the skip of unread blocks, the hidden message window, exec's requests, and a
// skippable transition that ends early while skipping.
#include <gtest/gtest.h>

#include "script/caret.h"
#include "script/i_modes.h"
#include "script/tolvane_variables.h"
#include "tests/support/engine_harness.h"
#include "tests/support/marking_harness.h"

namespace tolvane {
namespace {

using S = CTolvane;

TEST(ModeTags, AutomodeIsAllowedStartsByItsKeyAndAdvancesByTheClock) {
    SMarking m;
    m.h.writeFile("main.iet", "[setonautomodeout handler=calllua function=mark p=out]\n[automode]\n"
                              "[var name=s.automodewait data=500]\n[stop]\n[automode allow=0]\n[stop]\n");
    ASSERT_FALSE(m.h.boot());
    m.h.frame();
    // A click wait without wait flags, as the text tags leave it.
    m.h.engine().setRunState(S::STATUS_CLICK_WAIT);
    m.h.input->triggerRole(kRoleAutoModeStart);
    m.h.frame();
    EXPECT_EQ(m.h.intVar("s.status.automode"), 1);
    m.h.frame();
    const uint32_t shown = m.h.clock.now();
    EXPECT_EQ(m.h.engine().getCaret().waitUntil, shown + 500);
    m.h.frame(500);
    EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    // Past its time the wait ends by itself; the stop that follows ends automode (stopbystop is on).
    m.h.frame(1);
    EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_STOP);
    EXPECT_EQ(m.h.intVar("s.status.automode"), 0);
    m.h.frame();
    EXPECT_EQ(m.marks, std::vector<std::string>{"out"});
}

TEST(ModeTags, AutomodeSettingsStopByClickAndDisallow) {
    CEngineHarness h;
    h.writeFile("main.iet", "[automode stopbyclick=0 stopbystop=0]\n[stop]\n[automode allow=0]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    h.engine().getModes().setAutoMode(true, false);
    ASSERT_EQ(h.intVar("s.status.automode"), 1);
    // With stopbyclick off a click (role 10) leaves automode on; role 11 stops it.
    h.input->triggerRole(kRoleAutoModeStop);
    h.frame();
    EXPECT_EQ(h.intVar("s.status.automode"), 1);
    h.input->triggerRole(kRoleAutoModeStopNoClick);
    h.frame();
    EXPECT_EQ(h.intVar("s.status.automode"), 0);
    // allow=0 turns a running automode off at once and refuses it unforced afterwards.
    h.engine().getModes().setAutoMode(true, false);
    h.engine().setRunState(S::STATUS_RUNNING);
    h.frame();
    EXPECT_EQ(h.intVar("s.status.automode"), 0);
    h.engine().getModes().setAutoMode(true, false);
    EXPECT_EQ(h.intVar("s.status.automode"), 0);
}

TEST(ModeTags, ExecTogglesSkipAndForcesAutomode) {
    CEngineHarness h;
    // Unread blocks would end command skip at once: allow skipping them.
    h.writeFile("main.iet", "[automode allow=0 stopbystop=0]\n[skip unread=1]\n[exec command=skip]\n[stop]\n"
                            "[exec command=skip]\n[exec command=automode]\n"
                            "[exec command=automode mode=0]\n[exec command=automode]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.intVar("s.status.commandskip"), 1);
    h.engine().setRunState(S::STATUS_RUNNING);
    h.frame();
    EXPECT_EQ(h.intVar("s.status.commandskip"), 0);
    // Automode was never allowed: exec forces it.
    EXPECT_EQ(h.intVar("s.status.automode"), 1);
}

TEST(ModeTags, SkipAllowZeroEndsCommandAndControlSkip) {
    SMarking m;
    m.h.writeFile("main.iet", "[setoncommandskipout handler=calllua function=mark p=command]\n"
                              "[setoncontrolskipout handler=calllua function=mark p=control]\n"
                              "[skip unread=1]\n[exec command=skip]\n[stop]\n[skip allow=0]\n[stop]\n");
    ASSERT_FALSE(m.h.boot());
    m.h.input->holdControlSkip(true);
    m.h.frames(2);
    ASSERT_EQ(m.h.intVar("s.status.commandskip"), 1);
    ASSERT_EQ(m.h.intVar("s.status.controlskip"), 1);
    m.h.engine().setRunState(S::STATUS_RUNNING);
    m.h.frames(3);
    EXPECT_EQ(m.h.intVar("s.status.commandskip"), 0);
    EXPECT_EQ(m.h.intVar("s.status.controlskip"), 0);
    EXPECT_EQ(m.marks.size(), 2u);
    // Ctrl held no longer skips while skipping is not allowed.
    m.h.frames(2);
    EXPECT_EQ(m.h.intVar("s.status.controlskip"), 0);
}

// Runs script from a fresh install (nothing read before) to its first stop, and on from there with command
// skip on for three frames.
void skipOnFromTheFirstStop(SMarking& m, const std::string& script) {
    m.h.writeFile("main.iet", script);
    ASSERT_FALSE(m.h.boot());
    m.h.frame();
    ASSERT_EQ(m.h.engine().getRunState(), S::STATUS_STOP);
    m.h.engine().getModes().setCommandSkip(true, false);
    m.h.engine().setRunState(S::STATUS_RUNNING);
    m.h.frames(3);
}

TEST(ModeTags, CommandSkipStopsBeforeUnreadTextAndNothingElse) {
    struct SCase {
        const char* what;
        const char* setup; // before the stop at which command skip starts
        const char* block; // the first block never read, after the stop
        bool stops;
        S::STATUS state = S::STATUS_STOP; // where the script is then: whatever ends command skip still runs
    };
    // Skip is for text: of the blocks never read before, text and what belongs to it end command skip
    // (which lets them run as without skipping), every other block is passed.
    const SCase cases[] = {
        {"a Lua call", "", "[calllua function=mark p=block]", false},
        {"a layer", "", "[lyc id=a width=4 height=4]", false},
        {"a variable", "", "[var name=v data=1]", false},
        {"a click wait without text", "", "[wait input=1 time=60000]", false},
        {"a call of a label without text", "", "[call label=quiet]", false},
        {"plain text", "", "[print data=x]", true},
        {"the click wait that shows text", "", "[@]", true, S::STATUS_CLICK_WAIT},
        {"the voice of the text", "", "[voice file=v.ogg]", true},
        {"text in a label called by the script", "", "[call label=text]", true},
        {"text, with unread skipping allowed", "[skip unread=1]", "[print data=x]", false},
        // A macro's own blocks are read after the first line it showed; the line it shows is the tag that
        // called it.
        {"a say macro's text for a line never read", "[say text=a]", "[say text=b]", true},
        {"a say macro's text for a line read before", "[call label=line]", "[call label=line]", false},
        {"a say macro that marks nothing, for a line never read", "[graysay text=a]", "[graysay text=b]",
         true},
        {"a say macro called by another macro, for a line never read", "[sayvia text=a]", "[sayvia text=b]",
         true},
        {"a macro that shows no text, for a line never read", "[quietmacro]", "[quietmacro]", false},
        {"a say macro's text, with unread skipping allowed", "[skip unread=1][say text=a]", "[say text=b]",
         false},
    };
    for (const SCase& c : cases) {
        SMarking m;
        m.h.writeFile("macro.iet",
                      "*say\n[print data=$text]\n[return]\n"
                      "*graysay\n[alreadyread mode=0]\n[print data=$text]\n[alreadyread mode=1]\n"
                      "[return]\n*sayvia\n[say text=$text]\n[return]\n"
                      "*quietmacro\n[var name=q data=1]\n[return]\n");
        skipOnFromTheFirstStop(m,
                               std::string(c.setup) + "\n[stop]\n" + c.block +
                                   "\n[calllua function=mark p=after]\n[stop]\n*quiet\n[var name=w data=1]\n"
                                   "[return]\n*text\n[print data=y]\n[return]\n*line\n[say text=c]\n"
                                   "[return]\n");
        EXPECT_EQ(m.h.intVar("s.status.commandskip"), c.stops ? 0 : 1) << c.what;
        EXPECT_EQ(m.h.engine().getRunState(), c.state) << c.what;
    }
}

TEST(ModeTags, TheTextWhereCommandSkipStopsIsStillUnreadAfterTheOutHandler) {
    SMarking m;
    // The out handler's own blocks were read before (s.status.alreadyread 1 while they run); the text it
    // came back to was never read.
    skipOnFromTheFirstStop(m, "[setoncommandskipout label=out call=1]\n[call label=out]\n[stop]\n"
                              "[print data=\"$s.status.alreadyread\"]\n[stop]\n*out\n[var name=o data=1]\n"
                              "[return]\n");
    EXPECT_EQ(m.h.intVar("s.status.commandskip"), 0);
    EXPECT_EQ(m.h.logLinesWith("[print data=\"$s.status.alreadyread\"(0)]").size(), 1u) << m.h.logText();
}

TEST(ModeTags, ASkipButtonWhoseLabelNeverRanSkipsTheFirstTime) {
    struct SCase {
        const char* what;
        const char* event; // what the S key runs
        bool skips;
        const char* where = "[stop]"; // the stop the key is pressed at
    };
    // The label of a handler called by an event (and what it calls in turn) is the player's doing, never
    // the story's text: command skip goes on through it, read before or not. A jump leaves for the script's
    // own text, which ends command skip as any text would.
    const SCase cases[] = {
        {"a call of a macro file's label", "[setonpush key=83 label=skipon call=1 file=macro.iet]", true},
        {"a call of a label of the script", "[setonpush key=83 label=skipon call=1]", true},
        {"a call of a label that calls a macro", "[setonpush key=83 label=viamacro call=1]", true},
        {"a jump to a label with text", "[setonpush key=83 label=jumped]", false},
        // The line a say macro shows when never read: the label's own text is still the player's doing.
        {"a call of a macro file's label, at a line never read that a macro shows",
         "[setonpush key=83 label=skipon call=1 file=macro.iet]", true, "[saystop text=a]"},
    };
    const std::string skipon = "[exec command=skip mode=1]\n[print data=started]\n[return]\n";
    for (const SCase& c : cases) {
        SMarking m;
        m.h.writeFile("macro.iet", "*skipon\n" + skipon + "*saystop\n[print data=$text]\n[stop]\n[return]\n");
        m.h.writeFile("main.iet", std::string("[skip allow=1]\n") + c.event + "\n" + c.where + "\n*skipon\n" +
                                      skipon + "*viamacro\n[skipon]\n[return]\n" +
                                      "*jumped\n[exec command=skip mode=1]\n[print data=started]\n[stop]\n");
        ASSERT_FALSE(m.h.boot());
        m.h.frame();
        m.h.input->decideKey(83);
        m.h.frames(3);
        EXPECT_EQ(m.h.intVar("s.status.commandskip"), c.skips ? 1 : 0) << c.what;
        EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_STOP) << c.what;
    }
}

TEST(ModeTags, ControlSkipPassesEveryWaitWhileCtrlIsHeld) {
    SMarking m;
    m.h.writeFile("main.iet",
                  "[wait input=1 time=60000]\n[calllua function=mark p=a]\n[wait input=1 time=60000]\n"
                  "[calllua function=mark p=b]\n[wait input=1 time=60000]\n[calllua function=mark p=c]\n");
    ASSERT_FALSE(m.h.boot());
    m.h.frame();
    ASSERT_EQ(m.h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    // One wait passes per frame while Ctrl is held.
    m.h.input->holdControlSkip(true);
    m.h.frames(2);
    m.h.input->holdControlSkip(false);
    m.h.frame();
    // Unread waits too: only command skip stops at unread text.
    EXPECT_EQ(m.marks, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(m.h.intVar("s.status.controlskip"), 0);
    EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_CLICK_WAIT);
}

TEST(ModeTags, HideByItsKeyOnlyWhenAllowedAndExecHideAtTheNextWait) {
    SMarking m;
    m.h.writeFile("main.iet",
                  "[setonhidein handler=calllua function=mark p=in]\n"
                  "[setonhideout handler=calllua function=mark p=out]\n"
                  "[wait input=1 time=60000]\n[hide allow=1 window=a,b]\n[wait input=1 time=60000]\n"
                  "[exec command=hide]\n[calllua function=mark p=after]\n[wait input=1 time=60000]\n");
    ASSERT_FALSE(m.h.boot());
    m.h.frame();
    m.h.input->triggerRole(kRoleHide);
    m.h.frame();
    EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    m.h.input->click();
    m.h.frame();
    m.h.input->triggerRole(kRoleHide);
    m.h.frames(2); // the hidein handler's call returns in the next frame
    EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_HIDDEN);
    m.h.input->triggerRole(kRoleShow);
    m.h.frames(2);
    EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(m.marks, (std::vector<std::string>{"in", "out"}));

    // exec hide: a wait that is over at once; the script goes on and hides at its next click wait.
    m.marks.clear();
    m.h.input->click();
    m.h.frame();
    EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_WAITING);
    EXPECT_FALSE(m.h.engine().getCaret().isWaiting());
    m.h.frames(3);
    EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_HIDDEN);
    EXPECT_EQ(m.marks, (std::vector<std::string>{"after", "in"}));
}

TEST(ModeTags, ASkippableTransitionEndsEarlyWhileSkipping) {
    struct SCase {
        const char* input;
        bool endsEarly;
    };
    for (const SCase& c : {SCase{"", true}, SCase{" input=0", false}}) {
        CEngineHarness h;
        h.writeFile(
            "main.iet",
            std::string(
                "[skip unread=1]\n[exec command=skip]\n[lyc id=bg file=bg.png]\n[trans type=1 time=1000") +
                c.input + "]\n[stop]\n");
        ASSERT_FALSE(h.boot());
        h.frames(3);
        EXPECT_EQ(h.engine().getRunState() == S::STATUS_STOP, c.endsEarly) << c.input;
        h.frame(1000);
        h.frame();
        EXPECT_EQ(h.engine().getRunState(), S::STATUS_STOP) << c.input;
    }
}

} // namespace
} // namespace tolvane
