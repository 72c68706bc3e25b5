// INativeWindow: the window as the renderers see it, with no SDL type in sight: its client size, the
// minimised state, a frame to copy 32-bit pixels into and show, and the OpenGL context made over it.
#pragma once

#include "platform/gl_context.h"

#include <cstdint>
#include <memory>

namespace tolvane {

class INativeWindow {
public:
    virtual ~INativeWindow() = default;
    // Size of the client area in pixels; 0 x 0 when it has none (minimised, or not open).
    virtual void getClientSize(int& width, int& height) const = 0;
    virtual bool isMinimized() const = 0;
    // Brings a minimised window back to its normal size.
    virtual void restore() = 0;
    // Copies width x height pixels of 4 bytes (B, G, R and a fourth byte that is ignored), rows rowBytes
    // apart, to (left, top) of the client area; what falls outside the client area is dropped. True on
    // failure.
    virtual bool copyPixels(int left, int top, const uint8_t* pixels, int width, int height,
                            int rowBytes) = 0;
    // Shows what the copies since the last call have drawn.
    virtual void showFrame() = 0;
    // Makes a current OpenGL context over this window; empty when the window cannot have one (a window made
    // without OpenGL, or one that only takes copies).
    virtual std::unique_ptr<IGlContext> createGlContext() { return nullptr; }
};

} // namespace tolvane
