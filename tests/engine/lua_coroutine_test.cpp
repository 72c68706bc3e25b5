// The script API called from inside Lua coroutines, the usual way to write a step-by-step sequence: every
// method reads its argument, logs and pushes its result on the thread that called it, never on the host's
// main state, whose stack stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "lua/lua_host.h"
#include "script/script_block.h"
#include "script/tolvane.h"
#include "tests/support/lua_harness.h"

namespace tolvane {
namespace {

const char* const kCoroutineScene = "[lua]\n"
                                    "function remember(object) engine = object end\n"
                                    "[/lua]\n"
                                    "[calllua function=remember]\n"
                                    "[stop]\n";

// The first value the expression gives when it runs inside a fresh coroutine.
std::string inCoroutine(const std::string& expression) {
    return "select(2, assert(coroutine.resume(coroutine.create(function() return " + expression + " end))))";
}

TEST(EngineLuaCoroutine, EveryMethodAnswersAsOnTheMainThread) {
    CLuaHarness t;
    t.h.writeFile("data.txt", "hello");
    ASSERT_FALSE(t.boot(kCoroutineScene));
    t.h.frames(2);
    lua_State* main = t.lua->getState();
    const int mainTop = lua_gettop(main);
    const struct {
        const char* expression;
        const char* expected;
    } kCases[] = {
        {"tostring(engine)", "Engine Object"},
        {"engine:file('data.txt')", "hello"},
        {"engine:isFileExists('data.txt')", "true"},
        {"engine:convertEncoding{from = 'utf8', to = 'sjis', source = 'abc'}", "abc"},
        {"engine:var('1+2')", "3"},
        {"engine:getScriptSize('')", "3"},
        {"engine:getScriptBlock{index = 1}.command", "calllua"},
        {"engine:getScriptBlock{index = 1}.parameter['function']", "remember"},
        {"next(engine:getScriptBlock{index = 9})", "nil"},
        {"engine:getScriptStack()[1].file", "main.iet"},
        {"#engine:getScriptStack()[1].reservedCommands", "0"},
        {"engine:getScriptStatus()", "3"},
        {"next(engine:getScriptWaitReason())", "nil"},
        {"engine:getMousePoint().y", "0"},
        {"next(engine:getTouchPoint())", "nil"},
        {"engine:isDown(13)", "false"},
        {"engine:getFrameNumber() >= 0", "true"},
        {"select(2, engine:getEmoteVersion():gsub('\\n', ''))", "1"},
        {"(function() engine:tag{'var', name = 'f.tagged', data = 'T'} return engine:var('f.tagged') end)()",
         "T"},
        {"(function() engine:tag('stop') return engine:getScriptStatus() end)()", "3"},
        {"(engine:tag(12))", "nil"},
        {"(engine:file(12))", "nil"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(t.eval(c.expression), c.expected) << c.expression;
        EXPECT_EQ(t.eval(inCoroutine(c.expression)), c.expected) << "in a coroutine: " << c.expression;
    }
    // Only the two bad arguments of each run were refused.
    EXPECT_EQ(t.h.logLinesWith("tagの引数が不正です").size(), 2u) << t.h.logText();
    EXPECT_EQ(t.h.logLinesWith("fileの引数が不正です").size(), 2u) << t.h.logText();
    EXPECT_EQ(lua_gettop(main), mainTop);
}

// Each call used to leave its result on the main state's stack, which nothing grows: a few dozen calls ran
// past its end into the heap.
TEST(EngineLuaCoroutine, ManyCallsLeaveTheMainStateAsItWas) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot(kCoroutineScene));
    t.h.frame();
    lua_State* main = t.lua->getState();
    const int mainTop = lua_gettop(main);
    // No failed check stops the loop early: every call is made, as a script that ignores the answers would.
    t.run(
        "local function good(ok, answer) return ok and answer and 1 or 0 end\n"
        "local co = coroutine.wrap(function(e)\n"
        "  for i = 1, 2000 do\n"
        "    blocks = blocks + good(pcall(function() return e:getScriptBlock{index = 0}.command == 'lua' "
        "end))\n"
        "    stacks = stacks + good(pcall(function() return e:getScriptStack()[1].file == 'main.iet' end))\n"
        "    files = files + good(pcall(function() return e:file('main.iet') end))\n"
        "    e:enqueueTag{'var', name = 'f.queued', data = i}\n"
        "    if i % 100 == 0 then coroutine.yield(i) end\n"
        "  end\n"
        "  return 'done'\n"
        "end)\n"
        "blocks, stacks, files = 0, 0, 0\n"
        "local got = co(engine)\n"
        "while got ~= 'done' do got = co() end\n"
        "queued = #engine:getScriptStack()[1].reservedCommands");
    EXPECT_EQ(t.global("blocks .. stacks .. files"), "200020002000");
    EXPECT_EQ(t.global("queued"), "2000");
    EXPECT_EQ(lua_gettop(main), mainTop);
    EXPECT_TRUE(t.h.logLinesWith("の引数が不正です").empty()) << t.h.logText();
}

// The filters set from a coroutine are the ones the engine consults, and the Lua log line of a method that
// a coroutine called carries the coroutine's own position.
TEST(EngineLuaCoroutine, FiltersAndLogLinesComeFromTheCallingThread) {
    CLuaHarness t;
    t.h.writeFile("steps.lua", "local steps = coroutine.wrap(function(e)\n"
                               "  e:debug('first step')\n"
                               "  coroutine.yield()\n"
                               "  e:setTagFilter({var = function(e, p) return p.skip and 1 or 0 end})\n"
                               "  e:setEventFilter(function(e, name) eventSeen = name return 2 end)\n"
                               "  e:setLogFilter(function(e, line) if line:find('hideme', 1, true) then "
                               "return 1 end end)\n"
                               "  e:setTagFilter('not a table')\n"
                               "end)\n"
                               "steps(engine)\n"
                               "steps()\n");
    ASSERT_FALSE(t.boot("[lua]\n"
                        "function start(object) engine = object engine:include('steps.lua') end\n"
                        "[/lua]\n"
                        "[calllua function=start]\n"
                        "[var name=f.kept data=1]\n"
                        "[var name=f.skipped data=1 skip=1]\n"
                        "[var name=hideme data=1]\n"
                        "[exit]\n"));
    EXPECT_TRUE(t.h.runToExit(5));
    EXPECT_EQ(t.h.logLinesWith("steps.lua(2): first step").size(), 1u) << t.h.logText();
    EXPECT_EQ(t.h.logLinesWith("steps.lua(7): setTagFilterの引数が不正です").size(), 1u) << t.h.logText();

    CScriptBlock record("jump");
    int result = 0;
    EXPECT_FALSE(t.lua->callEventFilter(record, result));
    EXPECT_EQ(result, 2);
    EXPECT_EQ(t.global("eventSeen"), "jump");
    EXPECT_EQ(t.h.var("f.kept"), "1");
    EXPECT_EQ(t.h.var("f.skipped"), "");
    EXPECT_TRUE(t.h.logLinesWith("hideme").empty()) << t.h.logText();
}

} // namespace
} // namespace tolvane
