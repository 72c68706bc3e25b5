#include "platform/sdl/x11_input_times.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace tolvane {

void CX11InputTimes::enable() {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
}

void CX11InputTimes::onEvent(const SDL_Event& event, uint32_t arrivedAt) {
    if (event.type != SDL_SYSWMEVENT) return;
    currentKnown = false;
#if defined(SDL_VIDEO_DRIVER_X11)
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
#else
    (void)arrivedAt;
#endif
}

bool CX11InputTimes::getCurrent(uint32_t& tick) const {
    if (!currentKnown) return false;
    tick = current;
    return true;
}

} // namespace tolvane
