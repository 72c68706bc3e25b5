// A Lua call that never returns holds the main thread, and with it the message loop that would read the
// window's close or a termination request: the host's watchdog ends such a call once a request waits, by
// every way the engine calls Lua and whatever the script does to keep going, and leaves the request in the
// queue for the loop.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "lua/lua_host.h"
#include "platform/window_message.h"
#include "script/tolvane.h"
#include "tests/support/fake_window_system.h"
#include "tests/support/hang_guard.h"
#include "tests/support/lua_harness.h"

namespace tolvane {
namespace {

struct SStallCase {
    const char* name;
    const char* functions; // Lua defined beside spin
    const char* tags;      // what makes the engine call into Lua
};

const SStallCase kStallCases[] = {
    {"calllua", "", "[calllua function=spin]\n"},
    {"lua block", "", "[lua]while true do end[/lua]\n"},
    {"pcall in a loop", "function guarded() while true do pcall(spin) end end\n",
     "[calllua function=guarded]\n"},
    {"spinning error handler",
     "function handled() while true do xpcall(function() error('x') end, spin) end end\n",
     "[calllua function=handled]\n"},
    {"coroutines", "function threaded() while true do coroutine.resume(coroutine.create(spin)) end end\n",
     "[calllua function=threaded]\n"},
    // The script's own hook takes the thread's hook, and runs where no hook may run.
    {"spinning debug hook",
     "function hooked() debug.sethook(function() debug.sethook() spin() end, 'l')\n local n = 0\n end\n",
     "[calllua function=hooked]\n"},
    {"tag filter", "function install(engine) engine:setTagFilter({var = spin}) end\n",
     "[calllua function=install]\n"},
    {"frame handler", "function install(engine) engine:setEventHandler({onEnterFrame = 'spin'}) end\n",
     "[calllua function=install]\n"},
    // The matcher backtracks for years in C, running no instruction of its own.
    {"backtracking pattern",
     "function backtrack() return string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b') end\n",
     "[calllua function=backtrack]\n"},
    {"backtracking gsub under pcall",
     "function backtrack() while true do pcall(string.gsub, string.rep('a', 40), string.rep('a*', 40) .. 'b',"
     " '') end end\n",
     "[calllua function=backtrack]\n"},
};

class EngineLuaStall : public ::testing::TestWithParam<SStallCase> {};

// A close or a termination request waiting in the queue for the message loop, as the window system puts it.
void postRequest(CFakeWindowSystemScope& windows, uint32_t message) {
    TWindowMessage request;
    request.windowId = 1;
    request.message = message;
    windows.system.postMessage(request);
}

TEST_P(EngineLuaStall, ATerminationRequestEndsTheCallAndStaysQueued) {
    const SStallCase& c = GetParam();
    CFakeWindowSystemScope windows;
    postRequest(windows, kMsgDestroy);
    CLuaHarness t;
    t.lua->setStallLimit(0);
    {
        CHangGuard guard(std::string("a spinning ") + c.name);
        ASSERT_FALSE(t.boot(std::string("[lua]\nfunction spin() while true do end end\n") + c.functions +
                            "[/lua]\n" + c.tags + "[var name=f.after data=1]\n[stop]\n"))
            << t.h.logText();
        t.h.frames(2);
    }
    EXPECT_EQ(t.h.var("f.after"), "1") << t.h.logText();
    EXPECT_FALSE(t.h.logLinesWith("ms: the game is asked to end").empty()) << t.h.logText();
    EXPECT_FALSE(t.h.logLinesWith("Lua call ended after").empty()) << t.h.logText();
    EXPECT_EQ(windows.system.queuedCodes(), std::vector<uint32_t>{kMsgDestroy});

    // The next call that returns within the limit runs as before: the ended call left nothing behind.
    t.lua->setStallLimit(60000);
    EXPECT_FALSE(t.lua->runString("local n = 0 for i = 1, 1e6 do pcall(function() n = n + 1 end) end"))
        << t.lua->getResultText();
}

INSTANTIATE_TEST_SUITE_P(EveryWayIn, EngineLuaStall, ::testing::ValuesIn(kStallCases),
                         [](const ::testing::TestParamInfo<SStallCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// The close is the script's to take: the call ends, and the close stays for the loop to offer the script.
TEST(EngineLuaStallClose, ACloseEndsTheCallAndStaysQueued) {
    CFakeWindowSystemScope windows;
    postRequest(windows, kMsgClose);
    CLuaHarness t;
    t.lua->setStallLimit(0);
    {
        CHangGuard guard("a spinning call with a close waiting");
        ASSERT_FALSE(t.boot("[lua]\nfunction spin() while true do end end\n[/lua]\n[calllua function=spin]\n"
                            "[var name=f.after data=1]\n[stop]\n"));
        t.h.frame();
    }
    EXPECT_EQ(t.h.var("f.after"), "1");
    EXPECT_FALSE(t.h.logLinesWith("ms: the window is asked to close").empty()) << t.h.logText();
    EXPECT_EQ(windows.system.queuedCodes(), std::vector<uint32_t>{kMsgClose});
}

// The exit path that a taken termination request started may not be held either: a call in it is ended as
// though the request still waited.
TEST(EngineLuaStallClose, AfterTheLoopTookTheRequestTheExitPathIsNotHeldEither) {
    CFakeWindowSystemScope windows;
    postRequest(windows, kMsgDestroy);
    CLuaHarness t;
    t.lua->setStallLimit(0);
    ASSERT_FALSE(t.boot("[stop]\n"));
    TWindowMessage taken;
    ASSERT_TRUE(windows.system.peekMessage(taken));
    CHangGuard guard("a spinning call on the exit path");
    EXPECT_TRUE(t.lua->runString("while true do end"));
    EXPECT_NE(t.lua->getResultText().find("the game is asked to end"), std::string::npos)
        << t.lua->getResultText();
}

// The close of the state runs the finalizers of what is left, after the exit saves, with no call to end and
// no request to wait for: once the close has taken the stall limit, what still runs is ended, a finalizer
// that loops or backtracks in the matcher as much as one that catches the error.
TEST(EngineLuaStallClose, AFinalizerThatNeverReturnsDoesNotHoldTheClose) {
    struct SFinalizer {
        const char* name;
        const char* body;
    } finalizers[] = {
        {"loop", "while true do end"},
        {"backtracking pattern", "string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b')"},
        {"loop of pcalls", "while true do pcall(error, 'x') end"},
    };
    for (const SFinalizer& f : finalizers) {
        SCOPED_TRACE(f.name);
        auto lua = makeLuaHost();
        lua->setStallLimit(0);
        ASSERT_FALSE(lua->runString(std::string("held = newproxy(true)\n"
                                                "getmetatable(held).__gc = function() ") +
                                    f.body + " end\n"))
            << lua->getResultText();
        testing::internal::CaptureStderr();
        {
            CHangGuard guard(std::string("a finalizer that never returns: ") + f.name);
            lua.reset();
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("into the close of the Lua state; ended"), std::string::npos) << said;
    }
}

// A call that returns within the limit is not cut short, nor does it look at the queue: the request waits
// for the loop, which handles it between frames as ever.
TEST(EngineLuaStallLimit, ACallWithinTheLimitRunsToItsEnd) {
    CFakeWindowSystemScope windows;
    postRequest(windows, kMsgDestroy);
    CLuaHarness t;
    t.lua->setStallLimit(60000);
    ASSERT_FALSE(t.boot("[stop]\n"));
    EXPECT_FALSE(t.lua->runString("local n = 0 for i = 1, 1e6 do n = n + 1 end")) << t.lua->getResultText();
    EXPECT_EQ(windows.system.endRequestLooks, 0);
}

} // namespace
} // namespace tolvane
