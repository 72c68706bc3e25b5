// The rule for script names that come from outside the game (a saved game, which a player may have been
// given): such a name reaches only the game folder and its packs, as the game's own data does. And the rule
// every script the engine loads is held to, whatever named it: its bytes come from the game folder or its
// packs, and never from the save folder, judged where the file is on disk.
#pragma once

#include <string>

namespace tolvane {

class CFile;

// True for names that could reach outside the game folder: absolute, a drive, or a ".." part ('/' and '\'
// both separate parts; a Shift-JIS trail byte equal to '\' may split a name more finely than the file layer
// does, which can only refuse more). An empty name is none ("no script", or "the current one") and passes.
bool isRefusedGameDataName(const std::string& name);

// Where an open file lies for the rule on scripts.
enum class EGameDataPlace {
    kGameData,   // the game's own
    kOutside,    // outside the game folder and its packs
    kSaveFolder, // in the save folder, which the game folder holds
};

// Whether the open file is the game's own. Not when it is a loose file, or a pack other than the root pack
// and its patches, that lies outside the game folder ("GameDataPath") where it is on disk, or inside the
// save folder as the writers find it (judgedSaveFolder, core/writable_places.h): what lies there came with
// saves, the file tag or a download, never with the game. Where the save folder is the game folder itself
// (or holds it) the two cannot be told apart by folder, and only the first holds. Judged by the open
// descriptor, so that every way a name could lead out (an absolute path, "..", an alias, a link the game
// folder holds) is seen, and a link swapped in after the name was looked at cannot carry the open elsewhere.
// The root pack is the game's wherever start-up found it (the executable itself, say). A file not open is
// outside.
EGameDataPlace placeOfOpenFile(const CFile& file);

// True when the open file's bytes are an entry of the root pack or one of its patches.
bool isRootPackEntry(const CFile& file);

} // namespace tolvane
