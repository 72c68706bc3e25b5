// The host object's script API over the engine: every method with arguments it cannot use (a log line, a
// nil result, never a Lua error), and with good ones, through the engine's input, stage, window, files,
// variables, execution position and save data.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "graphics/png.h"
#include "graphics/surface.h"
#include "lua/lua_host.h"
#include "platform/window_message.h"
#include "script/caret.h"
#include "script/tolvane.h"
#include "tests/support/fake_window_system.h"
#include "tests/support/links_out_of_game.h"
#include "tests/support/lua_harness.h"
#include "tests/support/opener_stand_in.h"

namespace tolvane {
namespace {

const char* const kScene = "[lua]\n"
                           "function remember(object) engine = object end\n"
                           "[/lua]\n"
                           "[calllua function=remember]\n"
                           "[stop]\n"
                           "*middle\n"
                           "[var name=f.a data=1]\n"
                           "[var name=f.b data=2]\n"
                           "[stop]\n";

struct SBadArgument {
    const char* call;    // the method and its argument, after "engine:"
    const char* message; // the name the message starts with
};

TEST(EngineLuaApi, ArgumentsAMethodCannotUseAreLoggedAndGiveNil) {
    const SBadArgument kCases[] = {
        {"include(12)", "include"},
        {"debug(12)", "debug"},
        {"debug{level = 1, data = 'x', colour = 2}", "debug"},
        {"debug{level = 'high'}", "debug"},
        {"debugSkip('x')", "debugSkip"},
        {"setHttpResponse({})", "setHttpResponse"},
        {"convertEncoding('x')", "convertEncoding"},
        {"convertEncoding{to = 'UTF8', source = 'a'}", "convertEncoding"},
        {"convertEncoding{from = 'sjis', source = 'a'}", "convertEncoding"},
        {"file(12)", "file"},
        {"isFileExists(12)", "isFileExists"},
        {"setMagicPath('bgm')", "setMagicPath"},
        {"tag(12)", "tag"},
        {"enqueueTag(true)", "tag"},
        {"var({})", "var"},
        {"setTagFilter(print)", "setTagFilter"},
        {"setEventFilter({})", "setEventFilter"},
        {"setLogFilter('f')", "setLogFilter"},
        {"setScriptStatus('1')", "setScriptStatus"},
        {"setScriptStack(1)", "setScriptStack"},
        {"getScriptSize(1)", "getScriptSize"},
        {"loadFromMemory(1)", "inMemoryLoad"},
        {"restoreFontCache(1)", "restoreFontCache"},
        {"setEventHandler('x')", "setEventHandler"},
        {"bindSurface(1)", "bindSurface"},
        {"bindSurfaceAsync(1)", "bindSurfaceAsync"},
        {"unbindSurface(1)", "unbindSurface"},
        {"loadPngComments(1)", "loadPngComments"},
        {"isPush('1')", "isPush"},
        {"isDown()", "isDown"},
        {"isDownEdge({})", "isDownEdge"},
        {"isUpEdge(true)", "isUpEdge"},
        {"isDecide('13')", "isDecide"},
        {"setUseMultiTouch(true)", "setUseMultiTouch"},
        {"setUseTouchHold(1)", "setUseTouchHold"},
        {"setFlickSensitivity('5')", "setFlickSensitivity"},
        {"overrideKey(13)", "overrideKey"},
        {"setUseGlobalCapture('yes')", "setUseGlobalCapture"},
        {"initNis('1')", "initNis"},
        {"callShellExecute('true')", "callShellExecute"},
        {"writeClipboard(1)", "writeClipboard"},
        {"createEmoteLayer('x')", "createEmoteLayer"},
        {"getEmoteLayer(1)", "getEmoteLayer"},
        {"callOeAPI(1)", "callOeAPI"},
    };
    CLuaHarness t;
    ASSERT_FALSE(t.boot(kScene));
    t.h.frame();
    for (const SBadArgument& c : kCases) {
        const std::string message = std::string(c.message) + "の引数が不正です";
        const size_t before = t.h.logLinesWith(message).size();
        // Extra arguments are ignored: only the first one counts.
        EXPECT_EQ(t.eval("(engine:" + std::string(c.call) + ")"), "nil") << c.call;
        EXPECT_EQ(t.h.logLinesWith(message).size(), before + 1) << c.call << "\n" << t.h.logText();
    }
    // getScriptBlock answers an empty table rather than nil.
    EXPECT_EQ(t.eval("next(engine:getScriptBlock(1))"), "nil");
    EXPECT_EQ(t.h.logLinesWith("getScriptBlockの引数が不正です").size(), 1u);
    // Nothing reached the subsystems.
    EXPECT_TRUE(t.h.stage->surfaceHolds.empty());
    EXPECT_TRUE(t.h.input->keyOverrides.empty());
    EXPECT_EQ(t.h.window->clipboard, "");
    EXPECT_EQ(t.h.engine().getDebugSkipTarget(), 0);
}

TEST(EngineLuaApi, MethodsAnswerFromTheEngine) {
    CLuaHarness t;
    t.h.writeFile("data.txt", "hello");
    t.h.writeFile("music/a.txt", "tune");
    ASSERT_FALSE(t.boot(kScene));
    t.h.frames(3);
    const struct {
        const char* expression;
        const char* expected;
    } kCases[] = {
        {"engine:convertEncoding{from = 'utf8', to = 'sjis', source = '\\227\\129\\130'} == '\\130\\160'",
         "true"},
        {"engine:convertEncoding{to = 'utf8', source = '\\130\\160'} == '\\227\\129\\130'", "true"},
        {"engine:convertEncoding{from = 'nonsense', to = 'euc', source = 'abc'}", "abc"},
        {"engine:file('data.txt')", "hello"},
        {"engine:file('missing.txt')", "nil"},
        {"engine:isFileExists('data.txt')", "true"},
        {"engine:isFileExists('missing.txt')", "false"},
        {"engine:var('1+2')", "3"},
        {"engine:var('f.unset')", "0"},
        {"engine:var('(')", ""},
        {"engine:getScriptSize('')", "6"},
        {"engine:getScriptSize('main.iet')", "6"},
        {"engine:getScriptSize('missing.iet')", "nil"},
        {"engine:getScriptBlock{index = 1}.command", "calllua"},
        {"engine:getScriptBlock{index = 1}.parameter['function']", "remember"},
        {"next(engine:getScriptBlock{index = -1})", "nil"},
        {"next(engine:getScriptBlock{index = 6})", "nil"},
        {"engine:getScriptStatus()", "3"},
        {"engine:getFrameNumber()", "3"},
        {"type(engine:now())", "number"},
        {"(function() for i = 1, 200 do local r = engine:random()"
         " if r < 0 or r > 65535 or r % 1 ~= 0 then return false end end return true end)()",
         "true"},
        {"engine:getScriptStack()[1].file .. engine:getScriptStack()[1].index", "main.iet3"},
        {"#engine:getScriptStack()", "1"},
        {"next(engine:getScriptWaitReason())", "nil"},
        {"engine:isLoadingSurface()", "false"},
        {"engine:getTouchCount()", "0"},
        {"engine:getMousePoint().x", "0"},
        {"engine:initNis(-1)", "false"},
        {"engine:initNis(0.5)", "false"},
        {"select(2, engine:getEmoteVersion():gsub('\\n', ''))", "1"},
        {"engine:dumpMemoryStatus()", "nil"},
        {"(engine:callOeAPI{})", "nil"},
        {"engine:createEmoteLayer{id = 'chara', files = {'a.psb'}}", "nil"},
        {"engine:getEmoteLayer{id = 'chara'}", "nil"},
        {"(engine:restoreFontCache('fonts/'))", "nil"},
    };
    for (const auto& c : kCases) EXPECT_EQ(t.eval(c.expression), c.expected) << c.expression;
    EXPECT_EQ(t.h.logLinesWith("指定されたファイルが見つかりません").size(), 1u);
    EXPECT_EQ(t.h.logLinesWith("指定されたファイルまたはブロックは見つかりません").size(), 2u);
    EXPECT_EQ(t.h.logLinesWith("getScriptSizeの引数が不正です。指定されたファイルは見つかりません").size(),
              1u);
    EXPECT_EQ(t.h.stage->upscaleSharpness, 0.5f);
    // Levels: the other platforms' methods write at level 2, the E-mote stubs at level 1.
    EXPECT_EQ(t.h.logLinesWith("dumpMemoryStatusはVitaのみをサポートします").size(), 1u);
    EXPECT_EQ(t.h.logLinesWith("callOeAPIはSwitchのみをサポートします").size(), 1u);
    EXPECT_EQ(t.h.logLinesWith("E-mote").size(), 2u);

    // setMagicPath adds a name and an empty prefix removes it again.
    t.run("engine:setMagicPath{'bgm', 'music'}");
    EXPECT_EQ(t.eval("engine:file(':bgm/a.txt')"), "tune");
    t.run("engine:setMagicPath{'bgm'}");
    EXPECT_EQ(t.eval("engine:isFileExists(':bgm/a.txt')"), "false");

    t.run("engine:setHttpResponse('reply body')");
    EXPECT_EQ(t.lua->getResultText(), "reply body");

    // The sharpened pass refused: true, and the pass stays as it was.
    t.h.stage->upscalerMissing = true;
    EXPECT_EQ(t.eval("engine:initNis(1)"), "true");
    EXPECT_EQ(t.h.stage->upscaleSharpness, 0.5f);
    EXPECT_EQ(t.eval("engine:initNis(-1)"), "false");
    EXPECT_EQ(t.h.stage->upscaleSharpness, -1.0f);
}

TEST(EngineLuaApi, IncludeRunsPlainFilesByNameAndReportsErrors) {
    CLuaHarness t;
    t.h.writeFile("lib.lua", "included = (included or 0) + 1\nengine:debug('from lib')\n");
    t.h.writeFile("broken.lua", "error('lib broke', 0)\n");
    t.h.writeFile("syntax.lua", "this is not Lua\n");
    ASSERT_FALSE(t.boot(kScene));
    t.h.frame();
    t.run("engine:include('lib.lua')\n"
          "engine:include('broken.lua')\n"
          "engine:include('syntax.lua')\n"
          "engine:include('missing.lua')\n"
          "afterAll = true");
    EXPECT_EQ(t.global("included"), "1");
    EXPECT_EQ(t.global("afterAll"), "true");
    EXPECT_EQ(t.h.logLinesWith("lib.lua(2): from lib").size(), 1u) << t.h.logText();
    EXPECT_EQ(t.h.logLinesWith("lib broke").size(), 1u);
    EXPECT_EQ(t.h.logLinesWith("syntax.lua").size(), 1u) << t.h.logText();
    EXPECT_EQ(t.h.logLinesWith("includeで対象のファイルが見つかりません").size(), 1u);
}

// Precompiled chunks load through every loader a game's scripts reach, as source text does; one whose counts
// do not fit its bytes is refused with a log line before Lua sizes an array from them.
TEST(EngineLuaApi, EveryLoaderLoadsPrecompiledChunksAndSource) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot(kScene));
    t.h.frame();
    const std::string folder = t.h.getFolder();
    t.run("local function write(name, bytes)\n"
          "  local file = io.open('" +
          folder +
          "/' .. name, 'wb') file:write(bytes) file:close()\n"
          "end\n"
          "dumped = string.dump(function() ran = (ran or 0) + 1 end)\n"
          "write('dumped.lua', dumped)\n"
          "write('dumpedmod.lua', dumped)\n"
          "write('shebang.lua', '#!/bin/lua\\n' .. dumped)\n"
          "write('source.lua', 'sourced = (sourced or 0) + 1 return 7')\n"
          "package.path = '" +
          folder + "/?.lua'");
    const std::string path = folder + "/dumped.lua";
    const struct {
        const char* name;
        std::string code;
    } kCases[] = {
        {"include of a game file", "engine:include('dumped.lua')"},
        {"include of a plain file", "engine:include('" + path + "')"},
        {"loadstring", "assert(loadstring(dumped))()"},
        {"load", "local done\nassert(load(function() if not done then done = true return dumped end end))()"},
        {"loadfile", "assert(loadfile('" + path + "'))()"},
        {"loadfile after an interpreter line", "assert(loadfile('" + folder + "/shebang.lua'))()"},
        {"dofile", "dofile('" + path + "')"},
        {"require", "require('dumpedmod')"},
    };
    int runs = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        t.run(c.code);
        EXPECT_EQ(t.global("ran"), std::to_string(++runs)) << t.h.logText();
    }
    EXPECT_TRUE(t.h.logLinesWith("precompiled").empty()) << t.h.logText();
    // Source text still loads through all of them.
    t.run("assert(loadstring('return 1')() == 1)\n"
          "local pieces = {'return ', '2'}\n"
          "assert(load(function() return table.remove(pieces, 1) end)() == 2)\n"
          "assert(loadfile('" +
          folder +
          "/source.lua')() == 7)\n"
          "assert(dofile('" +
          folder +
          "/source.lua') == 7)\n"
          "assert(require('source') == 7)\n"
          "engine:include('source.lua')");
    EXPECT_EQ(t.global("sourced"), "4");
    // A module that is nowhere lists the files tried.
    EXPECT_EQ(t.eval("select(2, pcall(require, 'absent')):find(\"no file '" + folder +
                     "/absent.lua'\", 1, true) ~= nil"),
              "true");
}

