// CFakeNativeWindow: a window for tests that needs no display. It keeps a screen of its client size,
// takes the pixels renderers copy into it, and records the screen as a frame each time one is shown.
#pragma once

#include "platform/native_window.h"

#include <cstdint>
#include <vector>

namespace tolvane {

class CFakeNativeWindow : public INativeWindow {
public:
    struct SFrame {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels; // row after row, 0xXXRRGGBB as copied

        // The pixel at (x, y); 0 outside the frame.
        uint32_t pixel(int x, int y) const;
    };

    CFakeNativeWindow(int width, int height);

    void getClientSize(int& width, int& height) const override;
    bool isMinimized() const override { return minimized; }
    void restore() override;
    bool copyPixels(int left, int top, const uint8_t* pixels, int width, int height, int rowBytes) override;
    void showFrame() override;

    // A new client size; the screen keeps what fits and is black elsewhere.
    void resize(int width, int height);
    // The client area is 0 x 0 until restore brings the size back.
    void minimize();

    const SFrame& getScreen() const { return screen; }
    const std::vector<SFrame>& getFrames() const { return frames; }
    int getRestoreCount() const { return restoreCount; }
    int getCopyCount() const { return copyCount; }

private:
    SFrame screen;
    std::vector<SFrame> frames;
    int restoredWidth = 0;
    int restoredHeight = 0;
    bool minimized = false;
    int restoreCount = 0;
    int copyCount = 0;
};

} // namespace tolvane
