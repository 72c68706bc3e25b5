/*
 * Turns a game's HLSL pixel shader into GLSL 330 for the OpenGL renderer. glslang compiles the
 * HLSL to SPIR-V. SPIRV-Cross then writes GLSL, renaming constant buffers, textures and inputs to
 * fixed names: tolvaneConstants, tolvaneUserConstants, tolvaneTextureN, texCoord0 and texCoord1.
 * Both stages run under one process-wide mutex, inside a child process started by runIsolated, and
 * the child's result comes back as one string tagged by its first character. The inner helpers
 * return true on failure; the outer ones return an error text, empty on success.
 */
#include "graphics/gpu_hlsl_compiler.h"

// Debian builds glslang with its HLSL front end; the header shows its HLSL controls only under this name.
#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif

#include "platform/isolated_call.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <exception>
#include <mutex>
#include <vector>

namespace tolvane {
namespace {

// glslang keeps process-wide tables; it is set up once and used by one compilation at a time.
std::mutex& compilerMutex() {
    static std::mutex mutex;
    return mutex;
}

bool hlslToSpirv(const std::string& name, const std::string& source, std::vector<unsigned>& spirv,
                 std::string& error) {
    // A function-local static, so InitializeProcess runs on the first call only; if it failed,
    // every later call in this process fails here too.
    static const bool initialized = glslang::InitializeProcess();
    if (!initialized) {
        error = name + ": the shader compiler could not be started.";
        return true;
    }
    glslang::TShader shader(EShLangFragment);
    const char* text = source.c_str();
    const int length = int(source.size());
    const char* names = name.c_str();
    shader.setStringsWithLengthsAndNames(&text, &length, &names, 1);
    shader.setEntryPoint("main");
    shader.setSourceEntryPoint("main");
    shader.setEnvInput(glslang::EShSourceHlsl, EShLangFragment, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    // With HLSL I/O mapping and mapIO, register numbers such as b1 or t3 become the binding
    // decorations read later in spirvToGlsl.
    shader.setHlslIoMapping(true);
    shader.setAutoMapLocations(true);
    // Textures and samplers stay separate here, so that SPIRV-Cross can combine them and name each
    // combined sampler after its texture register.
    shader.setTextureSamplerTransformMode(EShTexSampTransKeep);
    // HlslOffsets keeps constant-buffer members at their HLSL packing offsets, which the flattened
    // vec4 arrays depend on.
    const EShMessages messages = EShMessages(EShMsgReadHlsl | EShMsgSpvRules | EShMsgHlslOffsets);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        error = shader.getInfoLog();
        return true;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO()) {
        error = program.getInfoLog();
        return true;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = true;
    glslang::GlslangToSpv(*program.getIntermediate(EShLangFragment), spirv, &options);
    return false;
}

// Destroying the context frees everything SPIRV-Cross allocated from it, on every return path
// below.
struct SCrossContext {
    spvc_context context = nullptr;
    ~SCrossContext() {
        if (context) spvc_context_destroy(context);
    }
};

bool spirvToGlsl(const std::vector<unsigned>& spirv, std::string& glsl, std::string& error) {
    SCrossContext holder;
    if (spvc_context_create(&holder.context) != SPVC_SUCCESS) {
        error = "SPIRV-Cross could not be started.";
        return true;
    }
    spvc_context context = holder.context;
    // Returns true so that each failing call can end with return fail(); an empty library message
    // is replaced by a generic one.
    auto fail = [&]() {
        const char* text = spvc_context_get_last_error_string(context);
        error = text && *text ? text : "The shader could not be translated.";
        return true;
    };
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS) return fail();
    // The compiler takes ownership of ir, so ir is not used again after this call.
    if (spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                     &compiler) != SPVC_SUCCESS)
        return fail();

    spvc_compiler_options options = nullptr;
    if (spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS) return fail();
    // Desktop GLSL 330 without the 420pack extension, so no binding qualifiers appear in the
    // output; the binding decorations are removed below for the same reason.
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
    spvc_compiler_install_compiler_options(compiler, options);

    spvc_resources resources = nullptr;
    if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) return fail();
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;