// Lua's file loaders read game files as every other game file is read: a regular file, as large as it is
// when it opens and no larger than a script file may be. A sparse file past that limit is refused before a
// byte is read, and a file that reports no size (as those under /proc do, some of which never end) is read
// as empty rather than until it stops.
TEST(EngineLuaApi, LoadersReadFilesToTheSizeTheyHaveWithinTheLimit) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot(kScene));
    const std::string folder = t.h.getFolder();
    const std::string huge = folder + "/huge.lua";
    { std::ofstream touch(huge); }
    ASSERT_EQ(truncate(huge.c_str(), (int64_t(256) << 20) + 1), 0);
    ASSERT_EQ(symlink("/proc/self/status", (folder + "/endless.lua").c_str()), 0);
    t.run("package.path = '" + folder + "/?.lua'");
    const struct {
        const char* name;
        std::string call;
        const char* expected;
    } kCases[] = {
        {"loadfile", "select(2, loadfile('" + huge + "'))", "larger than the limit of 268435456 bytes"},
        {"dofile", "select(2, pcall(dofile, '" + huge + "'))", "larger than the limit of 268435456 bytes"},
        {"require", "select(2, pcall(require, 'huge'))", "larger than the limit of 268435456 bytes"},
        {"loadfile of a file with no size", "type(loadfile('" + folder + "/endless.lua'))", "function"},
        {"dofile of a file with no size", "select('#', dofile('" + folder + "/endless.lua'))", "0"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string result = t.eval(c.call);
        EXPECT_NE(result.find(c.expected), std::string::npos) << result;
    }
    EXPECT_LT(t.lua->getMemoryUsed(), size_t(64) << 20);
}

