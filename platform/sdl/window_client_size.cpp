#include "platform/sdl/window_client_size.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace tolvane {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// The X11 display and window behind an SDL window; false for a window of another video driver.
bool x11WindowOf(SDL_Window* window, Display*& display, Window& xwindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    xwindow = info.info.x11.window;
    return display != nullptr;
}

} // namespace
#endif

void readWindowClientSize(SDL_Window* window, int& width, int& height) {
    width = height = 0;
    if (!window) return;
    SDL_GetWindowSize(window, &width, &height);
    readX11FullscreenSize(window, width, height);
}

bool readX11FullscreenSize(SDL_Window* window, int& width, int& height) {
#if defined(SDL_VIDEO_DRIVER_X11)
    // Only a full-screen window is sized by SDL's wish rather than by the server's word: a window manager
    // reports every other change, and SDL follows it. One round trip, only while in full screen.
    if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) return false;
    Display* display = nullptr;
    Window xwindow = 0;
    if (!x11WindowOf(window, display, xwindow)) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, xwindow, &attributes) || attributes.width <= 0 ||
        attributes.height <= 0)
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
#else
    (void)window;
    (void)width;
    (void)height;
    return false;
#endif
}

bool readConfiguredSize(const SDL_Event& event, const uint32_t* windowIds, int windowCount,
                        uint32_t& windowId, int& width, int& height) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (event.type != SDL_SYSWMEVENT) return false;
    const SDL_SysWMmsg* message = event.syswm.msg;
    if (!message || message->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& native = message->msg.x11.event;
    if (native.type != ConfigureNotify) return false;
    for (int i = 0; i < windowCount; ++i) {
        SDL_Window* window = SDL_GetWindowFromID(windowIds[i]);
        Display* display = nullptr;
        Window xwindow = 0;
        if (!x11WindowOf(window, display, xwindow) || xwindow != native.xconfigure.window) continue;
        windowId = windowIds[i];
        width = native.xconfigure.width;
        height = native.xconfigure.height;
        return true;
    }
#else
    (void)event;
    (void)windowIds;
    (void)windowCount;
    (void)windowId;
    (void)width;
    (void)height;
#endif
    return false;
}

} // namespace tolvane
