// The GLSL texts of the GPU renderer: the one vertex shader, the 168 built-in pixel shaders generated from
// one template (seven blend families, three mask kinds, negate, gray, colour multiply) and the upscaling
// pass. Every pixel shader reads the layer constants as tolvaneConstants (two vec4 holding the 32-byte
// constant record in its byte order) and texture register tN as tolvaneTextureN.
#pragma once

#include <string>

namespace tolvane {

// Parts of a built-in shader index: blend * 24 + mask * 8 + negate * 4 + gray * 2 + colorMultiply.
struct SBuiltinShaderKey {
    int blend = 0; // 0 straight, 1 screen prepared, 2 multiply prepared, 3..6 normal, add, screen, multiply
                   // composites over a snapshot of the target
    int mask = 0;  // 0 none, 1 mask, 2 mask transition
    bool negate = false;
    bool gray = false;
    bool colorMultiply = false;

    static SBuiltinShaderKey fromIndex(int index);
    int toIndex() const {
        return blend * 24 + mask * 8 + (negate ? 4 : 0) + (gray ? 2 : 0) + (colorMultiply ? 1 : 0);
    }
};

const std::string& gpuVertexShaderSource();
// The text of built-in pixel shader index 0..167; empty outside.
std::string gpuBuiltinPixelShaderSource(int index);
// Scale and sharpen: tolvaneTexture0 is the input, tolvaneUpscale holds (1 / input width, 1 / input
// height, sharpness, 0).
const std::string& gpuUpscalePixelShaderSource();

} // namespace tolvane
