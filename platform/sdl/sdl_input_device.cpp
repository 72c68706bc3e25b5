/*
 * Turns SDL keyboard, mouse, game-controller and touch input into the virtual keys, joystick state
 * and finger events the rest of the program reads. An event watch added by initialize latches each
 * key or button press as SDL queues it, and readKeys merges those latches with SDL's current key
 * and mouse state, then clears them, so a press released between two reads is still seen once.
 * latchMutex guards the latches shared by the watch and readKeys. The joystick is opened on the
 * first read that finds one and closed when it is unplugged.
 */
#include "platform/sdl/sdl_input_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/sdl/sdl_key_table.h"
#include "platform/sdl/window_client_size.h"

namespace tolvane {

namespace {

// Shift, Ctrl and Alt without a side; 0xA0 to 0xA5 below are their left and right keys in pairs.
constexpr int kSideLessShift = 0x10, kSideLessCtrl = 0x11, kSideLessAlt = 0x12;

// Any button beyond the five gives 0, which watchEvent and markKey ignore.
int virtualKeyOfButton(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return kVkLButton;
    case SDL_BUTTON_RIGHT:
        return kVkRButton;
    case SDL_BUTTON_MIDDLE:
        return kVkMButton;
    case SDL_BUTTON_X1:
        return kVkXButton1;
    case SDL_BUTTON_X2:
        return kVkXButton2;
    default:
        return 0;
    }
}

// The left and right keys also set the side-less key that scripts and roles name.
void markKey(bool down[256], int key) {
    // 0 means no mapping, and values above 255 have no place in the 256-entry array.
    if (key <= 0 || key > 255) return;
    down[key] = true;
    // Left Ctrl (0xA2), for example, sets down[0xA2] and down[0x11].
    if (key == 0xA0 || key == 0xA1) down[kSideLessShift] = true;
    if (key == 0xA2 || key == 0xA3) down[kSideLessCtrl] = true;
    if (key == 0xA4 || key == 0xA5) down[kSideLessAlt] = true;
}

// The modifier keys held as a key went down, as their left and right virtual keys.
void markModifiers(bool keys[256], Uint16 modifiers) {
    const struct {
        Uint16 modifier;
        int key;
    } kModifierKeys[] = {{KMOD_LSHIFT, 0xA0}, {KMOD_RSHIFT, 0xA1}, {KMOD_LCTRL, 0xA2},
                         {KMOD_RCTRL, 0xA3},  {KMOD_LALT, 0xA4},   {KMOD_RALT, 0xA5}};
    // Only the sided keys are written here; readKeys passes each latched key through markKey,
    // which adds the side-less one.
    for (const auto& entry : kModifierKeys)
        if (modifiers & entry.modifier) keys[entry.key] = true;
}

int32_t scaleAxis(int16_t value) {
    // Scales to -1000..1000: 32767 gives 1000, 16384 gives 500, and -32768 gives -1000.
    return std::max<int32_t>(-1000, int32_t(value) * 1000 / 32767);
}

// Angles are in hundredths of a degree clockwise from up; centred, or a combination with no case
// such as up with down, gives kHatCentered.
uint32_t hatAngle(uint8_t hat) {
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return TJoystickState::kHatCentered;
    }
}

} // namespace

CSdlInputDevice::~CSdlInputDevice() {
    // The watch is removed first so that SDL cannot call it on an object being destroyed.
    if (watching) SDL_DelEventWatch(&CSdlInputDevice::watchEvent, this);
    closeJoystick();
    if (joystickStarted) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
}

void CSdlInputDevice::initialize() {
    // initialize may be called again: the flags keep the watch from being added twice, and a
    // joystick subsystem that failed to start is tried again.
    if (!watching) {
        SDL_AddEventWatch(&CSdlInputDevice::watchEvent, this);
        watching = true;
    }
    if (!joystickStarted)
        joystickStarted = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) == 0;
}

int CSdlInputDevice::watchEvent(void* self, SDL_Event* event) {
    auto* device = static_cast<CSdlInputDevice*>(self);
    int key = 0;
    if (event->type == SDL_KEYDOWN)
        key = virtualKeyOfScancode(event->key.keysym.scancode);
    else if (event->type == SDL_MOUSEBUTTONDOWN)
        key = virtualKeyOfButton(event->button.button);
    // Only presses are latched; a release needs no latch, since the current state read in readKeys
    // already shows the key up.
    if (key > 0) {
        std::lock_guard<std::mutex> lock(device->latchMutex);
        device->latched[key] = true;
        // A chord let go before the next frame reads the keys (a fast Alt+Enter: Alt may already be up when
        // the frame sees Return) still reads as the chord: its modifiers count as down with the key.
        if (event->type == SDL_KEYDOWN) markModifiers(device->latched, event->key.keysym.mod);
    }
    return 0;
}

