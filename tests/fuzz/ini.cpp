// Parses arbitrary ini text. The first byte picks the character code; the rest is the text. Every key and
// value is read back through the typed lookups, and trimming must be stable.
#include "core/ini.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    tolvane::CIni ini(data[0] % 3);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ini.parse(text);
    if (!ini.getSection("")) __builtin_trap(); // the empty-named section always exists
    for (const auto& [section, entries] : ini.getContent()) {
        for (const auto& [key, value] : entries) {
            if (ini.trim(key) != key || ini.trim(value) != value) __builtin_trap();
            if (ini.getString(section, key, "\x01") != value) __builtin_trap();
            const int32_t number = ini.getInt(section, key, 7);
            const bool flag = ini.getBool(section, key, false);
            if (!value.empty() && flag != (number != 0)) __builtin_trap();
        }
    }
    return 0;
}
