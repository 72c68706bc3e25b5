// IGraphicsRenderer: the one interface through which the stage, the layers, the surface manager and the
// text layers draw. It owns the output to the window, makes the layers and surfaces that suit it, switches
// the render target, clears, captures the screen and presents the frame. What only a GPU renderer has (the
// feature level, buffers that follow the window, the upscaling pass, E-mote surfaces) answers "none" here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace tolvane {

class CEmoteSurface;
class ILayer;
class INativeWindow;
class ISurface;
struct SEmoteDriver;

// Intermediate surfaces of the upscaling pass, by width, height and format; kept by the stage.
using TUpscalerCache = std::map<std::tuple<int, int, int>, std::shared_ptr<ISurface>>;

class IGraphicsRenderer {
public:
    virtual ~IGraphicsRenderer() = default;
    // Builds the output for the window, which must outlive the renderer (or the next initialize). True on
    // failure.
    virtual bool initialize(INativeWindow* window) = 0;
    // Binds the default drawing state and the current target again at the start of a frame; true asks the
    // stage to recompute its screen layout.
    virtual bool applyDefaultState() = 0;
    virtual void present() = 0;
    // Clears to transparent black.
    virtual void clear() = 0;
    // Size of the back buffer.
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    // The surface drawn into now. A renderer that draws its back buffer on the CPU returns itself for it;
    // one whose back buffer is not a surface returns empty.
    virtual std::shared_ptr<ISurface> getRenderTarget() = 0;
    // Draws into that surface from now on; empty selects the back buffer.
    virtual void setRenderTarget(const std::shared_ptr<ISurface>& surface) = 0;
    // Makes the surface a format-1 copy of the back buffer (never of an off-screen target).
    virtual void captureScreen(const std::shared_ptr<ISurface>& surface) = 0;
    // 1 tells the next layer drawn into an off-screen target to clear the target first and then blend onto
    // it as onto the window; that layer sets the value back to 0.
    virtual int getPendingClear() const = 0;
    virtual void setPendingClear(int value) = 0;
    // A new layer without surface, bound to this renderer.
    virtual std::shared_ptr<ILayer> createLayer() = 0;
    // A new empty surface that this renderer can draw and sample.
    virtual std::shared_ptr<ISurface> createSurface() = 0;
    // Compiles a pixel shader for layers under a name; the compiler's error text, empty on success.
    virtual std::string compileUserShader(const std::string& name, const std::string& source) = 0;

    // The largest width and height of a surface that this renderer can draw and sample; a renderer that
    // draws on the CPU is bound by the bytes of a surface alone (kMaxSurfaceBytes).
    virtual int getMaxSurfaceSize() const { return INT32_MAX; }
    // The feature level scripts see (0xB000 for 11_0); 0 for a renderer that draws on the CPU.
    virtual int getFeatureLevel() const { return 0; }
    // Whether the back buffer follows the window's size (resizeBuffers). A renderer that keeps drawing at
    // the game's size has its picture fitted into the window when presented instead.
    virtual bool resizesWithWindow() const { return false; }
    // Follows a change of the window's size; true on failure.
    virtual bool resizeBuffers() { return false; }
    // Sets up the sharpened upscaling pass; true when it cannot be had.
    virtual bool initUpscaler() { return true; }
    // Scales input up into output with the sharpened pass, keeping its intermediate surfaces in cache; true
    // when it did not run.
    virtual bool runUpscaler(const std::shared_ptr<ISurface>& /*output*/,
                             const std::shared_ptr<ISurface>& /*input*/, TUpscalerCache& /*cache*/,
                             float /*sharpness*/) {
        return true;
    }
    // A new surface that shows an E-mote character through driver; null where E-mote cannot be drawn.
    virtual std::shared_ptr<CEmoteSurface> createEmoteSurface(const SEmoteDriver& /*driver*/) {
        return nullptr;
    }
    // Who hears that the device's objects are gone (false) and can be made again (true), by key; a renderer
    // whose objects cannot be lost never calls it.
    using TDeviceListener = std::function<void(bool restored)>;
    virtual void registerDeviceListener(uintptr_t /*key*/, TDeviceListener /*callback*/) {}
    virtual void unregisterDeviceListener(uintptr_t /*key*/) {}
};

} // namespace tolvane
