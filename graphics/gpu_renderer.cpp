/*
 * Draws each frame with OpenGL: every layer is a textured quad drawn into a surface or into an
 * off-screen back buffer, and present copies that buffer to the window with its rows turned
 * bottom-up. makeContext builds the one vertex shader and the one vertex array, whose buffer is
 * refilled for every quad. Each pixel shader (built-in, user or upscaler) is linked against that
 * vertex shader on demand and cached until the device objects are released. setRenderTarget keeps
 * currentTarget, targetMissing and the bound framebuffer in step, so present and runUpscaler call
 * it again after binding framebuffers of their own. compileShader, makeContext, initialize,
 * resizeBuffers, initUpscaler, runUpscaler and recoverFromDeviceLoss return true on failure.
 */
#include "graphics/gpu_renderer.h"

#include "graphics/emote_driver.h"
#include "graphics/emote_surface.h"
#include "graphics/gpu_hlsl_compiler.h"
#include "graphics/gpu_shaders.h"
#include "graphics/gpu_surface.h"
#include "platform/message_box_text.h"
#include "platform/native_window.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvane {
namespace {

// One quad: 4 vertices of 6 floats each (position, texCoord0, texCoord1), 24 floats or 96 bytes.
constexpr int kVertexFloats = 4 * 6;

// Returns true on failure, with the driver's log in error and shader set to 0. On success it
// returns false and the caller owns the shader name.
bool compileShader(GLenum kind, const std::string& source, GLuint& shader, std::string& error) {
    shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // The log length includes the terminating zero, and the buffer keeps at least one byte so
    // &log[0] is valid when the driver reports 0. Copying through c_str() drops the trailing
    // zeros.
    if (ok) return false;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, &log[0]);
    error = log.c_str();
    glDeleteShader(shader);
    shader = 0;
    return true;
}

// Maps a layer mode to fixed-function blending. Modes 0 and 3 are ordinary alpha blending, 1 is
// additive, 2 multiplies the destination by the source colour, and 4 is a screen-like add. Any
// other mode, such as -1, draws with blending off. In every blended mode the destination alpha
// gets src.a * src.a + dst.a.
void setBlendForMode(int mode) {
    GLenum source = 0, destination = 0;
    switch (mode) {
    case 0:
    case 3:
        source = GL_SRC_ALPHA, destination = GL_ONE_MINUS_SRC_ALPHA;
        break;
    case 1:
        source = GL_SRC_ALPHA, destination = GL_ONE;
        break;
    case 2:
        source = GL_ZERO, destination = GL_SRC_COLOR;
        break;
    case 4:
        source = GL_ONE_MINUS_DST_COLOR, destination = GL_ONE;
        break;
    default:
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(source, destination, GL_SRC_ALPHA, GL_ONE);
}

} // namespace

// Makes no GL objects: nothing exists until initialize succeeds.
CGpuRenderer::CGpuRenderer(TGlContextFactory factory, TGpuLayerMaker layerMaker)
    : contextFactory(std::move(factory)), makeLayer(std::move(layerMaker)) {}

// Frees the GL objects while the context still exists; the context is then destroyed with the
// renderer.
CGpuRenderer::~CGpuRenderer() {
    releaseDeviceObjects();
}

// Without a reporter the text goes to writeMessageBoxText, so a failure is never silently dropped.
void CGpuRenderer::reportError(const std::string& caption, const std::string& text) {
    if (errorReporter)
        errorReporter(caption, text);
    else
        writeMessageBoxText(caption, text);
}

// drawingThread is set only when a context is made. Before that it is a default id, which no
// running thread's id equals, so the result is false.
bool CGpuRenderer::onDrawingThread() const {
    return std::this_thread::get_id() == drawingThread;
}

