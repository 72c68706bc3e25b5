// The player on the mixer, heard through a capturing device: the decibel and pan laws, resampling, the
// two-half refill on the decode thread and the sound's end, loops of intro-and-loop pairs, static buffers,
// and a device that waits for a late decoder instead of running ahead of it. The device is pulled on the
// test's thread once the decoder has written all it can, so the output is the same on every run.
#include "core/core_log.h"
#include "core/file_factory.h"
#include "platform/clock.h"
#include "sound/sound_loaders.h"
#include "sound/sound_mixer.h"
#include "sound/sound_player.h"
#include "sound/sound_player_factory.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/sound_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace tolvane {
namespace {

using namespace testing_sounds;

constexpr size_t kFrameOutput = 480; // 10 ms of a 48 kHz device per engine frame

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTickSource(&clock);
        endedAtFrame = -1;
        device = std::make_shared<CCapturingAudioDevice>(48000);
        mixer = std::make_shared<CSoundMixer>(device);
        player = std::make_shared<CSoundPlayer>(mixer);
        player->setEndCallback([this] { endedAtFrame = device->captured.size() / 2; });
    }
    void TearDown() override { setTickSource(nullptr); }

    // The device plays frames, once the decode thread has caught up.
    void pull(size_t frames) {
        mixer->getDecoder().waitUntilIdle();
        device->pull(frames);
    }
    // One engine frame: the device plays 10 ms, then the player is polled.
    void frame() {
        pull(kFrameOutput);
        clock.advance(10);
        player->update();
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) frame();
    }
    // Left and right sample of output frame index.
    int16_t left(size_t index) const { return device->captured.at(2 * index); }
    int16_t right(size_t index) const { return device->captured.at(2 * index + 1); }

    CManualClock clock;
    std::shared_ptr<CCapturingAudioDevice> device;
    std::shared_ptr<CSoundMixer> mixer;
    std::shared_ptr<CSoundPlayer> player;
    int64_t endedAtFrame = -1;
};

TEST(SoundPlayerLaws, PerMilleToHundredthsOfADecibel) {
    struct SCase {
        int32_t in, volume, pan;
    } cases[] = {{1000, 0, 10000}, {2000, 0, 10000},     {500, -602, 602},
                 {100, -2000, 92}, {1, -6000, 1},        {0, -10000, 0},
                 {-1, -10000, -1}, {-500, -10000, -602}, {-1000, -10000, -10000}};
    for (const auto& c : cases) {
        EXPECT_EQ(CSoundPlayer::volumeToHundredths(c.in), c.volume) << c.in;
        EXPECT_EQ(CSoundPlayer::panToHundredths(c.in), c.pan) << c.in;
    }
}

TEST_F(PlayerTest, LevelsFollowVolumeAndOneSidedPan) {
    const float half = CSoundBuffer::amplitudeOf(-602);
    struct SCase {
        int32_t volume, pan;
        float left, right;
    } cases[] = {
        {1000, 0, 1, 1},    {500, 0, half, half}, {1000, 500, half, 1},           {1000, -500, 1, half},
        {1000, 1000, 0, 1}, {1000, -1000, 1, 0},  {500, -500, half, half * half}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        ASSERT_FALSE(player->open(std::make_shared<CToneSound>(48000, 1, 48000, 16384), 0));
        player->setVolume(c.volume);
        player->setPan(c.pan);
        ASSERT_FALSE(player->play(true));
        const size_t at = device->captured.size() / 2 + 100;
        frames(2);
        EXPECT_NEAR(left(at), 16384 * c.left, 1.5) << c.volume << "/" << c.pan;
        EXPECT_NEAR(right(at), 16384 * c.right, 1.5) << c.volume << "/" << c.pan;
    }
}

TEST_F(PlayerTest, ResamplesToTheDeviceRateKeepingPitchAndLength) {
    // Half a second of a 1 kHz sine at 44.1 kHz, played once.
    auto tone = std::make_shared<CToneSound>(44100, 2, sine(22050, 2, 1000, 44100, 16000));
    ASSERT_FALSE(player->open(tone, 100));
    ASSERT_FALSE(player->play(false));
    frames(100);
    ASSERT_GE(endedAtFrame, 0);
    size_t crossings = 0, lastSounding = 0;
    for (size_t i = 1; i < device->captured.size() / 2; ++i) {
        if ((left(i - 1) < 0) != (left(i) < 0)) ++crossings;
        if (left(i) != 0) lastSounding = i;
        EXPECT_EQ(left(i), right(i));
    }
    EXPECT_NEAR(double(lastSounding), 24000, 3);
    EXPECT_NEAR(double(crossings), 1000, 4);
}

