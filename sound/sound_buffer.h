// CSoundBuffer: one secondary buffer of the mixer: PCM bytes in the sound's own format with a play cursor,
// a looping flag, a volume in hundredths of a decibel and a pan. The main thread writes regions and steers
// it; the audio thread reads it while mixing. Every member is guarded by the mixer's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane {

struct SSoundFormat {
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint16_t channels = 0;
    uint32_t blockAlign() const { return uint32_t(channels) * (bitsPerSample / 8); }
    uint32_t bytesPerSecond() const { return blockAlign() * sampleRate; }
};

class CSoundBuffer {
public:
    // bytes is rounded down to whole frames. A silent buffer starts as silence that may all be played; any
    // other starts untouched (a large static buffer is then paged in slice by slice as it is written) with
    // nothing playable. Made by CSoundMixer::createBuffer.
    CSoundBuffer(std::shared_ptr<std::mutex> lock, const SSoundFormat& format, uint32_t bytes, bool silent);

    const SSoundFormat& getFormat() const { return format; }
    uint32_t getSize() const { return byteCount; }

    // Copies bytes into the buffer at offset (clipped to the buffer).
    void write(uint32_t offset, const void* bytes, uint32_t count);
    // Fills count bytes at offset with silence of the buffer's format.
    void fillSilence(uint32_t offset, uint32_t count);
    // Starts at the cursor; a buffer played without loop stops at its end.
    void play(bool loop);
    void stop();
    bool isPlaying() const;
    // Play cursor in bytes.
    uint32_t getCurrentPosition() const;
    void setCurrentPosition(uint32_t bytes);
    // Hundredths of a decibel, -10000 (silent) .. 0.
    void setVolume(int32_t hundredths);
    // -10000 (right silent) .. 10000 (left silent); only the far side is attenuated.
    void setPan(int32_t hundredths);
    // The cursor never passes this byte while it is below the size: a buffer still being filled waits
    // there in silence instead of playing what is not written yet.
    void setPlayableEnd(uint32_t bytes);

    // Audio side, with the mixer's lock held: adds frames stereo frames at outputRate into mix.
    void mixInto(float* mix, size_t frames, uint32_t outputRate);

    // Linear amplitude of a level in hundredths of a decibel (0 for -10000 and below).
    static float amplitudeOf(int32_t hundredths);

private:
    template <typename TReader> void mixFrames(float* mix, size_t frames, uint64_t step);
    void updateGains();

    std::shared_ptr<std::mutex> lock;
    SSoundFormat format;
    uint32_t frameBytes;
    uint32_t frameCount;
    uint32_t byteCount;
    std::unique_ptr<uint8_t[]> data;
    uint64_t cursor = 0; // 32.32 fixed-point frame position
    uint32_t playableEnd;
    bool playing = false;
    bool looping = false;
    int32_t volume = 0;
    int32_t pan = 0;
    float leftGain = 1;
    float rightGain = 1;
};

} // namespace tolvane
