// The host object: the Lua userdata of class "CLua" through which scripts reach the host. Each method
// accepts any number of arguments and never raises; tostring of the object gives "Engine Object".
#pragma once

#include <cstddef>

#include "lua/lua_state.h"

namespace tolvane {

class CLua;

// One method: called with the host and the state, whose stack holds the object and the arguments (the one
// argument the methods read is at index 2, nil when absent); returns the number of results pushed (0 or 1),
// or kRaiseError (lua/guarded_call.h) to have the error value on the stack raised once it has returned. A
// method runs on the thread of the script that called it, a coroutine's as much as the main state.
struct SHostMethod {
    const char* name;
    int (*call)(CLua& host, lua_State* state);
    // A method with a result gives nil when it pushed none (a failure); one without gives nothing.
    bool hasResult = false;
};

// Registers the class's metatable, its "__tostring" and the methods bound to host.
void registerHostObject(lua_State* state, CLua* host, const SHostMethod* methods, size_t count);
// Pushes a fresh host object; every call that passes one makes a new one.
void pushHostObject(lua_State* state);

} // namespace tolvane
