// CGpuRenderer: the renderer that draws every layer as a textured quad with OpenGL shaders, keeps surfaces
// as textures, and offers the GPU-only operations: target size, shader lookup, device-reset listeners and
// the upscaling pass. Everything here runs on the drawing thread, with the renderer's context current.
#pragma once

#include "graphics/graphics_renderer.h"
#include "graphics/software_renderer.h"
#include "platform/gl_context.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace tolvane {

class CGpuRenderer;
class CGpuSurface;
class IEmoteDevice;

// A linked program: our vertex shader with one pixel shader, and where its inputs are.
struct SGpuProgram {
    unsigned program = 0;
    int constants = -1;     // vec4[2]: the layer constants (b0)
    int userConstants = -1; // vec4[n]: the layer's user constants (b1)
    int userConstantVectors = 0;
    std::array<int, 16> textures{}; // sampler uniform of texture register tN, -1 when unused
};

// One layer draw: a quad of 4 vertices of 6 floats (clip-space position, texCoord0, texCoord1), the
// program, its constants and texture units, and the layer mode whose blending applies (-1: blending off).
struct SGpuDrawCall {
    const SGpuProgram* program = nullptr;
    float vertices[24] = {};
    float constants[8] = {}; // the 32-byte constant record
    const float* userConstants = nullptr;
    int userConstantVectors = 0;
    std::array<unsigned, 16> textures{}; // texture of unit tN, 0 for none
    int blendMode = 0;
};

// Makes the layers of a GPU renderer (display's, which the renderer cannot name).
using TGpuLayerMaker = std::function<std::shared_ptr<ILayer>(const std::shared_ptr<CGpuRenderer>&)>;

class CGpuRenderer : public IGraphicsRenderer, public std::enable_shared_from_this<CGpuRenderer> {
public:
    static constexpr int kBuiltinShaderCount = 168;
    // Feature levels as the scripts see them: 11_0 where OpenGL 4.3 (compute shaders) runs.
    static constexpr int kFeatureLevel11_0 = 0xB000;
    static constexpr int kFeatureLevel10_1 = 0xA100;
    static constexpr int kFeatureLevel10_0 = 0xA000;

    using TErrorReporter = std::function<void(const std::string& caption, const std::string& text)>;

    // Layers belong to display, which hands the renderer its maker.
    CGpuRenderer(TGlContextFactory contextFactory, TGpuLayerMaker makeLayer);
    ~CGpuRenderer() override;

    // Boxes go to the reporter; by default their text goes to standard error.
    void setErrorReporter(TErrorReporter reporter) { errorReporter = std::move(reporter); }

    bool initialize(INativeWindow* window) override;
    bool applyDefaultState() override;
    void present() override;
    void clear() override;
    int getWidth() const override { return backWidth; }
    int getHeight() const override { return backHeight; }
    // Empty while the back buffer is the target.
    std::shared_ptr<ISurface> getRenderTarget() override { return currentTarget; }
    void setRenderTarget(const std::shared_ptr<ISurface>& surface) override;
    void captureScreen(const std::shared_ptr<ISurface>& surface) override;
    int getPendingClear() const override { return pendingClear; }
    void setPendingClear(int value) override { pendingClear = value; }
    std::shared_ptr<ILayer> createLayer() override;
    std::shared_ptr<ISurface> createSurface() override;
    // Compiles a game author's HLSL pixel shader; the compiler's error text, empty on success.
    std::string compileUserShader(const std::string& name, const std::string& source) override;

    virtual void releaseDeviceObjects();
    virtual int getTargetWidth() const;
    virtual int getTargetHeight() const;
    // The built-in program of an index 0..167 (compiled on first request), empty outside the range or when
    // it does not compile.
    virtual std::shared_ptr<SGpuProgram> getBuiltinPixelShader(int index);
    virtual std::shared_ptr<SGpuProgram> getUserPixelShader(const std::string& name);
    int getFeatureLevel() const override { return featureLevel; }
    bool resizesWithWindow() const override { return true; }
    bool resizeBuffers() override;
    // Tells every listener that the GPU objects are gone (false), then that they can be made again (true).
    virtual bool notifyDeviceReset();
    void registerDeviceListener(uintptr_t key, TDeviceListener callback) override;
    void unregisterDeviceListener(uintptr_t key) override;
    bool initUpscaler() override;
    bool runUpscaler(const std::shared_ptr<ISurface>& output, const std::shared_ptr<ISurface>& input,
                     TUpscalerCache& cache, float sharpness) override;
    std::shared_ptr<CEmoteSurface> createEmoteSurface(const SEmoteDriver& driver) override;

