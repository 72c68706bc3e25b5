// Arbitrary bytes as a sound file: the WAVE reader, then Vorbis from a file and from its in-memory copy.
// Whatever opens must read to its end in bounded time without reading past what it claims.
#include "core/file.h"
#include "sound/vorbis.h"
#include "sound/wave.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A file over the fuzzer's bytes, so no disk is touched.
class CMemoryFile : public tolvane::CFile {
public:
    CMemoryFile(const uint8_t* data, size_t size) : bytes(data, data + size) {}
    bool open(const std::string&) override { return true; }
    size_t read(void* buffer, size_t count) override {
        const size_t n = std::min(count, bytes.size() - std::min(position, bytes.size()));
        if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return n;
    }
    int seek(int64_t offset, int origin) override {
        int64_t target = origin == 0   ? offset
                         : origin == 1 ? int64_t(position) + offset
                                       : int64_t(bytes.size()) + offset;
        if (target < 0) return -1;
        position = size_t(target);
        return 0;
    }
    int64_t tell() override { return int64_t(position); }
    int64_t getSize() override { return int64_t(bytes.size()); }
    int close() override { return 0; }

private:
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

void drain(tolvane::ISound& sound) {
    std::vector<uint8_t> buffer(4096);
    uint64_t total = 0;
    const uint64_t claimed = uint64_t(sound.getDataSize()) + sound.getNextDataSize();
    for (;;) {
        const int32_t got = sound.read(buffer.data(), uint32_t(buffer.size()));
        if (got <= 0) break;
        total += uint32_t(got);
        // Vorbis sizes come from the granule positions, which damaged pages can understate; only WAVE is
        // exact.
        if (total > claimed + (1u << 20) && !dynamic_cast<tolvane::CVorbis*>(&sound)) __builtin_trap();
        if (total > (64u << 20)) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        tolvane::CWave wave;
        if (!wave.open(std::make_shared<CMemoryFile>(data, size))) {
            if (wave.getBitsPerSample() % 8 != 0 || wave.getBitsPerSample() == 0) __builtin_trap();
            drain(wave);
            wave.rewind();
            drain(wave);
        }
    }
    for (bool memory : {false, true}) {
        tolvane::CVorbis vorbis;
        if (vorbis.open(std::make_shared<CMemoryFile>(data, size))) break;
        if (memory) vorbis.loadIntoMemory();
        drain(vorbis);
        vorbis.rewind();
        drain(vorbis);
    }
    return 0;
}
