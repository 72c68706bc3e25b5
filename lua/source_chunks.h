// Loading Lua chunks that game data supplies, as source text or precompiled. Lua 5.1 takes any chunk whose
// first byte is the precompiled signature's as bytecode and sizes its arrays from the counts written in it,
// unchecked, so a small damaged file could ask for gigabytes: a precompiled chunk is walked first
// (lua/precompiled_chunk.h) and loaded only when every count fits its bytes; Lua's own code check then
// looks at its instructions. Every loader a game's scripts reach (the host's include, the base library's
// loadstring, load, loadfile and dofile, and require's searcher for Lua files) goes through here.
#pragma once

#include <cstddef>
#include <string>

#include "lua/lua_state.h"

namespace tolvane {

class CLua;

// The message a precompiled chunk that does not fit its bytes leaves, after its name and before the fault.
extern const char* const kDamagedPrecompiledChunk;

// Whether Lua would take the chunk for precompiled bytecode (its first byte is the signature's).
bool isPrecompiledChunk(const char* data, size_t size);

// luaL_loadbuffer, with a precompiled chunk checked first: one whose counts do not fit its bytes is refused
// with LUA_ERRSYNTAX and "<name>: " + kDamagedPrecompiledChunk + ": <fault>" on the stack. refused (when
// given) is set when a precompiled chunk is refused, by that check or by Lua's loader.
int loadChunkBuffer(lua_State* state, const char* data, size_t size, const char* name,
                    bool* refused = nullptr);

// luaL_loadfile, read whole: a first line starting with '#' is skipped as there, and the chunk is named
// "@" + path. Only a regular file loads, read to the size it has when it opens and no larger than a script
// file may be.

// These loaders raise nothing: each leaves the chunk, or its error value, and returns Lua's status.
int loadChunkFile(lua_State* state, const char* path, bool* refused = nullptr);

// Replaces the base library's loadstring, load, loadfile and dofile and package.loaders' searcher for Lua
// files with ones that load through loadChunkBuffer; each refused precompiled chunk is also a Lua log line
// of host. package.loaders' searcher for C modules is replaced too, so that its file names are converted
// as every file name these loaders are given is (nativeLuaPath, lua/native_path_arguments.h).
void guardChunkLoaders(lua_State* state, CLua& host);

} // namespace tolvane
