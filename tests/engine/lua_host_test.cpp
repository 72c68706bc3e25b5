// The engine over the real Lua host: "lua" blocks on load, "calllua", the named handlers, the tag, event
// and log filters, and the host object's log lines.
#include <gtest/gtest.h>

#include "lua/lua_host.h"
#include "script/script_block.h"
#include "script/tolvane.h"
#include "tests/support/lua_harness.h"

namespace tolvane {
namespace {

// The sixth line of this scene holds a block that raises an error on load. The test expects
// loading to go on past it, the record call to get the host object and every tag parameter, and a
// calllua naming an absent function to be logged rather than stop the run.
TEST(EngineLuaHost, LuaBlocksRunOnLoadAndCallluaPassesTheHostAndParameters) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot("[lua]\n"
                        "function record(engine, params)\n"
                        "  seen = tostring(engine) .. ' ' .. params['function'] .. ' ' .. params.p\n"
                        "end\n"
                        "[/lua]\n"
                        "[lua]error('broken block')[/lua]\n"
                        "[calllua function=record p=42]\n"
                        "[calllua function=missing]\n"
                        "[exit]\n"));
    EXPECT_EQ(t.h.logLinesWith("broken block").size(), 1u) << t.h.logText();
    // The load error is logged with the file and line of the failing block, main.iet(6), ahead of
    // the Lua marker.
    EXPECT_NE(t.h.logText().find("main.iet(6): [Lua]"), std::string::npos) << t.h.logText();
    EXPECT_TRUE(t.h.runToExit(5));
    // The params table carries the "function" parameter itself as well as p. The value 42 arrives
    // as the text "42", which concatenates into "Engine Object record 42".
    EXPECT_EQ(t.global("seen"), "Engine Object record 42");
    EXPECT_EQ(t.h.logLinesWith("指定されたfunctionが見つかりません").size(), 1u) << t.h.logText();
}

// The host's calls answer false when they succeed and true when they fail, and getResultText holds
// the reason. The tests below check both sides of this.
TEST(EngineLuaHost, CallFunctionFollowsDottedNames) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot("[stop]\n"));
    ASSERT_FALSE(t.lua->runString("a = {b = {c = function(engine) hit = tostring(engine) end}, n = 1}"));
    EXPECT_FALSE(t.lua->callFunction("a.b.c", {}));
    EXPECT_EQ(t.global("hit"), "Engine Object");
    // Each name is refused for its own reason: it is empty, it has an empty part, it leads to a
    // number, to a table, through a function, or from an absent global. Each time the result text
    // says a function was expected.
    for (const char* name : {"", "a..c", "a.n", "a.b", "a.b.c.d", "missing.x"}) {
        EXPECT_TRUE(t.lua->callFunction(name, {})) << name;
        EXPECT_NE(t.lua->getResultText().find("function"), std::string::npos) << name;
    }
    // A name a load restored is called only when it leads to a function of the scripts; one a script
    // names is the script's own choice.
    t.lua->restoreHandler(ILuaHost::kOnSave, "a.b.c");
    // A restored name that leads to a script's function, here a.b.c, is called.
    EXPECT_FALSE(t.lua->callHandler(ILuaHost::kOnSave));
    // Library functions, non-functions and absent names are all refused when they come from a
    // load. Each call reports failure.
    for (const char* name : {"tostring", "string.format", "a.n", "missing"}) {
        t.lua->restoreHandler(ILuaHost::kOnSave, name);
        EXPECT_TRUE(t.lua->callHandler(ILuaHost::kOnSave)) << name;
    }
    EXPECT_NE(t.lua->getResultText().find("function"), std::string::npos);
    t.lua->restoreHandler(ILuaHost::kOnSave, "tostring");
    t.lua->callHandler(ILuaHost::kOnSave);
    // The reason for a restored library name says it is a library function, not just that no
    // function was found.
    EXPECT_NE(t.lua->getResultText().find("library function"), std::string::npos) << t.lua->getResultText();
    t.lua->setHandler(ILuaHost::kOnSave, "tostring");
    // The same name set by setHandler is called, since a script chose it.
    EXPECT_FALSE(t.lua->callHandler(ILuaHost::kOnSave));
    ASSERT_FALSE(t.lua->runString("function fails() error('inside', 0) end"));
    EXPECT_TRUE(t.lua->callFunction("fails", {}));
    // With level 0 the error carries no position, so the result text is the message alone.
    EXPECT_EQ(t.lua->getResultText(), "inside");
    ASSERT_FALSE(t.lua->runString("function odd() error({}) end"));
    EXPECT_TRUE(t.lua->callFunction("odd", {}));
    // An error raised with a non-string value is reported with this fixed text instead of the
    // value.
    EXPECT_EQ(t.lua->getResultText(), "(error object is a table value)");
}