// What luac writes is a dump of a whole file's main function: upvalues, nested closures, varargs, strings
// and the debug information come back as they were.
TEST(EngineLuaApi, DumpedMainChunksRunAsTheirSource) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot(kScene));
    t.run("local source = [[\n"
          "local prefix = ...\n"
          "local function counter() local n = 0 return function(step) n = n + step return n end end\n"
          "local count = counter()\n"
          "count(2)\n"
          "return prefix .. ':' .. count(3) .. ':' .. select('#', ...) .. ':' .. tostring(1.5)\n"
          "]]\n"
          "local dumped = string.dump(assert(loadstring(source, '=compiled')))\n"
          "result = assert(loadstring(dumped))('x', 'y')\n"
          "again = assert(loadstring(string.dump(assert(loadstring(dumped)))))('z')\n"
          "local failing = assert(loadstring(string.dump(assert(loadstring('\\n\\nerror(\\'here\\')', "
          "'=compiled')))))\n"
          "failure = select(2, pcall(failing))");
    EXPECT_EQ(t.global("result"), "x:5:2:1.5");
    EXPECT_EQ(t.global("again"), "z:5:1:1.5");
    EXPECT_EQ(t.global("failure"), "compiled:3: here") << "the line information travels with the chunk";
}

// The chunk's counts, lengths and types are held against its bytes before Lua allocates; its instructions
// go through Lua's code check, which takes no halt word without its entry. With the state's memory held to
// a few megabytes above what it uses, an allocation sized from a damaged count would fail as a memory error
// rather than the refusal each case expects.
TEST(EngineLuaApi, DamagedPrecompiledChunksAreRefusedWithALogLine) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot(kScene));
    t.run("dumped = string.dump(function() ran = (ran or 0) + 1 end)");
    lua_State* state = t.lua->getState();
    lua_getglobal(state, "dumped");
    size_t size = 0;
    const char* bytes = lua_tolstring(state, -1, &size);
    const std::string dumped(bytes, size);
    lua_pop(state, 1);
    // Header (12 bytes), source (length and text), two line numbers, four bytes, then the code and the
    // constants, the first of them the string "ran".
    uint64_t sourceLength = 0;
    std::memcpy(&sourceLength, dumped.data() + 12, sizeof sourceLength);
    const size_t codeCountAt = 12 + 8 + sourceLength + 12;
    int32_t codeCount = 0;
    std::memcpy(&codeCount, dumped.data() + codeCountAt, sizeof codeCount);
    const size_t constantCountAt = codeCountAt + 4 + 4 * size_t(codeCount);
    auto with = [&dumped](size_t at, const auto value) {
        std::string chunk = dumped;
        std::memcpy(&chunk[at], &value, sizeof value);
        return chunk;
    };
    const uint32_t haltWord = 38; // the halt opcode, entry 0, in a chunk that carries no entries
    const struct {
        const char* name;
        std::string chunk;
        const char* refusal;
    } kCases[] = {
        {"cut short", dumped.substr(0, dumped.size() - 9), "the chunk cannot hold"},
        {"no function", dumped.substr(0, 12), "source cut short at byte 12"},
        {"another build's header", with(8, uint8_t(4)), "a header this build does not load at byte 0"},
        {"code count", with(codeCountAt, int32_t(0x7fffffff)), "a count of code (2147483647)"},
        {"negative code count", with(codeCountAt, int32_t(-1)), "a count of code (-1)"},
        {"18.8 GB of constants", with(constantCountAt, int32_t(0x46000000)), "a count of constants"},
        {"string length", with(constantCountAt + 5, uint64_t(1) << 40),
         "string constant longer than the chunk"},
        {"empty string constant", with(constantCountAt + 5, uint64_t(0)), "an absent string constant"},
        {"constant type", with(constantCountAt + 4, uint8_t(9)), "a constant of type 9"},
        {"halt word", with(codeCountAt + 4, haltWord), "bad code in precompiled chunk"},
    };
    t.lua->setMemoryLimit(t.lua->getMemoryUsed() + (8u << 20));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        lua_pushlstring(state, c.chunk.data(), c.chunk.size());
        lua_setglobal(state, "chunk");
        const size_t before = t.h.logLinesWith("precompiled chunk").size();
        t.run("loaded, message = loadstring(chunk, '=damaged')");
        EXPECT_EQ(t.global("loaded"), "nil");
        const std::string message = t.global("message");
        EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
        EXPECT_EQ(message.find("memory"), std::string::npos) << message;
        EXPECT_EQ(t.h.logLinesWith("precompiled chunk").size(), before + 1) << t.h.logText();
    }
    EXPECT_EQ(t.global("ran"), "nil");
    EXPECT_TRUE(t.h.logLinesWith("memory limit").empty()) << t.h.logText();
}

