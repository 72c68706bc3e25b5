// Calling Lua from C++ code that holds objects with destructors. Lua is built as C: its errors (a push the
// state's memory limit refuses, above all) leave by a long jump that skips the destructors of everything on
// the C++ frames it crosses, so a method that raised while it held a string or a vector would leak it. Such
// code does its raising work through guardedCall, which stops the error at its own protected call; the code
// then returns kRaiseError, its objects go, and the plain C function at the bottom raises the error value.
#pragma once

#include <type_traits>

#include "lua/lua_state.h"

namespace tolvane {

// What a method (or a helper of one) returns for "raise the error value on the stack top once I am gone".
constexpr int kRaiseError = -1;

// Anchors the protected call's own function in the registry (once, when the state is made), so that
// starting a guarded call allocates nothing outside its protection.
void prepareGuardedCalls(lua_State* state);

// The type-erased form of guardedCall.
int runGuarded(lua_State* state, int arguments, void (*call)(void* body, lua_State* state), void* body);

// Runs body(state) in a protected call on the same thread. The top `arguments` values are taken off the
// stack and are at 1..arguments for the body (absolute indices count from there); what the body leaves
// above them is left on the caller's stack in their place, and their number returned. A Lua error raised
// inside stops here: the error value is left in their place and kRaiseError returned. The body itself must
// hold nothing with a destructor while it raises.
template <class Body> int guardedCall(lua_State* state, int arguments, Body&& body) {
    using Plain = std::remove_reference_t<Body>;
    return runGuarded(
        state, arguments, [](void* erased, lua_State* inner) { (*static_cast<Plain*>(erased))(inner); },
        const_cast<void*>(static_cast<const void*>(&body)));
}

// guardedCall without arguments: the pushes of a result.
template <class Body> int guardedPush(lua_State* state, Body&& body) {
    return guardedCall(state, 0, body);
}

} // namespace tolvane
