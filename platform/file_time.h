// Setting a file's modification time in the same seconds the file layer reports (fileTimeSeconds), so that
// a file that took another machine's time compares equal to it afterwards.
#pragma once

#include <ctime>
#include <string>

namespace tolvane {

// Gives the file at path (a game path in the character set kind) the modification time for which
// fileTimeSeconds answers seconds. True on failure.
bool setFileTimeSeconds(const std::string& path, std::time_t seconds, int kind);

} // namespace tolvane