// Each var tag's filter result is rounded before use, and a tag runs only when the rounded result
// is 0. For example, 0.4 and -0.4 round to 0, so the tag runs. 0.6 and 1 round to 1, so the tag is
// skipped. The jump filter raises an error, which is logged with the tag's name.
TEST(EngineLuaHost, TagFilterResultsRoundAndNonNumbersRun) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot("[lua]\n"
                        "function install(engine)\n"
                        "  engine:setTagFilter({\n"
                        "    var = function(engine, p) return tonumber(p.r) or p.r end,\n"
                        "    jump = function() error('filter broke', 0) end,\n"
                        "  })\n"
                        "end\n"
                        "[/lua]\n"
                        "[calllua function=install]\n"
                        "[var name=f.a data=1 r=0.4]\n"
                        "[var name=f.b data=1 r=0.6]\n"
                        "[var name=f.c data=1 r=-0.4]\n"
                        "[var name=f.d data=1 r=text]\n"
                        "[var name=f.e data=1 r=1]\n"
                        "[jump label=*next]\n"
                        "*next\n"
                        "[exit]\n"));
    EXPECT_TRUE(t.h.runToExit(5));
    EXPECT_EQ(t.h.var("f.a"), "1");
    EXPECT_EQ(t.h.var("f.b"), "");
    EXPECT_EQ(t.h.var("f.c"), "1");
    EXPECT_EQ(t.h.var("f.d"), "1"); // a text result counts as 0
    EXPECT_EQ(t.h.var("f.e"), "");
    EXPECT_EQ(t.h.logLinesWith("[Lua] TagFilter jump: filter broke").size(), 1u) << t.h.logText();
}

// The event filter is given the host, the block's command name and its parameters as a table.
// Whatever it returns is written to result, here 2, and callEventFilter answers false for success.
TEST(EngineLuaHost, EventFilterSeesTheRecordAndItsResultIsKept) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot("[stop]\n"));
    ASSERT_FALSE(t.lua->runString(
        "function install(engine)\n"
        "  engine:setEventFilter(function(engine, name, p) seen = name .. p.x; return 2 end)\n"
        "end"));
    ASSERT_FALSE(t.lua->callFunction("install", {}));
    CScriptBlock block("jump");
    block.parameters["x"] = "7";
    int result = 0;
    EXPECT_FALSE(t.lua->callEventFilter(block, result));
    EXPECT_EQ(result, 2);
    EXPECT_EQ(t.global("seen"), "jump7");
}

// The first line the filter fails on stays in the log next to the filter's error. From then on the
// filter is gone: hideC, which it would have hidden, is logged as well.
TEST(EngineLuaHost, FailingLogFilterIsReportedThenDropped) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot("[lua]\n"
                        "function install(engine)\n"
                        "  engine:setLogFilter(function(engine, line)\n"
                        "    if line:find('hide', 1, true) then return 1 end\n"
                        "    if line:find('boom', 1, true) then error('bad filter', 0) end\n"
                        "  end)\n"
                        "end\n"
                        "[/lua]\n"
                        "[calllua function=install]\n"
                        "[var name=hideA data=1]\n"
                        "[var name=boomB data=1]\n"
                        "[var name=hideC data=1]\n"
                        "[exit]\n"));
    EXPECT_TRUE(t.h.runToExit(5));
    EXPECT_EQ(t.h.logLinesWith("hideA").size(), 0u) << t.h.logText();
    EXPECT_EQ(t.h.logLinesWith("[Lua] LogFilter: bad filter").size(), 1u) << t.h.logText();
    EXPECT_EQ(t.h.logLinesWith("boomB").size(), 1u) << t.h.logText();
    EXPECT_EQ(t.h.logLinesWith("hideC").size(), 1u) << t.h.logText();
}

