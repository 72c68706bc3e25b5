// CSdlAudioDevice: the sound output over one SDL2 audio device, in signed 16-bit stereo at the device's own
// rate (SDL converts to what the hardware takes).
#pragma once

#include "platform/audio_device.h"

#include <cstdint>
#include <string>

namespace tolvane {

class CSdlAudioDevice : public IAudioDevice {
public:
    CSdlAudioDevice() = default;
    ~CSdlAudioDevice() override;
    bool open(TRender render) override;
    void close() override;
    int getSampleRate() const override { return sampleRate; }
    const char* getError() const override { return error.c_str(); }

private:
    static void callback(void* self, uint8_t* stream, int length);

    TRender render;
    uint32_t device = 0;
    bool subsystemStarted = false;
    int sampleRate = 0;
    std::string error;
};

} // namespace tolvane
