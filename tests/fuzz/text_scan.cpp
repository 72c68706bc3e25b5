// The multibyte-aware string functions, file names and URL decoding over arbitrary bytes in every
// character-code kind: none may read past its text.
#include "core/char_code.h"
#include "core/file_name.h"
#include "core/text_encoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int kind = data[0] % 4; // 3 stands for a kind without multibyte characters
    size_t split = data[1] % 4;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string separator = text.substr(0, split);
    tolvane::countCharacters(text, kind);
    tolvane::toUpperCase(text, kind);
    tolvane::substringByCharacters(text, (int)split, 3, kind);
    tolvane::replaceAll(text, separator, "/", kind);
    std::vector<std::string> parts;
    tolvane::splitString(text, parts, separator.empty() ? "," : separator, "\\", kind);
    tolvane::CFileName name(text, kind);
    name.getExtension();
    name.getPathWithoutExtension();
    tolvane::urlDecode(text);
    return 0;
}
