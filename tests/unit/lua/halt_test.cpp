// The breakpoints of the patched Lua core (debug.sethalt and its kin) and its rounding number conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace {

// Each test gets its own Lua state with the standard libraries opened, so halts, handlers and
// globals set in one test never reach another.
class HaltTest : public ::testing::Test {
protected:
    void SetUp() override {
        state = luaL_newstate();
        luaL_openlibs(state);
    }
    void TearDown() override { lua_close(state); }

    // Loads code as the chunk "@t.lua" into the global "f".
    void load(const char* code) {
        // The chunk name "@t.lua" is the source that debug.sethalt and debug.getchunknames match
        // against; if the load fails, the compiler's message is printed with the assertion.
        ASSERT_EQ(0, luaL_loadbuffer(state, code, std::strlen(code), "@t.lua")) << lua_tostring(state, -1);
        // This pops the compiled chunk and stores it as the global f, which the tests then call
        // through run as f(n).
        lua_setglobal(state, "f");
    }
    // Runs code; returns its error text, or "" on success.
    std::string run(const char* code) {
        // On failure luaL_dostring leaves the error text on the stack, so it is copied and then
        // popped to keep the stack balanced.
        if (luaL_dostring(state, code) == 0) return "";
        std::string error = lua_tostring(state, -1);
        lua_pop(state, 1);
        return error;
    }
    std::string global(const char* name) {
        lua_getglobal(state, name);
        // lua_tostring turns a number into its text, so 8 reads as "8"; nil, booleans and tables
        // give null and read as "nil", which is why tests wrap such values in tostring first.
        const char* text = lua_tostring(state, -1);
        std::string value = text ? text : "nil";
        lua_pop(state, 1);
        return value;
    }

    lua_State* state = nullptr;
};

const char* const kChunk = "local n = ...\n"   // 1
                           "\n"                // 2
                           "local a = n * 2\n" // 3
                           "if a > 10 then\n"  // 4
                           "  a = a - 10\n"    // 5
                           "end\n"             // 6
                           "result = a\n";     // 7

TEST_F(HaltTest, StopsAtTheLineAndResumes) {
    load(kChunk);
    ASSERT_EQ("", run("hits = ''\n"
                      "function __halt__() hits = hits .. debug.getinfo(2, 'l').currentline .. ';' end\n"
                      "pc = debug.sethalt('@t.lua', 3)"));
    EXPECT_NE("nil", global("pc"));
    ASSERT_EQ("", run("f(4)"));
    EXPECT_EQ("3;", global("hits"));
    EXPECT_EQ("8", global("result")); // the replaced instruction still ran
    // The halt fires again on the second call, so firing does not remove it.
    ASSERT_EQ("", run("f(7)"));
    EXPECT_EQ("3;3;", global("hits"));
    EXPECT_EQ("4", global("result"));
}

TEST_F(HaltTest, PlantingRules) {
    load(kChunk);
    ASSERT_EQ("", run("function __halt__() hits = (hits or 0) + 1 end"));
    // Planting on a blank line or in an unknown chunk yields nil. Planting the same line twice
    // returns the same value and still leaves a single entry, whose fields s and l give its source
    // and line.
    ASSERT_EQ("", run("blank = debug.sethalt('@t.lua', 2)\n"
                      "other = debug.sethalt('@other.lua', 3)\n"
                      "first = debug.sethalt('@t.lua', 4)\n"
                      "second = debug.sethalt('@t.lua', 4)\n"
                      "count = #debug.gethalts()\n"
                      "h = debug.gethalts()[1]; where = h.s .. ':' .. h.l"));
    EXPECT_EQ("nil", global("blank"));
    EXPECT_EQ("nil", global("other"));
    EXPECT_EQ(global("first"), global("second"));
    EXPECT_EQ("1", global("count"));
    EXPECT_EQ("@t.lua:4", global("where"));
    // The halt sits on the comparison, so both branches still take their jump.
    ASSERT_EQ("", run("f(6)"));
    // For f(6), a = 12, which is more than 10, so the result is 2. For f(2), a = 4 and stays 4.
    // Each call fires the handler once.
    EXPECT_EQ("2", global("result"));
    ASSERT_EQ("", run("f(2)"));
    EXPECT_EQ("4", global("result"));
    EXPECT_EQ("2", global("hits"));
}

TEST_F(HaltTest, MissingHandlerRaisesInTheHaltedCode) {
    load(kChunk);
    ASSERT_EQ("", run("debug.sethalt('@t.lua', 3)"));
    EXPECT_EQ("t.lua:3: halt handler not found: _G.__halt__", run("f(1)"));
    // The thread's hooks are left as they were: a later hook still runs.
    ASSERT_EQ("", run("calls = 0; debug.sethook(function() calls = calls + 1 end, 'l')"));
    ASSERT_EQ("", run("debug.clearhalt('')"));
    ASSERT_EQ("", run("f(1)"));
    ASSERT_EQ("", run("debug.sethook()"));
    EXPECT_NE("0", global("calls"));
}

