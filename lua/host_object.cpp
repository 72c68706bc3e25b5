#include "lua/host_object.h"

#include "lua/guarded_call.h"

namespace tolvane {
namespace {

const char* const kClassName = "CLua";

int hostToString(lua_State* state) {
    lua_pushliteral(state, "Engine Object");
    return 1;
}

// Every method goes through here: upvalue 1 is the host, upvalue 2 the method's entry.
int callHostMethod(lua_State* state) {
    auto* host = static_cast<CLua*>(lua_touserdata(state, lua_upvalueindex(1)));
    auto* method = static_cast<const SHostMethod*>(lua_touserdata(state, lua_upvalueindex(2)));
    // A method reads its argument at index 2; make sure the slot exists even when the call passed none.
    if (lua_gettop(state) < 2) lua_settop(state, 2);
    int results = method->call(*host, state);
    // The method has returned, and what it held is gone: only now may the error it stopped leave by a jump.
    if (results == kRaiseError) return lua_error(state);
    if (results > 0) return 1;
    if (!method->hasResult) return 0;
    lua_pushnil(state);
    return 1;
}

} // namespace

void registerHostObject(lua_State* state, CLua* host, const SHostMethod* methods, size_t count) {
    luaL_newmetatable(state, kClassName);
    lua_pushcfunction(state, hostToString);
    lua_setfield(state, -2, "__tostring");
    lua_createtable(state, 0, static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) {
        lua_pushlightuserdata(state, host);
        lua_pushlightuserdata(state, const_cast<SHostMethod*>(&methods[i]));
        lua_pushcclosure(state, callHostMethod, 2);
        lua_setfield(state, -2, methods[i].name);
    }
    lua_setfield(state, -2, "__index");
    // Scripts cannot swap the methods out from under the engine.
    lua_pushliteral(state, "Engine Object");
    lua_setfield(state, -2, "__metatable");
    lua_pop(state, 1);
}

void pushHostObject(lua_State* state) {
    lua_newuserdata(state, 1);
    luaL_getmetatable(state, kClassName);
    lua_setmetatable(state, -2);
}

} // namespace tolvane
