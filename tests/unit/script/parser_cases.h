// Shared by the parser tests: run the scenario parser over a text and describe its blocks compactly.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/char_code.h"
#include "script/tolvane_parser.h"

namespace tolvane {
namespace testing_parser {

// One expected block: its printed form (name and parameters in key order) and its line.
struct SBlock {
    std::string text;
    int line;
};

inline bool operator==(const SBlock& a, const SBlock& b) {
    return a.text == b.text && a.line == b.line;
}

inline void PrintTo(const SBlock& block, std::ostream* os) {
    *os << block.text << " @" << block.line;
}

using TagIni = std::map<std::string, std::map<std::string, std::string>>;

struct SResult {
    std::vector<SBlock> blocks;
    LabelMap labels;
    std::vector<std::string> warnings;
};

inline LineTagNames lineTagNamesOf(const TagIni& ini) {
    return [ini](const std::string& tag, const std::string& index) -> std::string {
        auto section = ini.find(tag);
        if (section == ini.end()) return std::string();
        auto key = section->second.find(index);
        return key == section->second.end() ? std::string() : key->second;
    };
}

inline SResult parseScript(const std::string& text, int kind, LineTagNames names = LineTagNames()) {
    CTolvaneParser parser(std::move(names));
    parser.setCharCodeKind(kind);
    parser.setText(text.c_str());
    parser.parse();
    SResult result;
    for (const auto& block : parser.getBlocks()) {
        // The parser never names a file: the position is relative to the script being run.
        EXPECT_EQ(block.file, "");
        result.blocks.push_back({block.toString(), block.line});
    }
    result.labels = parser.getLabels();
    result.warnings = parser.getWarnings();
    return result;
}

} // namespace testing_parser
} // namespace tolvane
