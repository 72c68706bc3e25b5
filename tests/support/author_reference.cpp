/*
 * Returns the lines under one exact heading of docs/tags.md; any heading line ends the section,
 * and a heading that appears twice yields only its first section.
 */
#include "tests/support/author_reference.h"

#include <fstream>

namespace tolvane {

std::vector<std::string> authorReferenceSection(const std::string& heading) {
    std::ifstream file(TOLVANE_SOURCE_ROOT "/docs/tags.md");
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("#", 0) == 0) {
            if (inside) break;
            inside = line == heading;
            continue;
        }
        if (inside) lines.push_back(line);
    }
    return lines;
}

} // namespace tolvane
