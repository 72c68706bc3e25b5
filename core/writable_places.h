// The one rule for where the engine's own tags may write or delete a file that a script names (the file
// tag, the downloads of "httpget" and "httppost"): the game folder and the save folder. Scripts may build
// those names from player text, and a game may ship symbolic links, so the rule looks at resolved paths.
#pragma once

#include "core/file_system.h"

#include <string>

namespace tolvane {

// The log line of a refused path.
extern const char kOutsideGameFoldersText[];

// True when the native path lies in the game folder ("GameDataPath", the working folder when empty) or in
// the save folder ("SaveDataPath", which scripts reach through "s.savepath" when it lies elsewhere).
bool isWritablePlace(const std::string& nativePath, ELastLevel last = ELastLevel::kFollowed);

} // namespace tolvane
