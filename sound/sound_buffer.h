// CSoundBuffer: one secondary buffer of the mixer: PCM bytes in the sound's own format with a play cursor,
// a looping flag, a volume in hundredths of a decibel and a pan. The decode thread writes regions, the main
// thread steers it, the audio thread reads it while mixing. Every member is guarded by the mixer's lock.
// The cursor never passes what has not been written yet: it waits there in silence, so that a late writer
// delays the sound rather than leaving a hole in it.
#pragma once

#include <algorithm>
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
    // No end: the data goes on.
    static constexpr uint64_t kNoEnd = UINT64_MAX;

    // bytes is rounded down to whole frames. A ring (a streamed sound's two halves) plays round and round
    // what its writer has committed; any other buffer (a static one) plays from its start to its playable
    // end. Both start untouched (a large static buffer is then paged in slice by slice as it is written) with
    // nothing playable. Made by CSoundMixer::createBuffer.
    CSoundBuffer(std::shared_ptr<std::mutex> lock, const SSoundFormat& format, uint32_t bytes, bool ring);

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
    // A ring starts over there: nothing of it is written, nothing played, no end known.
    void setCurrentPosition(uint32_t bytes);
    // Hundredths of a decibel, -10000 (silent) .. 0.
    void setVolume(int32_t hundredths);
    // -10000 (right silent) .. 10000 (left silent); only the far side is attenuated.
    void setPan(int32_t hundredths);
    // The cursor never passes this byte while it is below the size: a buffer still being filled waits
    // there in silence instead of playing what is not written yet.
    void setPlayableEnd(uint32_t bytes);
    // Ring: the frames written since the cursor's start (counted on past each turn of the ring), and the
    // frame counted the same way at which the sound's data ends and the buffer stops (kNoEnd while it goes
    // on). True when the cursor was waiting for the writer until then.
    bool commit(uint64_t writtenFrames, uint64_t endFrame);
    // Ring: the frames the cursor may still play before it waits for the writer or stops at the end.
    uint64_t getFramesAhead() const;
    // Ring: the cursor has played all that is written, and the data goes on: only the writer can move it.
    bool isWaitingForWriter() const;

    // Audio side, with the mixer's lock held: adds frames stereo frames at outputRate into mix. True when a
    // ring's writer has a half to refill that it had not before.
    bool mixInto(float* mix, size_t frames, uint32_t outputRate);

    // Linear amplitude of a level in hundredths of a decibel (0 for -10000 and below).
    static float amplitudeOf(int32_t hundredths);

private:
    // Adds to the output frame out the sample at the 32.32 position, between frame and next, at the gains.
    template <typename TReader>
    void addInterpolated(float* out, uint32_t frame, uint32_t next, uint64_t position) const;
    template <typename TReader> void mixFrames(float* mix, size_t frames, uint64_t step);
    template <typename TReader> void mixRing(float* mix, size_t frames, uint64_t step);
    template <typename TReader> void mixWith(float* mix, size_t frames, uint64_t step);
    // Frames written and not yet played. The cursor may have stepped a frame or two past the last one
    // written when it skips frames (a sound faster than the device).
    uint64_t unplayed() const { return written > played ? written - played : 0; }
    // Frames free for the ring's writer.
    uint64_t ringRoom() const { return frameCount - std::min<uint64_t>(unplayed(), frameCount); }
    void updateGains();

    std::shared_ptr<std::mutex> lock;
    SSoundFormat format;
    uint32_t frameBytes;
    uint32_t frameCount;
    uint32_t byteCount;
    std::unique_ptr<uint8_t[]> data;
    uint64_t cursor = 0; // 32.32 fixed-point frame position
    uint32_t playableEnd = 0;
    bool ring;
    uint64_t played = 0;        // ring: frames played since the cursor's start
    uint64_t written = 0;       // ring: frames committed since then
    uint64_t endFrame = kNoEnd; // ring: where the data ends, counted as played
    bool playing = false;
    bool looping = false;
    int32_t volume = 0;
    int32_t pan = 0;
    float leftGain = 1;
    float rightGain = 1;
};

} // namespace tolvane