void CSdlInputDevice::readKeys(bool down[256]) {
    // A key counts as down when SDL reports it held now or when it was pressed since the previous
    // call.
    std::fill(down, down + 256, false);
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (int scancode = 0; scancode < count; ++scancode)
        if (state[scancode]) markKey(down, virtualKeyOfScancode(scancode));
    const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    // SDL numbers the buttons 1 (left) to 5 (X2), and SDL_BUTTON gives each its bit in the mask.
    for (uint8_t button = SDL_BUTTON_LEFT; button <= SDL_BUTTON_X2; ++button)
        if (buttons & SDL_BUTTON(button)) markKey(down, virtualKeyOfButton(button));
    std::lock_guard<std::mutex> lock(latchMutex);
    for (int key = 0; key < 256; ++key)
        if (latched[key]) markKey(down, key);
    // The latches are read and cleared under one lock, so a press the watch latches meanwhile
    // shows in this call or the next, never in neither.
    std::memset(latched, 0, sizeof latched);
}

// True when the id names no window; clientPixel is then left as it was.
bool CSdlInputDevice::getCursor(uint32_t windowId, TPoint<int>& clientPixel) {
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    if (!window) return true;
    int x = 0, y = 0;
    if (SDL_GetMouseFocus() == window) {
        SDL_GetMouseState(&x, &y);
    } else {
        // Outside the window the cursor is still read, in client coordinates, as the pointer tests expect.
        int left = 0, top = 0;
        SDL_GetGlobalMouseState(&x, &y);
        SDL_GetWindowPosition(window, &left, &top);
        // A cursor at global (900, 500) over a window placed at (800, 400) gives (100, 100);
        // points left of or above the window come out negative.
        x -= left;
        y -= top;
    }
    clientPixel = TPoint<int>(x, y);
    return false;
}

void CSdlInputDevice::getClientSize(uint32_t windowId, int& width, int& height) {
    width = height = 0;
    // width and height stay 0 unless readWindowClientSize fills them, as when the id names no
    // window.
    readWindowClientSize(SDL_GetWindowFromID(windowId), width, height);
}

uint32_t CSdlInputDevice::getForegroundWindow() {
    SDL_Window* focus = SDL_GetKeyboardFocus();
    // 0 when no window of this process has keyboard focus.
    return focus ? SDL_GetWindowID(focus) : 0;
}

bool CSdlInputDevice::areButtonsSwapped() {
    // The X server applies a left-handed button map before SDL sees the buttons.
    return false;
}

void CSdlInputDevice::warpCursor(uint32_t windowId, int x, int y) {
    if (SDL_Window* window = SDL_GetWindowFromID(windowId)) SDL_WarpMouseInWindow(window, x, y);
}

void CSdlInputDevice::closeJoystick() {
    // Closing a controller also closes the joystick it owns, so only one of the two close calls is
    // made.
    if (controller)
        SDL_GameControllerClose(controller);
    else if (joystick)
        SDL_JoystickClose(joystick);
    controller = nullptr;
    joystick = nullptr;
}

