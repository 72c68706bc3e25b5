// The persistence library "pluto": values travel through persist and unpersist with their shape (shared
// and cyclic tables, metatables, permanents), and what cannot travel, or text that is not whole, is refused
// with an error rather than read outside the string.
#include <gtest/gtest.h>

#include <string>

#include "lua/lua_host.h"

namespace tolvane {
namespace {

class PlutoTest : public ::testing::Test {
protected:
    // Runs code; returns its error text, or "" on success.
    std::string run(const std::string& code) {
        if (!host.runString(code)) return "";
        return host.getResultText();
    }
    std::string global(const char* name) {
        lua_getglobal(host.getState(), name);
        const char* text = lua_tostring(host.getState(), -1);
        std::string value = text ? text : "(not a string)";
        lua_pop(host.getState(), 1);
        return value;
    }
    CLua host;
};

TEST_F(PlutoTest, ValuesComeBackWithTheirShape) {
    ASSERT_EQ(run("local shared = {1, 2}\n"
                  "local root = {n = 1.5, s = 'a\\0b', t = true, f = false, shared, shared, [3.25] = 'key'}\n"
                  "root.self = root\n"
                  "setmetatable(root, {__index = {missing = 'meta'}})\n"
                  "local back = pluto.unpersist({}, pluto.persist({}, root))\n"
                  "result = table.concat({tostring(back.n), back.s == 'a\\0b' and 'bytes' or 'lost',\n"
                  "  tostring(back.t), tostring(back.f), tostring(back[1] == back[2]), back[1][2],\n"
                  "  back[3.25], tostring(back.self == back), back.missing}, ' ')\n"
                  "plain = {}\n"
                  "for _, v in ipairs({1, 'x', true}) do\n"
                  "  plain[#plain + 1] = tostring(pluto.unpersist({}, pluto.persist({}, v)))\n"
                  "end\n"
                  "plain = table.concat(plain, ' ') .. ' ' .. tostring(pluto.unpersist({}, pluto.persist({}, "
                  "nil)))"),
              "");
    EXPECT_EQ(global("result"), "1.5 bytes true false true 2 key true meta");
    EXPECT_EQ(global("plain"), "1 x true nil");
}

TEST_F(PlutoTest, FunctionsTravelOnlyAsPermanents) {
    ASSERT_EQ(run("local function greet() return 'hi' end\n"
                  "local data = pluto.persist({[greet] = 'greet'}, {call = greet})\n"
                  "result = pluto.unpersist({greet = greet}, data).call()"),
              "");
    EXPECT_EQ(global("result"), "hi");
    EXPECT_NE(run("pluto.persist({}, {f = function() end})").find("attempt to persist a function"),
              std::string::npos);
    EXPECT_NE(run("pluto.unpersist({}, pluto.persist({[print] = 'p'}, print))").find("permanent"),
              std::string::npos);
}

TEST_F(PlutoTest, DamagedTextIsRefused) {
    ASSERT_EQ(run("data = pluto.persist({}, {a = {b = {c = 'deep'}}, list = {1, 2, 3}})"), "");
    const char* kDamaged[] = {
        "''",
        "'TPL'",
        "'garbage text'",
        "data:sub(1, #data - 1)",
        "data:sub(1, 12)",
        "data .. 'x'",
        "'TPL\\1\\4\\255\\255\\255\\127'",                     // a string longer than the text
        "'TPL\\1\\6\\0\\0\\0\\0'",                             // a reference to no table
        "'TPL\\1\\9'",                                         // an unknown kind
        "'TPL\\1' .. string.rep('\\5\\0', 300)",               // nested deeper than the limit
        "'TPL\\1\\5\\0\\3\\0\\0\\0\\0\\0\\0\\248\\127\\2\\0'", // a NaN key
    };
    for (const char* text : kDamaged) {
        const std::string error = run(std::string("pluto.unpersist({}, ") + text + ")");
        EXPECT_NE(error.find("pluto.unpersist"), std::string::npos) << text << ": " << error;
    }
    EXPECT_NE(run("local t = {} for i = 1, 300 do t = {t} end pluto.persist({}, t)").find("too deeply"),
              std::string::npos);
    EXPECT_EQ(run("back = pluto.unpersist({}, data).a.b.c"), "");
    EXPECT_EQ(global("back"), "deep");
}

} // namespace
} // namespace tolvane
