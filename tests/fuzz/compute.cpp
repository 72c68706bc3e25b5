// Evaluates arbitrary expression text. The first byte picks the character code and whether '"' quotes
// too; the rest is the expression, over a few variables (one of them a local frame's).
#include "script/compute.h"
#include "core/char_code.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int saved = tolvane::CharCodeKind;
    tolvane::CharCodeKind = data[0] % 3;
    tolvane::CCompute compute;
    tolvane::CharCodeKind = saved;
    compute.addQuoteChar('\'');
    if (data[0] & 0x80) compute.addQuoteChar('"');
    compute.setInt("i", 2);
    compute.setInt("min", INT32_MIN);
    compute.setString("s", "0x7fffffff");
    compute.setString("a2.x", "-");

    const std::string expression(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string first = compute.evaluate(expression);
    // A second run sees the variables the first one created, which never changes the result.
    const std::string second = compute.evaluate(expression);
    if (first != second) __builtin_trap();
    return 0;
}