// Returns true on failure and then leaves context empty. A true result from makeCurrent counts as
// failure too. On success the calling thread becomes the drawing thread.
bool CGpuRenderer::makeContext() {
    if (!window || !contextFactory) return true;
    context = contextFactory(*window);
    if (!context || context->makeCurrent()) {
        context.reset();
        return true;
    }
    drawingThread = std::this_thread::get_id();
    const int version = context->getVersion();
    // getVersion is read as major*10+minor. For example, 4.1 gives 41, which is at least 40 but
    // below 43, so the level is 10_1; 4.3 and above reach 11_0.
    featureLevel = version >= 43 ? kFeatureLevel11_0 : version >= 40 ? kFeatureLevel10_1 : kFeatureLevel10_0;
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    maxTextureSize = int(largest);

    std::string error;
    if (compileShader(GL_VERTEX_SHADER, gpuVertexShaderSource(), vertexShader, error)) {
        reportError("Shader compilation error", "vs: " + error);
        context.reset();
        return true;
    }
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, kVertexFloats * sizeof(float), nullptr, GL_STREAM_DRAW);
    // Attributes 0, 1 and 2 each read 2 floats at offsets 0, 8 and 16 bytes within a 24-byte
    // vertex, matching the layout of SGpuDrawCall::vertices.
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                              reinterpret_cast<const void*>(size_t(i) * 2 * sizeof(float)));
    }
    // Every built-in slot starts empty and unreported, so each program is compiled on its first
    // request in this context.
    builtinShaders.assign(kBuiltinShaderCount, nullptr);
    builtinFailureReported.assign(kBuiltinShaderCount, false);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    return false;
}

// Any previous window's objects are dropped first, so the call can be repeated. Returns true on
// failure, with window cleared.
bool CGpuRenderer::initialize(INativeWindow* newWindow) {
    releaseDeviceObjects();
    window = newWindow;
    if (!window) return true;
    int width = 0, height = 0;
    window->getClientSize(width, height);
    // A minimized window can report a zero client area; restoring it gives the real size. If the
    // size is still zero, initialization fails.
    if ((width <= 0 || height <= 0) && window->isMinimized()) {
        window->restore();
        window->getClientSize(width, height);
    }
    if (width <= 0 || height <= 0 || makeContext()) {
        window = nullptr;
        return true;
    }
    backWidth = width;
    backHeight = height;
    backBuffer = std::make_shared<CGpuSurface>(this);
    if (backBuffer->create(width, height, kSurfaceFormatOpaque, kSurfaceFlagRenderTarget)) {
        releaseDeviceObjects();
        return true;
    }
    // Makes the back buffer the target and sets the viewport to its size.
    setRenderTarget(nullptr);
    return false;
}

// GL deletes only mean something in the context that owns the names, so it is made current first.
// Without a context the names are just forgotten.
void CGpuRenderer::releaseDeviceObjects() {
    if (emoteDevice) emoteDevice->release();
    emoteDevice = nullptr;
    if (context) {
        context->makeCurrent();
        for (auto& program : builtinShaders)
            if (program) glDeleteProgram(program->program);
        for (auto& entry : userShaders)
            if (entry.second) glDeleteProgram(entry.second->program);
        if (upscaleProgram) glDeleteProgram(upscaleProgram->program);
        if (vertexShader) glDeleteShader(vertexShader);
        if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
        if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
        // The back buffer is dropped while the context is still current, before the pending list
        // is emptied.
        backBuffer.reset();
        freePendingObjects();
    }
    builtinShaders.clear();
    builtinFailureReported.clear();
    userShaders.clear();
    upscaleProgram.reset();
    vertexShader = vertexBuffer = vertexArray = sampler = 0;
    backBuffer.reset();
    currentTarget.reset();
    context.reset();
    window = nullptr;
    pendingClear = 0;
    backWidth = backHeight = 0;
    featureLevel = 0;
}

// Run at the start of a frame on the drawing thread. It frees names queued by other threads and
// restores the target, vertex array and disabled tests that other code may have changed.
bool CGpuRenderer::applyDefaultState() {
    if (!context) return false;
    freePendingObjects();
    setRenderTarget(currentTarget);
    glBindVertexArray(vertexArray);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    return false;
}

