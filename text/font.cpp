#include "text/font.h"

#include "core/char_code.h"
#include "core/charset.h"

namespace tolvane {

CFont::CFont() : codeKind(CharCodeKind) {}

CFont::~CFont() = default;

uint32_t CFont::toUnicode(int code, int kind) {
    if (code < 0) return 0;
    if (kind == kCharCodeUtf8) return uint32_t(code);
    // ASCII is the same in both code pages, and converting it through iconv for every glyph costs more
    // than the rest of the lookup.
    if (code < 0x80) return uint32_t(code);
    std::string bytes;
    if (code > 0xFF) bytes += char((code >> 8) & 0xFF);
    bytes += char(code & 0xFF);
    std::u16string units;
    if (kind == kCharCodeShiftJis) {
        units = convertSjisToUtf16(bytes);
    } else if (kind == kCharCodeEucJp) {
        units = convertUtf8ToUtf16(convertCharset(bytes, Charset::EucJp, Charset::Utf8));
    } else {
        return 0;
    }
    if (units.empty()) return 0;
    return uint32_t(units[0]);
}

} // namespace tolvane
