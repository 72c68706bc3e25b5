// IInputDevice: the keyboard, the mouse, one joystick and the touch screen as the input objects poll them,
// with no SDL type in sight. Keys are named by virtual key (0-255); pointer positions are client pixels of
// the game window. The executable makes the SDL device and hands it to the main window (SPlatformDevices);
// tests give their input objects a fake one.
#pragma once

#include <cstdint>

#include "core/geometry.h"

namespace tolvane {

// Virtual keys of the mouse buttons, in the keyboard's key space.
enum : int { kVkLButton = 1, kVkRButton = 2, kVkMButton = 4, kVkXButton1 = 5, kVkXButton2 = 6 };

// One read of the joystick. Axes run from -1000 to 1000; hats hold an angle in hundredths of a degree
// clockwise from up, or kHatCentered; a button is pressed when bit 0x80 is set.
struct TJoystickState {
    enum : int { kAxisX, kAxisY, kAxisZ, kAxisRx, kAxisRy, kAxisRz, kSlider0, kSlider1, kAxisCount };
    static constexpr uint32_t kHatCentered = 0xFFFF;
    int32_t axes[kAxisCount] = {};
    uint32_t hats[4] = {kHatCentered, kHatCentered, kHatCentered, kHatCentered};
    uint8_t buttons[32] = {};
};

enum class JoystickRead { None, Lost, Read };

// A finger of the touch screen, decoded from a raw window-system event.
struct TFingerEvent {
    enum Kind : int { kDown, kMove, kUp };
    Kind kind = kDown;
    int id = 0;
    TPoint<int> point; // client pixels
};

class IInputDevice {
public:
    virtual ~IInputDevice() = default;
    // Fills down[vk] for every virtual key 0-255, keyboard and mouse buttons alike, in one read. A key
    // pressed and released again since the previous read still reads down once, so that a click shorter than
    // a frame is not lost.
    virtual void readKeys(bool down[256]) = 0;
    // The cursor in client pixels of the window; true on failure (no such window).
    virtual bool getCursor(uint32_t windowId, TPoint<int>& clientPixel) = 0;
    // The client area of the window; 0 x 0 when unknown.
    virtual void getClientSize(uint32_t windowId, int& width, int& height) = 0;
    // The window that has the keyboard focus; 0 when none of ours has it.
    virtual uint32_t getForegroundWindow() = 0;
    // The user asked for the left and right buttons to be exchanged.
    virtual bool areButtonsSwapped() = 0;
    // Moves the system cursor to a client pixel of the window.
    virtual void warpCursor(uint32_t windowId, int x, int y) = 0;
    // Reads the first joystick; Lost when it went away (it is looked for again at the next read).
    virtual JoystickRead readJoystick(TJoystickState& state) = 0;
    // A touch screen is attached.
    virtual bool hasTouch() = 0;
    // Decodes the window system's raw event of a kMsgRawEvent message; false when it is no finger event.
    virtual bool decodeFinger(const void* native, uint32_t windowId, TFingerEvent& event) = 0;
};

} // namespace tolvane
