// What a game may hand the user's default application (the openbrowser tag, Lua's shell call): web addresses
// and the game's own files. No game text can make the opener take an option, run a command or open a file
// outside the game folder, symbolic links included.
#pragma once

#include <string>

namespace tolvane {

// The scheme of a URL in lower case ("" when the text has none). One letter before the colon is a Windows
// drive, not a scheme.
std::string urlSchemeOf(const std::string& text);

// What may be opened for a UTF-8 text: an http or https URL (its scheme in lower case), or the real path of
// an existing file or folder of the game, named relative to the game folder ('\' separating, any case; see
// findGameDocument) or by a file URL, that lies in the game folder once links are followed. Empty for
// anything else.
std::string openableTarget(const std::string& text);

} // namespace tolvane
