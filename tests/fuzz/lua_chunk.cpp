// Hands arbitrary bytes to the host's loaders as a game's Lua file reaches them (loadstring and the include
// loader share the same check): a chunk is refused or compiled, never run, and a chunk Lua would take for
// precompiled bytecode must never be loaded.
#include "lua/lua_host.h"
#include "lua/source_chunks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One host for the run: building one per input would cost more than parsing.
    static std::shared_ptr<tolvane::CLua> host = tolvane::makeLuaHost();
    lua_State* state = host->getState();
    const char* bytes = reinterpret_cast<const char*>(data);
    const bool precompiled = tolvane::isPrecompiledChunk(bytes, size);

    if (tolvane::loadSourceBuffer(state, bytes, size, "=fuzz") == 0 && precompiled) __builtin_trap();
    lua_settop(state, 0);

    lua_getglobal(state, "loadstring");
    lua_pushlstring(state, bytes, size);
    if (lua_pcall(state, 1, 1, 0) == 0 && lua_isfunction(state, -1) && precompiled) __builtin_trap();
    lua_settop(state, 0);
    return 0;
}
