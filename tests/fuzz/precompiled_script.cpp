// Fuzz target: the precompiled script reader over arbitrary bytes. Every count and length in the data is
// hostile; the reader must stay inside the data and finish in time proportional to its size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/precompiled_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the bytes given, with no terminator after them, so that any read past the end is caught.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    tolvane::ScriptBlockList blocks;
    tolvane::LabelMap labels;
    size_t damagedAt = 0;
    const bool failed =
        tolvane::readPrecompiledScript(bytes.data(), bytes.size(), blocks, labels, &damagedAt);
    if (failed && damagedAt > size) __builtin_trap();
    for (const auto& label : labels)
        if (label.second < 0 || (size_t)label.second > blocks.size()) __builtin_trap();
    return 0;
}