// Handlers are named by text, including dotted paths such as handlers.frame. Setting a handler's
// name to an empty string turns it off.
TEST(EngineLuaHost, HandlersAreNamedByScriptsAndABrokenOneRunsOnce) {
    CLuaHarness t;
    ASSERT_FALSE(
        t.boot("[lua]\n"
               "frames = 0\n"
               "handlers = {frame = function(engine) frames = frames + 1 end}\n"
               "function broken() error('handler broke', 0) end\n"
               "function install(engine)\n"
               "  engine:setEventHandler({onEnterFrame = 'handlers.frame', onClickWait = 'broken'})\n"
               "end\n"
               "[/lua]\n"
               "[calllua function=install]\n"
               "[stop]\n"));
    t.h.frames(4);
    EXPECT_NE(t.global("frames"), "0");
    // The onClickWait name given by the script is stored under kOnClickWaitIn even though its
    // function only raises errors.
    EXPECT_EQ(t.h.engine().getServices().lua->getHandler(ILuaHost::kOnClickWaitIn), "broken");
    ASSERT_FALSE(t.lua->runString("function off(engine) engine:setEventHandler({onEnterFrame = ''}) end"));
    ASSERT_FALSE(t.lua->callFunction("off", {}));
    std::string before = t.global("frames");
    t.h.frames(2);
    // Two more frames after clearing onEnterFrame leave the count where it was.
    EXPECT_EQ(t.global("frames"), before);
}

// With the state at its memory limit every way in from the engine (calllua with its parameter table, the
// frame handler, the tag and log filters, the console's code, a function called by name) fails as a Lua error
// with a log line: the game runs on, and once the state has room again the same calls work.
TEST(EngineLuaHost, AtTheMemoryLimitEveryEntryFailsAndTheGameGoesOn) {
    // The scene installs a filter for var tags, a log filter and a frame handler, then waits. This
    // lets every entry point be tried while the state is held at its limit.
    CLuaHarness t;
    ASSERT_FALSE(t.boot("[lua]\n"
                        "function note(engine, params) noted = (noted or 0) + 1 end\n"
                        "function install(engine)\n"
                        "  engine:setTagFilter({var = function() return 0 end})\n"
                        "  engine:setLogFilter(function() return 0 end)\n"
                        "  engine:setEventHandler({onEnterFrame = 'note'})\n"
                        "end\n"
                        "function burst(engine)\n"
                        "  local kept = {}\n"
                        "  for i = 1, 1e9 do kept[i] = string.rep('x', 1000) .. i end\n"
                        "end\n"
                        "[/lua]\n"
                        "[calllua function=install]\n"
                        "[wait time=100]\n"
                        "[calllua function=note p=1]\n"
                        "[var name=f.after data=1]\n"
                        "[wait time=100]\n"
                        "[calllua function=burst]\n"
                        "[calllua function=note p=2]\n"
                        "[var name=f.last data=1]\n"
                        "[exit]\n"));
    // The first frame runs install and stops at the first wait, so the engine is waiting before
    // the limit is set.
    t.h.frame();
    ASSERT_EQ(t.h.engine().getRunState(), CTolvane::STATUS_WAITING) << t.h.logText();
    // Held below what the state already holds, so that nothing the collector frees makes room: every
    // allocation fails, as at the limit.
    t.lua->setMemoryLimit(t.lua->getMemoryUsed() / 2);
    // Under the limit the frames still reach the var tag after the failed calllua, and stop at the
    // second wait.
    t.h.frames(8, 20);
    EXPECT_EQ(t.h.var("f.after"), "1") << t.h.logText();
    EXPECT_EQ(t.h.engine().getRunState(), CTolvane::STATUS_WAITING) << t.h.logText();
    EXPECT_FALSE(t.h.logLinesWith("[Lua] onEnterFrame note: not enough memory").empty()) << t.h.logText();
    // A failed calllua is logged with its tag text, parameters included, so p="1" identifies the
    // call that ran out.
    EXPECT_FALSE(t.h.logLinesWith("p=\"1\"] not enough memory").empty()) << t.h.logText();
    EXPECT_FALSE(t.h.logLinesWith("[Lua] TagFilter var: not enough memory").empty()) << t.h.logText();
    EXPECT_FALSE(t.h.logLinesWith("[Lua] LogFilter: not enough memory").empty()) << t.h.logText();
    EXPECT_FALSE(t.h.logLinesWith("Lua memory limit reached").empty()) << t.h.logText();
    // Code run as text, as the console does, fails with the memory error as its result text.
    EXPECT_TRUE(t.lua->runString("console = 1"));
    EXPECT_EQ(t.lua->getResultText(), "not enough memory");
    EXPECT_TRUE(t.lua->callFunction("note", {}));

    // Room again: a function that runs the state out leaves only garbage, which is collected before the next
    // call needs the room.
    t.lua->setMemoryLimit(t.lua->getMemoryUsed() + (4u << 20));
    EXPECT_TRUE(t.h.runToExit(10)) << t.h.logText();
    EXPECT_FALSE(t.h.logLinesWith("function=\"burst\"] not enough memory").empty()) << t.h.logText();
    // The earlier failed calls left nothing that blocks later ones. The p=2 call made after burst
    // ran the state out succeeds, so no failure line names it.
    EXPECT_TRUE(t.h.logLinesWith("p=\"2\"] not enough memory").empty()) << t.h.logText();
    EXPECT_EQ(t.h.var("f.last"), "1");
    // Only the p=2 calllua counted. The p=1 call failed at the limit, and the frame handler added
    // nothing to the count.
    EXPECT_EQ(t.global("noted"), "1");
    EXPECT_FALSE(t.lua->callFunction("note", {}));
}

