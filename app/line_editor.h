// CLineEditor: the text of a one-line text box as the player edits it: whole characters the game's character
// set can hold (CTypedText's rule), a caret that Left, Right, Home and End move, typed and pasted text going
// in at the caret, Backspace and Delete taking off the character before and after it, and Ctrl+V pasting the
// clipboard's first line. The box that owns it hands it the window's key messages and draws the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane {

class CLineEditor {
public:
    // What a key did: not an editing key (the box lets it go on), or an editing key that changed nothing,
    // moved the caret or changed the text.
    enum class EEdit { kNotEditing, kUnchanged, kMoved, kChanged };

    // kind: the game's character code (a CharCodeKind value), which decides what may be typed.
    explicit CLineEditor(int kind);

    // Replaces the text with what may be typed of utf8; the caret goes to its end.
    void set(const std::string& utf8);
    // Inserts at the caret what may be typed of utf8 and puts the caret after it; true when any was refused.
    bool insert(const std::string& utf8);
    // A key went down (virtual key): the editing keys edit or move the caret, Ctrl is remembered for Ctrl+V.
    EEdit onKeyDown(uint64_t virtualKey);
    // A key went up: Ctrl let go ends Ctrl+V.
    void onKeyUp(uint64_t virtualKey);
    // Whether virtualKey with the keys held now is a paste: a box that reports each typed character
    // reports this one too, as Ctrl+V types one.
    bool isPasteKey(uint64_t virtualKey) const;

    const std::string& get() const { return text; }
    // The caret as a byte offset into get(), always at a character's start or the end.
    size_t getCaret() const { return caret; }

private:
    // The start of the character before pos, and the end of the one at pos.
    size_t previousCharacter(size_t pos) const;
    size_t nextCharacter(size_t pos) const;

    int kind;
    std::string text;
    size_t caret = 0;
    bool controlDown = false; // Ctrl went down and not up again while the box had the keys
};

} // namespace tolvane