TEST_F(PlayerTest, OncePlayedStreamEndsWhenItsLastDataHasPlayed) {
    // The data ends inside a half; the end comes when its last sample has played, not when the half (its
    // silence included) is over. Halves of a second are written in slices over several frames, and the
    // output must still hold every sample in order.
    struct SCase {
        int32_t bufferMs;
        uint32_t frames; // of data
    } cases[] = {{100, 12000},
                 {100, 2400},
                 // Data that fills its last half exactly.
                 {100, 9600},
                 {1000, 60000},
                 {1000, 20000}};
    for (const auto& c : cases) {
        SetUp();
        std::vector<int16_t> ramp(c.frames);
        for (uint32_t i = 0; i < c.frames; ++i) ramp[i] = int16_t(1 + i % 30000);
        ASSERT_FALSE(player->open(std::make_shared<CToneSound>(48000, 1, ramp), c.bufferMs));
        ASSERT_FALSE(player->play(false));
        EXPECT_EQ(player->getState(), 1);
        EXPECT_EQ(player->getStartTime(), clock.now());
        frames(300);
        EXPECT_EQ(player->getState(), 0) << c.frames;
        EXPECT_GE(endedAtFrame, int64_t(c.frames)) << c.frames;
        EXPECT_LE(endedAtFrame, int64_t(c.frames + 2 * kFrameOutput)) << c.frames;
        for (size_t i = 0; i < c.frames; ++i) ASSERT_EQ(left(i), ramp[i]) << c.frames << " at " << i;
        EXPECT_EQ(left(c.frames), 0) << c.frames;
        EXPECT_EQ(player->getStartTime(), 0u);
        TearDown();
    }
}

TEST_F(PlayerTest, LoopingStreamShorterThanAHalfIsRefilledByRewinds) {
    for (int32_t bufferMs : {100, 1000}) {
        SetUp();
        auto tone = std::make_shared<CToneSound>(48000, 1, 1440, 3000); // 30 ms
        ASSERT_FALSE(player->open(tone, bufferMs));
        ASSERT_FALSE(player->play(true));
        ASSERT_FALSE(player->play(true)); // playing already: nothing changes
        frames(250);
        EXPECT_EQ(player->getState(), 2);
        EXPECT_GT(tone->rewinds, 70);
        for (size_t i = 0; i < device->captured.size() / 2; ++i)
            ASSERT_EQ(left(i), 3000) << bufferMs << " at " << i;
        player->stop();
        player->stop();
        EXPECT_EQ(player->getState(), 0);
        frames(2);
        EXPECT_EQ(left(device->captured.size() / 2 - 1), 0);
        EXPECT_EQ(endedAtFrame, -1);
        TearDown();
    }
}

TEST_F(PlayerTest, HalfSizesAndRefusedBuffers) {
    struct SCase {
        uint32_t rate;
        uint16_t channels;
        int32_t bufferMs;
        uint32_t half; // 0: refused
    } cases[] = {{44100, 2, 500, 88200},     {44100, 2, 0, 352800},  {44100, 2, -2, 352800},
                 {44100, 2, 20000, 1764000}, {44100, 2, 333, 58740}, {22050, 1, 1, 4410},
                 {22050, 1, 100, 4410}};
    for (const auto& c : cases) {
        EXPECT_EQ(player->open(std::make_shared<CToneSound>(c.rate, c.channels, 100, 1), c.bufferMs),
                  c.half == 0)
            << c.bufferMs;
        EXPECT_EQ(player->getHalfSize(), c.half) << c.bufferMs;
        EXPECT_EQ(player->getBufferSize(), 2 * c.half) << c.bufferMs;
    }
    // 8-bit mono at 5 Hz gives no byte in the shortest half: refused rather than never refilled.
    auto slow = std::make_shared<CToneSound>(5, 1, 100, 1);
    slow->bits = 8;
    EXPECT_TRUE(player->open(slow, 1));
    EXPECT_TRUE(player->play(false));
    auto odd = std::make_shared<CToneSound>(44100, 2, 100, 1);
    odd->bits = 12;
    EXPECT_TRUE(player->open(odd, 0));
    ASSERT_FALSE(player->open(std::make_shared<CToneSound>(44100, 2, 100, 1), -1));
    EXPECT_TRUE(player->isStatic());
    EXPECT_EQ(player->getBufferSize(), 400u);
}

