// CSdlInputDevice: the input device over SDL2: the keyboard state by scancode through our own virtual-key
// table, the mouse, the first joystick (as a game controller when SDL knows its layout) and finger events.
#pragma once

#include <mutex>

#include "platform/input_device.h"

union SDL_Event;
struct _SDL_Joystick;
struct _SDL_GameController;

namespace tolvane {

class CSdlInputDevice : public IInputDevice {
public:
    CSdlInputDevice() = default;
    ~CSdlInputDevice() override;
    CSdlInputDevice(const CSdlInputDevice&) = delete;
    CSdlInputDevice& operator=(const CSdlInputDevice&) = delete;

    // Starts SDL's joystick and game-controller parts (the video part must be up already) and begins to
    // watch for presses. Without joysticks the device still works.
    void initialize();

    void readKeys(bool down[256]) override;
    bool getCursor(uint32_t windowId, TPoint<int>& clientPixel) override;
    void getClientSize(uint32_t windowId, int& width, int& height) override;
    uint32_t getForegroundWindow() override;
    bool areButtonsSwapped() override;
    void warpCursor(uint32_t windowId, int x, int y) override;
    JoystickRead readJoystick(TJoystickState& state) override;
    bool hasTouch() override;
    bool decodeFinger(const void* native, uint32_t windowId, TFingerEvent& event) override;

private:
    static int watchEvent(void* self, SDL_Event* event);
    void closeJoystick();

    bool watching = false;
    bool joystickStarted = false;
    _SDL_Joystick* joystick = nullptr;
    _SDL_GameController* controller = nullptr;
    // Keys that went down since the last read: a press and release between two frames still counts once.
    std::mutex latchMutex;
    bool latched[256] = {};
};

} // namespace tolvane