// A pattern long enough to nest the string library's matcher past the C stack is a Lua error that pcall
// catches, by every function that matches; the script and the game go on, and a long pattern of the nesting
// scripts use still matches.
TEST(EngineLuaHost, APatternTooDeepForTheMatcherIsALuaErrorAndTheGameGoesOn) {
    // A 300000-deep optional pattern nests the matcher too far. Each of find, match, gsub and
    // gmatch is tried through pcall, and try reduces the message to "pattern too complex" so the
    // test does not depend on its position prefix.
    CLuaHarness t;
    ASSERT_FALSE(
        t.boot("[lua]\n"
               "local s, p = string.rep('a', 300000), string.rep('a?', 300000)\n"
               "local function try(f, ...)\n"
               "  local ok, message = pcall(f, ...)\n"
               "  return tostring(ok) .. ': ' .. (tostring(message):match('pattern too complex$') or "
               "tostring(message))\n"
               "end\n"
               "found = try(string.find, s, p)\n"
               "matched = try(string.match, s, p)\n"
               "replaced = try(string.gsub, s, p, '')\n"
               "walked = try(function() for m in string.gmatch(s, p) do end end)\n"
               "usual = try(string.find, string.rep('a', 150), '^' .. string.rep('a?', 150) .. '$')\n"
               "[/lua]\n"
               "[var name=f.after data=1]\n"
               "[exit]\n"))
        << t.h.logText();
    // Loading succeeded, so every failure was caught inside the block, and the var tag after it
    // ran.
    EXPECT_TRUE(t.h.runToExit(5)) << t.h.logText();
    EXPECT_EQ(t.h.var("f.after"), "1");
    for (const char* name : {"found", "matched", "replaced", "walked"})
        EXPECT_EQ(t.global(name), "false: pattern too complex") << name;
    // A 150-deep anchored pattern matches the whole 150-character string. find's first result, 1,
    // is what try reports.
    EXPECT_EQ(t.global("usual"), "true: 1");
}

// A plain string is logged with a "Lua: " prefix. With raw set, the text is written without that
// prefix, and level 9 is too detailed to be logged at all. An unknown key and a number argument
// are the two refusals of debug. The refusals of setTagFilter and setEventHandler are logged the
// same way.
TEST(EngineLuaHost, DebugWritesLuaLogLinesAndRefusesBadArguments) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot("[lua]\n"
                        "function say(engine)\n"
                        "  engine:debug('plain')\n"
                        "  engine:debug({level = 1, data = 'raw text', raw = true})\n"
                        "  engine:debug({level = 9, data = 'too detailed'})\n"
                        "  engine:debug({data = 'x', other = 1})\n"
                        "  engine:debug(5)\n"
                        "  engine:setTagFilter('not a table')\n"
                        "  engine:setEventHandler()\n"
                        "end\n"
                        "[/lua]\n"
                        "[calllua function=say]\n"
                        "[exit]\n"));
    EXPECT_TRUE(t.h.runToExit(5));
    EXPECT_EQ(t.h.logLinesWith("Lua: plain").size(), 1u) << t.h.logText();
    EXPECT_EQ(t.h.logLinesWith("raw text").size(), 1u);
    EXPECT_EQ(t.h.logLinesWith("Lua: raw text").size(), 0u);
    EXPECT_EQ(t.h.logLinesWith("too detailed").size(), 0u);
    EXPECT_EQ(t.h.logLinesWith("debugの引数が不正です").size(), 2u) << t.h.logText();
    EXPECT_EQ(t.h.logLinesWith("setTagFilterの引数が不正です").size(), 1u);
    EXPECT_EQ(t.h.logLinesWith("setEventHandlerの引数が不正です").size(), 1u);
}