    // Constant buffers become vec4 arrays read at their HLSL offsets.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned binding = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
        // Only registers b0 and b1 have names to map to.
        if (binding > 1) {
            error = "Constant buffers other than b0 and b1 are not supported.";
            return true;
        }
        // The flattened array takes the block type's name.
        const char* flatName = binding == 0 ? "tolvaneConstants" : "tolvaneUserConstants";
        spvc_compiler_set_name(compiler, list[i].id, flatName);
        spvc_compiler_set_name(compiler, list[i].base_type_id, flatName);
        if (spvc_compiler_flatten_buffer_block(compiler, list[i].id) != SPVC_SUCCESS) return fail();
    }

    // Separate textures and samplers become combined samplers named after the texture register.
    if (spvc_compiler_build_combined_image_samplers(compiler) != SPVC_SUCCESS) return fail();
    const spvc_combined_image_sampler* combined = nullptr;
    size_t combinedCount = 0;
    spvc_compiler_get_combined_image_samplers(compiler, &combined, &combinedCount);
    for (size_t i = 0; i < combinedCount; ++i) {
        const unsigned binding =
            spvc_compiler_get_decoration(compiler, combined[i].image_id, SpvDecorationBinding);
        if (binding >= 16) {
            error = "Texture registers above t15 are not supported.";
            return true;
        }
        // A texture at t3 becomes tolvaneTexture3. The binding decoration is then dropped, since
        // the renderer finds the sampler by name.
        spvc_compiler_set_name(compiler, combined[i].combined_id,
                               ("tolvaneTexture" + std::to_string(binding)).c_str());
        spvc_compiler_unset_decoration(compiler, combined[i].combined_id, SpvDecorationBinding);
    }

    // Inputs meet the vertex shader's outputs by name, whatever order the author declared them in.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        const char* semantic =
            spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationUserSemantic);
        std::string upper = semantic ? semantic : "";
        // ASCII upper-casing, so "texcoord0" and "TexCoord0" both match "TEXCOORD0".
        for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
        // A bare TEXCOORD counts as TEXCOORD0.
        if (upper == "TEXCOORD0" || upper == "TEXCOORD") {
            spvc_compiler_set_name(compiler, list[i].id, "texCoord0");
        } else if (upper == "TEXCOORD1") {
            spvc_compiler_set_name(compiler, list[i].id, "texCoord1");
        } else {
            error = "The input semantic " + (upper.empty() ? std::string("(none)") : upper) +
                    " is not supplied; only SV_POSITION, TEXCOORD0 and TEXCOORD1 are.";
            return true;
        }
        // With the location removed, the input links to the vertex output by name alone.
        spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
    }

    const char* result = nullptr;
    if (spvc_compiler_compile(compiler, &result) != SPVC_SUCCESS || !result) return fail();
    glsl = result;
    return false;
}

} // namespace

namespace {

// The mutex is held across both stages, and any exception becomes an error text. glsl is cleared
// on each failure after translation started; an empty return means success.
std::string translateInProcess(const std::string& name, const std::string& source, std::string& glsl) {
    std::string error;
    try {
        std::lock_guard<std::mutex> lock(compilerMutex());
        std::vector<unsigned> spirv;
        // A hlslToSpirv error is returned as it stands, which for a parse or link failure is
        // glslang's info log; it gets a name-prefixed generic text only when empty.
        if (hlslToSpirv(name, source, spirv, error))
            return error.empty() ? name + ": compilation failed." : error;
        if (spirvToGlsl(spirv, glsl, error)) {
            glsl.clear();
            return name + ": " + error;
        }
    } catch (const std::exception& e) {
        glsl.clear();
        return name + ": " + e.what();
    } catch (...) {
        glsl.clear();
        return name + ": the shader compiler failed.";
    }
    return std::string();
}

} // namespace

// glsl is cleared first, so every failing return leaves it empty. Oversized source is refused
// before a child process is started.
std::string translateHlslPixelShader(const std::string& name, const std::string& source, std::string& glsl) {
    glsl.clear();
    if (source.size() > kMaxUserShaderSourceBytes)
        return name + ": the shader source is larger than " + std::to_string(kMaxUserShaderSourceBytes) +
               " bytes.";
    // The HLSL front end has inputs on which it crashes; it runs in a child process so that a broken shader
    // of a game costs an error text, not the game. The child's answer starts with 'E' (an error text) or 'G'
    // (the GLSL).
    std::string answer;
    const bool failed = runIsolated(
        [&]() {
            std::string text;
            const std::string error = translateInProcess(name, source, text);
            // On success the answer is "G" followed by the GLSL; on failure, "E" followed by the
            // error text.
            return error.empty() ? "G" + text : "E" + error;
        },
        kShaderCompileTimeoutMs, answer);
    // A failed run or an empty answer (the child crashed or timed out) gives one generic message.
    if (failed || answer.empty()) return name + ": the shader compiler failed on this source.";
    if (answer[0] == 'E') return answer.substr(1);
    glsl = answer.substr(1);
    // A "G" answer with no GLSL after it counts as a failure, and glsl stays empty.
    return glsl.empty() ? name + ": the shader compiler failed on this source." : std::string();
}

} // namespace tolvane
