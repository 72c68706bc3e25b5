// SPlatformDevices: the input and sound devices of the platform the executable runs on. main() makes them
// and keeps them for the whole run; start-up hands them to the main window, which gives them to the engine's
// input and to the sound system. Nothing else reaches them, so a test builds its input and sound over fakes
// of its own.
#pragma once

#include <functional>
#include <memory>

namespace tolvane {

class IAudioDevice;
class IInputDevice;

struct SPlatformDevices {
    IInputDevice* input = nullptr; // null: no key or pointer is ever down
    // Makes the sound output; empty, or a null device, and the game runs silent.
    std::function<std::shared_ptr<IAudioDevice>()> makeAudioDevice;
};

} // namespace tolvane
