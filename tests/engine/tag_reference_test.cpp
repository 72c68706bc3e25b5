// docs/tags.md against the tag registry of an engine built with every standard module: each registered tag
// has a row there, and each row names a registered tag. With TOLVANE_TAG_REFERENCE_OUT set to a path, the
// reference is written there brought up to date instead (tools/update_tag_reference.sh): rows of tags that
// are gone are dropped, tags without a row get one under "Not yet described", to be filled in by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/engine_harness.h"

namespace tolvane {
namespace {

const char kReferencePath[] = TOLVANE_SOURCE_ROOT "/docs/tags.md";
const char kUndescribedHeading[] = "## Not yet described";

// The tag a table row documents: the first cell, written as `name`; empty for any other line.
std::string rowTag(const std::string& line) {
    if (line.compare(0, 3, "| `") != 0) return std::string();
    const size_t end = line.find('`', 3);
    return end == std::string::npos ? std::string() : line.substr(3, end - 3);
}

std::vector<std::string> readLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

struct SReferenceGaps {
    std::vector<std::string> undocumented; // registered, without a row
    std::vector<std::string> unregistered; // a row, not registered
};

SReferenceGaps compareReference(const std::vector<std::string>& lines,
                                const std::vector<std::string>& registered) {
    std::set<std::string> documented;
    for (const std::string& line : lines)
        if (std::string tag = rowTag(line); !tag.empty()) documented.insert(tag);
    const std::set<std::string> known(registered.begin(), registered.end());
    SReferenceGaps gaps;
    for (const std::string& name : known)
        if (!documented.count(name)) gaps.undocumented.push_back(name);
    for (const std::string& name : documented)
        if (!known.count(name)) gaps.unregistered.push_back(name);
    return gaps;
}

// The tags a script can name: the parser's own hidden blocks start with a byte no script can write.
std::vector<std::string> registeredTags() {
    CEngineHarness harness;
    std::vector<std::string> names = harness.engine().getTagNames();
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return !name.empty() && name[0] == 0x0B; }),
                names.end());
    return names;
}

std::string readReference() {
    std::ifstream file(kReferencePath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

void writeUpdatedReference(const std::vector<std::string>& lines, const SReferenceGaps& gaps,
                           const std::string& path) {
    const std::set<std::string> gone(gaps.unregistered.begin(), gaps.unregistered.end());
    std::vector<std::string> kept;
    bool hasUndescribed = false;
    for (const std::string& line : lines) {
        if (gone.count(rowTag(line))) continue;
        if (line == kUndescribedHeading) hasUndescribed = true;
        kept.push_back(line);
    }
    if (!gaps.undocumented.empty() && !hasUndescribed) {
        kept.insert(kept.end(), {"", kUndescribedHeading, "", "| tag | parameters (default) | what it does |",
                                 "|---|---|---|"});
    }
    for (const std::string& name : gaps.undocumented) kept.push_back("| `" + name + "` | ? | ? |");
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : kept) out << line << '\n';
}

TEST(TagReference, EveryRegisteredTagIsDocumentedAndEveryDocumentedTagIsRegistered) {
    const std::vector<std::string> lines = readLines(readReference());
    ASSERT_FALSE(lines.empty()) << kReferencePath << " is missing or empty";
    const std::vector<std::string> registered = registeredTags();
    const SReferenceGaps gaps = compareReference(lines, registered);
    if (const char* out = std::getenv("TOLVANE_TAG_REFERENCE_OUT"); out && *out) {
        writeUpdatedReference(lines, gaps, out);
        return;
    }
    EXPECT_TRUE(gaps.undocumented.empty())
        << "registered but not in docs/tags.md: " << joined(gaps.undocumented)
        << " (tools/update_tag_reference.sh adds their rows)";
    EXPECT_TRUE(gaps.unregistered.empty())
        << "in docs/tags.md but not registered: " << joined(gaps.unregistered);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kUndescribedHeading), 0)
        << "docs/tags.md has tags without a description";
}

// The check itself: a row taken out of the reference, or a row of a name the engine does not know, is named.
TEST(TagReference, ARemovedRowAndAForeignRowAreBothNamed) {
    std::vector<std::string> lines = readLines(readReference());
    const auto lyc =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return rowTag(l) == "lyc"; });
    ASSERT_NE(lyc, lines.end());
    lines.erase(lyc);
    lines.push_back("| `nosuchtag` | none | nothing |");
    const SReferenceGaps gaps = compareReference(lines, registeredTags());
    EXPECT_EQ(gaps.undocumented, std::vector<std::string>{"lyc"});
    EXPECT_EQ(gaps.unregistered, std::vector<std::string>{"nosuchtag"});
}

} // namespace
} // namespace tolvane
