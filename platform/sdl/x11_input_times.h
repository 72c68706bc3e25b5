// CX11InputTimes: when X11 keys and clicks were made, on the engine's tick clock. SDL stamps an event only
// when it takes it from the X server's queue, which is late when a frame ran long; the server stamps its
// input events when they happen, on a millisecond clock of its own, and SDL hands those events over first.
#pragma once

#include <cstdint>

union SDL_Event;

namespace tolvane {

class CX11InputTimes {
public:
    // Asks SDL to hand over the window system's own events (where it talks to X11).
    static void enable();
    // Reads one SDL event, taken in at tick arrivedAt. The server time of an X11 input event becomes the time
    // of the SDL events made from it: those of its kind that come right after it. Any other event ends it, as
    // one SDL did not make from it (a joystick's, one pushed by the program) carries no time of the server's.
    void onEvent(const SDL_Event& event, uint32_t arrivedAt);
    // The tick of the X11 input event the SDL events now come from; false when there is none.
    bool getCurrent(uint32_t& tick) const;

    // A server time this far behind our tick when it arrives means the server's clock moved (or this is not
    // the clock it stamps with): its gap to ours is measured anew.
    static constexpr int32_t kMaxLagMs = 10000;

private:
    bool offsetKnown = false;
    int32_t offset = 0; // our tick minus the server's time: the smallest gap seen, as events arrive after
                        // they happen
    bool currentKnown = false;
    uint32_t current = 0;
    int currentKind = 0; // the X11 event type the current time came from
};

} // namespace tolvane
