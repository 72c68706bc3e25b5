// A walk over a precompiled Lua 5.1 chunk before Lua's own loader reads it. That loader sizes every array
// from a count written in the chunk and allocates it before reading the elements, so a small damaged file
// can ask for gigabytes. Here every count and length is held against the bytes that are left, so a chunk
// that passes makes Lua allocate no more than a small multiple of its own size. What the loader checks
// afterwards (the instructions, through Lua's code check) stays its business.
#pragma once

#include <cstddef>
#include <string>

namespace tolvane {

// True, with what is wrong and where, when the chunk's header is not this build's or a count, length or
// type in it does not fit the bytes that follow.
bool findPrecompiledChunkFault(const char* data, size_t size, std::string& fault);

} // namespace tolvane
