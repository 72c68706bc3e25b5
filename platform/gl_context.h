// IGlContext: an OpenGL 3.3 (or later) core context bound to a window, as the GPU renderer sees it, with
// no SDL type in sight. TGlContextFactory makes one for a window; the SDL layer supplies the real factory.
#pragma once

#include <functional>
#include <memory>

namespace tolvane {

class INativeWindow;

class IGlContext {
public:
    virtual ~IGlContext() = default;
    // Makes the context current on the calling thread. True on failure.
    virtual bool makeCurrent() = 0;
    // Size of the window's default framebuffer in pixels.
    virtual void getDrawableSize(int& width, int& height) const = 0;
    // Shows the default framebuffer, waiting for the display's refresh when the driver does.
    virtual void swapBuffers() = 0;
    // Version of the context as major * 10 + minor (33 for 3.3).
    virtual int getVersion() const = 0;
    // True once the driver reports that the context was lost or reset; it must then be made again.
    virtual bool isLost() = 0;
};

// Makes a current context for the window, or empty when OpenGL cannot be used there.
using TGlContextFactory = std::function<std::unique_ptr<IGlContext>(INativeWindow& window)>;

} // namespace tolvane
