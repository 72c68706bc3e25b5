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
    CTolvaneTouch(uint32_t windowId, CInputBase* input = nullptr, IInputDevice* device = getInputDevice());

    // Set while the dialog tag's dialog is open: gestures change no key, the pointer still follows.
    void setGesturesSuppressed(bool on) { suppressed = on; }
    bool areGesturesSuppressed() const { return suppressed; }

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
};

} // namespace tolvane
