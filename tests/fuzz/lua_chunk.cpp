// Hands arbitrary bytes to the host's loaders as a game's Lua file reaches them (loadstring and the include
// loader share the same checks): a chunk is refused or loaded, never run. A precompiled chunk that loads is
// dumped and loaded again, so the walk over its format and Lua's loader also meet what Lua itself writes;
// the host's memory limit turns an allocation the walk let through into a crash report.
#include "lua/lua_host.h"
#include "lua/source_chunks.h"

#include <cstddef>
#include <cstdint>

namespace {

int writePiece(lua_State* state, const void* piece, size_t size, void* into) {
    (void)state;
    static_cast<std::string*>(into)->append(static_cast<const char*>(piece), size);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One host for the run: building one per input would cost more than parsing.
    static std::shared_ptr<tolvane::CLua> host = [] {
        auto made = tolvane::makeLuaHost();
        made->setMemoryLimit(made->getMemoryUsed() + (64u << 20));
        return made;
    }();
    lua_State* state = host->getState();
    const char* bytes = reinterpret_cast<const char*>(data);
    const bool precompiled = tolvane::isPrecompiledChunk(bytes, size);

    if (tolvane::loadChunkBuffer(state, bytes, size, "=fuzz") == 0 && precompiled) {
        std::string dumped;
        if (lua_dump(state, writePiece, &dumped) != 0) __builtin_trap();
        lua_settop(state, 0);
        if (tolvane::loadChunkBuffer(state, dumped.data(), dumped.size(), "=again") != 0) __builtin_trap();
    }
    lua_settop(state, 0);

    lua_getglobal(state, "loadstring");
    lua_pushlstring(state, bytes, size);
    lua_pcall(state, 1, 1, 0);
    lua_settop(state, 0);
    // Lua collects between inputs as it would between a game's frames.
    lua_gc(state, LUA_GCCOLLECT, 0);
    return 0;
}