TEST_F(PlayerTest, AReadErrorEndsTheSound) {
    for (bool loop : {false, true}) {
        SetUp();
        auto tone = std::make_shared<CToneSound>(48000, 1, 48000, 1000);
        tone->failAfterReads = 2;
        ASSERT_FALSE(player->open(tone, 100));
        ASSERT_FALSE(player->play(loop));
        frames(40);
        EXPECT_EQ(player->getState(), 0) << loop;
        EXPECT_EQ(endedAtFrame >= 0, !loop) << loop;
        TearDown();
    }
}

TEST_F(PlayerTest, StaticBufferIsDecodedWholeOffTheFrame) {
    auto tone = std::make_shared<CToneSound>(48000, 2, 3 * 48000, 2000); // 3 s
    ASSERT_FALSE(player->open(tone, -1));
    ASSERT_FALSE(player->play(false));
    frames(350);
    EXPECT_FALSE(tone->readOnMakersThread) << "decoded on the thread that plays";
    EXPECT_EQ(player->getState(), 0);
    EXPECT_NEAR(double(endedAtFrame), 3 * 48000, 2 * kFrameOutput);
    for (size_t i = 0; i < 3 * 48000; ++i) ASSERT_EQ(left(i), 2000) << i;
    // Played again, the decoded bytes are kept: nothing more is read.
    const int reads = tone->reads;
    ASSERT_FALSE(player->play(false));
    frames(10);
    EXPECT_EQ(tone->reads, reads);
    EXPECT_EQ(left(device->captured.size() / 2 - 1), 2000);
}

