#include "lua/native_path_arguments.h"

#include "core/char_code.h"
#include "core/file_system.h"
#include "lua/guarded_call.h"

namespace tolvane {
namespace {

// Replaces the string at index by its native path. kRaiseError (the error value on the top) when the new
// string cannot be made; the C++ strings are gone before the caller raises.
int replaceByNativePath(lua_State* state, int index) {
    size_t size = 0;
    const char* text = lua_tolstring(state, index, &size);
    const std::string native = nativeLuaPath(std::string(text, size));
    if (guardedPush(state, [&](lua_State* inner) { lua_pushlstring(inner, native.data(), native.size()); }) ==
        kRaiseError)
        return kRaiseError;
    lua_replace(state, index);
    return 0;
}

// upvalue 1: the library's function; upvalue 2: how many leading arguments are file names. Arguments of
// another type (a file handle for io.input) go through as they are.
int callWithNativePaths(lua_State* state) {
    const int names = static_cast<int>(lua_tointeger(state, lua_upvalueindex(2)));
    for (int i = 1; i <= names && i <= lua_gettop(state); ++i) {
        if (lua_type(state, i) != LUA_TSTRING) continue;
        if (replaceByNativePath(state, i) == kRaiseError) return lua_error(state);
    }
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

void wrap(lua_State* state, const char* library, const char* name, int names) {
    lua_getglobal(state, library);
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, name);
        if (lua_isfunction(state, -1)) {
            lua_pushinteger(state, names);
            lua_pushcclosure(state, callWithNativePaths, 2);
            lua_setfield(state, -2, name);
        } else {
            lua_pop(state, 1);
        }
    }
    lua_pop(state, 1);
}

} // namespace

std::string nativeLuaPath(const std::string& path) {
    return resolveNativePathOrSelf(toNativePath(path, CharCodeKind));
}

void convertPathArguments(lua_State* state) {
    wrap(state, "io", "open", 1);
    wrap(state, "io", "lines", 1);
    wrap(state, "io", "input", 1);
    wrap(state, "io", "output", 1);
    wrap(state, "os", "remove", 1);
    wrap(state, "os", "rename", 2);
    wrap(state, "package", "loadlib", 1);
}

} // namespace tolvane
