// What an input method hands over (text-input and text-editing events) into a typed line: whatever the bytes,
// the line holds only whole, valid characters the game's character set can hold, before and after Backspace.
#include "app/typed_text.h"
#include "core/char_code.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void checkWhole(const std::string& text, int kind) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = tolvane::CTypedText::validCharacterLength(text, pos);
        if (length == 0 || !tolvane::CTypedText::isTypable(text.substr(pos, length), kind)) std::abort();
        pos += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the game's character set and how many characters Backspace takes off.
    const int kind = (data[0] & 1) ? tolvane::kCharCodeUtf8 : tolvane::kCharCodeShiftJis;
    tolvane::CTypedText text(kind);
    text.append(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    checkWhole(text.get(), kind);
    for (int i = 0; i < (data[0] >> 1) && !text.empty(); ++i) {
        text.removeLast();
        checkWhole(text.get(), kind);
    }
    return 0;
}