// Nothing polls the player for a second and a half (a script or a picture holds the frame): the decode
// thread refills the short halves as the cursor leaves them, and every sample is heard in order.
TEST_F(PlayerTest, HalvesAreRefilledWhileNoFrameRuns) {
    for (const bool loop : {false, true}) {
        SetUp();
        SCOPED_TRACE(loop ? "loop" : "once");
        std::vector<int16_t> ramp(48000); // a second
        for (uint32_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(1 + i % 30000);
        ASSERT_FALSE(player->open(std::make_shared<CToneSound>(48000, 1, ramp), 100));
        ASSERT_FALSE(player->play(loop));
        for (int i = 0; i < 150; ++i) pull(kFrameOutput);
        for (size_t i = 0; i < (loop ? 72000 : 48000); ++i) ASSERT_EQ(left(i), ramp[i % ramp.size()]) << i;
        if (!loop) {
            EXPECT_EQ(left(48000), 0);
        }
        // The frame that comes at last sees a once-played sound's end.
        player->update();
        EXPECT_EQ(player->getState(), loop ? 2 : 0);
        EXPECT_EQ(endedAtFrame >= 0, !loop);
        TearDown();
    }
}

// A decoder that is late (here held back on purpose) delays the sound; the device never plays past what is
// decoded, so nothing of the sound is skipped or replaced by what the buffer held before.
TEST_F(PlayerTest, TheDeviceWaitsForALateDecoder) {
    struct SCase {
        int32_t bufferMs;
        int heldRead; // the first read held back
    } cases[] = {{100, 0}, {100, 3}, {-1, 0}, {-1, 4}};
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(testing::Message() << c.bufferMs << " from read " << c.heldRead);
        std::vector<int16_t> ramp(48000);
        for (uint32_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(1 + i % 30000);
        auto tone = std::make_shared<CToneSound>(48000, 1, ramp);
        tone->holdReadsFrom(c.heldRead);
        ASSERT_FALSE(player->open(tone, c.bufferMs));
        ASSERT_FALSE(player->play(false));
        // The cursor follows the decoder up to the held read (the device's pulls wake it for the halves).
        // The decoder thread gets there in its own time, which a loaded machine stretches to seconds.
        for (const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !tone->isHolding() && std::chrono::steady_clock::now() < giveUp;) {
            device->pull(kFrameOutput);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(tone->isHolding());
        // Then it waits there, however long the frames go on.
        for (int i = 0; i < 60; ++i) {
            device->pull(kFrameOutput);
            clock.advance(10);
            player->update();
        }
        EXPECT_EQ(player->getState(), 1);
        tone->release();
        frames(150);
        EXPECT_EQ(player->getState(), 0);
        // The ramp whole and in order, with silence only where the device waited.
        std::vector<int16_t> heard;
        for (size_t i = 0; i < device->captured.size() / 2; ++i)
            if (left(i) != 0) heard.push_back(left(i));
        ASSERT_EQ(heard.size(), ramp.size());
        EXPECT_TRUE(heard == ramp);
        TearDown();
    }
}

// An engine with nothing else to do polls a player only when it says an update is due, at most every 100 ms,
// and every 16 ms while one is due at once; the device takes 10 ms of output at a time. Every sample must
// still be heard in order, a once-played sound must end on time, and the polls must be far fewer than frames.
TEST_F(PlayerTest, PolledOnlyWhenDueEverySampleIsHeardAndTheEndComesOnTime) {
    struct SCase {
        int32_t bufferMs;
        bool loop;
        uint32_t frames;      // of data
        size_t endFrame;      // when a once-played sound is over: its last sample
        int maxUpdatesPerSec; // while it plays
    } cases[] = {{100, false, 12000, 12000, 25}, {1000, false, 60000, 60000, 15},
                 {0, false, 150000, 150000, 15}, {-1, false, 3 * 48000, 3 * 48000, 15},
                 {100, true, 7000, 0, 25},       {0, true, 100000, 0, 15},
                 {-1, true, 20000, 0, 15}};
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(testing::Message() << c.bufferMs << (c.loop ? " loop" : " once"));
        std::vector<int16_t> ramp(c.frames);
        for (uint32_t i = 0; i < c.frames; ++i) ramp[i] = int16_t(1 + i % 30000);
        ASSERT_FALSE(player->open(std::make_shared<CToneSound>(48000, 1, ramp), c.bufferMs));
        ASSERT_FALSE(player->play(c.loop));
        // Until its first slice is decoded a sound is due at once (this mixer has no main thread to wake);
        // here no real time passes meanwhile.
        mixer->getDecoder().waitUntilIdle();
        const uint32_t playMs = 5000;
        uint32_t nextPoll = 0, polls = 0;
        for (uint32_t ms = 1; ms <= playMs; ++ms) {
            if (ms % 10 == 0) pull(kFrameOutput);
            clock.advance(1);
            if (ms < nextPoll) continue;
            if (player->getState() != 0) ++polls;
            player->update();
            const uint32_t due = player->getMsUntilUpdate();
            nextPoll = ms + (due == 0 ? 16 : std::min<uint32_t>(due, 100));
        }
        const size_t heard = device->captured.size() / 2;
        if (c.loop) {
            EXPECT_EQ(player->getState(), 2);
            for (size_t i = 0; i < heard; ++i) ASSERT_EQ(left(i), ramp[i % ramp.size()]) << i;
        } else {
            EXPECT_EQ(player->getState(), 0);
            for (size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(left(i), ramp[i]) << i;
            EXPECT_GE(endedAtFrame, int64_t(c.endFrame));
            EXPECT_LE(endedAtFrame, int64_t(c.endFrame + 3 * kFrameOutput));
            EXPECT_EQ(player->getMsUntilUpdate(), ISoundManager::kNoUpdateDue);
        }
        const uint32_t playedMs = c.loop ? playMs : uint32_t(c.endFrame / 48);
        EXPECT_LE(polls, uint32_t(c.maxUpdatesPerSec) * (playedMs / 1000 + 1));
        TearDown();
    }
}

// A stream whose cursor waits for its data (just started, or its decoding fell behind) has nothing due: the
// decode thread wakes the main thread when it writes, or finds that it cannot, and the update is due then.
// Without a device the clock of the main thread's frames moves the cursor, and the player keeps asking.
TEST_F(PlayerTest, AWaitingStreamIsDueWhenTheDecodeThreadWakesTheMainThread) {
    struct SCase {
        const char* name;
        int heldRead;  // the first read held back
        int failsFrom; // the first read that fails (-1: none)
        bool deviceFails;
    } cases[] = {{"the first slice", 0, -1, false},
                 {"fallen behind", 3, -1, false},
                 {"no data", 0, 0, false},
                 {"a read error", 3, 3, false},
                 {"no device", 0, -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::atomic<int> wakes{0};
        device = std::make_shared<CCapturingAudioDevice>(48000, c.deviceFails);
        mixer = std::make_shared<CSoundMixer>(device, std::make_shared<CCoreLog>(), [&wakes] { ++wakes; });
        player = std::make_shared<CSoundPlayer>(mixer);
        player->setEndCallback([this] { endedAtFrame = device->captured.size() / 2; });
        std::vector<int16_t> ramp(48000);
        for (uint32_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(1 + i % 30000);
        auto tone = std::make_shared<CToneSound>(48000, 1, ramp);
        tone->holdReadsFrom(c.heldRead);
        tone->failAfterReads = c.failsFrom;
        ASSERT_FALSE(player->open(tone, 100));
        ASSERT_FALSE(player->play(false));
        // The decoder thread gets there in its own time, which a loaded machine stretches to seconds.
        for (const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !tone->isHolding() && std::chrono::steady_clock::now() < giveUp;) {
            device->pull(kFrameOutput);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(tone->isHolding());
        // The cursor plays what is written, then waits.
        for (int i = 0; i < 100 && player->getMsUntilUpdate() != ISoundManager::kNoUpdateDue; ++i)
            device->pull(kFrameOutput);
        const int wakesBefore = wakes;
        EXPECT_EQ(player->getMsUntilUpdate(), c.deviceFails ? 1u : ISoundManager::kNoUpdateDue);
        tone->release();
        mixer->getDecoder().waitUntilIdle();
        EXPECT_GT(wakes, wakesBefore);
        const uint32_t due = player->getMsUntilUpdate();
        if (c.failsFrom >= 0) {
            EXPECT_EQ(due, 0u);
            player->update();
            EXPECT_EQ(player->getState(), 0);
            EXPECT_EQ(endedAtFrame >= 0, c.failsFrom > 0)
                << "a read error ends the sound, no data never starts it";
        } else {
            EXPECT_GT(due, 1u);
            EXPECT_LT(due, ISoundManager::kNoUpdateDue);
            if (!c.deviceFails) {
                frames(150);
                EXPECT_EQ(player->getState(), 0);
                EXPECT_GE(endedAtFrame, 0);
            }
        }
        TearDown();
    }
}

// The intro and loop body of a pair as two WAVE files: a stream hears the intro once, a static buffer
// holds both and loops the whole, intro included.
TEST_F(PlayerTest, IntroAndLoopPairs) {
    const auto folder = testing_images::makeTempFolder("player-pair");
    SWaveShape intro, body;
    intro.data = pcm16(std::vector<int16_t>(960, 1000));  // 20 ms
    body.data = pcm16(std::vector<int16_t>(1440, -2000)); // 30 ms
    testing_images::writeBytes(folder + "/m_a.wav", writeWave(intro));
    testing_images::writeBytes(folder + "/m_b.wav", writeWave(body));
    CSoundLoaders loaders(std::make_shared<CFileFactory>());
    loaders.addLoader(std::make_shared<CWaveLoader>());
    for (int32_t bufferMs : {100, -1}) {
        SetUp();
        std::shared_ptr<ISound> sound;
        ASSERT_FALSE(loaders.loadFile(sound, folder + "/m_a.wav"));
        ASSERT_FALSE(player->open(sound, bufferMs));
        ASSERT_FALSE(player->play(true));
        frames(30);
        std::vector<int16_t> runs; // the value of each run of equal samples
        for (size_t i = 0; i < device->captured.size() / 2; ++i)
            if (runs.empty() || runs.back() != left(i)) runs.push_back(left(i));
        ASSERT_GE(runs.size(), 2u);
        EXPECT_EQ(runs[0], 1000);
        EXPECT_EQ(runs[1], -2000);
        if (bufferMs == -1) {
            EXPECT_GT(runs.size(), 5u) << "the whole buffer loops";
        } else {
            EXPECT_EQ(runs.size(), 2u) << "only the body repeats";
        }
        TearDown();
    }
}

// A sound much faster than the device steps over several frames per output sample, further than a short
// buffer is long: a looping buffer still reads only its own frames, in the order the rates give, also when
// its cursor was left past the part written so far while it was filled.
TEST(SoundBuffer, AStepLongerThanTheBufferStaysInsideIt) {
    struct SCase {
        uint32_t rate;
        uint32_t frames;
        bool ring;
        uint32_t firstFilled; // frames playable before the first mix; the rest come after it
    } cases[] = {
        {96000, 1, false, 1},    // one frame at twice the device's rate
        {336000, 5, false, 5},   // seven frames a sample round five
        {336000, 5, false, 2},   // the same, the cursor waiting past the first two frames at first
        {336000, 5, true, 5},    // the same as a ring
        {48000000, 3, false, 3}, // a rate no decoder passes, which the buffer must still survive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " frames, " << c.firstFilled
                                        << (c.ring ? " filled, ring" : " filled"));
        SSoundFormat format;
        format.sampleRate = c.rate;
        format.bitsPerSample = 16;
        format.channels = 1;
        CSoundBuffer buffer(std::make_shared<std::mutex>(), format, c.frames * 2, c.ring);
        std::vector<int16_t> values(c.frames);
        for (uint32_t i = 0; i < c.frames; ++i) values[i] = int16_t(1000 * (i + 1));
        buffer.write(0, pcm16(values).data(), c.frames * 2);
        if (c.ring) {
            buffer.commit(UINT32_MAX, CSoundBuffer::kNoEnd);
        } else {
            buffer.setPlayableEnd(c.firstFilled * 2);
        }
        buffer.play(true);
        // Whole frames a sample: every sample lands on a frame.
        const uint64_t step = c.rate / 48000;
        uint64_t position = 0;
        std::vector<float> mix(2 * 100);
        if (c.firstFilled < c.frames) {
            // One frame is heard, then the cursor waits beyond the filled part.
            buffer.mixInto(mix.data(), 100, 48000);
            EXPECT_FLOAT_EQ(mix[0], values[0] / 32768.0f);
            EXPECT_FLOAT_EQ(mix[2], 0.0f);
            buffer.setPlayableEnd(c.frames * 2);
            position = step;
        }
        // Two mixes, the second going on from where the first left the cursor.
        for (int round = 0; round < 2; ++round) {
            std::fill(mix.begin(), mix.end(), 0.0f);
            buffer.mixInto(mix.data(), 100, 48000);
            for (size_t n = 0; n < 100; ++n, position += step) {
                const float expected = values[position % c.frames] / 32768.0f;
                ASSERT_FLOAT_EQ(mix[2 * n], expected) << round << ": " << n;
                ASSERT_FLOAT_EQ(mix[2 * n + 1], expected) << round << ": " << n;
            }
        }
        EXPECT_TRUE(buffer.isPlaying());
        EXPECT_LT(buffer.getCurrentPosition(), c.frames * 2);
    }
}

TEST(SoundMixer, TheDeviceOpensWithTheFirstSoundAndItsFailureIsReportedThen) {
    for (const bool fails : {false, true}) {
        std::vector<std::string> lines;
        auto log = std::make_shared<CCoreLog>();
        log->setHandler([&](const std::string& line) { lines.push_back(line); });
        auto device = std::make_shared<CCapturingAudioDevice>(44100, fails);
        auto factory = std::make_shared<CSoundPlayerFactory>(std::make_shared<CSoundMixer>(device, log));
        factory->update();
        EXPECT_EQ(device->opens, 0) << fails;
        EXPECT_TRUE(lines.empty()) << fails;
        for (int round = 0; round < 2; ++round) {
            auto player = factory->create();
            ASSERT_FALSE(player->open(std::make_shared<CToneSound>(44100, 2, 4410, 1000), 100)) << fails;
        }
        EXPECT_EQ(device->opens, 1) << fails;
        EXPECT_EQ(lines.size(), fails ? 1u : 0u);
        EXPECT_EQ(factory->getMixer()->getOutputRate(), fails ? CSoundMixer::kSilentRate : 44100u) << fails;
    }
}

TEST(SoundMixer, WithoutADeviceRunsSilentAndSoundsStillEnd) {
    std::vector<std::string> lines;
    auto log = std::make_shared<CCoreLog>();
    log->setHandler([&](const std::string& line) { lines.push_back(line); });
    CManualClock clock;
    setTickSource(&clock);
    auto factory = std::make_shared<CSoundPlayerFactory>(
        std::make_shared<CSoundMixer>(std::make_shared<CCapturingAudioDevice>(48000, true), log));
    EXPECT_FALSE(factory->getMixer()->hasDevice());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("silent"), std::string::npos);
    auto player = factory->create();
    bool ended = false;
    player->setEndCallback([&] { ended = true; });
    ASSERT_FALSE(player->open(std::make_shared<CToneSound>(44100, 2, 44100 / 2, 1000), 100));
    ASSERT_FALSE(player->play(false));
    for (int i = 0; i < 80 && !ended; ++i) {
        clock.advance(10);
        factory->getMixer()->getDecoder().waitUntilIdle();
        factory->update();
        player->update();
    }
    EXPECT_TRUE(ended);
    setTickSource(nullptr);
}

} // namespace
} // namespace tolvane
