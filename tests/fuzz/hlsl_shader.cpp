// Translates arbitrary text as a game author's HLSL pixel shader. Whatever the text, the translation ends
// with either GLSL or an error text, never both and never neither.
#include "graphics/gpu_hlsl_compiler.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    std::string glsl;
    const std::string error = tolvane::translateHlslPixelShader("fuzz", source, glsl);
    if (error.empty() == glsl.empty()) __builtin_trap();
    return 0;
}
