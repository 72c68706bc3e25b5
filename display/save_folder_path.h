// Where files named by scripts (screenshots, saved layers) are written: always inside the save folder.
#pragma once

#include <memory>
#include <string>

namespace tolvane {

class ISurface;

// Joins name to the save folder ("SaveDataPath"). True, leaving path alone, when the name could reach
// outside it: an absolute path, a drive, or a ".." part ('/' and '\' both separate parts).
bool resolveSaveFolderPath(const std::string& name, std::string& path);

// Encodes surface as PNG and writes it to path, making missing folders on the way; true on failure.
bool writePngFile(const std::string& path, const std::shared_ptr<ISurface>& surface);

} // namespace tolvane
