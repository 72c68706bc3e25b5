// CTolvaneTouch: turns gestures into pseudo-keys and pointer positions of the input object, where the key
// configuration binds them to roles like any key: 138-140 for one to three fingers, 143 long press, 151-154
// flicks.
#pragma once

#include "app/touch.h"

namespace tolvane {

class CInputBase;

class CTolvaneTouch : public CMultiTouch {
public:
    // Reads currentInput when input is null.
    CTolvaneTouch(uint32_t windowId, CInputBase* input, IInputDevice* device);

    // Set while the dialog tag's dialog is open: gestures change no key, the pointer still follows.
    void setGesturesSuppressed(bool on) { suppressed = on; }
    bool areGesturesSuppressed() const { return suppressed; }
    // The engine's click wait: set when the script waits for a click, cleared when a full-window video
    // starts. Clearing it drops what the fingers did before: the touch keys not seen yet, and the gesture
    // still under the fingers until they have all lifted, so that a tap from before the video neither skips
    // it nor reaches the script after it.
    void setClickWait(bool on);
    bool isClickWait() const { return clickWait; }
    // The fingers down now touched a window drawn in front of the game (the dialog): their gesture is
    // dropped until they have all lifted.
    void dropGesture() { gestureDropped = getTouchCount() > 0; }

    void OnFirstTouch() override;
    void OnGestureBegin(int fingers) override;
    void OnLongPress() override;
    void OnDrag() override;
    void OnTap(int fingers) override;
    void OnFlick(int direction) override;
    void OnAllReleased() override;

private:
    CInputBase* input;
    bool suppressed = false;
    bool clickWait = false;
    bool gestureDropped = false; // the fingers down now belong to a gesture from before the video or dialog
};

} // namespace tolvane
