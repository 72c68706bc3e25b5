// CFakeInputDevice: an input device that tests script: keys held or tapped, the cursor, the focus, a
// joystick and finger events handed over as raw events.
#pragma once

#include <cstring>

#include "platform/input_device.h"

namespace tolvane {

class CFakeInputDevice : public IInputDevice {
public:
    static constexpr uint32_t kWindow = 7;

    // Held keys read down in every poll until released.
    void hold(int vk, bool down = true) { held[vk] = down; }
    // A press shorter than a frame: it reads down in the next poll only.
    void tapOnce(int vk) { latched[vk] = true; }
    void setCursor(int x, int y) { cursor = TPoint<int>(x, y); }
    void setFocus(uint32_t windowId) { foreground = windowId; }
    // The window the cursor and fingers are read in (and the focus), for a test over real windows.
    void setWindow(uint32_t windowId) { foreground = window = windowId; }
    void setClientSize(int width, int height) {
        clientWidth = width;
        clientHeight = height;
    }
    void setSwapped(bool on) { swapped = on; }
    void setJoystick(const TJoystickState& state) {
        joystick = state;
        joystickMode = JoystickRead::Read;
    }
    void setJoystickMode(JoystickRead mode) { joystickMode = mode; }
    TPoint<int> getLastWarp() const { return lastWarp; }

    void readKeys(bool down[256]) override {
        for (int vk = 0; vk < 256; ++vk) down[vk] = held[vk] || latched[vk];
        std::memset(latched, 0, sizeof latched);
    }
    bool getCursor(uint32_t windowId, TPoint<int>& point) override {
        if (windowId != window) return true;
        point = cursor;
        return false;
    }
    void getClientSize(uint32_t, int& width, int& height) override {
        width = clientWidth;
        height = clientHeight;
    }
    uint32_t getForegroundWindow() override { return foreground; }
    bool areButtonsSwapped() override { return swapped; }
    void warpCursor(uint32_t, int x, int y) override {
        lastWarp = TPoint<int>(x, y);
        cursor = lastWarp;
    }
    JoystickRead readJoystick(TJoystickState& state) override {
        if (joystickMode == JoystickRead::Read) state = joystick;
        return joystickMode;
    }
    bool hasTouch() override { return true; }
    // The raw event of a fake is a TFingerEvent itself.
    bool decodeFinger(const void* native, uint32_t windowId, TFingerEvent& event) override {
        if (windowId != window) return false;
        event = *static_cast<const TFingerEvent*>(native);
        return true;
    }

private:
    bool held[256] = {};
    bool latched[256] = {};
    TPoint<int> cursor{100, 100};
    uint32_t window = kWindow;
    uint32_t foreground = kWindow;
    int clientWidth = 800, clientHeight = 600;
    bool swapped = false;
    TJoystickState joystick;
    JoystickRead joystickMode = JoystickRead::None;
    TPoint<int> lastWarp{-1, -1};
};

} // namespace tolvane
