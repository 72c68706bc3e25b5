// CWave: a RIFF WAVE file of integer PCM samples, read straight from its file.
#pragma once

#include "sound/sound.h"

namespace tolvane {

class CWave : public ISound {
public:
    CWave();
    ~CWave() override;
    bool open(const std::shared_ptr<CFile>& file) override;
    void loadIntoMemory() override {}
    int32_t read(void* destination, uint32_t bytes) override;
    void rewind() override;
    uint32_t getSampleRate() const override { return sampleRate; }
    uint16_t getBitsPerSample() const override { return bitsPerSample; }
    uint16_t getChannels() const override { return channels; }
    uint32_t getDataSize() const override { return dataSize; }
    uint32_t getNextDataSize() const override { return followOn ? followOn->getDataSize() : 0; }

private:
    bool readHeader(CFile& source);

    std::shared_ptr<CFile> file;
    bool isOpen = false;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint16_t channels = 0;
    uint32_t dataSize = 0;  // whole frames that the file really holds
    uint32_t dataStart = 0; // file position of the first sample byte
    uint32_t position = 0;  // read position within the data
    std::shared_ptr<ISound> followOn;
    bool inFollowOn = false;
};

} // namespace tolvane
