#include "platform/sdl/x11_frame.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <chrono>
#include <thread>

namespace tolvane {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// A window manager answers at once; one that says it answers but never does costs start-up this much, once
// per kind of frame.
constexpr auto kAnswerWait = std::chrono::milliseconds(1000);

// True when the window manager lists the atom among what it supports (_NET_SUPPORTED on the root).
bool windowManagerSupports(Display* display, Window root, Atom wanted) {
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    if (supported == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success ||
        !data)
        return false;
    bool found = false;
    if (type == XA_ATOM && format == 32) {
        const long* atoms = reinterpret_cast<const long*>(data); // Xlib hands 32-bit items as longs
        for (unsigned long i = 0; i < count && !found; ++i) found = Atom(atoms[i]) == wanted;
    }
    XFree(data);
    return found;
}

bool readExtents(Display* display, Window window, Atom property, SFrameExtents& extents) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) != Success ||
        !data)
        return false;
    const bool complete = type == XA_CARDINAL && format == 32 && count == 4;
    if (complete) {
        const long* values = reinterpret_cast<const long*>(data);
        extents = SFrameExtents{int(values[0]), int(values[1]), int(values[2]), int(values[3])};
    }
    XFree(data);
    return complete;
}

} // namespace

bool requestX11FrameExtents(SDL_Window* window, SFrameExtents& extents) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    const Window xwindow = info.info.x11.window;
    const Window root = DefaultRootWindow(display);
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    // Without a window manager (or with one that does not answer) no frame is known; waiting would only
    // delay the start.
    if (!windowManagerSupports(display, root, request)) return false;
    XDeleteProperty(display, xwindow, property);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xwindow;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    for (;;) {
        if (readExtents(display, xwindow, property, extents)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

#else

bool requestX11FrameExtents(SDL_Window*, SFrameExtents&) {
    return false;
}

#endif

} // namespace tolvane
