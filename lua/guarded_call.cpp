#include "lua/guarded_call.h"

namespace tolvane {
namespace {

// The registry key of the anchored function: this variable's address.
const char kTrampolineKey = 0;

struct SGuardedBody {
    void (*call)(void* body, lua_State* state);
    void* body;
    int arguments;
};

// Argument 1 is the body's light userdata, the caller's arguments follow.
int trampoline(lua_State* state) {
    const SGuardedBody& guarded = *static_cast<const SGuardedBody*>(lua_touserdata(state, 1));
    lua_remove(state, 1);
    guarded.call(guarded.body, state);
    return lua_gettop(state) - guarded.arguments;
}

} // namespace

void prepareGuardedCalls(lua_State* state) {
    lua_pushlightuserdata(state, const_cast<char*>(&kTrampolineKey));
    lua_pushcfunction(state, trampoline);
    lua_rawset(state, LUA_REGISTRYINDEX);
}

int runGuarded(lua_State* state, int arguments, void (*call)(void* body, lua_State* state), void* body) {
    SGuardedBody guarded{call, body, arguments};
    const int base = lua_gettop(state) - arguments;
    // Neither a raw read of the registry nor a light userdata allocates; the call grows the stack and makes
    // its call record inside its own protection.
    lua_pushlightuserdata(state, const_cast<char*>(&kTrampolineKey));
    lua_rawget(state, LUA_REGISTRYINDEX);
    lua_insert(state, base + 1);
    lua_pushlightuserdata(state, &guarded);
    lua_insert(state, base + 2);
    if (lua_pcall(state, arguments + 1, LUA_MULTRET, 0) != 0) return kRaiseError;
    return lua_gettop(state) - base;
}

} // namespace tolvane
