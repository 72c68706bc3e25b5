// CTypedText: a line of text the player types, kept as UTF-8 whatever the game's character set. Only whole,
// valid characters go in and come out: what the input method hands over is checked character by character,
// control characters and characters the game's character set cannot hold are refused, and Backspace takes
// off one whole character.
#pragma once

#include <cstddef>
#include <string>

namespace tolvane {

class CTypedText {
public:
    // kind: the game's character code (a CharCodeKind value), which decides what may be typed.
    explicit CTypedText(int kind);

    // Replaces the text with the characters of utf8 that may be typed.
    void set(const std::string& utf8);
    // Appends the characters of utf8 that may be typed; true when any was refused.
    bool append(const std::string& utf8);
    // Takes off the last character; false when the text is empty.
    bool removeLast();
    void clear() { text.clear(); }
    const std::string& get() const { return text; }
    bool empty() const { return text.empty(); }

    // The byte length of the valid UTF-8 character at pos; 0 when the bytes there are no valid character.
    static size_t validCharacterLength(const std::string& utf8, size_t pos);
    // Whether one UTF-8 character may be typed into a game of character code kind.
    static bool isTypable(const std::string& character, int kind);

private:
    int kind;
    std::string text;
};

} // namespace tolvane
