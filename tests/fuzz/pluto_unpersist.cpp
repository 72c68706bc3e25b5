// Hands arbitrary text to pluto.unpersist, as a script would after reading it from a file: the reader must
// stay inside the string and answer with a value or a Lua error, never crash.
#include "lua/lua_state.h"
#include "lua/pluto_library.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* state = luaL_newstate();
    if (!state) return 0;
    luaL_openlibs(state);
    tolvane::openPluto(state);
    lua_getglobal(state, "pluto");
    lua_getfield(state, -1, "unpersist");
    lua_newtable(state);
    lua_pushlstring(state, reinterpret_cast<const char*>(data), size);
    lua_pcall(state, 2, 1, 0);
    lua_close(state);
    return 0;
}