JoystickRead CSdlInputDevice::readJoystick(TJoystickState& state) {
    // An unplugged device is closed and reported as Lost once; the next read looks for a device
    // again.
    if (!joystickStarted) return JoystickRead::None;
    if (joystick && !SDL_JoystickGetAttached(joystick)) {
        closeJoystick();
        return JoystickRead::Lost;
    }
    if (!joystick) {
        // Only device index 0 is opened, and it is kept until it is unplugged.
        if (SDL_NumJoysticks() <= 0) return JoystickRead::None;
        if (SDL_IsGameController(0)) {
            controller = SDL_GameControllerOpen(0);
            joystick = controller ? SDL_GameControllerGetJoystick(controller) : nullptr;
        } else {
            joystick = SDL_JoystickOpen(0);
        }
        if (!joystick) return JoystickRead::None;
    }
    // Cleared so that axes, buttons and hats the device lacks read as the default state.
    state = TJoystickState();
    if (controller) {
        // A known controller in the layout such pads report to the old joystick interface: sticks on X/Y and
        // Rx/Ry, the triggers sharing Z, the face buttons first, the pad as hat 0.
        auto axis = [this](SDL_GameControllerAxis which) {
            return scaleAxis(SDL_GameControllerGetAxis(controller, which));
        };
        state.axes[TJoystickState::kAxisX] = axis(SDL_CONTROLLER_AXIS_LEFTX);
        state.axes[TJoystickState::kAxisY] = axis(SDL_CONTROLLER_AXIS_LEFTY);
        state.axes[TJoystickState::kAxisRx] = axis(SDL_CONTROLLER_AXIS_RIGHTX);
        state.axes[TJoystickState::kAxisRy] = axis(SDL_CONTROLLER_AXIS_RIGHTY);
        // Each trigger scales to 0..1000, so the left trigger alone gives 1000, the right alone
        // -1000 and both fully pressed 0.
        state.axes[TJoystickState::kAxisZ] =
            axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) - axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        const SDL_GameControllerButton buttons[] = {
            SDL_CONTROLLER_BUTTON_A,
            SDL_CONTROLLER_BUTTON_B,
            SDL_CONTROLLER_BUTTON_X,
            SDL_CONTROLLER_BUTTON_Y,
            SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
            SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
            SDL_CONTROLLER_BUTTON_BACK,
            SDL_CONTROLLER_BUTTON_START,
            SDL_CONTROLLER_BUTTON_LEFTSTICK,
            SDL_CONTROLLER_BUTTON_RIGHTSTICK,
            SDL_CONTROLLER_BUTTON_GUIDE,
        };
        for (size_t i = 0; i < sizeof buttons / sizeof buttons[0]; ++i)
            state.buttons[i] = SDL_GameControllerGetButton(controller, buttons[i]) ? 0x80 : 0;
        uint8_t pad = 0;
        if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_UP)) pad |= SDL_HAT_UP;
        if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) pad |= SDL_HAT_RIGHT;
        if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) pad |= SDL_HAT_DOWN;
        if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) pad |= SDL_HAT_LEFT;
        // The four pad buttons are combined into SDL hat bits so that hatAngle serves both paths:
        // up with right gives SDL_HAT_RIGHTUP, 4500.
        state.hats[0] = hatAngle(pad);
        return JoystickRead::Read;
    }
    // Each count is capped at what TJoystickState holds: kAxisCount axes, 32 buttons and 4 hats,
    // filled in SDL's order.
    const int axes = std::min(SDL_JoystickNumAxes(joystick), int(TJoystickState::kAxisCount));
    for (int i = 0; i < axes; ++i) state.axes[i] = scaleAxis(SDL_JoystickGetAxis(joystick, i));
    const int buttons = std::min(SDL_JoystickNumButtons(joystick), 32);
    for (int i = 0; i < buttons; ++i) state.buttons[i] = SDL_JoystickGetButton(joystick, i) ? 0x80 : 0;
    const int hats = std::min(SDL_JoystickNumHats(joystick), 4);
    for (int i = 0; i < hats; ++i) state.hats[i] = hatAngle(SDL_JoystickGetHat(joystick, i));
    return JoystickRead::Read;
}

bool CSdlInputDevice::hasTouch() {
    return SDL_GetNumTouchDevices() > 0;
}

// Any event other than a finger down, move or up gives false and leaves event untouched.
bool CSdlInputDevice::decodeFinger(const void* native, uint32_t windowId, TFingerEvent& event) {
    const auto* sdlEvent = static_cast<const SDL_Event*>(native);
    switch (sdlEvent->type) {
    case SDL_FINGERDOWN:
        event.kind = TFingerEvent::kDown;
        break;
    case SDL_FINGERMOTION:
        event.kind = TFingerEvent::kMove;
        break;
    case SDL_FINGERUP:
        event.kind = TFingerEvent::kUp;
        break;
    default:
        return false;
    }
    // Finger positions come normalised to the window.
    int width = 0, height = 0;
    getClientSize(windowId, width, height);
    event.id = int(sdlEvent->tfinger.fingerId);
    event.point =
        TPoint<int>(int(sdlEvent->tfinger.x * float(width)), int(sdlEvent->tfinger.y * float(height)));
    return true;
}

} // namespace tolvane
