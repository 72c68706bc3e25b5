// Fuzz target: the scenario scanner and parser over arbitrary bytes, in each character code, with a
// tag.ini that names the first two arguments of every line tag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/char_code.h"
#include "script/tolvane_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the character code and whether a tag.ini exists; the rest is the script.
    const int kind = data[0] % 3;
    const bool withTagIni = (data[0] & 0x80) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    tolvane::LineTagNames names;
    if (withTagIni) {
        names = [](const std::string& tag, const std::string& index) -> std::string {
            if (index == "0") return "name";
            if (index == "1") return tag.empty() ? std::string() : tag;
            return std::string();
        };
    }
    tolvane::CTolvaneParser parser(names);
    parser.setCharCodeKind(kind);
    parser.setText(text.c_str());
    parser.parse();
    // Every jump the parser writes must land inside the file or just past its end. (A script can write
    // the byte 0x0B itself, so only the parser's own blocks are checked: structure tags and line-0 jumps.)
    const auto& blocks = parser.getBlocks();
    for (const auto& block : blocks) {
        const bool structure = block.name == "if" || block.name == "elseif" || block.name == "loop" ||
                               (block.name == "\vgoto" && block.line == 0);
        if (!structure) continue;
        auto it = block.parameters.find("\vindex");
        if (it == block.parameters.end()) __builtin_trap();
        char* end = nullptr;
        const long target = std::strtol(it->second.c_str(), &end, 10);
        if (*end != 0 || target < 0 || (size_t)target > blocks.size()) __builtin_trap();
    }
    for (const auto& label : parser.getLabels())
        if (label.second < 0 || (size_t)label.second > blocks.size()) __builtin_trap();
    return 0;
}
