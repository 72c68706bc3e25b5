// Loading Lua chunks that game data supplies: source text only. Lua 5.1 takes any chunk whose first byte is
// the precompiled signature's as bytecode and sizes its arrays from the counts written in it, unchecked, so a
// small damaged file can ask for gigabytes. Every loader a game's scripts reach (the host's include, the base
// library's loadstring, load, loadfile and dofile, and require's searcher for Lua files) goes through here.
#pragma once

#include <cstddef>
#include <string>

#include "lua/lua_state.h"

namespace tolvane {

class CLua;

// The message a refused chunk leaves, after its name.
extern const char* const kPrecompiledChunkRefused;

// Whether Lua would take the chunk for precompiled bytecode (its first byte is the signature's).
bool isPrecompiledChunk(const char* data, size_t size);

// luaL_loadbuffer for source text: a precompiled chunk is refused with LUA_ERRSYNTAX and
// "<name>: " + kPrecompiledChunkRefused on the stack, and refused (when given) is set.
int loadSourceBuffer(lua_State* state, const char* data, size_t size, const char* name,
                     bool* refused = nullptr);

// luaL_loadfile for source text, read whole: a first line starting with '#' is skipped as there, and the
// chunk is named "@" + path.
int loadSourceFile(lua_State* state, const char* path, bool* refused = nullptr);

// Replaces the base library's loadstring, load, loadfile and dofile and package.loaders' searcher for Lua
// files with ones that load source text only; each refusal is also a Lua log line of host.
void guardChunkLoaders(lua_State* state, CLua& host);

} // namespace tolvane
