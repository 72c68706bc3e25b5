// Where files named by scripts (screenshots, saved layers) are written: always inside the save folder.
#pragma once

#include <memory>
#include <string>

namespace tolvane {

class ISurface;

// True for a name the save folder refuses (isRefusedSaveFolderName: empty, or one that could reach outside
// it) or one that leads out of it through a symbolic link in it. A save folder that is itself a link leading
// out is no fault of the name: writePngFile refuses it with the reason.
bool isRefusedSaveFolderPicture(const std::string& name);

// Encodes surface as PNG and puts it in place of the file name (in the process's character set) names in the
// save folder, through replaceSaveFolderFile (core/writable_places.h): the old picture stays until the new
// one is whole, missing folders are made on the way, and the file is judged again where it is made. True on
// failure, with the reason in message.
bool writePngFile(const std::string& name, const std::shared_ptr<ISurface>& surface, std::string& message);

} // namespace tolvane
