#include "sound/wave.h"

#include "core/file.h"
#include "sound/follow_on.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

namespace {

uint32_t u32At(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}
uint16_t u16At(const uint8_t* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}

bool readExact(CFile& file, void* buffer, size_t count) {
    return file.read(buffer, count) == count;
}

// RIFF pads a body of odd size to an even one with a zero byte that its size does not count. Writers that
// leave the pad out exist too; their next chunk id begins with a letter, never with 0, so a zero byte right
// after an odd body is the pad and anything else is the next header. True when the file cannot be read there.
bool skipPadByte(CFile& file, uint32_t bodySize) {
    if (bodySize % 2 == 0) return false;
    uint8_t pad = 0;
    if (file.read(&pad, 1) != 1) return false; // the end of the file: the next header read fails there
    return pad != 0 && file.seek(-1, 1) != 0;
}

// Walks chunk headers from the current position until one named id; leaves the file after its header and
// gives its size. True when the file ends first.
bool findChunk(CFile& file, const char* id, uint32_t& size) {
    uint8_t header[8];
    for (;;) {
        if (!readExact(file, header, 8)) return true;
        size = u32At(header + 4);
        if (std::memcmp(header, id, 4) == 0) return false;
        if (file.seek(size, 1) != 0 || skipPadByte(file, size)) return true;
    }
}

} // namespace

CWave::CWave() = default;
CWave::~CWave() = default;

bool CWave::readHeader(CFile& source) {
    uint8_t bytes[16];
    if (source.seek(0, 0) != 0 || !readExact(source, bytes, 4) || std::memcmp(bytes, "RIFF", 4) != 0)
        return true;
    if (source.seek(4, 1) != 0 || !readExact(source, bytes, 4) || std::memcmp(bytes, "WAVE", 4) != 0)
        return true;
    uint32_t size = 0;
    if (findChunk(source, "fmt ", size) || size < 16) return true;
    const int64_t formatEnd = source.tell() + int64_t(size);
    if (!readExact(source, bytes, 16)) return true;
    const uint16_t formatTag = u16At(bytes);
    const uint16_t channelCount = u16At(bytes + 2);
    const uint32_t rate = u32At(bytes + 4);
    const uint32_t bytesPerSecond = u32At(bytes + 8);
    const uint16_t blockAlign = u16At(bytes + 12);
    const uint16_t bits = u16At(bytes + 14);
    if (formatTag != 1 || (channelCount != 1 && channelCount != 2)) return true;
    // Whole bytes per sample only: a depth of 0 or one that is not a multiple of 8 gives a block of a size
    // the mixer cannot step through.
    if (bits == 0 || bits % 8 != 0 || bits > 32) return true;
    if (rate < kMinSampleRate || rate > kMaxSampleRate) return true;
    const uint32_t block = channelCount * (bits / 8);
    if (uint64_t(rate) * block != bytesPerSecond || blockAlign != block) return true;
    const uint32_t formatSize = size;
    if (source.seek(formatEnd, 0) != 0 || skipPadByte(source, formatSize) || findChunk(source, "data", size))
        return true;
    const int64_t start = source.tell();
    const int64_t fileSize = source.getSize();
    if (start < 0 || fileSize < start || start > int64_t(UINT32_MAX)) return true;
    // The size field is believed only as far as the file goes (writers that stream leave it at its
    // maximum), and only in whole frames, so that a looping fill never shifts the channels.
    const uint64_t available = std::min<uint64_t>(size, uint64_t(fileSize - start));
    sampleRate = rate;
    bitsPerSample = bits;
    channels = channelCount;
    dataSize = uint32_t(available - available % block);
    dataStart = uint32_t(start);
    return false;
}

bool CWave::open(const std::shared_ptr<CFile>& source) {
    isOpen = false;
    if (!source || readHeader(*source)) return true;
    file = source;
    position = 0;
    isOpen = true;
    followOn = openFollowOn(*file, [] { return std::make_shared<CWave>(); });
    return false;
}

int32_t CWave::read(void* destination, uint32_t bytes) {
    if (inFollowOn) return followOn->read(destination, bytes);
    if (!isOpen) return 0;
    bytes = std::min<uint32_t>(bytes, INT32_MAX);
    const uint32_t wanted = std::min(bytes, dataSize - position);
    uint32_t delivered = 0;
    if (wanted > 0) {
        delivered = uint32_t(file->read(destination, wanted));
        position += delivered;
    }
    // A file that ends before its data does ends the data there, so a truncated file cannot keep a
    // caller waiting for bytes that never come.
    if (delivered < wanted) dataSize = position;
    if (position >= dataSize && followOn) {
        inFollowOn = true;
        const int32_t rest =
            followOn->read(static_cast<uint8_t*>(destination) + delivered, bytes - delivered);
        if (rest > 0) delivered += uint32_t(rest);
    }
    return int32_t(delivered);
}

void CWave::rewind() {
    if (inFollowOn) {
        followOn->rewind();
        return;
    }
    if (!isOpen) return;
    file->seek(dataStart, 0);
    position = 0;
}

} // namespace tolvane
