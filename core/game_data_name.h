// The rule for script names that come from outside the game (a saved game, which a player may have been
// given): such a name reaches only the game folder and its packs, as the game's own data does.
#pragma once

#include <string>

namespace tolvane {

// True for names that could reach outside the game folder: absolute, a drive, or a ".." part ('/' and '\'
// both separate parts; a Shift-JIS trail byte equal to '\' may split a name more finely than the file layer
// does, which can only refuse more). An empty name is none ("no script", or "the current one") and passes.
bool isRefusedGameDataName(const std::string& name);

} // namespace tolvane
