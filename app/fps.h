// CFps: the frame pacer. Each step reads the clock, decides whether the coming frame is late (logic runs,
// drawing may be skipped) and, unless told only to measure, sleeps to the next slot of the frame rate.
#pragma once

#include <cstdint>

namespace tolvane {

class CFps {
public:
    explicit CFps(int framesPerSecond = 60);
    virtual ~CFps() = default;

    // One pacing step, before a frame's logic.
    void waitFrame();
    // The schedule starts again at the next step, which then runs at once: after the loop slept while idle,
    // the frame that answers the event that woke it is neither delayed nor taken as late.
    void restart() { frameStart = 0; }

    uint32_t getNow() const { return now; }
    // The coming frame is late and is not to be drawn.
    bool isLate() const { return late; }
    // Measure only, never sleep: for presentation that itself waits for the display.
    void setNoWait(bool on) { noWait = on; }
    bool isNoWait() const { return noWait; }
    // Nothing drawn is seen (the window is minimised): late frames skip their drawing however many came
    // before, since only the logic's pace matters then.
    void setUnseen(bool on) { unseen = on; }
    float getInterval() const { return interval; }
    float getCarry() const { return carry; }
    uint32_t getFrameStart() const { return frameStart; }

    // Late frames in a row that skip their drawing, at most. Skipping a late frame's drawing lets the logic
    // catch up with its slots after a slow moment; but a game whose logic alone takes longer than a slot is
    // late on every frame, and without a bound it would show one picture a second (at each
    // resynchronisation). With one, at least every second frame is drawn, so the picture moves at no less
    // than half the logic's rate.
    static constexpr int kMaxSkippedDraws = 1;

private:
    // A frame this much later than its slot means the process was stalled: pacing starts over instead of
    // running a burst of catch-up frames.
    static constexpr uint32_t kResyncMs = 1000;

    void resynchronise();

    int framesPerSecond;
    float interval;
    uint32_t now = 0;
    uint32_t frameStart = 0; // 0: none
    float carry = 0.0f;      // the part of a millisecond owed to or by the next frame
    bool late = false;
    bool noWait = false;
    bool unseen = false;
    int skippedDraws = 0; // late frames in a row up to this one that skipped their drawing, up to the bound
};

} // namespace tolvane