// While the context is lost, each present only tries to rebuild it and shows nothing. deviceLost
// stays true until a rebuild succeeds.
void CGpuRenderer::present() {
    if (deviceLost || (context && context->isLost())) {
        deviceLost = recoverFromDeviceLoss();
        return;
    }
    if (!context) return;
    int width = 0, height = 0;
    context->getDrawableSize(width, height);
    const GLuint source = backBuffer ? backBuffer->getRenderTargetView() : 0;
    // The blit path runs only when copyFrameToWindow declines: when the window and back buffer
    // sizes differ, or when it has no texture or program.
    if (source && width > 0 && height > 0 && !copyFrameToWindow(width, height)) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Our frame is stored top row first; the window's framebuffer counts rows from the bottom.
        glBlitFramebuffer(0, 0, backWidth, backHeight, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                          width == backWidth && height == backHeight ? GL_NEAREST : GL_LINEAR);
    }
    // copyFrameToWindow and the blit leave framebuffer 0 bound, so the current target is bound
    // again for the next frame's draws.
    context->swapBuffers();
    setRenderTarget(currentTarget);
}

bool CGpuRenderer::copyFrameToWindow(int width, int height) {
    // Mesa's llvmpipe runs a flipping glBlitFramebuffer through its generic blitter, whose shaders it
    // compiles on the first present; it also compiles a program again for every blend and sampler state it
    // is drawn in. So the frame reaches the window through the plain layer program in a plain layer's
    // state, already compiled by the frame's first layer: the back buffer samples as opaque, so the blend
    // at full opacity writes the frame's own colours, and at the same size every sample falls on a texel's
    // centre.
    if (width != backWidth || height != backHeight) return false;
    // A back buffer without a sampleable texture falls back to the blit.
    const GLuint texture = backBuffer->getTexture();
    if (!texture) return false;
    const std::shared_ptr<SGpuProgram> program = getBuiltinPixelShader(0);
    if (!program) return false;
    // The texture may be stored larger than the frame. For example, an 800-wide frame in 1024-wide
    // storage gives right = 0.78125, so only the frame's texels are sampled.
    const float right = float(backWidth) / float(backBuffer->getStorageWidth());
    const float bottom = float(backHeight) / float(backBuffer->getStorageHeight());
    SGpuDrawCall call;
    call.program = program.get();
    // The frame's top row is the window's top edge, clip-space +1.
    const float vertices[kVertexFloats] = {-1, -1, 0, 0, 0, bottom, 1, -1, 0, 0, right, bottom,
                                           -1, 1,  0, 0, 0, 0,      1, 1,  0, 0, right, 0};
    // The layout is position, texCoord0, texCoord1. Clip-space bottom gets texCoord1 y = bottom
    // (the frame's last row), and the top gets 0 (its first row).
    std::copy(vertices, vertices + kVertexFloats, call.vertices);
    // Full opacity, colours multiplied by one.
    std::fill(call.constants, call.constants + 4, 1.0f);
    // The plain layer program reads its image from unit 1; unit 0 stays unbound.
    call.textures[1] = texture;
    call.blendMode = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    drawLayer(call);
    return true;
}

// Returns true while no new context can be made, so present tries again on the next frame. The
// error box is shown once per loss, not on every retry.
bool CGpuRenderer::recoverFromDeviceLoss() {
    if (!deviceLostReported) {
        reportError("Error", "Device Lost!");
        deviceLostReported = true;
    }
    // The objects of the lost context are dropped with it; listeners forget theirs.
    std::map<uintptr_t, TDeviceListener> copy;
    {
        std::lock_guard<std::recursive_mutex> lock(listenerMutex);
        copy = listeners;
    }
    // Listeners are told the objects are gone before any names are deleted or the context is
    // dropped.
    for (auto& entry : copy) entry.second(false);
    for (auto& program : builtinShaders)
        if (program) glDeleteProgram(program->program);
    for (auto& entry : userShaders)
        if (entry.second) glDeleteProgram(entry.second->program);
    builtinShaders.clear();
    userShaders.clear();
    upscaleProgram.reset();
    if (vertexShader) glDeleteShader(vertexShader);
    if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
    if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
    vertexShader = vertexBuffer = vertexArray = 0;
    freePendingObjects();
    context.reset();
    // makeContext makes a new vertex shader, vertex array and empty program caches. Programs
    // relink lazily on their next request.
    if (makeContext()) return true;
    // Reset only after success, so a later loss is reported again.
    deviceLostReported = false;
    // Surfaces and layers make their objects again when they are next drawn or sampled.
    for (auto& entry : copy) entry.second(true);
    setRenderTarget(currentTarget);
    return false;
}

