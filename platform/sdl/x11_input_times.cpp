#include "platform/sdl/x11_input_times.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace tolvane {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Whether SDL makes events of this type from an X11 event of that type: a key gives its key and the text it
// types, a button its click or its wheel step.
bool madeFrom(uint32_t sdlType, int x11Type) {
    switch (x11Type) {
    case KeyPress:
    case KeyRelease:
        return sdlType == SDL_KEYDOWN || sdlType == SDL_KEYUP || sdlType == SDL_TEXTINPUT ||
               sdlType == SDL_TEXTEDITING;
    case ButtonPress:
    case ButtonRelease:
        return sdlType == SDL_MOUSEBUTTONDOWN || sdlType == SDL_MOUSEBUTTONUP || sdlType == SDL_MOUSEWHEEL;
    case MotionNotify:
        return sdlType == SDL_MOUSEMOTION;
    default:
        return false;
    }
}

} // namespace
#endif

void CX11InputTimes::enable() {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
}

void CX11InputTimes::onEvent(const SDL_Event& event, uint32_t arrivedAt) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (event.type != SDL_SYSWMEVENT) {
        if (currentKnown && !madeFrom(event.type, currentKind)) currentKnown = false;
        return;
    }
    currentKnown = false;
    const SDL_SysWMmsg* message = event.syswm.msg;
    if (!message || message->subsystem != SDL_SYSWM_X11) return;
    const XEvent& native = message->msg.x11.event;
    Time serverTime = 0;
    switch (native.type) {
    case KeyPress:
    case KeyRelease:
        serverTime = native.xkey.time;
        break;
    case ButtonPress:
    case ButtonRelease:
        serverTime = native.xbutton.time;
        break;
    case MotionNotify:
        serverTime = native.xmotion.time;
        break;
    default:
        return;
    }
    // The server's clock is 32 bits of milliseconds, as ours: the gap between them is taken wrap-safe.
    const int32_t gap = int32_t(arrivedAt - uint32_t(serverTime));
    if (!offsetKnown || gap < offset || gap - offset > kMaxLagMs) offset = gap;
    offsetKnown = true;
    current = uint32_t(serverTime) + uint32_t(offset);
    currentKnown = true;
    currentKind = native.type;
#else
    (void)event;
    (void)arrivedAt;
#endif
}

bool CX11InputTimes::getCurrent(uint32_t& tick) const {
    if (!currentKnown) return false;
    tick = current;
    return true;
}

} // namespace tolvane
