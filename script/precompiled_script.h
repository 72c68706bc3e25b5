// The precompiled script form: "TSB", a free byte, a zero byte, then a u32 count of entries, each a tag
// (kind 0: name, line, parameters) or a label (kind 1: name); read into blocks and labels without parsing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/tolvane_parser.h"

namespace tolvane {

// True when data (size bytes, followed by at least one more readable byte) starts with the magic and its
// byte 4 is 0; anything else is scenario text.
bool isPrecompiledScript(const char* data, size_t size);

// Appends the tags of a precompiled script to blocks and maps its labels to the index of the next tag.
// Returns true, with the offset of the damage in *damagedAt, when a count or a length points beyond the
// data: nothing is read from outside the data, and the caller drops what was read.
bool readPrecompiledScript(const char* data, size_t size, ScriptBlockList& blocks, LabelMap& labels,
                           size_t* damagedAt);

} // namespace tolvane
