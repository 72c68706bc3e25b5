// The size of an SDL window's client area as the window system has it. SDL answers with the size it asked
// for as soon as it asks: a full-screen window is the desktop's size to it at once, though under X11 only a
// window manager makes it so, and without one the window keeps its size. There the X server is asked.
#pragma once

#include <cstdint>

struct SDL_Window;
union SDL_Event;

namespace tolvane {

// The client area's width and height in pixels; 0 x 0 without a window.
void readWindowClientSize(SDL_Window* window, int& width, int& height);
// The size the X server gives a full-screen window, into width and height; false (and both as they were)
// for a window in no full screen or of another video driver.
bool readX11FullscreenSize(SDL_Window* window, int& width, int& height);

// For the window system's own event of an X11 window changing its size or place (SDL hands it over only
// when asked to, see CX11InputTimes::enable): the window's new client size, and the SDL window among
// windowIds it belongs to. False for every other event.
bool readConfiguredSize(const SDL_Event& event, const uint32_t* windowIds, int windowCount,
                        uint32_t& windowId, int& width, int& height);

} // namespace tolvane