// The table's first element becomes the command, and string keys become parameters. The second
// element, x, is dropped. Numbers come back rounded down: 1000.9 gives 1000 and -1.5 gives -2.
// 16777217 comes back as 16777216, the value a 32-bit float holds for it.
TEST(EngineLuaHost, TablesBecomeTagsByTheirOwnRules) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot("[stop]\n"));
    lua_State* state = t.lua->getState();
    ASSERT_FALSE(t.lua->runString(
        "tagValue = {'wait', time = 1000.9, low = -1.5, big = 16777217, name = 'n', [2] = 'x'}"));
    lua_getglobal(state, "tagValue");
    CScriptBlock block;
    EXPECT_FALSE(t.lua->tableToTag(state, -1, block));
    lua_pop(state, 1);
    EXPECT_EQ(block.name, "wait");
    // A block made from a table has no script line, so its line is -1.
    EXPECT_EQ(block.line, -1);
    EXPECT_EQ(block.parameters, (CScriptBlock::Parameters{
                                    {"big", "16777216"}, {"low", "-2"}, {"name", "n"}, {"time", "1000"}}));
    lua_pushboolean(state, 1);
    // A value that is not a table is refused, which the call reports as true.
    EXPECT_TRUE(t.lua->tableToTag(state, -1, block));
    lua_pop(state, 1);

    t.lua->tagToTable(state, block);
    lua_setglobal(state, "asTable");
    // tagToTable gives back command, line and parameter. Concatenated they read wait, -1 and 1000.
    EXPECT_EQ(t.global("asTable.command .. asTable.line .. asTable.parameter.time"), "wait-11000");
}

// The socket library is loaded both as the socket global and as package.loaded's socket.core, next
// to the debug.sethalt extension. A chunk precompiled by string.dump is refused.
TEST(EngineLuaHost, SocketLayerIsOpenAndBinaryChunksAreRefused) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot("[stop]\n"));
    EXPECT_EQ(t.global("socket._VERSION"), "LuaSocket 2.0.2");
    EXPECT_EQ(t.global("type(socket.tcp)"), "function");
    EXPECT_EQ(t.global("package.loaded['socket.core'] == socket"), "true");
    EXPECT_EQ(t.global("type(debug.sethalt)"), "function");
    ASSERT_FALSE(t.lua->runString("dumped = string.dump(function() ran = true end)"));
    lua_getglobal(t.lua->getState(), "dumped");
    size_t size = 0;
    const char* data = lua_tolstring(t.lua->getState(), -1, &size);
    std::string chunk(data, size);
    lua_pop(t.lua->getState(), 1);
    EXPECT_TRUE(t.lua->runString(chunk));
    // The dumped function's body never ran, so ran stays nil.
    EXPECT_EQ(t.global("ran"), "nil");
}

TEST(EngineLuaHost, BreakpointInAnIncludedFileStopsAtItsLineAndResumes) {
    CLuaHarness t;
    t.h.writeFile("steps.lua", "function steps()\n"
                               "  trail = (trail or '') .. 'a'\n"
                               "  trail = trail .. 'b'\n"
                               "end\n");
    ASSERT_FALSE(t.boot("[stop]\n"));
    t.run("engine:include('steps.lua')\n"
          "function __halt__()\n"
          "  local info = debug.getinfo(2, 'Sl')\n"
          "  trail = (trail or '') .. '[' .. info.short_src .. ':' .. info.currentline .. ']'\n"
          "end\n"
          "pc = debug.sethalt('@steps.lua', 3)");
    EXPECT_NE(t.global("pc"), "nil");
    // The debug console's path: code posted as text.
    EXPECT_FALSE(t.lua->runString("steps() steps()"));
    // Each call of steps shows the halt after the first assignment and before the second, as
    // a[steps.lua:3]b.
    EXPECT_EQ(t.global("trail"), "a[steps.lua:3]ba[steps.lua:3]b");
    EXPECT_FALSE(t.lua->runString("debug.clearhalt('@steps.lua') trail = '' steps()"));
    // After clearhalt the same call runs without stopping, leaving only ab.
    EXPECT_EQ(t.global("trail"), "ab");
}

} // namespace
} // namespace tolvane