// When the target surface has no framebuffer, nothing is cleared. Otherwise framebuffer 0, the
// window, would be wiped instead.
void CGpuRenderer::clear() {
    if (!context) return;
    setRenderTarget(currentTarget);
    if (targetMissing) return;
    const GLfloat zero[4] = {0, 0, 0, 0};
    // Clears colour attachment 0 to transparent black, whatever the current clear colour state is.
    glClearBufferfv(GL_COLOR, 0, zero);
}

// A null surface means the back buffer. A surface that is not a CGpuSurface, or has no framebuffer
// yet, binds framebuffer 0 and sets targetMissing, so later draws and clears are skipped.
void CGpuRenderer::setRenderTarget(const std::shared_ptr<ISurface>& surface) {
    currentTarget = surface;
    if (!context) return;
    GLuint framebuffer = 0;
    if (surface) {
        if (auto* gpuSurface = dynamic_cast<CGpuSurface*>(surface.get()))
            framebuffer = gpuSurface->getRenderTargetView();
    } else if (backBuffer) {
        framebuffer = backBuffer->getRenderTargetView();
    }
    targetMissing = surface && framebuffer == 0;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The viewport covers the whole storage of the target, not just its visible size.
    glViewport(0, 0, getTargetWidth(), getTargetHeight());
}

// Storage sizes, matching the viewport set by setRenderTarget; the back buffer is reported at its
// frame size.
int CGpuRenderer::getTargetWidth() const {
    return currentTarget ? currentTarget->getStorageWidth() : backWidth;
}

int CGpuRenderer::getTargetHeight() const {
    return currentTarget ? currentTarget->getStorageHeight() : backHeight;
}

// Copies the current back buffer into surface as opaque 4-byte pixels of the frame's size. If
// surface->create fails, the surface is left untouched.
void CGpuRenderer::captureScreen(const std::shared_ptr<ISurface>& surface) {
    if (!surface || !backBuffer) return;
    if (surface->create(backWidth, backHeight, kSurfaceFormatOpaque, kSurfaceFlagNone)) return;
    surface->lock();
    std::vector<uint8_t> frame(size_t(backWidth) * size_t(backHeight) * 4);
    if (backBuffer->readBack(frame.data())) {
        for (int y = 0; y < backHeight; ++y) {
            uint8_t* row = surface->getRow(y);
            // Row y starts at y*backWidth*4 bytes. With an 800-wide frame, row 2 starts at byte
            // 6400. Rows for which getRow returns null are skipped.
            if (row) std::memcpy(row, &frame[size_t(y) * size_t(backWidth) * 4], size_t(backWidth) * 4);
        }
    }
    surface->unlock();
}

// createLayer, createSurface and createEmoteSurface call shared_from_this, so the renderer must be
// owned by a shared_ptr, as makeGpuRenderer does.
std::shared_ptr<ILayer> CGpuRenderer::createLayer() {
    return makeLayer ? makeLayer(shared_from_this()) : nullptr;
}

std::shared_ptr<ISurface> CGpuRenderer::createSurface() {
    return std::make_shared<CGpuSurface>(shared_from_this());
}

// Links fragmentSource with the shared vertex shader. On failure it returns null and sets error,
// prefixed with name.
std::shared_ptr<SGpuProgram> CGpuRenderer::linkProgram(const std::string& fragmentSource,
                                                       const std::string& name, std::string& error) {
    GLuint fragment = 0;
    if (compileShader(GL_FRAGMENT_SHADER, fragmentSource, fragment, error)) {
        error = name + ": " + error;
        return nullptr;
    }
    // Counts every fragment shader that compiled, whether built-in, user or upscaler.
    ++compileCount;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Detaching lets the fragment shader be deleted right away. The vertex shader stays alive for
    // later links.
    glDetachShader(program, vertexShader);
    glDetachShader(program, fragment);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, &log[0]);
        error = name + ": " + log.c_str();
        glDeleteProgram(program);
        return nullptr;
    }
    auto result = std::make_shared<SGpuProgram>();
    result->program = program;
    // glUniform1i acts on the program in use, so the program must be bound before sampler units
    // are assigned.
    glUseProgram(program);
    result->constants = glGetUniformLocation(program, "tolvaneConstants");
    result->userConstants = glGetUniformLocation(program, "tolvaneUserConstants");
    // The size of the user constant array tells how many vectors the shader reads.
    GLint uniformCount = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniformCount);
    for (GLint i = 0; i < uniformCount; ++i) {
        char uniformName[128] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof(uniformName) - 1, nullptr, &size, &type, uniformName);
        // Array uniforms are reported as name[0]. Comparing only the 20-character prefix matches
        // them, and size gives the array length the shader really reads.
        if (std::strncmp(uniformName, "tolvaneUserConstants", 20) == 0) result->userConstantVectors = size;
    }
    // Sampler tolvaneTextureN is tied to texture unit N once here. Draws then only bind textures
    // to units.
    for (int unit = 0; unit < int(result->textures.size()); ++unit) {
        const std::string samplerName = "tolvaneTexture" + std::to_string(unit);
        result->textures[size_t(unit)] = glGetUniformLocation(program, samplerName.c_str());
        if (result->textures[size_t(unit)] >= 0) glUniform1i(result->textures[size_t(unit)], unit);
    }
    return result;
}

