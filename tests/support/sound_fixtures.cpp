/*
 * Builds test audio. writeWave assembles a little-endian RIFF/WAVE image from an SWaveShape, with
 * optional LIST and fact chunks, odd chunk sizes and pad bytes, and patches the RIFF size once the
 * whole image is known. pcm16 and sine make the sample data, and haveOggenc and encodeVorbis shell
 * out to oggenc for Vorbis files. CToneSound hands out its samples through read, which can block
 * at a chosen read until release or fail after a set count of reads. CCapturingAudioDevice keeps
 * the render function given to open, and pull drives it to capture stereo samples.
 */
#include "tests/support/sound_fixtures.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tolvane {
namespace testing_sounds {

namespace {

// Little-endian: 0x12345678 is written as 78 56 34 12.
void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void putId(std::vector<uint8_t>& out, const char* id) {
    // Byte by byte: inserting the range makes GCC 12 at -O3 warn of an overflow that cannot happen.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(id[i]));
}

} // namespace

std::vector<uint8_t> writeWave(const SWaveShape& wave) {
    std::vector<uint8_t> out;
    putId(out, "RIFF");
    put32(out, 0); // patched below
    putId(out, "WAVE");
    if (wave.listBeforeFmt) {
        putId(out, "LIST");
        // INFO, ISFT and one zero make 9 bytes; the even form counts a second zero as payload,
        // giving 10.
        put32(out, wave.oddChunks ? 9 : 10);
        out.insert(out.end(), {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 0});
        if (!wave.oddChunks || wave.padOddChunks) out.push_back(0);
    }
    putId(out, "fmt ");
    put32(out, 16 + wave.fmtExtraBytes);
    // A zero blockAlign is derived: 2 channels at 16 bits give 4, and at 44100 Hz that gives
    // 176400 bytes per second.
    const uint16_t block =
        wave.blockAlign ? wave.blockAlign : uint16_t(wave.channels * (wave.bitsPerSample / 8));
    put16(out, wave.formatTag);
    put16(out, wave.channels);
    put32(out, wave.sampleRate);
    put32(out, wave.bytesPerSecond ? wave.bytesPerSecond : wave.sampleRate * block);
    put16(out, block);
    put16(out, wave.bitsPerSample);
    out.insert(out.end(), wave.fmtExtraBytes, 0);
    // An odd extra length gets its pad byte only when padOddChunks is set, so otherwise the next
    // chunk starts on an odd offset.
    if (wave.fmtExtraBytes % 2 != 0 && wave.padOddChunks) out.push_back(0);
    if (wave.chunkBeforeData) {
        putId(out, "fact");
        put32(out, wave.oddChunks ? 5 : 4);
        put32(out, 0);
        if (wave.oddChunks) out.push_back(7);
        if (wave.oddChunks && wave.padOddChunks) out.push_back(0);
    }
    putId(out, "data");
    // A negative field writes the true length; any other value is written as given, even when it
    // disagrees with data.
    put32(out, wave.dataSizeField < 0 ? uint32_t(wave.data.size()) : uint32_t(wave.dataSizeField));
    out.insert(out.end(), wave.data.begin(), wave.data.end());
    // The RIFF size counts everything after the RIFF id and its size field.
    const uint32_t riffSize = uint32_t(out.size() - 8);
    std::memcpy(out.data() + 4, &riffSize, 4);
    return out;
}

std::vector<uint8_t> pcm16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    out.reserve(samples.size() * 2);
    // The cast keeps the bits, so -1 is written as FF FF.
    for (int16_t sample : samples) put16(out, uint16_t(sample));
    return out;
}

std::vector<int16_t> sine(uint32_t frames, uint32_t channels, double frequency, uint32_t rate,
                          double amplitude) {
    std::vector<int16_t> out;
    out.reserve(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        // Every channel of a frame gets the same value; 441 Hz at 44100 Hz repeats every 100
        // frames.
        const auto value = int16_t(std::lround(amplitude * std::sin(2 * M_PI * frequency * i / rate)));
        for (uint32_t c = 0; c < channels; ++c) out.push_back(value);
    }
    return out;
}

bool haveOggenc() {
    return std::system("command -v oggenc >/dev/null 2>&1") == 0;
}

bool encodeVorbis(const std::string& wavePath, const std::string& oggPath) {
    const std::string command = "oggenc -Q -q 4 -o '" + oggPath + "' '" + wavePath + "'";
    return std::system(command.c_str()) == 0;
}

CToneSound::CToneSound(uint32_t rate, uint16_t channels, uint32_t frames, int16_t value)
    : rate(rate), channels(channels), samples(size_t(frames) * channels, value) {}

CToneSound::CToneSound(uint32_t rate, uint16_t channels, std::vector<int16_t> samples)
    : rate(rate), channels(channels), samples(std::move(samples)) {}

void CToneSound::release() {
    {
        std::lock_guard<std::mutex> guard(holdLock);
        isReleased = true;
    }
    released.notify_all();
}

int32_t CToneSound::read(void* destination, uint32_t bytes) {
    if (std::this_thread::get_id() == maker) readOnMakersThread = true;
    // Once reads reaches holdFrom, each call blocks until release or 60 seconds pass; isReleased
    // stays set, so later reads pass straight through.
    if (holdFrom >= 0 && reads >= holdFrom) {
        std::unique_lock<std::mutex> guard(holdLock);
        holding = true;
        // The bound only ends a test that never releases; a loaded machine may take seconds to get there.
        released.wait_for(guard, std::chrono::seconds(60), [this] { return isReleased; });
        holding = false;
    }
    // A failing read does not advance reads, so every later call fails too.
    if (failAfterReads >= 0 && reads >= failAfterReads) return -1;
    ++reads;
    const size_t size = samples.size() * 2;
    // Past the end of the samples, count is 0 and read returns 0.
    const size_t count = std::min<size_t>(bytes, size - position);
    std::memcpy(destination, reinterpret_cast<const uint8_t*>(samples.data()) + position, count);
    position += count;
    return int32_t(count);
}

bool CCapturingAudioDevice::open(TRender function) {
    ++opens;
    // Here true reports failure; opens counts every attempt.
    if (fails) return true;
    render = std::move(function);
    return false;
}

std::vector<int16_t> CCapturingAudioDevice::pull(size_t frames) {
    // Two samples per frame; without a render function the frames stay silent, and each pull
    // appends to captured.
    std::vector<int16_t> samples(frames * 2);
    if (render) render(samples.data(), frames);
    captured.insert(captured.end(), samples.begin(), samples.end());
    return samples;
}

} // namespace testing_sounds
} // namespace tolvane