// Past the state's memory limit an allocation is Lua's memory error, caught like any other and logged; the
// state goes on once the memory is free again.
TEST(EngineLuaApi, LuaMemoryIsHeldToItsLimit) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot(kScene));
    t.lua->setMemoryLimit(t.lua->getMemoryUsed() + (4u << 20));
    t.run("ok, message = pcall(function() local t = {} for i = 1, 1e7 do t[i] = i end end)");
    EXPECT_EQ(t.global("ok"), "false");
    EXPECT_EQ(t.global("message"), "not enough memory");
    EXPECT_EQ(t.h.logLinesWith("Lua memory limit reached").size(), 1u) << t.h.logText();
    t.run("collectgarbage() filled = {} for i = 1, 1000 do filled[i] = i end");
    EXPECT_EQ(t.global("#filled"), "1000");
}

// A refused allocation may leave fewer bytes than a protected call needs for itself: the collection after
// the failure still runs, so what the failed call left goes and the next call works.
TEST(EngineLuaApi, AStateFullToItsLastBytesCollectsAndWorksAgain) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot(kScene));
    t.run("collectgarbage('stop') junk = {} for i = 1, 10000 do junk[i] = {i} end junk = nil");
    t.lua->setMemoryLimit(t.lua->getMemoryUsed() + 8);
    EXPECT_TRUE(t.lua->runString("after = 1"));
    EXPECT_FALSE(t.lua->runString("after = 2")) << t.lua->getResultText();
    EXPECT_EQ(t.global("after"), "2");
}

