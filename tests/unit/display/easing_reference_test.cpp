// docs/tags.md's table of easing names against the engine's: each row of the table is one curve, its three
// cells the in, out and in-and-out names, which must be the engine's names of the next three indexes, and the
// names the tags know besides ("none") are listed too. A name missing, misspelt or out of place fails here.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "display/easing.h"
#include "tests/support/author_reference.h"

namespace tolvane {
namespace {

// The names written in backquotes on a line.
std::vector<std::string> quoted(const std::string& line) {
    std::vector<std::string> names;
    static const std::regex kQuoted("`([^`]+)`");
    for (std::sregex_iterator it(line.begin(), line.end(), kQuoted), end; it != end; ++it)
        names.push_back((*it)[1]);
    return names;
}

TEST(EasingReference, TheTableListsEveryCurveInTheEnginesOrderAndNothingElse) {
    const std::vector<std::string> lines = authorReferenceSection("### Easing names");
    ASSERT_FALSE(lines.empty()) << "docs/tags.md has no section \"### Easing names\"";
    std::vector<std::string> tableNames;
    std::set<std::string> listed;
    for (const std::string& line : lines) {
        const std::vector<std::string> names = quoted(line);
        listed.insert(names.begin(), names.end());
        if (line.rfind("| ", 0) == 0 && names.size() == 3)
            tableNames.insert(tableNames.end(), names.begin(), names.end());
    }
    ASSERT_EQ(tableNames.size(), size_t(kEasingCount - 1));
    for (int32_t index = 1; index < kEasingCount; ++index)
        EXPECT_EQ(tableNames[size_t(index - 1)], easingName(index)) << "row " << (index - 1) / 3 + 1;
    // Everything else the section names in backquotes is a name the tags take too, and "none" is there.
    EXPECT_TRUE(listed.count("none"));
    for (const std::string& name : listed) {
        if (name.find("ease") == 0 && name.find('_') != std::string::npos) {
            EXPECT_TRUE(isEasingName(name)) << name;
        }
    }
}

} // namespace
} // namespace tolvane
