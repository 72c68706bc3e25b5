/*
 * Opens one SDL audio device for 16-bit stereo output and feeds it from the render function handed
 * to open, which SDL calls on its own audio thread through callback. close undoes what open did,
 * and it also runs before each reopen and on destruction, so one object can be opened again after
 * a failure.
 */
#include "platform/sdl/sdl_audio_device.h"

#include <SDL.h>

namespace tolvane {

namespace {

constexpr int kPreferredRate = 48000;
// About 21 ms at 48 kHz: short enough that a volume change is heard at once, long enough for a loaded
// machine.
constexpr Uint16 kPeriodFrames = 1024;

} // namespace

CSdlAudioDevice::~CSdlAudioDevice() {
    close();
}

void CSdlAudioDevice::callback(void* self, uint8_t* stream, int length) {
    auto* device = static_cast<CSdlAudioDevice*>(self);
    // Each stereo frame is two 16-bit samples, 4 bytes, so a 4096-byte buffer is 1024 frames for
    // render.
    device->render(reinterpret_cast<int16_t*>(stream), size_t(length) / 4);
}

bool CSdlAudioDevice::open(TRender function) {
    close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return true;
    }
    subsystemStarted = true;
    render = std::move(function);
    SDL_AudioSpec wanted{};
    wanted.freq = kPreferredRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = kPeriodFrames;
    wanted.callback = &CSdlAudioDevice::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // Only the rate may differ from what was asked; SDL converts the format, channels and period
    // to the wanted ones, so sampleRate is the one value taken from obtained.
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        error = SDL_GetError();
        close();
        return true;
    }
    sampleRate = obtained.freq;
    SDL_PauseAudioDevice(device, 0);
    return false;
}

void CSdlAudioDevice::close() {
    if (device != 0) SDL_CloseAudioDevice(device);
    device = 0;
    if (subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemStarted = false;
    sampleRate = 0;
    render = nullptr;
}

} // namespace tolvane
