// The system variables ("s.") that belong to other platforms: a saved game or global data written there may
// carry them, and the engine removes them at start-up so that a game never takes them for this platform's.
#pragma once

#include "script/variables.h"

namespace tolvane {

// Removes those variables (and the families under their names) from variables, in one walk however many
// variables there are.
void eraseOtherPlatformVariables(CVariables& variables);

} // namespace tolvane
