/*
 * Backs a window with an in-memory screen: resize rebuilds it keeping the overlap, copyPixels
 * clips 4-byte source pixels into it, and showFrame appends a copy to the frame list. minimize
 * only remembers the size and zeroes the reported client size; restore resizes back to it.
 */
#include "tests/support/fake_native_window.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

uint32_t CFakeNativeWindow::SFrame::pixel(int x, int y) const {
    // Returning 0 outside the frame lets resize read the old screen without its own bounds check.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[size_t(y) * size_t(width) + size_t(x)];
}

CFakeNativeWindow::CFakeNativeWindow(int width, int height) {
    resize(width, height);
}

void CFakeNativeWindow::getClientSize(int& width, int& height) const {
    width = minimized ? 0 : screen.width;
    height = minimized ? 0 : screen.height;
}

void CFakeNativeWindow::restore() {
    ++restoreCount;
    // restoreCount counts every call, even on a window that is not minimized.
    if (!minimized) return;
    minimized = false;
    // A resize made while minimized is undone here: 800x600 minimized, resized to 300x200, then
    // restored gives 800x600 with the 300x200 corner kept.
    resize(restoredWidth, restoredHeight);
}

void CFakeNativeWindow::minimize() {
    minimized = true;
    restoredWidth = screen.width;
    restoredHeight = screen.height;
}

void CFakeNativeWindow::resize(int width, int height) {
    SFrame resized;
    // Negative sizes clamp to an empty screen.
    resized.width = std::max(width, 0);
    resized.height = std::max(height, 0);
    resized.pixels.assign(size_t(resized.width) * size_t(resized.height), 0);
    for (int y = 0; y < resized.height; ++y)
        for (int x = 0; x < resized.width; ++x)
            resized.pixels[size_t(y) * size_t(resized.width) + size_t(x)] = screen.pixel(x, y);
    screen = std::move(resized);
}

bool CFakeNativeWindow::copyPixels(int left, int top, const uint8_t* pixels, int width, int height,
                                   int rowBytes) {
    ++copyCount;
    // copyCount counts the call even when a null source or a minimized window makes it return true
    // and copy nothing.
    if (!pixels || minimized) return true;
    SFrame& target = screen;
    for (int y = 0; y < height; ++y) {
        const int targetY = top + y;
        if (targetY < 0 || targetY >= target.height) continue;
        for (int x = 0; x < width; ++x) {
            const int targetX = left + x;
            // Clipping per pixel copies only the overlap: left -2 and width 5 on a 10-wide screen
            // write columns 0 to 2.
            if (targetX < 0 || targetX >= target.width) continue;
            uint32_t value;
            // rowBytes steps between source rows, so padded rows wider than width times 4 still
            // read correctly.
            std::memcpy(&value, pixels + size_t(y) * size_t(rowBytes) + size_t(x) * 4, 4);
            target.pixels[size_t(targetY) * size_t(target.width) + size_t(targetX)] = value;
        }
    }
    return false;
}

void CFakeNativeWindow::showFrame() {
    frames.push_back(screen);
}

} // namespace tolvane
