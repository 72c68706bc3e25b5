// Game authors' HLSL pixel shaders made into GLSL for the GPU renderer, in process: glslang's HLSL front end
// to SPIR-V, then SPIRV-Cross to GLSL 3.30. Constant buffers keep their HLSL packing (each becomes an array
// of vec4 read at the HLSL byte offsets); texture register tN becomes the sampler tolvaneTextureN; b0 is
// tolvaneConstants and b1 tolvaneUserConstants; the inputs TEXCOORD0 and TEXCOORD1 meet the renderer's
// vertex shader by name.
#pragma once

#include <cstddef>
#include <string>

namespace tolvane {

// A shader source above this size is refused before the compiler sees it: pixel shaders of a layer are a
// few kilobytes, and the limit keeps a broken or hostile file from tying up the drawing thread.
constexpr size_t kMaxUserShaderSourceBytes = 256 * 1024;

// A shader that takes longer than this to translate is given up: the compiler has hung on it.
constexpr int kShaderCompileTimeoutMs = 10000;

// Translates the source (entry "main") to GLSL. Returns the error text, empty on success; name is the
// source name that the error text begins with.
std::string translateHlslPixelShader(const std::string& name, const std::string& source, std::string& glsl);

} // namespace tolvane
