// INativeWindow: the window as the renderers see it, with no SDL type in sight: its client size, the
// minimised state, a frame to copy 32-bit pixels into and show, and the OpenGL context made over it.
#pragma once

#include "platform/gl_context.h"

#include <cstdint>
#include <memory>

namespace tolvane {

// Where the window shows the picture that copies build. Unplaced (no size), the copies land on the client
// area as they stand. Placed, they build a picture of width x height, which showFrame shows scaled by scale
// with its top-left corner at (offsetX, offsetY) of the client area, and black around it.
struct SPresentPlacement {
    int width = 0;
    int height = 0;
    float scale = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;

    bool isPlaced() const { return width > 0 && height > 0; }
    // The client rectangle the picture covers, rounded to whole pixels.
    void getTarget(int& left, int& top, int& targetWidth, int& targetHeight) const;
};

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
    // From now on copies build a picture placed as placement says (see SPresentPlacement).
    virtual void setPresentPlacement(const SPresentPlacement& placement) = 0;
    // Makes a current OpenGL context over this window; empty when the window cannot have one (a window made
    // without OpenGL, or one that only takes copies).
    virtual std::unique_ptr<IGlContext> createGlContext() { return nullptr; }
};

} // namespace tolvane