TEST_F(HaltTest, ClearHaltRestoresTheCode) {
    load(kChunk);
    ASSERT_EQ("", run("function __halt__() hits = (hits or 0) + 1 end\n"
                      "debug.sethalt('@t.lua', 3); debug.sethalt('@t.lua', 5); debug.sethalt('@t.lua', 7)\n"
                      "debug.clearhalt('any')\n"
                      "count = #debug.gethalts()"));
    EXPECT_EQ("0", global("count"));
    ASSERT_EQ("", run("f(9)"));
    EXPECT_EQ("nil", global("hits"));
    EXPECT_EQ("8", global("result"));
    EXPECT_NE("", run("debug.clearhalt()")); // the source argument is required
}

TEST_F(HaltTest, NestedFunctionsAndCollectedChunks) {
    load("local function g(x)\n"
         "  return x + 1\n"
         "end\n"
         "result = g(...)\n");
    ASSERT_EQ("", run("function __halt__() hits = (hits or 0) + 1 end\n"
                      "debug.sethalt('@t.lua', 2)\n"
                      "f(1)\n"
                      "named = tostring(debug.getchunknames()['@t.lua'])"));
    EXPECT_EQ("1", global("hits"));
    EXPECT_EQ("2", global("result"));
    EXPECT_EQ("true", global("named"));
    // Once f is dropped and collected, the chunk's name leaves getchunknames and its halts leave
    // gethalts.
    ASSERT_EQ("", run("f = nil; collectgarbage(); collectgarbage()\n"
                      "named = tostring(debug.getchunknames()['@t.lua']); count = #debug.gethalts()"));
    EXPECT_EQ("nil", global("named"));
    EXPECT_EQ("0", global("count"));
}

TEST_F(HaltTest, ErrorMessagesReadThroughTheHalt) {
    load("local x = 1\n"
         "missing()\n");
    ASSERT_EQ("", run("function __halt__() end; debug.sethalt('@t.lua', 2)"));
    // The variable name in the message is read from the instruction that the halt replaced.
    EXPECT_EQ("t.lua:2: attempt to call global 'missing' (a nil value)", run("f()"));
}

TEST_F(HaltTest, DumpWritesTheReplacedInstructions) {
    load(kChunk);
    // The dump is taken while the halt is planted. After clearhalt, g(4) calls no handler, so the
    // dumped code holds the replaced instruction rather than the halt.
    ASSERT_EQ("", run("function __halt__() hits = (hits or 0) + 1 end\n"
                      "debug.sethalt('@t.lua', 3)\n"
                      "g = loadstring(string.dump(f))\n"
                      "debug.clearhalt('')\n"
                      "g(4)"));
    EXPECT_EQ("nil", global("hits"));
    EXPECT_EQ("8", global("result"));
}

TEST_F(HaltTest, PrecompiledChunkWithAHaltIsRefused) {
    ASSERT_EQ("", run("dumped = string.dump(function() return 1 end)"));
    lua_getglobal(state, "dumped");
    size_t size = 0;
    const char* data = lua_tolstring(state, -1, &size);
    std::string chunk(data, size);
    lua_pop(state, 1);
    // RETURN 0 2 (opcode 30, B 2) becomes a HALT whose entry does not exist.
    const std::string returnWord("\x1e\x00\x00\x01", 4);
    size_t at = chunk.find(returnWord);
    ASSERT_NE(std::string::npos, at);
    chunk.replace(at, 4, std::string("\x26\x00\x00\x00", 4));
    // The loader rejects the patched dump with a "bad code" error instead of running it.
    ASSERT_NE(0, luaL_loadbuffer(state, chunk.data(), chunk.size(), "=dumped"));
    EXPECT_NE(nullptr, std::strstr(lua_tostring(state, -1), "bad code"));
}

TEST_F(HaltTest, ApiIntegerConversionRoundsHalvesToEven) {
    const struct {
        double number;
        lua_Integer expected;
    } kCases[] = {{0.4, 0}, {0.6, 1}, {0.5, 0}, {1.5, 2}, {2.5, 2}, {-1.5, -2}, {-0.6, -1}, {7.0, 7}};
    for (const auto& c : kCases) {
        lua_pushnumber(state, c.number);
        EXPECT_EQ(c.expected, lua_tointeger(state, -1)) << c.number;
        lua_pop(state, 1);
    }
}

} // namespace