// Returns null when the index is outside 0..kBuiltinShaderCount-1 or when there is no context.
std::shared_ptr<SGpuProgram> CGpuRenderer::getBuiltinPixelShader(int index) {
    if (index < 0 || index >= kBuiltinShaderCount || !context) return nullptr;
    // Both vectors are rebuilt together whenever the cache was cleared, so the index below is
    // always in range.
    if (builtinShaders.size() != size_t(kBuiltinShaderCount)) {
        builtinShaders.assign(kBuiltinShaderCount, nullptr);
        builtinFailureReported.assign(kBuiltinShaderCount, false);
    }
    auto& entry = builtinShaders[size_t(index)];
    if (entry) return entry;
    // A text of our own that failed once fails again: report it once and stop retrying every frame.
    if (builtinFailureReported[size_t(index)]) return nullptr;
    std::string error;
    // The name in errors reads like "ps[5]" for index 5.
    entry = linkProgram(gpuBuiltinPixelShaderSource(index), "ps[" + std::to_string(index) + "]", error);
    if (!entry) {
        builtinFailureReported[size_t(index)] = true;
        reportError("Shader compilation error", error);
    }
    return entry;
}

// Returns an empty string on success. On any failure, a program already compiled under this name
// stays in use.
std::string CGpuRenderer::compileUserShader(const std::string& name, const std::string& source) {
    if (!context) return "The GPU renderer has no device.";
    std::string glsl;
    std::string error = translateHlslPixelShader(name, source, glsl);
    if (!error.empty()) return error;
    auto program = linkProgram(glsl, name, error);
    if (!program) return error.empty() ? name + ": the shader could not be linked." : error;
    // A second compile under the same name replaces the program and frees the old one.
    auto& slot = userShaders[name];
    if (slot) glDeleteProgram(slot->program);
    slot = program;
    return std::string();
}

std::shared_ptr<SGpuProgram> CGpuRenderer::getUserPixelShader(const std::string& name) {
    auto it = userShaders.find(name);
    return it == userShaders.end() ? nullptr : it->second;
}

// Rebuilds the back buffer at the window's new client size. It fails, keeping the old size, when
// the window is empty or create fails.
bool CGpuRenderer::resizeBuffers() {
    if (!context || !window) return true;
    int width = 0, height = 0;
    window->getClientSize(width, height);
    if (width <= 0 || height <= 0) return true;
    const bool backIsTarget = !currentTarget;
    if (backBuffer->create(width, height, kSurfaceFormatOpaque, kSurfaceFlagRenderTarget)) return true;
    backWidth = width;
    backHeight = height;
    // The back buffer's framebuffer may have changed, so it is bound again only if it was the
    // target. A surface target stays bound.
    if (backIsTarget) setRenderTarget(nullptr);
    return false;
}

// Every listener drops its objects before any of them makes new ones, so none of them sees a
// half-rebuilt set.
bool CGpuRenderer::notifyDeviceReset() {
    // A listener may add or remove listeners (a surface made or destroyed in a callback): call a copy.
    std::map<uintptr_t, TDeviceListener> copy;
    {
        std::lock_guard<std::recursive_mutex> lock(listenerMutex);
        copy = listeners;
    }
    for (auto& entry : copy) entry.second(false);
    for (auto& entry : copy) entry.second(true);
    return false;
}

