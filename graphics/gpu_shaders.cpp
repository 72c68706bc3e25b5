/*
 * Builds the GLSL texts for the GPU renderer: a fixed vertex shader, one pixel shader for each
 * built-in index and a fixed upscaling shader. gpuBuiltinPixelShaderSource turns the index into an
 * SBuiltinShaderKey with fromIndex. It then appends text in a set order: only the samplers the key
 * needs, the texture reads, the mask's effect on fore.a, the layer alpha, negate, gray and colour
 * multiply, and last the output for the blend family. The two fixed texts are built once into
 * function-local statics and returned by reference.
 */
#include "graphics/gpu_shaders.h"

namespace tolvane {

// Inverse of toIndex. Since 24 is 3 x 8, index / 8 is blend * 3 + mask, so % 3 leaves the mask.
// Index 100 gives blend 4 and mask 0 (100 / 8 = 12, 12 % 3 = 0), negate set by bit 4, and gray and
// colorMultiply clear; toIndex gives 96 + 4 = 100 back.
SBuiltinShaderKey SBuiltinShaderKey::fromIndex(int index) {
    SBuiltinShaderKey key;
    key.blend = index / 24;
    key.mask = index / 8 % 3;
    key.negate = (index & 4) != 0;
    key.gray = (index & 2) != 0;
    key.colorMultiply = (index & 1) != 0;
    return key;
}

const std::string& gpuVertexShaderSource() {
    // Positions arrive in clip space; texCoord0 addresses the target's previous content, texCoord1 the
    // layer's surface and its mask.
    static const std::string source = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 vertexTexCoord0;
layout(location = 2) in vec2 vertexTexCoord1;
out vec2 texCoord0;
out vec2 texCoord1;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    texCoord0 = vertexTexCoord0;
    texCoord1 = vertexTexCoord1;
}
)";
    return source;
}

std::string gpuBuiltinPixelShaderSource(int index) {
    // 168 is 7 blend families x 24; any index outside returns the empty string without being
    // decoded.
    if (index < 0 || index >= 168) return std::string();
    const SBuiltinShaderKey key = SBuiltinShaderKey::fromIndex(index);
    const bool composite = key.blend >= 3;
    std::string s = "#version 330 core\n"
                    "// ps[" +
                    std::to_string(index) +
                    "]\n"
                    "uniform vec4 tolvaneConstants[2];\n"
                    "#define alpha tolvaneConstants[0].x\n"
                    "#define colorMultiply tolvaneConstants[0].yzw\n"
                    "#define maskTransitionVague tolvaneConstants[1].x\n"
                    "#define maskTransitionStep tolvaneConstants[1].y\n";
    // Only the composite families read the target's previous content, so only they declare and
    // sample tolvaneTexture0; the mask shares texCoord1 with the layer's surface.
    if (composite) s += "uniform sampler2D tolvaneTexture0; // textureBack\n";
    s += "uniform sampler2D tolvaneTexture1; // textureFore\n";
    if (key.mask) s += "uniform sampler2D tolvaneTexture2; // textureMask\n";
    s += "in vec2 texCoord0;\n"
         "in vec2 texCoord1;\n"
         "layout(location = 0) out vec4 result;\n"
         "void main() {\n";
    if (composite) s += "    vec4 back = texture(tolvaneTexture0, texCoord0);\n";
    s += "    vec4 fore = texture(tolvaneTexture1, texCoord1);\n";
    if (key.mask) s += "    vec4 mask = texture(tolvaneTexture2, texCoord1);\n";
    if (key.mask == 1) s += "    fore.a *= mask.r;\n";
    // A ramp over mask.r that is 2 x maskTransitionVague wide and ends at maskTransitionStep +
    // maskTransitionVague. With step 0.5 and vague 0.1, mask.r 0.4 keeps full alpha, 0.5 halves
    // it, and 0.6 or more zeroes it.
    if (key.mask == 2)
        s += "    fore.a *= clamp((1.0 / (maskTransitionVague * 2.0)) * ((maskTransitionStep + "
             "maskTransitionVague) - mask.r), 0.0, 1.0);\n";
    // Alpha is scaled after the mask and before the colour steps, which touch rgb only.
    s += "    fore.a *= alpha;\n";
    if (key.negate) s += "    fore.rgb = 1.0 - fore.rgb;\n";
    if (key.gray)
        s += "    float g = fore.r * 0.298912 + fore.g * 0.586611 + fore.b * 0.114478;\n"
             "    fore.rgb = vec3(g, g, g);\n";
    if (key.colorMultiply) s += "    fore.rgb *= colorMultiply;\n";
    switch (key.blend) {
    case 0:
        s += "    result = fore;\n";
        break;
    case 1:
        s += "    result = vec4(fore.rgb * fore.a, 0.0);\n";
        break;
    case 2:
        // Fades the colour toward white as alpha falls, so a transparent texel gives white, the
        // value a product leaves unchanged; alpha is written as 1.
        s += "    result = vec4(fore.rgb + (1.0 - fore.rgb) * (1.0 - fore.a), 1.0);\n";
        break;
    default: {
        // Source-over coverage. With back.a 1 and fore.a 0.5, outAlpha is 1 and rgb is half the
        // blended colour plus half back.rgb, and the third term vanishes.
        s += "    float outAlpha = back.a * (1.0 - fore.a) + fore.a;\n"
             "    vec3 both;\n";
        if (key.blend == 3) s += "    both = fore.rgb;\n";
        if (key.blend == 4) s += "    both = clamp(back.rgb + fore.rgb, 0.0, 1.0);\n";
        if (key.blend == 5) s += "    both = 1.0 - (1.0 - back.rgb) * (1.0 - fore.rgb);\n";
        if (key.blend == 6) s += "    both = back.rgb * fore.rgb;\n";
        // Where both are fully transparent the composite is 0 / 0: the target receives transparent black.
        s += "    if (outAlpha <= 0.0) { result = vec4(0.0); return; }\n"
             "    result.rgb = (both * back.a * fore.a + back.rgb * back.a * (1.0 - fore.a) + fore.rgb * "
             "fore.a * "
             "(1.0 - back.a)) / outAlpha;\n"
             "    result.a = outAlpha;\n";
        break;
    }
    }
    s += "}\n";
    return s;
}

// Built on the first call and returned by reference afterwards, like the vertex shader text.
const std::string& gpuUpscalePixelShaderSource() {
    // Bilinear enlargement followed by an unsharp mask over the input's own texel spacing: the sharpness
    // scales the difference between a sample and the mean of its four neighbours.
    static const std::string source = R"(#version 330 core
uniform sampler2D tolvaneTexture0;
uniform vec4 tolvaneUpscale;
in vec2 texCoord1;
layout(location = 0) out vec4 result;
void main() {
    vec2 texel = tolvaneUpscale.xy;
    vec4 centre = texture(tolvaneTexture0, texCoord1);
    vec4 around = texture(tolvaneTexture0, texCoord1 + vec2(texel.x, 0.0)) +
                  texture(tolvaneTexture0, texCoord1 - vec2(texel.x, 0.0)) +
                  texture(tolvaneTexture0, texCoord1 + vec2(0.0, texel.y)) +
                  texture(tolvaneTexture0, texCoord1 - vec2(0.0, texel.y));
    result = clamp(centre + tolvaneUpscale.z * (centre - around * 0.25), 0.0, 1.0);
}
)";
    return source;
}

} // namespace tolvane