TEST(EngineLuaApi, DebugSkipFindsItsTarget) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot(kScene));
    t.h.frame();
    CTolvane& engine = t.h.engine();
    const ScriptBlockList* blocks = engine.findBlocks("main.iet");
    ASSERT_TRUE(blocks);
    const int middle = engine.findLabels("main.iet")->at("middle");
    const int lastLine = blocks->back().line;
    const struct {
        std::string argument;
        int target; // -2: unchanged
    } kCases[] = {
        {"{index = 5}", 5},
        {"{index = 0}", 0},
        {"{line = " + std::to_string(lastLine) + "}", static_cast<int>(blocks->size() - 1)},
        {"{line = 999, label = 'middle'}", middle},
        {"{label = 'middle', index = 2}", 2},
        {"{line = 999, label = 'nowhere'}", -2},
        {"{}", -2},
    };
    for (const auto& c : kCases) {
        engine.setDebugSkipTarget(42);
        t.run("engine:debugSkip" + c.argument);
        EXPECT_EQ(engine.getDebugSkipTarget(), c.target == -2 ? 42 : c.target) << c.argument;
    }
    EXPECT_EQ(t.h.logLinesWith("debugSkipのターゲットを見つけられませんでした").size(), 2u);
    engine.setDebugSkipTarget(0);
}

