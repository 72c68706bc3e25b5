// Where files named by scripts (screenshots, saved layers) are written: always inside the save folder.
#pragma once

#include <memory>
#include <string>

namespace tolvane {

class ISurface;

// Joins name to the save folder ("SaveDataPath"). True for a name the save folder refuses
// (isRefusedSaveFolderName: empty, or one that could reach outside it) or one that leads out of it through a
// symbolic link; path is then not to be used.
bool resolveSaveFolderPath(const std::string& name, std::string& path);

// Encodes surface as PNG and puts it in place of the file at path (a game path in the process's character
// set) through a replacement, so the old picture stays until the new one is whole; missing folders are made
// on the way; the file is judged again where it is made, and refused outside the save folder. True on
// failure.
bool writePngFile(const std::string& path, const std::shared_ptr<ISurface>& surface);

} // namespace tolvane
