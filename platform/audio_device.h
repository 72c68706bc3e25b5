// IAudioDevice: the sound output of the platform. It pulls interleaved stereo frames of signed 16-bit
// samples at its own rate from a render function, on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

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

} // namespace tolvane
