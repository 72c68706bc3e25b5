// IGraphicsRenderer: the one interface through which the stage, the layers, the surface manager and the
// text layers draw. It owns the output to the window, makes the layers and surfaces that suit it, switches
// the render target, clears, captures the screen and presents the frame.
#pragma once

#include <memory>
#include <string>

namespace tolvane {

class ILayer;
class INativeWindow;
class ISurface;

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
    // 1 tells the next layer drawn into an off-screen target to replace the target's content instead of
    // blending onto it; that layer sets the value back to 0.
    virtual int getPendingClear() const = 0;
    virtual void setPendingClear(int value) = 0;
    // A new layer without surface, bound to this renderer.
    virtual std::shared_ptr<ILayer> createLayer() = 0;
    // A new empty surface that this renderer can draw and sample.
    virtual std::shared_ptr<ISurface> createSurface() = 0;
    // Compiles a pixel shader for layers under a name; the compiler's error text, empty on success.
    virtual std::string compileUserShader(const std::string& name, const std::string& source) = 0;
};

} // namespace tolvane