void CGpuRenderer::registerDeviceListener(uintptr_t key, TDeviceListener callback) {
    std::lock_guard<std::recursive_mutex> lock(listenerMutex);
    listeners[key] = std::move(callback);
}

void CGpuRenderer::unregisterDeviceListener(uintptr_t key) {
    std::lock_guard<std::recursive_mutex> lock(listenerMutex);
    listeners.erase(key);
}

// May be called from any thread. Zero names are not queued, and copyTexture is queued with the
// other textures.
void CGpuRenderer::deleteLater(unsigned texture, unsigned framebuffer, unsigned copyTexture) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    if (texture) pendingTextures.push_back(texture);
    if (copyTexture) pendingTextures.push_back(copyTexture);
    if (framebuffer) pendingFramebuffers.push_back(framebuffer);
}

// The lists are swapped out under the lock and deleted outside it, so deleteLater never waits for
// GL. Without a context the taken names are simply dropped.
void CGpuRenderer::freePendingObjects() {
    std::vector<unsigned> textures, framebuffers;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        textures.swap(pendingTextures);
        framebuffers.swap(pendingFramebuffers);
    }
    if (!context) return;
    if (!framebuffers.empty()) glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
    if (!textures.empty()) glDeleteTextures(GLsizei(textures.size()), textures.data());
}

// The whole buffer is respecified for each quad. As a strip, vertices 0-1-2 and 1-2-3 form the two
// triangles of the rectangle.
void CGpuRenderer::drawQuad(const float* vertices) {
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, kVertexFloats * sizeof(float), vertices, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Draws nothing when there is no context or the target has no framebuffer.
void CGpuRenderer::drawLayer(const SGpuDrawCall& call) {
    if (!context || targetMissing) return;
    if (!call.program) {
        // A shader that failed to compile draws nothing, as an empty shader would.
        return;
    }
    glUseProgram(call.program->program);
    // Two vec4s: the 8 floats of the constant record.
    if (call.program->constants >= 0) glUniform4fv(call.program->constants, 2, call.constants);
    if (call.program->userConstants >= 0 && call.program->userConstantVectors > 0) {
        // The program's uniforms are shared by every layer drawn with it: each draw sets the whole array,
        // with what the layer does not give read as 0, so no layer reads another's constants.
        const size_t floats = size_t(call.program->userConstantVectors) * 4;
        // For example, a program that reads 4 vectors with a layer that gives 2 gets 8 floats
        // copied and 8 zeros. A layer that gives 6 has only the first 16 floats used.
        userConstantScratch.assign(floats, 0.0f);
        if (call.userConstants && call.userConstantVectors > 0)
            std::copy(call.userConstants,
                      call.userConstants + std::min(floats, size_t(call.userConstantVectors) * 4),
                      userConstantScratch.begin());
        glUniform4fv(call.program->userConstants, call.program->userConstantVectors,
                     userConstantScratch.data());
    }
    // A unit is bound when the layer gives a texture or the program samples it. A sampled unit
    // with no texture gets 0, so it never reads a texture left there by an earlier draw.
    for (size_t unit = 0; unit < call.textures.size(); ++unit)
        if (call.textures[unit] || call.program->textures[unit] >= 0)
            bindTexture(int(unit), call.textures[unit]);
    setBlendForMode(call.blendMode);
    drawQuad(call.vertices);
    // Leave no texture bound that a later draw might render into.
    for (size_t unit = 0; unit < call.textures.size(); ++unit)
        if (call.textures[unit]) bindTexture(int(unit), 0);
    // bindTexture leaves the last unit active; unit 0 is made active again for code outside.
    glActiveTexture(GL_TEXTURE0);
}

// Leaves unit active as a side effect.
void CGpuRenderer::bindTexture(int unit, unsigned texture) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
}

// Returns false when the program already exists or links now. It needs feature level 11_0 (OpenGL
// 4.3), and a failed link is reported each time this is called.
bool CGpuRenderer::initUpscaler() {
    if (upscaleProgram) return false;
    if (!context || featureLevel < kFeatureLevel11_0) return true;
    std::string error;
    upscaleProgram = linkProgram(gpuUpscalePixelShaderSource(), "NIS", error);
    if (!upscaleProgram) {
        reportError("Shader compilation error", error);
        return true;
    }
    return false;
}

