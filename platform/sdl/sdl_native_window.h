// CSdlNativeWindow: the native window over an SDL2 window. Pixels copied into it gather in a frame of the
// client size, and showing the frame puts it on the window's surface.
#pragma once

#include "platform/native_window.h"

#include <cstdint>
#include <vector>

struct SDL_Surface;
struct SDL_Window;

namespace tolvane {

class CSdlNativeWindow : public INativeWindow {
public:
    // The SDL window stays its creator's; it must outlive this object.
    explicit CSdlNativeWindow(SDL_Window* window) : window(window) {}

    void getClientSize(int& width, int& height) const override;
    bool isMinimized() const override;
    void restore() override;
    bool copyPixels(int left, int top, const uint8_t* pixels, int width, int height, int rowBytes) override;
    void showFrame() override;
    std::unique_ptr<IGlContext> createGlContext() override;

    SDL_Window* getSdlWindow() const { return window; }

private:
    // Makes the frame match the client size, keeping what fits.
    void fitFrame();

    SDL_Window* window;
    std::vector<uint32_t> frame; // 0xXXRRGGBB, row after row
    int frameWidth = 0;
    int frameHeight = 0;
};

} // namespace tolvane
