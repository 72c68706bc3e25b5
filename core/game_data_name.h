// The rule for script names that come from outside the game (a saved game, which a player may have been
// given): such a name reaches only the game folder and its packs, as the game's own data does. And the rule
// every script the engine loads is held to, whatever named it: its bytes come from the game folder or its
// packs, judged where the file is on disk.
#pragma once

#include <string>

namespace tolvane {

class CFile;

// True for names that could reach outside the game folder: absolute, a drive, or a ".." part ('/' and '\'
// both separate parts; a Shift-JIS trail byte equal to '\' may split a name more finely than the file layer
// does, which can only refuse more). An empty name is none ("no script", or "the current one") and passes.
bool isRefusedGameDataName(const std::string& name);

// True when the open file is not the game's own: a loose file, or a pack other than the root pack and its
// patches, that lies outside the game folder ("GameDataPath") where it is on disk. Judged by the open
// descriptor, so that every way a name could lead out (an absolute path, "..", an alias, a link the game
// folder holds) is seen, and a link swapped in after the name was looked at cannot carry the open elsewhere.
// The root pack is the game's wherever start-up found it (the executable itself, say). A file not open is
// outside.
bool isOpenFileOutsideGameData(const CFile& file);

} // namespace tolvane
