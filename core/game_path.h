// Paths in the game's character set ('/' and '\' both separate): where their separators are. A Shift-JIS
// trail byte may equal '\' (the second byte of "表" or "ソ"), so a path is walked character by character
// and a byte test on its last byte, or a plain byte search for '\', says nothing. Every join and split of a
// game path goes through here.
#pragma once

#include <string>
#include <vector>

namespace tolvane {

// Where the first separator character at or after from stands; npos when none does.
size_t findPathSeparator(const std::string& path, size_t from, int kind);

// True when the character that ends path is a separator ('/', or '\' standing as a character of its own).
bool endsWithPathSeparator(const std::string& path, int kind);

// name inside folder: folder + name when folder already ends with a separator, folder + "/" + name
// otherwise; name alone when folder is empty.
std::string joinGamePath(const std::string& folder, const std::string& name, int kind);

// The levels of path between its separators, empty ones (a leading, doubled or trailing separator) kept.
std::vector<std::string> splitGamePath(const std::string& path, int kind);

} // namespace tolvane