TEST(EngineLuaApi, TagsRunAtOnceOrBeforeTheNextBlock) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot("[lua]\n"
                        "function go(engine)\n"
                        "  engine:tag{'var', name = 'f.now', data = 7.9}\n"
                        "  seenNow = engine:var('f.now')\n"
                        "  engine:enqueueTag{'var', name = 'f.queued', data = '1'}\n"
                        "  queue = engine:getScriptStack()[1].reservedCommands[1].command\n"
                        "end\n"
                        "function jumpAway(engine)\n"
                        "  engine:tag{'jump', label = 'there'}\n"
                        "  afterJump = engine:getScriptStack()[1].index\n"
                        "end\n"
                        "[/lua]\n"
                        "[calllua function=go]\n"
                        "[var name=f.seen data=$f.queued]\n"
                        "[calllua function=jumpAway]\n"
                        "[var name=f.skipped data=1]\n"
                        "*there\n"
                        "[exit]\n"));
    EXPECT_TRUE(t.h.runToExit(5));
    EXPECT_EQ(t.global("seenNow"), "7");
    EXPECT_EQ(t.global("queue"), "var");
    EXPECT_EQ(t.h.var("f.seen"), "1"); // the queued tag ran before the next block
    EXPECT_EQ(t.h.var("f.skipped"), "");
    EXPECT_EQ(t.global("afterJump"), std::to_string(t.h.engine().findLabels("main.iet")->at("there")));
}

TEST(EngineLuaApi, RunStateAndPositionChangeWithoutSideEffects) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot("[lua]\n"
                        "function onIn(engine) clickWaitIn = true end\n"
                        "function remember(object) engine = object end\n"
                        "[/lua]\n"
                        "[calllua function=remember]\n"
                        "[wait time=5000]\n"
                        "[var name=f.a data=1]\n"
                        "[stop]\n"));
    t.h.frames(2);
    CTolvane& engine = t.h.engine();
    const uint32_t wakeUp = engine.getCaret().waitUntil;
    EXPECT_EQ(t.eval("engine:getScriptWaitReason().time"), std::to_string(wakeUp));
    t.run("engine:setEventHandler{onClickWait = 'onIn'}\nengine:setScriptStatus(1)");
    EXPECT_EQ(engine.getRunState(), ITagContext::STATUS_CLICK_WAIT);
    EXPECT_EQ(engine.getPreviousRunState(), ITagContext::STATUS_WAITING);
    EXPECT_EQ(t.global("clickWaitIn"), "nil");
    // A position past the end is the end of that script.
    t.run("engine:setScriptStack{file = 'other.iet', index = 12}");
    EXPECT_EQ(engine.getCaret().file, "other.iet");
    EXPECT_EQ(engine.getCaret().index, 12);
    t.run("engine:setScriptStack{index = 2.5}");
    EXPECT_EQ(engine.getCaret().index, 2); // halves to even
}

TEST(EngineLuaApi, InputAndTouchGoThroughTheInput) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot(kScene));
    t.h.frame();
    t.h.input->downKeys = {13};
    t.h.input->downEdgeKeys = {32};
    t.h.input->upEdgeKeys = {27};
    t.h.input->pointerX = 12.5f;
    t.h.input->pointerY = 40.0f;
    t.h.input->touchPoints = {{3, {10, 20}}, {7, {-1, 5}}};
    const struct {
        const char* expression;
        const char* expected;
    } kCases[] = {
        {"engine:isDown(13)", "true"},
        {"engine:isDown(13.4)", "true"},
        {"engine:isDown(14)", "false"},
        {"engine:isDownEdge(32)", "true"},
        {"engine:isUpEdge(27)", "true"},
        {"engine:isPush(13)", "false"},
        {"engine:isDecide(13)", "false"},
        {"engine:getMousePoint().x .. ',' .. engine:getMousePoint().y", "12.5,40"},
        {"engine:getTouchCount()", "2"},
        {"engine:getTouchPoint()[3].x .. ',' .. engine:getTouchPoint()[7].x", "10,-1"},
    };
    for (const auto& c : kCases) EXPECT_EQ(t.eval(c.expression), c.expected) << c.expression;

    t.run("engine:overrideKey{}\n"
          "engine:overrideKey{key = 13, status = 2}\n"
          "engine:overrideKey{key = 400, status = 2, other = 'skipped'}\n"
          "engine:setUseMultiTouch(2)\n"
          "engine:setUseTouchHold(true)\n"
          "engine:setFlickSensitivity(24.5)\n"
          "engine:setUseGlobalCapture(true)");
    const std::vector<std::pair<int, int>> overrides = {{-1, -1}, {13, 2}, {400, 2}};
    EXPECT_EQ(t.h.input->keyOverrides, overrides);
    EXPECT_EQ(t.h.input->maxTouches, 2);
    EXPECT_TRUE(t.h.input->isLongPressEnabled());
    EXPECT_EQ(t.h.input->flickThreshold, 24);
    EXPECT_TRUE(t.h.input->globalCapture);
}

