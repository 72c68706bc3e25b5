// The mixer's cost per second of audio with 16 voices resampled from 44.1 to 48 kHz, and the frame times
// while a three-minute Vorbis music file starts, streamed and as a static buffer.
#include "core/file_factory.h"
#include "platform/audio_device.h"
#include "platform/clock.h"
#include "sound/sound.h"
#include "sound/sound_loaders.h"
#include "sound/sound_manager.h"
#include "sound/sound_mixer.h"
#include "sound/sound_player.h"
#include "sound/sound_player_factory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tolvane;

// A device that renders only when asked, on the caller's thread.
class CPulledDevice : public IAudioDevice {
public:
    bool open(TRender function) override {
        render = std::move(function);
        return false;
    }
    void close() override { render = nullptr; }
    int getSampleRate() const override { return 48000; }
    const char* getError() const override { return ""; }
    void pull(int16_t* samples, size_t frames) { render(samples, frames); }

private:
    TRender render;
};

// Seconds of a 16-bit stereo sine, looped by the player.
class CSineSound : public ISound {
public:
    CSineSound(uint32_t rate, double frequency, uint32_t seconds) : rate(rate) {
        samples.resize(size_t(rate) * seconds * 2);
        for (size_t i = 0; i < samples.size() / 2; ++i)
            samples[2 * i] = samples[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * frequency * i / rate));
    }
    bool open(const std::shared_ptr<CFile>&) override { return false; }
    void loadIntoMemory() override {}
    int32_t read(void* destination, uint32_t bytes) override {
        const size_t n = std::min<size_t>(bytes, samples.size() * 2 - position);
        std::memcpy(destination, reinterpret_cast<uint8_t*>(samples.data()) + position, n);
        position += n;
        return int32_t(n);
    }
    void rewind() override { position = 0; }
    uint32_t getSampleRate() const override { return rate; }
    uint16_t getBitsPerSample() const override { return 16; }
    uint16_t getChannels() const override { return 2; }
    uint32_t getDataSize() const override { return uint32_t(samples.size() * 2); }
    uint32_t getNextDataSize() const override { return 0; }

private:
    uint32_t rate;
    std::vector<int16_t> samples;
    size_t position = 0;
};

// One second of audio per iteration: the device's callbacks (1024 frames each) and, every 10 ms, the
// players' update and the wait for the decode thread's refills. The goal: at most 1% of a core, 10 ms per
// iteration.
void BM_Mix16VoicesResampled(benchmark::State& state) {
    auto device = std::make_shared<CPulledDevice>();
    auto mixer = std::make_shared<CSoundMixer>(device);
    std::vector<std::shared_ptr<CSoundPlayer>> players;
    for (int i = 0; i < 16; ++i) {
        auto player = std::make_shared<CSoundPlayer>(mixer);
        player->open(std::make_shared<CSineSound>(44100, 220.0 + 40 * i, 3), 0);
        player->setVolume(300 + 40 * i);
        player->setPan(-800 + 100 * i);
        player->play(true);
        players.push_back(player);
    }
    mixer->getDecoder().waitUntilIdle();
    std::vector<int16_t> out(1024 * 2);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size_t done = 0, sinceUpdate = 0;
        while (done < 48000) {
            const size_t frames = std::min<size_t>(1024, 48000 - done);
            device->pull(out.data(), frames);
            done += frames;
            sinceUpdate += frames;
            if (sinceUpdate >= 480) {
                for (auto& player : players) player->update();
                mixer->getDecoder().waitUntilIdle();
                sinceUpdate = 0;
            }
        }
        benchmark::DoNotOptimize(out.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Wall time per second of audio, as a share of one core.
    state.counters["core_percent"] = 100.0 * seconds / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_Mix16VoicesResampled)->Unit(benchmark::kMillisecond);

// A three-minute 44.1 kHz stereo Vorbis file made once with oggenc from a generated WAVE.
std::string musicFile() {
    static std::string path;
    if (!path.empty()) return path;
    const std::string wave = "/tmp/tolvane_bench_music.wav";
    const std::string ogg = "/tmp/tolvane_bench_music.ogg";
    if (std::ifstream(ogg).good()) return path = ogg;
    const uint32_t rate = 44100, frames = rate * 180;
    std::ofstream out(wave, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    put32(36 + frames * 4);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(2);
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(16);
    out.write("data", 4);
    put32(frames * 4);
    uint32_t noise = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double t = double(i) / rate;
        const auto l = int16_t(6000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 331 * t) +
                               int(noise >> 22) - 512);
        const auto r = int16_t(6000 * std::sin(2 * M_PI * 277 * t) + int(noise >> 23) - 256);
        put16(uint16_t(l));
        put16(uint16_t(r));
    }
    out.close();
    const std::string command = "oggenc -Q -q 5 -o " + ogg + " " + wave;
    if (std::system(command.c_str()) != 0) return std::string();
    std::remove(wave.c_str());
    return path = ogg;
}

// Frames of 16 ms for five seconds from the music's start (createSound and play in the first): the
// longest one is the counter; the goal is 20 ms. The decoding runs on the mixer's thread meanwhile.
void BM_FramesWhileMusicStarts(benchmark::State& state) {
    const std::string file = musicFile();
    if (file.empty()) {
        state.SkipWithError("oggenc is not installed");
        return;
    }
    const int32_t bufferMs = int32_t(state.range(0));
    auto device = std::make_shared<CPulledDevice>();
    auto factory = std::make_shared<CSoundPlayerFactory>(std::make_shared<CSoundMixer>(device));
    auto loaders = std::make_shared<CSoundLoaders>(std::make_shared<CFileFactory>());
    loaders->addLoader(std::make_shared<CVorbisLoader>());
    loaders->addLoader(std::make_shared<CWaveLoader>());
    std::vector<int16_t> out(800 * 2);
    double longest = 0, total = 0;
    int frames = 0;
    for (auto _ : state) {
        CSoundManager music(factory, loaders);
        for (int frame = 0; frame < 300; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            if (frame == 0) {
                const int id = music.createSound(file, bufferMs);
                if (id == 0 || music.play(id, 0, true)) state.SkipWithError("the music did not start");
            }
            music.update();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            longest = std::max(longest, ms);
            total += ms;
            ++frames;
            device->pull(out.data(), 800); // the audio thread's share of the frame, not timed
        }
    }
    state.counters["longest_frame_ms"] = longest;
    state.counters["mean_frame_ms"] = total / std::max(frames, 1);
}
BENCHMARK(BM_FramesWhileMusicStarts)->Arg(0)->Arg(-1)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
