// Writes a 16-bit PCM WAVE file of a constant level or a sine, for sound fixtures:
//   make_wave OUT.wav RATE CHANNELS MILLISECONDS LEVEL [FREQUENCY]
// LEVEL is per mille of full scale; without FREQUENCY (or with 0) every sample holds that level.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s OUT.wav RATE CHANNELS MILLISECONDS LEVEL [FREQUENCY]\n", argv[0]);
        return 2;
    }
    const uint32_t rate = uint32_t(std::strtoul(argv[2], nullptr, 10));
    const uint16_t channels = uint16_t(std::strtoul(argv[3], nullptr, 10));
    const uint64_t frames = uint64_t(rate) * std::strtoull(argv[4], nullptr, 10) / 1000;
    const double level = std::atof(argv[5]) / 1000.0;
    const double frequency = argc > 6 ? std::atof(argv[6]) : 0;
    if (rate == 0 || channels < 1 || channels > 2 || frames > (1u << 28)) {
        std::fprintf(stderr, "make_wave: bad rate, channel count or length\n");
        return 2;
    }
    const uint32_t dataBytes = uint32_t(frames * channels * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);
    put16(out, channels);
    put32(out, rate);
    put32(out, rate * channels * 2);
    put16(out, channels * 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (uint64_t i = 0; i < frames; ++i) {
        const double wave = frequency > 0 ? std::sin(2 * M_PI * frequency * double(i) / rate) : 1.0;
        const auto sample = int16_t(std::lround(std::fmax(-1.0, std::fmin(1.0, level * wave)) * 32767));
        for (uint16_t c = 0; c < channels; ++c) put16(out, uint16_t(sample));
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "make_wave: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
