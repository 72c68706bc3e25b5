// Sounds made at test time: RIFF WAVE bytes from our own small writer, Ogg Vorbis by Debian's oggenc from
// such a WAVE, and in-memory streams and an audio device that captures what the mixer renders.
#pragma once

#include "platform/audio_device.h"
#include "sound/sound.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace testing_sounds {

struct SWaveShape {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t sampleRate = 48000;
    uint16_t bitsPerSample = 16;
    // 0: computed from the fields above.
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint32_t fmtExtraBytes = 0;   // zeros after the 16-byte "fmt " body (counted in its size)
    bool listBeforeFmt = false;   // a "LIST" chunk between "WAVE" and "fmt "
    bool chunkBeforeData = false; // a "fact" chunk between "fmt " and "data"
    bool oddChunks = false;       // the "LIST" and "fact" bodies one byte longer, of odd size
    bool padOddChunks = true;     // a zero byte after each body of odd size, as RIFF asks
    int64_t dataSizeField = -1;   // -1: the real size of data
    std::vector<uint8_t> data;
};

std::vector<uint8_t> writeWave(const SWaveShape& wave);

// 16-bit samples as little-endian bytes.
std::vector<uint8_t> pcm16(const std::vector<int16_t>& samples);
// frames of a sine of the given frequency and amplitude (0..32767), copied on every channel.
std::vector<int16_t> sine(uint32_t frames, uint32_t channels, double frequency, uint32_t rate,
                          double amplitude);

// Encodes a 16-bit WAVE file into Ogg Vorbis with oggenc; true when it worked.
bool haveOggenc();
bool encodeVorbis(const std::string& wavePath, const std::string& oggPath);

// An in-memory 16-bit stream: frames frames of a constant value on every channel (or the given samples),
// with an optional read failure after failAfterReads reads, and reads that can be held back to show what the
// device does while the decoder is late. It is read on the mixer's decode thread: the counts are atomic.
class CToneSound : public ISound {
public:
    CToneSound(uint32_t rate, uint16_t channels, uint32_t frames, int16_t value);
    CToneSound(uint32_t rate, uint16_t channels, std::vector<int16_t> samples);
    bool open(const std::shared_ptr<CFile>&) override { return true; }
    void loadIntoMemory() override {}
    int32_t read(void* destination, uint32_t bytes) override;
    void rewind() override {
        position = 0;
        ++rewinds;
    }
    // Reads from the given one on (counted from 0) wait until release, or for two seconds at most.
    void holdReadsFrom(int read) { holdFrom = read; }
    void release();
    // A read is waiting to be released.
    bool isHolding() const { return holding; }
    uint32_t getSampleRate() const override { return rate; }
    uint16_t getBitsPerSample() const override { return bits; }
    uint16_t getChannels() const override { return channels; }
    uint32_t getDataSize() const override { return uint32_t(samples.size() * 2); }
    uint32_t getNextDataSize() const override { return 0; }

    int failAfterReads = -1; // -1: never
    std::atomic<int> reads{0};
    std::atomic<int> rewinds{0};
    std::atomic<bool> readOnMakersThread{false}; // a read ran on the thread that made the sound
    uint16_t bits = 16;                          // reported depth; the bytes stay 16-bit

private:
    const std::thread::id maker = std::this_thread::get_id();
    std::mutex holdLock;
    std::condition_variable released;
    std::atomic<int> holdFrom{-1};
    std::atomic<bool> holding{false};
    bool isReleased = false; // guarded by holdLock

    uint32_t rate;
    uint16_t channels;
    std::vector<int16_t> samples;
    size_t position = 0; // in bytes
};

// Renders on request instead of on a thread, and keeps every frame rendered.
class CCapturingAudioDevice : public IAudioDevice {
public:
    explicit CCapturingAudioDevice(int rate = 48000, bool fails = false) : rate(rate), fails(fails) {}
    bool open(TRender function) override;
    void close() override { render = nullptr; }
    int getSampleRate() const override { return rate; }
    const char* getError() const override { return "no device here"; }
    // Renders frames stereo frames, appends them to captured and returns them.
    std::vector<int16_t> pull(size_t frames);

    std::vector<int16_t> captured;
    int opens = 0; // calls of open, failed ones included

private:
    TRender render;
    int rate;
    bool fails;
};

} // namespace testing_sounds
} // namespace tolvane
