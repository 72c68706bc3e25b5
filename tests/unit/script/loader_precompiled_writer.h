// Writes precompiled scripts from the documented layout, so that tests (and fuzz seeds) need no compiler
// of scripts: "TSB", a free byte, a zero byte, a u32 entry count, then tag and label entries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "script/tolvane_parser.h"

namespace tolvane {
namespace precompiled_writer {

struct SEntry {
    uint32_t kind; // 0 tag, 1 label, anything else is skipped by readers
    std::string text;
    int32_t line = 0;
    std::vector<std::pair<std::string, std::string>> parameters;
};

inline void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += (char)((value >> (8 * i)) & 0xFF);
}

inline void putText(std::string& out, const std::string& text) {
    putU32(out, (uint32_t)text.size());
    out += text;
    out += '\0';
}

inline std::string write(const std::vector<SEntry>& entries, char freeByte = 'C') {
    std::string out = "TSB";
    out += freeByte;
    out += '\0';
    putU32(out, (uint32_t)entries.size());
    for (const SEntry& entry : entries) {
        putU32(out, entry.kind);
        putText(out, entry.text);
        if (entry.kind != 0) continue;
        putU32(out, (uint32_t)entry.line);
        putU32(out, (uint32_t)entry.parameters.size());
        for (const auto& parameter : entry.parameters) {
            putText(out, parameter.first);
            putText(out, parameter.second);
        }
    }
    return out;
}

// The entries of a parsed script: each label placed before the tag it points at.
inline std::vector<SEntry> entriesOf(const ScriptBlockList& blocks, const LabelMap& labels) {
    std::vector<SEntry> entries;
    for (size_t index = 0; index <= blocks.size(); ++index) {
        for (const auto& label : labels)
            if ((size_t)label.second == index) entries.push_back({1, label.first, 0, {}});
        if (index == blocks.size()) break;
        SEntry tag{0, blocks[index].name, blocks[index].line, {}};
        for (const auto& parameter : blocks[index].parameters) tag.parameters.push_back(parameter);
        entries.push_back(tag);
    }
    return entries;
}

} // namespace precompiled_writer
} // namespace tolvane
