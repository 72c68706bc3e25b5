/*
 * Keeps a one-line box's UTF-8 text and byte caret, passing every input through CTypedText and
 * moving the caret only across whole characters by skipping continuation bytes. onKeyDown sorts
 * each key into the EEdit result the box acts on, and onKeyUp only clears the Ctrl flag that
 * Ctrl+V needs.
 */
#include "app/line_editor.h"

#include "app/typed_text.h"
#include "platform/window_system.h"

namespace tolvane {

namespace {
constexpr uint64_t kKeyV = 'V';

// UTF-8 continuation bytes have the form 10xxxxxx: in é (C3 A9), A9 & 0xC0 is 0x80, so A9
// continues the character and C3 starts it.
bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}
} // namespace

CLineEditor::CLineEditor(int kind) : kind(kind) {}

void CLineEditor::set(const std::string& utf8) {
    CTypedText typed(kind);
    typed.set(utf8);
    text = typed.get();
    caret = text.size();
}

bool CLineEditor::insert(const std::string& utf8) {
    CTypedText typed(kind);
    const bool refused = typed.append(utf8);
    text.insert(caret, typed.get());
    caret += typed.get().size();
    return refused;
}

size_t CLineEditor::previousCharacter(size_t pos) const {
    if (pos == 0) return 0;
    // For "aé" (61 C3 A9) and pos 3, the loop steps back over A9 and stops at 1, the start of é.
    --pos;
    while (pos > 0 && isContinuation(text[pos])) --pos;
    return pos;
}

size_t CLineEditor::nextCharacter(size_t pos) const {
    if (pos >= text.size()) return text.size();
    ++pos;
    while (pos < text.size() && isContinuation(text[pos])) ++pos;
    return pos;
}

bool CLineEditor::isPasteKey(uint64_t virtualKey) const {
    return controlDown && virtualKey == kKeyV;
}

CLineEditor::EEdit CLineEditor::onKeyDown(uint64_t virtualKey) {
    const size_t before = caret;
    switch (virtualKey) {
    // Ctrl reports kNotEditing so the box still passes it on; the flag only arms Ctrl+V.
    case kKeyControl:
        controlDown = true;
        return EEdit::kNotEditing;
    case kKeyLeft:
        caret = previousCharacter(caret);
        break;
    case kKeyRight:
        caret = nextCharacter(caret);
        break;
    case kKeyHome:
        caret = 0;
        break;
    case kKeyEnd:
        caret = text.size();
        break;
    case kKeyBackspace:
        if (caret == 0) return EEdit::kUnchanged;
        caret = previousCharacter(caret);
        text.erase(caret, before - caret);
        return EEdit::kChanged;
    case kKeyDelete:
        if (caret == text.size()) return EEdit::kUnchanged;
        text.erase(caret, nextCharacter(caret) - caret);
        return EEdit::kChanged;
    case kKeyV: {
        // Without Ctrl, V is typed text rather than an edit, so the box lets it go on.
        if (!controlDown) return EEdit::kNotEditing;
        IWindowSystem* system = getWindowSystem();
        std::string pasted = system ? system->getClipboardText() : std::string();
        // A one-line box takes the clipboard's first line, as an edit control does.
        pasted = pasted.substr(0, pasted.find_first_of("\r\n"));
        const size_t length = text.size();
        // The refusal result of insert is dropped: a paste counts as a change only if some of it
        // got in, and an empty clipboard or no window system gives kUnchanged.
        insert(pasted);
        return text.size() != length ? EEdit::kChanged : EEdit::kUnchanged;
    }
    default:
        return EEdit::kNotEditing;
    }
    return caret != before ? EEdit::kMoved : EEdit::kUnchanged;
}

void CLineEditor::onKeyUp(uint64_t virtualKey) {
    if (virtualKey == kKeyControl) controlDown = false;
}

} // namespace tolvane
