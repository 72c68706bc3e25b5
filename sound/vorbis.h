// CVorbis: an Ogg Vorbis stream decoded by libvorbisfile, reading its file or, after loadIntoMemory, a copy
// of the file's bytes. Always 16-bit signed samples.
#pragma once

#include "sound/sound.h"

#include <vorbis/vorbisfile.h>

#include <vector>

namespace tolvane {

// Consecutive decoder errors (holes, bad links) tolerated before the data counts as ended, so a damaged
// stream cannot keep a reader looping without ever delivering a byte.
constexpr int kMaxVorbisReadErrors = 32;

class CVorbis : public ISound {
public:
    CVorbis();
    ~CVorbis() override;
    bool open(const std::shared_ptr<CFile>& file) override;
    void loadIntoMemory() override;
    int32_t read(void* destination, uint32_t bytes) override;
    void rewind() override;
    uint32_t getSampleRate() const override { return sampleRate; }
    uint16_t getBitsPerSample() const override { return 16; }
    uint16_t getChannels() const override { return channels; }
    uint32_t getDataSize() const override { return dataSize; }
    uint32_t getNextDataSize() const override { return followOn ? followOn->getDataSize() : 0; }

private:
    static size_t readCallback(void* buffer, size_t size, size_t count, void* source);
    static int seekCallback(void* source, ogg_int64_t offset, int origin);
    static long tellCallback(void* source);
    bool openDecoder();
    void closeDecoder();

    ov_callbacks callbacks;
    std::shared_ptr<CFile> file;
    std::shared_ptr<std::vector<uint8_t>> memory; // the file's bytes once loaded into memory
    uint32_t memoryPosition = 0;
    uint32_t memoryLength = 0;
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint32_t dataSize = 0;
    OggVorbis_File decoder;
    bool decoderOpen = false;
    std::shared_ptr<ISound> followOn;
    bool inFollowOn = false;
};

} // namespace tolvane
