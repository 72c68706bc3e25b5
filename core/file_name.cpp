/*
 * Turns a path into folder, name and extension as byte offsets found by parse. Both of its passes
 * step whole characters of the construction-time kind, so only single-byte characters count as
 * separators or dots.
 */
#include "core/file_name.h"

#include "core/char_code.h"

namespace tolvane {

CFileName::CFileName(const std::string& path) : CFileName(path, CharCodeKind) {}

CFileName::CFileName(const std::string& path, int kind) : path(path), kind(kind) {
    parse();
}

void CFileName::parse() {
    nameStart = 0;
    extensionStart = -1;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t length = characterLength(path, pos, kind);
        if (length == 1 && (path[pos] == '/' || (backslashSeparates && path[pos] == '\\')))
            nameStart = (int)pos + 1;
        pos += length;
    }
    // Walking again from the name start means that dots in folder names are never seen.
    pos = (size_t)nameStart;
    while (pos < path.size()) {
        size_t length = characterLength(path, pos, kind);
        if (length == 1 && path[pos] == '.') extensionStart = (int)pos + 1;
        pos += length;
    }
}

std::string CFileName::getExtension() const {
    if (extensionStart < 0) return "";
    return path.substr((size_t)extensionStart);
}

std::string CFileName::getPathWithoutExtension() const {
    if (extensionStart < 0) return path;
    return path.substr(0, (size_t)extensionStart - 1);
}

std::string CFileName::getFolder() const {
    if (nameStart == 0) return "";
    return path.substr(0, (size_t)nameStart - 1);
}

} // namespace tolvane
