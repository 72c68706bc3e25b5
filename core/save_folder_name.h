// The one rule for names that scripts give to files of the save folder (saves, screenshots, saved layer
// images, synced saves): scripts may build them from player text, so a name must never lead outside it.
#pragma once

#include <string>

namespace tolvane {

// True for names that could reach outside the save folder or name no file: empty, absolute, a drive, or a
// ".." part ('/' and '\' both separate parts).
bool isRefusedSaveFolderName(const std::string& name);

} // namespace tolvane
