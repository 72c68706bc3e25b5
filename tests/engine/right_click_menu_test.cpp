// The right-click menu of the rclick tag: the right-click key opens its script in a call and, inside it,
// jumps to its "leave" label; a menu that cannot be opened or left, or whose script returns at once, closes
// with a log line and ends the frame step instead of asking the same key press again and again.
#include <gtest/gtest.h>

#include "script/engine_state_record.h"
#include "tests/support/engine_harness.h"
#include "tests/support/hang_guard.h"
#include "tests/support/lua_harness.h"

namespace tolvane {
namespace {

using S = CTolvane;

// Lines that start with a letter would be line tags.
constexpr const char* kLineTagsOff = "[&linetag allow=0]\n";
constexpr const char* kMain = "[&linetag allow=0]\n[rclick allow=1]First page[@]\n[exit]\n";

bool menuOpen(CEngineHarness& h) {
    CEngineStateRecord record;
    h.engine().captureState(record);
    return record.inRclickMode.value_or(false);
}

// The right button and Escape trigger both roles: the key that opens the menu also closes it.
void rightClick(CEngineHarness& h, const std::string& what) {
    h.input->triggerRole(kRoleRightClickEnter);
    h.input->triggerRole(kRoleRightClickLeave);
    CHangGuard guard(what);
    h.frame();
}

struct SMenuCase {
    const char* name;
    const char* menuScript; // nullptr: the game has no "rclick.iet"
    bool openAfterFirst;    // the menu is open and waits in its script after the first right click
    const char* logged;     // what the log says about the menu ("" for nothing)
};

TEST(EngineRightClickMenu, OpensAndLeavesOnceAndNeverSpins) {
    const SMenuCase cases[] = {
        {"with *leave", "Menu[@]\n*leave\n[return]\n", true, ""},
        {"without *leave", "Menu[@][return]\n", true, "にラベル「leave」がありません。メニューを閉じます。"},
        {"no script", nullptr, false, "右クリックメニューのスクリプト「rclick.iet」が見つかりません。"},
        {"returns at once", "*top\n", false, ""},
        {"*leave at its end", "Menu[@]\n*leave\n", true, ""},
    };
    for (const SMenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        CEngineHarness h;
        h.writeFile("main.iet", kMain);
        if (c.menuScript) h.writeFile("rclick.iet", std::string(kLineTagsOff) + c.menuScript);
        ASSERT_FALSE(h.boot());
        h.frame();
        ASSERT_EQ(h.engine().getRunState(), S::STATUS_CLICK_WAIT);

        rightClick(h, std::string("opening the menu ") + c.name);
        EXPECT_EQ(menuOpen(h), c.openAfterFirst);
        EXPECT_EQ(h.engine().getCaret().file, c.openAfterFirst ? "rclick.iet" : "main.iet");
        EXPECT_EQ(h.engine().getRunState(), S::STATUS_CLICK_WAIT);

        rightClick(h, std::string("the second right click ") + c.name);
        // Closed and back at the game's own click wait, whether or not the menu had opened.
        EXPECT_FALSE(menuOpen(h));
        EXPECT_EQ(h.engine().getCaret().file, "main.iet");
        EXPECT_EQ(h.engine().getRunState(), S::STATUS_CLICK_WAIT);
        EXPECT_TRUE(h.engine().getCallStack().empty());

        const size_t logged = h.logLinesWith("右クリックメニュー").size();
        if (*c.logged) {
            EXPECT_EQ(h.logLinesWith(c.logged).size(), c.openAfterFirst ? 1u : 2u) << h.logText();
        } else {
            EXPECT_EQ(logged, 0u) << h.logText();
        }

        h.input->click();
        EXPECT_TRUE(h.runToExit(3));
    }
}

// The exec tag asks for the menu where no key is pressed; its request to close a menu without "leave" ends
// the same way.
TEST(EngineRightClickMenu, ExecRequestClosesAMenuWithoutLeave) {
    CEngineHarness h;
    h.writeFile("main.iet", std::string(kLineTagsOff) + "[exec command=rclick]First page[@]\n[exit]\n");
    h.writeFile("rclick.iet", std::string(kLineTagsOff) + "Menu[exec command=rclick][@][return]\n");
    ASSERT_FALSE(h.boot());
    {
        CHangGuard guard("the exec requests");
        h.frames(8);
    }
    EXPECT_FALSE(menuOpen(h));
    EXPECT_EQ(h.engine().getCaret().file, "main.iet");
    EXPECT_EQ(h.logLinesWith("ラベル「leave」がありません").size(), 1u) << h.logText();
    h.input->click();
    EXPECT_TRUE(h.runToExit(3));
}

// A saved game edited so that the menu counts calls the call stack no longer holds: closing it has nothing
// to return from.
TEST(EngineRightClickMenu, CallsCountedWithoutACallStackCloseTheMenu) {
    CEngineHarness h;
    h.writeFile("main.iet", kMain);
    h.writeFile("rclick.iet", std::string(kLineTagsOff) + "Menu[@]\n*leave\n[return]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    CEngineStateRecord record;
    h.engine().captureState(record);
    record.inRclickMode = true;
    record.rclickDepth = 2;
    h.engine().applyState(record);
    ASSERT_TRUE(menuOpen(h));

    rightClick(h, "closing a menu without its calls");
    EXPECT_FALSE(menuOpen(h));
    EXPECT_EQ(h.logLinesWith("右クリックメニューの呼び出し元がありません。").size(), 1u) << h.logText();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    h.input->click();
    EXPECT_TRUE(h.runToExit(3));
}

// A click-wait out hook that puts the wait back keeps the game waiting; the click that ended the wait is
// not asked again in the same step.
TEST(EngineRightClickMenu, AHookThatKeepsTheWaitEndsTheStep) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot("[&linetag allow=0]\n"
                        "[lua]\n"
                        "function back(engine) engine:setScriptStatus(1) end\n"
                        "[/lua]\n"
                        "First page[@]\n[exit]\n"));
    t.h.frame();
    t.run("engine:setEventHandler{onClickWaitOut = 'back'}");
    t.h.input->click();
    {
        CHangGuard guard("a click whose wait is put back");
        t.h.frame();
    }
    EXPECT_EQ(t.h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    t.run("engine:setEventHandler{onClickWaitOut = ''}");
    t.h.input->click();
    EXPECT_TRUE(t.h.runToExit(3));
}

} // namespace
} // namespace tolvane
