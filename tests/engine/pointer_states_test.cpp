// What a pointer event of a layer does in the run states the player meets it in: dropped on a layer the
// state keeps out of sight, kept for the state's end on one the player sees, and a click that runs
// something takes the click, which then turns no page.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "script/caret.h"
#include "script/i_modes.h"
#include "tests/support/engine_harness.h"
#include "tests/support/marking_harness.h"

namespace tolvane {
namespace {

using S = CTolvane;

std::vector<std::string> sorted(std::vector<std::string> marks) {
    std::sort(marks.begin(), marks.end());
    return marks;
}

// A button in the window group, which the state fades (or covers), and one outside it, which the state
// leaves in sight unless it covers everything. (The backlog, which needs message layers with text, is played
// in the games test pointer_states.)
struct SCoveringCase {
    const char* name;
    const char* setup;
    std::function<void(SMarking&)> enter;
    std::function<void(SMarking&)> leave;
    S::STATUS state;
    std::vector<std::string> runAtTheEnd; // sorted
};

TEST(PointerStates, AClickOnALayerOutOfSightIsDroppedAndOneInSightWaitsForTheStatesEnd) {
    const SCoveringCase cases[] = {
        {"hidden window",
         "[hide allow=1 window=window]\n",
         [](SMarking& m) { m.h.input->triggerRole(kRoleHide); },
         [](SMarking& m) { m.h.input->triggerRole(kRoleShow); },
         S::STATUS_HIDDEN,
         {"rollout", "seen"}},
        {"full-window video",
         "",
         [](SMarking& m) {
             m.h.stage->video.playing = true;
             m.h.engine().setRunState(S::STATUS_VIDEO);
         },
         [](SMarking& m) { m.h.stage->video.playing = false; },
         S::STATUS_VIDEO,
         {"rollout"}},
    };
    for (const SCoveringCase& c : cases) {
        SCOPED_TRACE(c.name);
        SMarking m;
        m.h.writeFile(
            "main.iet",
            std::string(
                "[lyc id=window.2 file=b.png]\n[lyc id=window.3 file=l.png]\n[lyc id=free file=f.png]\n") +
                c.setup +
                "[setonclick id=window.2 handler=calllua function=mark p=unseen]\n"
                "[setonrollout id=window.2 handler=calllua function=mark p=rollout]\n"
                "[setonclick id=free handler=calllua function=mark p=seen]\n"
                "[lyevent id=window.3 type=click mode=init handler=calllua function=mark "
                "p=unseen penetration=1]\n"
                "[stop]\n");
        ASSERT_FALSE(m.h.boot());
        m.h.frame();
        c.enter(m);
        m.h.frame();
        ASSERT_EQ(m.h.engine().getRunState(), c.state);
        // The unseen button is over the other: a click dropped there takes nothing from the one under it.
        m.h.stage->queueLayerEvent("window.2", 0);
        m.h.stage->queueLayerEvent("window.3", 0); // an lyevent reaction, which goes through either way
        m.h.stage->queueLayerEvent("free", 0);
        m.h.stage->queueLayerEvent("window.2", 2);
        m.h.frame();
        EXPECT_TRUE(m.marks.empty());
        c.leave(m);
        m.h.frames(3);
        EXPECT_EQ(m.h.engine().getRunState(), S::STATUS_STOP);
        EXPECT_EQ(sorted(m.marks), c.runAtTheEnd);
        // Back in the stop, the same button answers at once.
        m.marks.clear();
        m.h.stage->queueLayerEvent("window.2", 0);
        m.h.stage->queueLayerEvent("window.3", 0);
        m.h.frames(2);
        EXPECT_EQ(m.marks, (std::vector<std::string>{"unseen", "unseen"}));
    }
}

// An HTTP request and a halted load hide no layer: a click there waits for the state's end; an ending game
// never runs it.
TEST(PointerStates, AClickWhileARequestOrAHaltedLoadHoldsTheScriptRunsWhenItEnds) {
    // A click on a button of the window group, which only the hidden state would fade.
    CScriptBlock click("setonclick");
    click.parameters = {{"id", "window.2"}, {"handler", "calllua"}, {"function", "mark"}, {"p", "pressed"}};
    struct SCase {
        const char* script;
        S::STATUS state;
        std::vector<std::string> marks; // once the state ends
    };
    const SCase cases[] = {
        {"[hide allow=1 window=window]\n[stop]\n", S::STATUS_HTTP, {"pressed"}},
        {"[hide allow=1 window=window]\n[stop]\n", S::STATUS_HALTED, {"pressed"}},
        {"[exit]\n", S::STATUS_EXITING, {}}, // an ending game keeps it for good
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.state);
        SMarking m;
        m.h.writeFile("main.iet", c.script);
        ASSERT_FALSE(m.h.boot());
        m.h.frame();
        if (c.state != S::STATUS_EXITING) m.h.engine().setRunState(c.state);
        ASSERT_EQ(m.h.engine().getRunState(), c.state);
        m.h.engine().queuePointerEvent(0, false, click);
        EXPECT_TRUE(m.h.engine().getCallStack().empty()) << "the handler's call waits";
        if (c.state != S::STATUS_EXITING) m.h.engine().restoreRunState();
        m.h.frames(2);
        EXPECT_EQ(m.marks, c.marks);
    }
}

// In a wait a click runs at once; at a click wait one that runs something takes the click.
TEST(PointerStates, ALayerClickRunsAtOnceInAWaitAndTakesTheClickAtAClickWait) {
    struct SCase {
        const char* event;
        const char* wait;
        std::vector<std::string> marks;
        S::STATUS state;
    };
    const SCase cases[] = {
        {"handler=calllua function=mark p=ran", "input=1", {"ran"}, S::STATUS_CLICK_WAIT},
        {"label=called call=1", "input=1", {"ran"}, S::STATUS_CLICK_WAIT},
        {"label=jumped", "input=1", {"ran"}, S::STATUS_STOP},
        {"file=other.iet", "input=1", {"ran"}, S::STATUS_STOP},
        // A jump that finds no label runs nothing: the click is the page's.
        {"label=nowhere", "input=1", {"turned"}, S::STATUS_STOP},
        // A timed wait (4) holds nothing back, and no click ends it.
        {"label=jumped", "", {"ran"}, S::STATUS_STOP},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + c.wait);
        SMarking m;
        m.h.writeFile("main.iet", std::string("[lyc id=qs file=q.png]\n[setonclick id=qs ") + c.event +
                                      "]\n[wait time=60000 " + c.wait +
                                      "]\n[calllua function=mark p=turned]\n"
                                      "[stop]\n*called\n[calllua function=mark p=ran]\n[return]\n"
                                      "*jumped\n[calllua function=mark p=ran]\n[stop]\n");
        m.h.writeFile("other.iet", "[calllua function=mark p=ran]\n[stop]\n");
        ASSERT_FALSE(m.h.boot());
        m.h.frame();
        ASSERT_EQ(m.h.engine().getRunState(), *c.wait ? S::STATUS_CLICK_WAIT : S::STATUS_WAITING);
        m.h.stage->queueLayerEvent("qs", 0);
        m.h.input->click();
        m.h.frames(2);
        EXPECT_EQ(m.marks, c.marks);
        EXPECT_EQ(m.h.engine().getRunState(), c.state);
        if (c.state != S::STATUS_CLICK_WAIT) continue;
        // Only the click that fired it: the next click turns the page.
        m.h.input->click();
        m.h.frame();
        EXPECT_EQ(m.marks, (std::vector<std::string>{"ran", "turned"}));
    }
}

