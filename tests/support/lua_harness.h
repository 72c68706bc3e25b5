// CLuaHarness: the engine harness over the real Lua host, booting at log level 3, with helpers that run
// Lua code and read Lua values as text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lua/lua_host.h"
#include "tests/support/engine_harness.h"

namespace tolvane {

// The value of a Lua expression as Lua's tostring gives it; a Lua error fails the test.
inline std::string luaValueText(CLua& lua, const std::string& expression) {
    EXPECT_FALSE(lua.runString("__probe = tostring(" + expression + ")"))
        << expression << ": " << lua.getResultText();
    lua_getglobal(lua.getState(), "__probe");
    const char* text = lua_tostring(lua.getState(), -1);
    std::string value = text ? text : "";
    lua_pop(lua.getState(), 1);
    return value;
}

// Defines the Lua function that setEngineGlobal calls: the host passes itself to the functions it calls.
inline void defineEngineSetter(CLua& lua) {
    lua.runString("function __withEngine(object) engine = object end");
}

// Makes the host object the global "engine" of lua; a Lua error fails the test.
inline void setEngineGlobal(CLua& lua) {
    EXPECT_FALSE(lua.callFunction("__withEngine", {})) << lua.getResultText();
}

// Runs code with the host object as the global "engine"; a Lua error fails the test.
inline void runWithEngine(CLua& lua, const std::string& code) {
    setEngineGlobal(lua);
    EXPECT_FALSE(lua.runString(code)) << code << ": " << lua.getResultText();
}

struct CLuaHarness {
    CEngineHarness h;
    std::shared_ptr<CLua> lua = makeLuaHost();
    CLuaHarness() {
        h.luaOverride = lua;
        defineEngineSetter(*lua);
    }
    bool boot(const std::string& script) {
        h.writeFile("main.iet", script);
        return h.boot("main.iet", 3);
    }
    // Runs code with the host object as the global "engine"; a Lua error fails the test.
    void run(const std::string& code) { runWithEngine(*lua, code); }
    // The value of a Lua expression as Lua's tostring gives it (the host object is "engine").
    std::string eval(const std::string& expression) {
        setEngineGlobal(*lua);
        return luaValueText(*lua, expression);
    }
    std::string global(const std::string& name) { return eval(name); }
};

} // namespace tolvane
