// INativeWindow: the window as the renderers see it, with no SDL type in sight: its client size, the
// minimised state, and a frame to copy 32-bit pixels into and show.
#pragma once

#include <cstdint>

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
};

} // namespace tolvane