TEST(EngineLuaApi, SurfaceHoldsGoThroughTheStage) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot(kScene));
    t.h.frame();
    t.run("engine:bindSurface('bg')\n"
          "engine:bindSurfaceAsync('far')\n"
          "engine:bindSurfaceAsync('farther')\n"
          "loadingFar = engine:isLoadingSurface('far')\n"
          "loadingBg = engine:isLoadingSurface('bg')\n"
          "loadingAny = engine:isLoadingSurface(12)\n"
          "engine:unbindSurface('far')\n"
          "engine:clearSurfaceLoadQueue()\n"
          "loadingAfter = engine:isLoadingSurface()");
    EXPECT_EQ(t.global("loadingFar"), "true");
    EXPECT_EQ(t.global("loadingBg"), "false");
    EXPECT_EQ(t.global("loadingAny"), "true");
    EXPECT_EQ(t.global("loadingAfter"), "false");
    EXPECT_EQ(t.h.stage->surfaceHolds["bg"], 1);
}

TEST(EngineLuaApi, PngCommentsAreReadThroughTheGameFiles) {
    CLuaHarness t;
    auto surface = makeSurface();
    ASSERT_FALSE(surface->create(2, 2, kSurfaceFormatAlpha, kSurfaceFlagNone));
    SPngBuffer buffer;
    buffer.data = new uint8_t[16]; // the writer grows it; without one it only measures
    buffer.capacity = 16;
    CPng png;
    ASSERT_FALSE(png.saveWithComments(surface, buffer, 6, {{"page", "3"}, {"title", "\x82\xa0"}}));
    std::unique_ptr<uint8_t[]> owned(buffer.data);
    t.h.writeFile("marked.png", std::string(reinterpret_cast<char*>(buffer.data), buffer.size));
    t.h.writeFile("broken.png", "\x89PNG\r\n\x1a\n broken");
    ASSERT_FALSE(t.boot(kScene));
    t.h.frame();
    EXPECT_EQ(t.eval("engine:loadPngComments('marked.png').page"), "3");
    EXPECT_EQ(t.eval("engine:loadPngComments('marked.png').title == '\\130\\160'"), "true");
    EXPECT_EQ(t.eval("engine:loadPngComments('missing.png')"), "nil");
    EXPECT_EQ(t.eval("engine:loadPngComments('broken.png')"), "nil");
    EXPECT_EQ(t.h.logLinesWith("loadPngCommentsで対象のファイルが見つかりません").size(), 1u);
    EXPECT_EQ(t.h.logLinesWith("loadPngCommentsで対象のファイルからコメントを読み込めません").size(), 1u);
}

