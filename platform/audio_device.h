// IAudioDevice: the sound output of the platform. It pulls interleaved stereo frames of signed 16-bit
// samples at its own rate from a render function, on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tolvane {

class IAudioDevice {
public:
    // Fills frames stereo frames (2 x frames samples). Runs on the device's thread.
    using TRender = std::function<void(int16_t* samples, size_t frames)>;

    virtual ~IAudioDevice() = default;
    // Starts pulling from render; true on FAILURE (no output: the caller runs silent).
    virtual bool open(TRender render) = 0;
    // Stops pulling; render is not running and is never called again once this returns.
    virtual void close() = 0;
    // Frames per second of the open device.
    virtual int getSampleRate() const = 0;
    // Why the last open failed, for the log.
    virtual const char* getError() const = 0;
};

// Makes the audio device of the platform the executable installed; null when none is installed (tests, and a
// build without sound), and the game then runs silent. Process-wide because the process has one audio
// subsystem under it; the executable installs the maker before any engine exists.
std::shared_ptr<IAudioDevice> makeAudioDevice();
void setAudioDeviceMaker(std::function<std::shared_ptr<IAudioDevice>()> maker);

} // namespace tolvane
