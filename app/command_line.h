// The command line as the game sees it: "/key value", "-key 'quoted value'" and bare words numbered from
// "0", kept as a map of texts in the settings store.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tolvane {

// Fills map from text. Only the blank separates; a key directly followed by another key gets ""; a value in
// double quotes or apostrophes keeps its blanks; a later duplicate replaces an earlier one.
void parseCommandLine(const std::string& text, std::map<std::string, std::string>& map);

// One command-line text from separate arguments, quoting those that hold a blank so that parseCommandLine
// reads each back as one value.
std::string joinArguments(const std::vector<std::string>& arguments);

} // namespace tolvane
