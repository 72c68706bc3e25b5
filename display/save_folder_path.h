// Where files named by scripts (screenshots, saved layers) are written: always inside the save folder.
#pragma once

#include <string>

namespace tolvane {

// Joins name to the save folder ("SaveDataPath"). True, leaving path alone, when the name could reach
// outside it: an absolute path, a drive, or a ".." part ('/' and '\' both separate parts).
bool resolveSaveFolderPath(const std::string& name, std::string& path);

} // namespace tolvane
