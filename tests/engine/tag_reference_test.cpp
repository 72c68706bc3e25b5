// docs/tags.md against the tag registry of an engine built with every standard module: each registered tag
// has a row there, each row names a registered tag, and each row's parameters are those its table row lists.
// With TOLVANE_TAG_REFERENCE_OUT set to a path, the reference is written there brought up to date instead
// (tools/update_tag_reference.sh): rows of tags that are gone are dropped, tags without a row get one under
// "Not yet described", to be filled in by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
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

// The parameters a row documents: every `name` in its second cell; "as `tag`" stands for that tag's own.
using TDocumentedParameters = std::map<std::string, std::set<std::string>>;

std::string parameterCell(const std::string& line) {
    const size_t start = line.find(" | ");
    if (start == std::string::npos) return std::string();
    const size_t end = line.find(" | ", start + 3);
    return line.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

TDocumentedParameters documentedParameters(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> cells;
    for (const std::string& line : lines)
        if (std::string tag = rowTag(line); !tag.empty()) cells[tag] = parameterCell(line);
    TDocumentedParameters documented;
    for (const auto& [tag, cell] : cells) {
        std::set<std::string>& names = documented[tag];
        for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
            const size_t close = cell.find('`', open + 1);
            if (close == std::string::npos) break;
            const std::string name = cell.substr(open + 1, close - open - 1);
            const bool borrowed = open >= 3 && cell.compare(open - 3, 3, "as ") == 0;
            if (!borrowed) {
                names.insert(name);
            } else if (const auto other = cells.find(name); other != cells.end()) {
                // One level is enough: a borrowed row never borrows in turn.
                for (size_t o = other->second.find('`'); o != std::string::npos;) {
                    const size_t c = other->second.find('`', o + 1);
                    if (c == std::string::npos) break;
                    names.insert(other->second.substr(o + 1, c - o - 1));
                    o = other->second.find('`', c + 1);
                }
            } else {
                names.insert("as " + name);
            }
            open = close + 1;
        }
    }
    return documented;
}

// "tag: documented but not read a, b; read but not documented c" for each row that differs from its table.
std::vector<std::string> parameterGaps(const TDocumentedParameters& documented,
                                       const CTagRegistry& registry) {
    std::vector<std::string> gaps;
    for (const auto& [tag, names] : documented) {
        if (!registry.has(tag)) continue;
        const std::vector<std::string>& listed = registry.getParameters(tag);
        const std::set<std::string> read(listed.begin(), listed.end());
        std::vector<std::string> notRead, notDocumented;
        for (const std::string& name : names)
            if (!read.count(name)) notRead.push_back(name);
        for (const std::string& name : read)
            if (!names.count(name)) notDocumented.push_back(name);
        if (notRead.empty() && notDocumented.empty()) continue;
        std::string gap = tag + ":";
        if (!notRead.empty()) gap += " documented but not read " + joined(notRead) + ";";
        if (!notDocumented.empty()) gap += " read but not documented " + joined(notDocumented);
        gaps.push_back(gap);
    }
    return gaps;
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

TEST(TagReference, EveryRowNamesTheParametersItsHandlerReads) {
    const std::vector<std::string> lines = readLines(readReference());
    ASSERT_FALSE(lines.empty()) << kReferencePath << " is missing or empty";
    CEngineHarness harness;
    const std::vector<std::string> gaps =
        parameterGaps(documentedParameters(lines), harness.engine().getTagRegistry());
    std::string all;
    for (const std::string& gap : gaps) all += "\n  " + gap;
    EXPECT_TRUE(gaps.empty()) << "docs/tags.md and the tag tables differ:" << all;
}

// The parameter check itself: a row that names a parameter its tag does not read, or leaves one out, is named
// with both; a row that borrows another's ("as `splay`") gets that row's names.
TEST(TagReference, AParameterTooManyOrMissingIsNamed) {
    CEngineHarness harness;
    const CTagRegistry& registry = harness.engine().getTagRegistry();
    const std::vector<std::string> lines = {
        "| `lydel` | `id`, `file` | deletes |",
        "| `lyrename` | `id` | renames |",
        "| `splay` | `file`, `loop`, `buffer`, `gain`, `pan`, `time` | plays |",
        "| `sfadein` | as `splay` | the same |",
    };
    EXPECT_EQ(parameterGaps(documentedParameters(lines), registry),
              (std::vector<std::string>{"lydel: documented but not read file;",
                                        "lyrename: read but not documented to"}));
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
