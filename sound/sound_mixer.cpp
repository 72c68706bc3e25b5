/*
 * Runs the engine's single mix. Buffers are created through it (the first creation opens the
 * device) and registered under a mutex shared with every buffer. render sums each registered
 * buffer into a float stereo mix at the output rate and converts the result to 16-bit. render runs
 * on the device's callback or, without a device, from advanceSilently on the main thread's clock.
 * When any buffer reports that it needs a refill, the decode thread is woken after the lock is
 * released.
 */
#include "sound/sound_mixer.h"

#include "core/core_log.h"
#include "platform/audio_device.h"
#include "platform/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tolvane {

CSoundMixer::CSoundMixer(std::shared_ptr<IAudioDevice> audioDevice, const std::shared_ptr<CCoreLog>& log,
                         std::function<void()> wakeMainThread)
    : device(std::move(audioDevice)), lock(std::make_shared<std::mutex>()), log(log),
      wakeMainThread(std::move(wakeMainThread)) {
    if (!device) {
        write("Sound: no audio device; the game runs silent");
        // Marked as tried so that openDevice never touches the empty device and advanceSilently
        // can mix from the start.
        deviceTried = true;
    }
}

void CSoundMixer::write(const std::string& line) const {
    if (log)
        log->write(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

void CSoundMixer::openDevice() {
    if (deviceTried) return;
    deviceTried = true;
    // open returns true on failure. The callback captures this, and the destructor closes the
    // device.
    if (device->open([this](int16_t* samples, size_t frames) { render(samples, frames); })) {
        write(std::string("Sound: the audio device did not open (") + device->getError() +
              "); the game runs silent");
        device.reset();
        return;
    }
    deviceOpen = true;
    // The device thread may already be mixing.
    std::lock_guard<std::mutex> guard(*lock);
    if (device->getSampleRate() > 0) outputRate = uint32_t(device->getSampleRate());
}

CSoundMixer::~CSoundMixer() {
    if (device) device->close();
}

std::shared_ptr<CSoundBuffer> CSoundMixer::createBuffer(const SSoundFormat& format, uint32_t bytes,
                                                        bool ring) {
    openDevice();
    auto buffer = std::make_shared<CSoundBuffer>(lock, format, bytes, ring);
    std::lock_guard<std::mutex> guard(*lock);
    buffers.push_back(buffer);
    return buffer;
}

void CSoundMixer::releaseBuffer(const std::shared_ptr<CSoundBuffer>& buffer) {
    std::lock_guard<std::mutex> guard(*lock);
    buffers.erase(std::remove(buffers.begin(), buffers.end(), buffer), buffers.end());
}

void CSoundMixer::render(int16_t* samples, size_t frames) {
    mix.assign(frames * 2, 0.0f);
    bool refill = false;
    {
        std::lock_guard<std::mutex> guard(*lock);
        const uint32_t rate = outputRate;
        for (const auto& buffer : buffers) refill = buffer->mixInto(mix.data(), frames, rate) || refill;
    }
    if (refill) decoder.wake();
    for (size_t i = 0; i < frames * 2; ++i) {
        // For example, a sum of 0.5 gives 16384; sums at or above 1.0 clip to 32767, and sums at
        // or below -1.0 clip to -32768.
        const float value = std::clamp(mix[i] * 32768.0f, -32768.0f, 32767.0f);
        samples[i] = int16_t(std::lrint(value));
    }
}

void CSoundMixer::advanceSilently(uint32_t now) {
    if (deviceOpen) return;
    if (lastAdvance == 0) lastAdvance = now;
    // The first call sees 0 elapsed, and gaps are capped at one second; for example, 16 ms at
    // 48000 Hz mixes 768 frames.
    const int32_t elapsed = std::clamp<int32_t>(tickDiff(now, lastAdvance), 0, 1000);
    lastAdvance = now;
    const size_t frames = size_t(outputRate) * uint32_t(elapsed) / 1000;
    // Before the first buffer (which opens the device) there is nothing to mix.
    if (frames == 0 || !deviceTried) return;
    sink.resize(frames * 2);
    render(sink.data(), frames);
}

} // namespace tolvane
