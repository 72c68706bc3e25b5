// The virtual key (0-255) of each SDL scancode, so that the keyboard state SDL keeps by scancode can be read
// in the key space of the input objects.
#pragma once

#include <cstdint>

namespace tolvane {

// 0 for scancodes without a virtual key. Shift, Ctrl and Alt give their left or right key (160-165); the
// device sets the side-less key (16-18) as well.
uint8_t virtualKeyOfScancode(int scancode);

} // namespace tolvane
