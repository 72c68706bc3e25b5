// The frame an X11 window manager puts around a window, asked of it before the window is shown.
#pragma once

struct SDL_Window;

namespace tolvane {

// The frame's thickness on each side, in pixels.
struct SFrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// Asks the window manager what frame it would give the hidden window (which it reads from the window's hints)
// and waits a short while for the answer. False when the window is not an X11 one or no window manager
// offers the answer: the caller then knows nothing of a frame, and extents are left as they were.
bool requestX11FrameExtents(SDL_Window* window, SFrameExtents& extents);

} // namespace tolvane
