// Putting a finished download in place of a file: the new bytes are flushed to disk and renamed over the old
// file in one step, so a crash or a failure leaves either the old file or the new one, never a mix.
#pragma once

#include <cstdio>
#include <string>

namespace tolvane {

// Flushes and closes stream (the open file at from), then renames from over to; both are game paths in the
// character set kind. On failure from is removed and to is left as it was. True on failure.
bool replaceFileWith(std::FILE* stream, const std::string& from, const std::string& to, int kind);

} // namespace tolvane