// Enlarges input into output by at most 2x per pass. Returns true when there is nothing to do, or
// when the surfaces are not GPU surfaces or lack views.
bool CGpuRenderer::runUpscaler(const std::shared_ptr<ISurface>& output,
                               const std::shared_ptr<ISurface>& input, TUpscalerCache& cache,
                               float sharpness) {
    if (!upscaleProgram || !output || !input) return true;
    auto* out = dynamic_cast<CGpuSurface*>(output.get());
    auto* in = dynamic_cast<CGpuSurface*>(input.get());
    if (!out || !in) return true;
    const int inWidth = in->getStorageWidth(), inHeight = in->getStorageHeight();
    const int outWidth = out->getStorageWidth(), outHeight = out->getStorageHeight();
    // A zero-size input has no ratio: nothing to enlarge (and the halving below would never end).
    if (inWidth <= 0 || inHeight <= 0 || outWidth <= 0 || outHeight <= 0) return true;
    const float ratioX = float(outWidth) / float(inWidth), ratioY = float(outHeight) / float(inHeight);
    const float scale = ratioX > ratioY ? ratioX : ratioY;
    // A scale below 1 means shrinking, which is refused. The negated comparison also refuses a NaN
    // ratio.
    if (!(scale >= 1.0f)) return true;
    // Larger steps go through a cached surface twice the input size. For example, 640x360 to
    // 1920x1080 is a scale of 3: the first pass goes to 1280x720, then 1280 to 1920 is 1.5 and is
    // done directly.
    if (scale > 2.0f) {
        // The intermediate is keyed by size and format, so each step size and format gets its own
        // surface.
        const auto key = std::make_tuple(inWidth * 2, inHeight * 2, int(in->getFormat()));
        auto& intermediate = cache[key];
        if (!intermediate) {
            auto made = createSurface();
            if (made->create(inWidth * 2, inHeight * 2, in->getFormat(),
                             ESurfaceFlags(kSurfaceFlagRenderTarget | kSurfaceFlagComputeOutput))) {
                // The empty map slot made by cache[key] is removed, so a failed create is retried
                // next time rather than cached.
                cache.erase(key);
                return true;
            }
            intermediate = made;
        }
        // Keeps the surface alive across both passes even if a nested call changes the cache.
        const auto step = intermediate;
        runUpscaler(step, input, cache, sharpness);
        runUpscaler(output, step, cache, sharpness);
        return false;
    }
    const GLuint framebuffer = out->getRenderTargetView();
    const GLuint source = in->getShaderResourceView();
    if (!framebuffer || !source) return true;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, outWidth, outHeight);
    glUseProgram(upscaleProgram->program);
    // The shader gets the input's texel size and the sharpness, clamped to at least 0. For
    // example, a 1280-wide input gives 1/1280 = 0.00078125.
    glUniform4f(glGetUniformLocation(upscaleProgram->program, "tolvaneUpscale"), 1.0f / float(inWidth),
                1.0f / float(inHeight), std::max(sharpness, 0.0f), 0.0f);
    bindTexture(0, source);
    // The upscaled result replaces the output's pixels instead of blending with them.
    glDisable(GL_BLEND);
    // The input fills the output; the framebuffer is top row first like every target.
    const float vertices[kVertexFloats] = {-1, -1, 0, 0, 0, 0, 1, -1, 1, 0, 1, 0,
                                           -1, 1,  0, 1, 0, 1, 1, 1,  1, 1, 1, 1};
    drawQuad(vertices);
    bindTexture(0, 0);
    // The upscaler bound the output's framebuffer, so the target in use before it is bound again.
    setRenderTarget(currentTarget);
    return false;
}

std::shared_ptr<CEmoteSurface> CGpuRenderer::createEmoteSurface(const SEmoteDriver& driver) {
    return std::make_shared<CEmoteSurface>(shared_from_this(), driver);
}

// Returns the renderer owned by a shared_ptr, as shared_from_this requires.
std::shared_ptr<CGpuRenderer> makeGpuRenderer(TGlContextFactory contextFactory, TGpuLayerMaker makeLayer) {
    return std::make_shared<CGpuRenderer>(std::move(contextFactory), std::move(makeLayer));
}

} // namespace tolvane
