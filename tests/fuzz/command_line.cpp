// Parses an arbitrary command line, then checks that arguments joined for it read back as the same values:
// the words of the input, split at NUL bytes, become separate arguments.
#include "app/command_line.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> map;
    tolvane::parseCommandLine(text, map);

    // Bare words that are safe to quote (no leading key mark, not both quote kinds, not empty) must read
    // back unchanged, each under its own number.
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        words.push_back(text.substr(start, end - start));
    words.push_back(text.substr(start));
    std::vector<std::string> usable;
    for (const std::string& word : words) {
        if (word.empty() || word[0] == '-' || word[0] == '/' || word[0] == '"' || word[0] == '\'') continue;
        if (word.find('"') != std::string::npos && word.find('\'') != std::string::npos) continue;
        if (word.find(' ') == std::string::npos &&
            (word.find('"') != std::string::npos || word.find('\'') != std::string::npos))
            continue;
        usable.push_back(word);
    }
    std::map<std::string, std::string> back;
    tolvane::parseCommandLine(tolvane::joinArguments(usable), back);
    if (back.size() != usable.size()) __builtin_trap();
    for (size_t i = 0; i < usable.size(); ++i)
        if (back[std::to_string(i)] != usable[i]) __builtin_trap();
    return 0;
}
