// Reads the author's tag reference (docs/tags.md) for the tests that hold its tables to the engine's own.
#pragma once

#include <string>
#include <vector>

namespace tolvane {

// The lines of the reference below the heading given (the whole heading line, "### Easing names"), up to the
// next heading of any level; none when the heading is not there.
std::vector<std::string> authorReferenceSection(const std::string& heading);

} // namespace tolvane
