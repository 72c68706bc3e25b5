// Conversions and detection over arbitrary bytes: script texts, replies and file names reach them.
#include "core/charset.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the pair of character sets; the rest is the text.
    const tolvane::Charset sets[] = {tolvane::Charset::ShiftJis, tolvane::Charset::EucJp,
                                     tolvane::Charset::Jis, tolvane::Charset::Utf8,
                                     tolvane::Charset::Utf16Le};
    tolvane::Charset from = sets[(data[0] & 0x0F) % 5];
    tolvane::Charset to = sets[(data[0] >> 4) % 5];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    tolvane::detectCharset(text);
    std::string converted = tolvane::convertCharset(text, from, to);
    // Back again, so that the encoders also see whatever the decoders made.
    if (to == tolvane::Charset::Utf8) tolvane::convertCharset(converted, tolvane::Charset::Utf8, from);
    return 0;
}
