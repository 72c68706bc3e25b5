// The file names a game's Lua code hands to the standard library are in the game's character set, with '\'
// as a separator where the game was written for Windows; the file system's names are UTF-8 with '/'. The
// library's functions that take file names (io.open, io.lines, io.input, io.output, os.remove, os.rename,
// package.loadlib) are wrapped so that each name is converted first, as every other game path is
// (toNativePath), and a name spelled in another case than the file's still finds it; the chunk loaders
// (lua/source_chunks.h) convert their names the same way through nativeLuaPath.
#pragma once

#include <string>

#include "lua/lua_state.h"

namespace tolvane {

// The native path for a file name given by Lua code.
std::string nativeLuaPath(const std::string& path);

// Wraps the library functions above in state; call once the libraries are open.
void convertPathArguments(lua_State* state);

} // namespace tolvane