// A mode's handler called as the window hides, or as the player stops command skip while a video plays, runs
// above the state, which holds on below it until the handler returns: the layers that state keeps from the
// player's sight stay out of it meanwhile.
TEST(PointerStates, ALayerOutOfSightStaysSoWhileAModeHandlerRunsAboveTheState) {
    struct SCase {
        const char* name;
        const char* setup;
        std::function<void(SMarking&)> enter;
        std::vector<std::string> marks; // of the clicks on the window's button and the free one
    };
    const SCase cases[] = {
        {"the hidden window's in handler",
         "[hide allow=1 window=window]\n[setonhidein label=held call=1]\n",
         [](SMarking& m) { m.h.input->triggerRole(kRoleHide); },
         {"seen"}},
        {"command skip's out handler during a video",
         "[skip allow=1 unread=1]\n[setoncommandskipout label=held call=1]\n",
         [](SMarking& m) {
             m.h.engine().getModes().setCommandSkip(true, false);
             m.h.stage->video.playing = true;
             m.h.engine().setRunState(S::STATUS_VIDEO);
             m.h.frame();
             m.h.input->triggerRole(kRoleCommandSkipStop);
         },
         {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SMarking m;
        m.h.writeFile("main.iet", std::string("[lyc id=window.2 file=b.png]\n[lyc id=free file=f.png]\n") +
                                      c.setup +
                                      "[setonclick id=window.2 handler=calllua function=mark p=unseen]\n"
                                      "[setonclick id=free handler=calllua function=mark p=seen]\n"
                                      "[stop]\n*held\n[wait time=60000]\n[return]\n");
        ASSERT_FALSE(m.h.boot());
        m.h.frame();
        c.enter(m);
        m.h.frames(2);
        ASSERT_EQ(m.h.engine().getCallStack().size(), 1u) << "the handler waits above the state";
        m.h.stage->queueLayerEvent("window.2", 0);
        m.h.stage->queueLayerEvent("free", 0);
        m.h.frames(2);
        EXPECT_EQ(m.marks, c.marks);
    }
}

} // namespace
} // namespace tolvane
