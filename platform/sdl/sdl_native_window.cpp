#include "platform/sdl/sdl_native_window.h"

#include "platform/sdl/sdl_gl_context.h"
#include "platform/sdl/window_client_size.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace tolvane {

void CSdlNativeWindow::getClientSize(int& width, int& height) const {
    width = height = 0;
    // A minimised window has no client area to draw into, as on the system the engine was first made for.
    if (!window || isMinimized()) return;
    readWindowClientSize(window, width, height);
}

bool CSdlNativeWindow::isMinimized() const {
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
}

void CSdlNativeWindow::restore() {
    if (!window) return;
    SDL_RestoreWindow(window);
    // Let the window system apply the change before the size is read again.
    SDL_PumpEvents();
}

void CSdlNativeWindow::fitFrame() {
    int width = 0, height = 0;
    getClientSize(width, height);
    if (width == frameWidth && height == frameHeight) return;
    std::vector<uint32_t> fitted(size_t(width) * size_t(height), 0);
    const int keepWidth = std::min(width, frameWidth), keepHeight = std::min(height, frameHeight);
    for (int y = 0; y < keepHeight; ++y)
        std::memcpy(&fitted[size_t(y) * size_t(width)], &frame[size_t(y) * size_t(frameWidth)],
                    size_t(keepWidth) * 4);
    frame.swap(fitted);
    frameWidth = width;
    frameHeight = height;
}

bool CSdlNativeWindow::copyPixels(int left, int top, const uint8_t* pixels, int width, int height,
                                  int rowBytes) {
    if (!window || !pixels) return true;
    fitFrame();
    // Only the part inside the client area is copied.
    const int firstX = std::max(0, -left), firstY = std::max(0, -top);
    const int endX = std::min(width, frameWidth - left), endY = std::min(height, frameHeight - top);
    for (int y = firstY; y < endY; ++y)
        std::memcpy(&frame[size_t(top + y) * size_t(frameWidth) + size_t(left + firstX)],
                    pixels + size_t(y) * size_t(rowBytes) + size_t(firstX) * 4,
                    size_t(std::max(0, endX - firstX)) * 4);
    return false;
}

void CSdlNativeWindow::showFrame() {
    if (!window) return;
    fitFrame();
    if (frameWidth <= 0 || frameHeight <= 0) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    const int width = std::min(frameWidth, surface->w), height = std::min(frameHeight, surface->h);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, frame.data(), frameWidth * 4,
                      surface->format->format, surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    // A full-screen window that kept its size (no window manager granted the desktop) has a surface of the
    // desktop's size in SDL: only the part the window shows goes to the server.
    const SDL_Rect shown{0, 0, width, height};
    SDL_UpdateWindowSurfaceRects(window, &shown, 1);
}

std::unique_ptr<IGlContext> CSdlNativeWindow::createGlContext() {
    return CSdlGlContext::create(window);
}

} // namespace tolvane
