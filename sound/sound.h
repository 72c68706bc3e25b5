// ISound: one decoded PCM stream (interleaved, little-endian; 8-bit unsigned, wider samples signed), with an
// optional follow-on stream that takes over once this one is exhausted and alone repeats on rewind.
#pragma once

#include <cstdint>
#include <memory>

namespace tolvane {

class CFile;

// Sample rates outside this range are no sound anyone recorded: they would only feed a resampler step of
// absurd size or a zero divisor. Both decoders refuse them.
constexpr uint32_t kMinSampleRate = 1000;
constexpr uint32_t kMaxSampleRate = 384000;

class ISound {
public:
    virtual ~ISound() = default;
    // Takes the open file (positioned anywhere) and keeps it; true on FAILURE.
    virtual bool open(const std::shared_ptr<CFile>& file) = 0;
    // Makes the stream independent of its file by copying the file's bytes into memory.
    virtual void loadIntoMemory() = 0;
    // Writes up to bytes bytes of PCM; the count written, 0 at the end of the data, -1 when the stream
    // cannot be read at all.
    virtual int32_t read(void* destination, uint32_t bytes) = 0;
    // Restarts the data: the first part until it has been exhausted once, the follow-on after that.
    virtual void rewind() = 0;
    virtual uint32_t getSampleRate() const = 0;
    virtual uint16_t getBitsPerSample() const = 0;
    virtual uint16_t getChannels() const = 0;
    // Bytes of PCM in this stream without its follow-on.
    virtual uint32_t getDataSize() const = 0;
    // getDataSize of the follow-on, 0 when there is none.
    virtual uint32_t getNextDataSize() const = 0;
};

} // namespace tolvane