TEST(EngineLuaApi, ShellLaunchesFromAnArgumentVectorAndClipboardTakesUtf8) {
    CLuaHarness t;
    ASSERT_FALSE(t.boot(kScene));
    t.h.frame();
    const std::string marker = t.h.getFolder() + "/pwned";
    const struct {
        std::string table;
        const char* expected;
    } kCases[] = {
        {"{file = 'true', block = true}", "0"},
        {"{file = 'sh', option = '-c \"exit 3\"', block = true}", "3"},
        {"{file = 'sleep', option = '5'}", "259"},
        {"{file = 'no-such-program-anywhere', block = true}", "0"},
        {"{}", "0"},
        // A shell would run the second command; an argument vector names one program that does not exist.
        {"{file = 'true; touch " + marker + "', block = true}", "0"},
        {"{file = 'sh', option = '-c \"exit 4\" ; touch " + marker + "', block = true}", "4"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(t.eval("engine:callShellExecute" + c.table), c.expected) << c.table;
    struct stat info;
    EXPECT_NE(stat(marker.c_str(), &info), 0);

    // The game's text is Shift-JIS here: the clipboard gets UTF-8.
    t.run("engine:writeClipboard('\\130\\160 a')");
    EXPECT_EQ(t.h.window->clipboard, "あ a");
}

// A program the script waits for holds the main thread and its message loop: the window's close or a
// termination request ends the wait at once, the program going on (259, as one not waited for), and the
// request stays queued for the loop, which then handles it as ever.
TEST(EngineLuaApi, ARequestToEndEndsTheWaitForAProgram) {
    const struct {
        uint32_t request;
        const char* afterItsTaking; // a wait once the loop has taken the request
    } cases[] = {
        {kMsgClose, "6"},     // the script took the close: the wait is the program's again
        {kMsgDestroy, "259"}, // the exit path runs: no wait holds it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        CFakeWindowSystemScope windows;
        CLuaHarness t;
        ASSERT_FALSE(t.boot(kScene));
        t.h.frame();
        TWindowMessage message;
        message.windowId = 1;
        message.message = c.request;
        windows.system.postMessage(message);
        // The program, let go, holds none of the test's output.
        EXPECT_EQ(
            t.eval("engine:callShellExecute{file = 'sh', option = '-c \"exec >/dev/null 2>&1; sleep 20\"', "
                   "block = true}"),
            "259");
        EXPECT_EQ(windows.system.queuedCodes(), std::vector<uint32_t>{c.request});
        EXPECT_EQ(t.h.logLinesWith("プログラムの終了を待たずに続けます").size(), 1u) << t.h.logText();
        while (windows.system.peekMessage(message)) {
        }
        EXPECT_EQ(
            t.eval("engine:callShellExecute{file = 'sh', option = '-c \"sleep 0.1; exit 6\"', block = true}"),
            c.afterItsTaking);
    }
}

// The shell call opens URLs and the game's own files by the openbrowser tag's rule: a file URL inside the
// game folder opens, and a name that leads out of the game folder, by ".." or through a link the game ships,
// opens nothing. A bare program name still runs from PATH.
TEST(EngineLuaApi, ShellCallOpensTheGamesFilesByTheOpenbrowserRule) {
    CLuaHarness t;
    COpenerStandIn opener(t.h.getFolder());
    const SLinksOutOfGame links(t.h.getFolder());
    ASSERT_TRUE(links.linked);
    const std::string& folder = links.folder;
    const std::string& outside = links.outside;
    t.h.writeFile("doc/readme.txt", "read me");
    ASSERT_FALSE(t.boot(kScene));
    t.h.frame();

    const struct {
        std::string file;
        std::string opened; // what the opener got; empty: nothing started
    } kCases[] = {
        {"manual.html", folder + "/manual.html"},
        {"doc\\\\README.txt", folder + "/doc/readme.txt"},
        {"help.html", folder + "/manual.html"},
        {"file://" + folder + "/Manual.html", folder + "/manual.html"},
        {"file://" + folder + "/doc/readme.txt?x#y", folder + "/doc/readme.txt"},
        {"https://example.com/a", "https://example.com/a"},
        {"MAILTO:someone@example.com", "MAILTO:someone@example.com"},
        {"link.html", ""},
        {"out/secret.html", ""},
        {"OUT\\\\secret.html", ""},
        {"doc/../out/secret.html", ""},
        {"../" + outside.substr(outside.rfind('/') + 1) + "/secret.html", ""},
        {"file://" + folder + "/link.html", ""},
        {"file:///etc/passwd", ""},
    };
    for (const auto& c : kCases) {
        const std::string code = t.eval("engine:callShellExecute{file = '" + c.file + "', block = true}");
        if (c.opened.empty()) {
            EXPECT_EQ(code, "0") << c.file;
            EXPECT_FALSE(opener.hasRun()) << c.file;
        } else {
            EXPECT_EQ(code, std::to_string(COpenerStandIn::kOpenedStatus)) << c.file;
            EXPECT_EQ(opener.waitForArguments(), "1\n" + c.opened + "\n") << c.file;
        }
    }
    EXPECT_EQ(t.eval("engine:callShellExecute{file = 'sh', option = '-c \"exit 5\"', block = true}"), "5");
}

} // namespace
} // namespace tolvane
