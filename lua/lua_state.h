// The Lua 5.1 C headers, included with C linkage from the core this project builds.
#pragma once

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

// The core of the socket layer (lua-socket-dev's static library).
int luaopen_socket_core(lua_State* state);
}
