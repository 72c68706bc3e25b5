/*
 * Reads a command-line text into a map of keys to values and builds such a text back from separate
 * arguments. parseCommandLine walks the text once, reading a marked key (after '/' or '-') or
 * numbering a bare word, then one value, plain or quoted. For example, "-w 800 name" gives {"w":
 * "800", "0": "name"}. joinArguments quotes each argument that holds a blank, so the parser reads
 * it back as one value.
 */
#include "app/command_line.h"

namespace tolvane {

namespace {

bool isKeyMark(char c) {
    return c == '/' || c == '-';
}

void skipBlanks(const std::string& text, size_t& pos) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
}

} // namespace

void parseCommandLine(const std::string& text, std::map<std::string, std::string>& map) {
    size_t pos = 0;
    int bareWords = 0;
    for (;;) {
        skipBlanks(text, pos);
        if (pos >= text.size()) return;
        std::string key;
        if (isKeyMark(text[pos])) {
            if (pos + 1 == text.size()) {
                ++pos; // a lone mark at the very end: the empty key
            } else {
                const size_t start = pos + 1;
                pos = text.find(' ', start);
                if (pos == std::string::npos) pos = text.size();
                key = text.substr(start, pos - start);
                skipBlanks(text, pos);
                // A mark right after the key means the key has no value of its own, so it maps to
                // "" and the next key is read.
                if (pos < text.size() && isKeyMark(text[pos])) {
                    map[key] = std::string();
                    continue;
                }
            }
        } else {
            // Bare words count up across the whole text, so the second one is keyed "1" even when
            // marked keys come between.
            key = std::to_string(bareWords++);
        }
        std::string value;
        if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
            const char quote = text[pos];
            const size_t start = pos + 1;
            size_t end = text.find(quote, start);
            // An unclosed quote takes the rest of the text as the value.
            if (end == std::string::npos) end = text.size();
            value = text.substr(start, end - start);
            // Steps past the closing quote so it is not read as the next word.
            pos = end < text.size() ? end + 1 : end;
        } else if (pos < text.size()) {
            size_t end = text.find(' ', pos);
            if (end == std::string::npos) end = text.size();
            value = text.substr(pos, end - pos);
            pos = end;
        }
        skipBlanks(text, pos);
        map[key] = value;
    }
}

std::string joinArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        if (argument.find(' ') == std::string::npos || argument.empty())
            text += argument;
        else if (argument.find('"') == std::string::npos)
            text += '"' + argument + '"';
        else
            text += '\'' + argument + '\'';
    }
    return text;
}

} // namespace tolvane