    // A lost context is dropped and made again; surfaces and layers come back lazily. Called by present when
    // the driver reports a reset; true when no context could be made again.
    bool recoverFromDeviceLoss();
    // Whether the caller is the thread that draws (GPU objects may be made and freed only there).
    bool onDrawingThread() const;
    // GPU objects of surfaces destroyed on another thread, freed at the next frame.
    void deleteLater(unsigned texture, unsigned framebuffer, unsigned copyTexture);
    // Draws one layer quad into the current target.
    void drawLayer(const SGpuDrawCall& call);
    void reportError(const std::string& caption, const std::string& text);
    bool hasContext() const { return context != nullptr; }
    // The largest width and height of a texture (GL_MAX_TEXTURE_SIZE), read when the context is made.
    int getMaxTextureSize() const { return maxTextureSize; }
    // Before a context is made nothing is known of the limit.
    int getMaxSurfaceSize() const override { return maxTextureSize > 0 ? maxTextureSize : INT32_MAX; }
    // The E-mote driver's device, made by the first E-mote surface; released with the device objects.
    IEmoteDevice* getEmoteDevice() const { return emoteDevice; }
    void setEmoteDevice(IEmoteDevice* device) { emoteDevice = device; }
    // How many times each built-in program was compiled (tests check that a program is compiled once).
    int getCompileCount() const { return compileCount; }

private:
    bool makeContext();
    void freePendingObjects();
    bool copyFrameToWindow(int width, int height);
    void drawQuad(const float* vertices);
    void bindTexture(int unit, unsigned texture);
    std::shared_ptr<SGpuProgram> linkProgram(const std::string& fragmentSource, const std::string& name,
                                             std::string& error);

    TGlContextFactory contextFactory;
    TGpuLayerMaker makeLayer;
    TErrorReporter errorReporter;
    INativeWindow* window = nullptr;
    std::unique_ptr<IGlContext> context;
    std::thread::id drawingThread;
    int featureLevel = 0;
    int maxTextureSize = 0;
    // A surface is the target that has no framebuffer (its texture could not be made): draws into it go
    // nowhere, never into whatever framebuffer is bound.
    bool targetMissing = false;
    int backWidth = 0;
    int backHeight = 0;
    std::shared_ptr<CGpuSurface> backBuffer; // the frame, drawn top row first and flipped at present
    std::shared_ptr<ISurface> currentTarget;
    int pendingClear = 0;
    unsigned vertexShader = 0;
    unsigned vertexArray = 0;
    unsigned vertexBuffer = 0;
    unsigned sampler = 0;
    std::vector<std::shared_ptr<SGpuProgram>> builtinShaders;
    std::vector<float> userConstantScratch; // one draw's user constants, padded with 0 to the program's
    std::vector<bool> builtinFailureReported;
    std::map<std::string, std::shared_ptr<SGpuProgram>> userShaders;
    std::shared_ptr<SGpuProgram> upscaleProgram;
    int compileCount = 0;
    bool deviceLostReported = false;
    bool deviceLost = false; // the context was lost and could not be made again yet
    std::recursive_mutex listenerMutex;
    std::map<uintptr_t, TDeviceListener> listeners;
    std::mutex pendingMutex;
    std::vector<unsigned> pendingTextures;
    std::vector<unsigned> pendingFramebuffers;
    IEmoteDevice* emoteDevice = nullptr;
};

// A renderer that asks contextFactory for its OpenGL context and makeLayer for its layers.
std::shared_ptr<CGpuRenderer> makeGpuRenderer(TGlContextFactory contextFactory, TGpuLayerMaker makeLayer);

} // namespace tolvane
