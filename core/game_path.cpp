/*
 * Walks each path one character at a time with characterLength for the given kind, so a Shift-JIS
 * trail byte equal to '\' is never taken as a separator. All four functions share that walk and
 * the same one-byte separator test. joinGamePath relies on endsWithPathSeparator so that it never
 * doubles a separator.
 */
#include "core/game_path.h"

#include "core/char_code.h"

namespace tolvane {
namespace {

// Only a one-byte character can be a separator; for a two-byte character, pos holds the lead byte,
// and its trail byte is never tested on its own.
bool isSeparatorCharacter(const std::string& path, size_t pos, size_t length) {
    return length == 1 && (path[pos] == '/' || path[pos] == '\\');
}

} // namespace

size_t findPathSeparator(const std::string& path, size_t from, int kind) {
    // The walk starts at 0 rather than at from, because starting mid-path could land on a trail
    // byte; only positions at or after from are tested.
    for (size_t pos = 0; pos < path.size();) {
        size_t length = characterLength(path, pos, kind);
        // A zero length would never advance, so it counts as one byte and the loop still ends.
        if (length == 0) length = 1;
        if (pos >= from && isSeparatorCharacter(path, pos, length)) return pos;
        pos += length;
    }
    return std::string::npos;
}

bool endsWithPathSeparator(const std::string& path, int kind) {
    // Only the last character's test survives the loop, and an empty path gives false.
    bool separator = false;
    for (size_t pos = 0; pos < path.size();) {
        size_t length = characterLength(path, pos, kind);
        if (length == 0) length = 1; // a NUL byte
        separator = isSeparatorCharacter(path, pos, length);
        pos += length;
    }
    return separator;
}

std::string joinGamePath(const std::string& folder, const std::string& name, int kind) {
    if (folder.empty()) return name;
    // For example, "data/" and "a.txt" give "data/a.txt", and "data" gives the same.
    if (endsWithPathSeparator(folder, kind)) return folder + name;
    return folder + "/" + name;
}

std::vector<std::string> splitGamePath(const std::string& path, int kind) {
    // Starts with one empty level, so an empty path gives {""} and "/a" gives {"", "a"}.
    std::vector<std::string> levels(1);
    for (size_t pos = 0; pos < path.size();) {
        size_t length = characterLength(path, pos, kind);
        if (length == 0) length = 1;
        if (isSeparatorCharacter(path, pos, length))
            levels.emplace_back();
        else
            levels.back().append(path, pos, length);
        pos += length;
    }
    return levels;
}

} // namespace tolvane
