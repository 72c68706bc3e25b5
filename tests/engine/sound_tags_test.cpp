// The sound tags over the real managers and mixer, heard through a capturing device: what each tag starts,
// stops and changes, "wait se", the sound-end event and the var tag's sound information.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script/i_modes.h"
#include "script/tolvane_variables.h"
#include "sound/sound_buffer.h"
#include "sound/sound_mixer.h"
#include "sound/sound_player.h"
#include "sound/sound_system.h"
#include "tests/support/engine_harness.h"
#include "tests/support/sound_fixtures.h"

namespace tolvane {
namespace {

using namespace testing_sounds;

class SoundTagsTest : public ::testing::Test {
protected:
    // The capturing device already exists here, as a member initialized before this body runs, so
    // the sound system can take it; the manager factory reads h.stage only when the harness calls
    // it, so the stage's tweens are whichever stage exists at that moment.
    SoundTagsTest() {
        system = std::make_shared<CSoundSystem>(device, nullptr);
        h.makeSoundManager = [this] { return system->makeManager(h.stage->tweens.get()); };
        // Constant levels, so that the output shows the gains alone.
        writeWaveFile("bgm.wav", 48000, 2, 2000, 16384);
        // Half the level of bgm.wav, so the end of a cross-fade shows as 8192 in place of 16384.
        writeWaveFile("bgm2.wav", 48000, 2, 2000, 8192);
        writeWaveFile("se.wav", 48000, 1, 2000, 12000);
        // Only 200 ms long, so waits and end events on it can be timed within a few frames.
        writeWaveFile("short.wav", 48000, 1, 200, 12000);
    }
    void writeWaveFile(const std::string& name, uint32_t rate, uint16_t channels, uint32_t ms,
                       int16_t level) {
        SWaveShape wave;
        wave.sampleRate = rate;
        wave.channels = channels;
        // The sample count is rate × ms / 1000 × channels, e.g. 48000 × 2000 / 1000 × 2 = 192000
        // samples of the same level for bgm.wav.
        wave.data = pcm16(std::vector<int16_t>(size_t(rate) * ms / 1000 * channels, level));
        const auto bytes = writeWave(wave);
        h.writeFile(name, std::string(bytes.begin(), bytes.end()));
    }
    // Frames of 16 ms: the engine's step, then the device plays the frame's share once the decode thread
    // has caught up.
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            h.frame(16);
            // Waiting for the decoder first makes the pulled output reflect what this frame's tags
            // set, not an earlier state.
            system->getMixer()->getDecoder().waitUntilIdle();
            // 768 is 16 ms at 48000 Hz, the same rate as every test file.
            device->pull(768);
        }
    }
    // Milliseconds of 16 ms frames until the variable is set (at most limit frames).
    int msUntilSet(const std::string& name, int limit) {
        int count = 0;
        // Stops at the first frame where the variable is non-empty or after limit frames; a
        // variable set before any frame gives 0.
        for (; h.var(name).empty() && count < limit; ++count) frames(1);
        // E.g. 13 frames gives 208 ms; reaching the limit returns limit × 16, which fails the
        // callers' expectations.
        return count * 16;
    }
    // Captured samples are read as interleaved left-right pairs, so the last frame's left sample
    // is second from the end; with fewer than two samples at() throws.
    int16_t lastLeft() const { return device->captured.at(device->captured.size() - 2); }
    int16_t lastRight() const { return device->captured.back(); }
    static double level(double base, int perMille) {
        // Scales a base sample by the amplitude for a per-mille volume; nesting two calls
        // multiplies two gains.
        return base * CSoundBuffer::amplitudeOf(CSoundPlayer::volumeToHundredths(perMille));
    }

    CEngineHarness h;
    std::shared_ptr<CCapturingAudioDevice> device = std::make_shared<CCapturingAudioDevice>();
    std::shared_ptr<CSoundSystem> system;
};

// frames(12) is 192 ms, past the 100 ms wait, so all three var tags have run; an id with no effect
// reads 0 for playing.
TEST_F(SoundTagsTest, MusicAndEffectsReachTheOutputAndTheVarTag) {
    h.writeFile("main.iet", "[splay file=bgm gain=500 pan=-500]\n"
                            "[seplay id=a file=se]\n"
                            "[wait time=100]\n"
                            "[var system=get_sound_info name=m]\n"
                            "[var system=get_sound_info name=e id=a]\n"
                            "[var system=get_sound_info name=x id=none]\n"
                            "[stop]\n");
    ASSERT_FALSE(h.boot());
    frames(12);
    EXPECT_EQ(h.intVar("m.playing"), 2);
    EXPECT_EQ(h.intVar("m.gain"), 500);
    EXPECT_EQ(h.intVar("m.pan"), -500);
    EXPECT_EQ(h.intVar("e.playing"), 1);
    EXPECT_EQ(h.intVar("e.gain"), 1000);
    EXPECT_EQ(h.intVar("x.playing"), 0);
    // Left: music at -6 dB plus the effect; right: music at -12 dB (pan) plus the effect.
    EXPECT_NEAR(lastLeft(), level(16384, 500) + 12000, 3);
    // The music's gain and the pan each apply 500 per mille to the right channel.
    EXPECT_NEAR(lastRight(), level(level(16384, 500), 500) + 12000, 3);
}

TEST_F(SoundTagsTest, VolumeVariablesAndSlotGainMultiply) {
    h.writeFile("main.iet", "[var name=s.bgmvol data=800]\n"
                            "[var name=s.sevol data=500]\n"
                            "[var name=s.segain.a data=500]\n"
                            "[splay file=bgm gain=500]\n"
                            "[seplay id=a file=se loop=1]\n"
                            "[stop]\n");
    ASSERT_FALSE(h.boot());
    frames(8);
    // Music: 800 × 500 / 1000 = 400 per mille; effect: volume 500 × slot 500 / 1000 = 250 per
    // mille.
    EXPECT_NEAR(lastLeft(), level(16384, 400) + level(12000, 250), 3);
    // The slot gain follows its variable while the effect plays.
    h.engine().getVariables().setInt("s.segain.a", 1000);
    frames(4);
    // Raising the slot variable to 1000 gives the effect 500 × 1000 / 1000 = 500 per mille.
    EXPECT_NEAR(lastLeft(), level(16384, 400) + level(12000, 500), 3);
}

// Fade times follow the wait's rule: a negative or out-of-range time is no time, not a fade of weeks.
TEST_F(SoundTagsTest, ANegativeOrOutOfRangeFadeTimeIsNoTime) {
    h.writeFile("main.iet", "[splay file=bgm]\n"
                            "[wait time=100]\n"
                            "[sfade gain=0 time=99999999999]\n"
                            "[seplay id=a file=se]\n"
                            "[sefade id=a gain=0 time=-2147483648]\n"
                            "[stop]\n");
    ASSERT_FALSE(h.boot());
    // 256 ms passes the 100 ms wait, so both fades have had time to act; silence shows each ended
    // at once.
    frames(16);
    EXPECT_EQ(lastLeft(), 0);
}

TEST_F(SoundTagsTest, CrossFadeHandsOverAndStopFadesOut) {
    h.writeFile("main.iet", "[splay file=bgm]\n"
                            "[wait time=100]\n"
                            "[sxfade file=bgm2 time=320]\n"
                            "[wait time=160]\n"
                            "[var name=f.half data=1]\n"
                            "[wait time=400]\n"
                            "[sfadeout time=160]\n"
                            "[wait time=400]\n"
                            "[var system=get_sound_info name=m]\n"
                            "[stop]\n");
    // Timeline: 100 ms of bgm, a 320 ms cross-fade marked at 160 ms, then a 160 ms fade-out inside
    // the last waits.
    ASSERT_FALSE(h.boot());
    frames(8);
    // After 128 ms only bgm plays, at its full level.
    EXPECT_NEAR(lastLeft(), 16384, 2);
    while (h.var("f.half").empty()) frames(1);
    // Half way: both at about half their fade gain.
    EXPECT_NEAR(lastLeft(), level(16384, 500) + level(8192, 500), 1200);
    // 320 ms more passes the end of the cross-fade, leaving bgm2 alone.
    frames(20);
    EXPECT_NEAR(lastLeft(), 8192, 2);
    // 640 ms covers the rest of the 400 ms wait, the 160 ms fade-out and the final wait before the
    // var tag.
    frames(40);
    EXPECT_EQ(lastLeft(), 0);
    EXPECT_EQ(h.intVar("m.playing"), 0);
}

TEST_F(SoundTagsTest, WaitSeAndTheSoundEndEvent) {
    h.writeFile("main.iet", "[seplay id=v file=short]\n"
                            "[wait se=v]\n"
                            "[var name=f.waited data=1]\n"
                            "[seplay id=w file=short]\n"
                            "[setonsoundfinish id=w file=main.iet label=done]\n"
                            "[stop]\n"
                            "*done\n"
                            "[var name=f.done data=1]\n"
                            "[stop]\n");
    ASSERT_FALSE(h.boot());
    // 200 ms of sound ends when it has played, not when the two-second half holding it has.
    EXPECT_NEAR(msUntilSet("f.waited", 400), 200, 48);
    // The second effect has only just started when the first wait ends, so its handler has not run
    // yet.
    EXPECT_EQ(h.var("f.done"), "");
    EXPECT_NEAR(msUntilSet("f.done", 400), 200, 48) << "the end event comes as the sound ends";
}

// A sound whose data ends in the second half, streamed and decoded whole: the wait follows its length.
TEST_F(SoundTagsTest, WaitSeFollowsTheSoundsLength) {
    writeWaveFile("long.wav", 48000, 1, 3000, 12000);
    // Each buffer setting must give the same 3000 ms wait; f.waited is cleared so each boot
    // measures its own run.
    for (const char* buffer : {"0", "-1", "500"}) {
        SCOPED_TRACE(buffer);
        h.writeFile("main.iet", std::string("[seplay id=v file=long buffer=") + buffer +
                                    "]\n[wait se=v]\n[var name=f.waited data=1]\n[stop]\n");
        h.engine().getVariables().setString("f.waited", "");
        ASSERT_FALSE(h.boot());
        // A limit of 600 frames allows 9600 ms, well past the expected 3000.
        EXPECT_NEAR(msUntilSet("f.waited", 600), 3000, 48);
    }
}

// A handler named by its label alone belongs to the file that set it, wherever the script is when it runs.
TEST_F(SoundTagsTest, TheSoundEndLabelIsFoundInTheFileThatSetIt) {
    h.writeFile("main.iet", "[seplay id=w file=short]\n"
                            "[setonsoundfinish id=w label=done]\n"
                            "[jump file=other.iet]\n"
                            "*done\n"
                            "[var name=f.where data=main]\n"
                            "[stop]\n");
    // other.iet has its own *done, so a handler looked up in the current file would set "other".
    h.writeFile("other.iet", "[stop]\n*done\n[var name=f.where data=other]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    // At most 400 frames (6400 ms) for the 200 ms effect to end and its handler to run.
    for (int i = 0; i < 400 && h.var("f.where").empty(); ++i) frames(1);
    EXPECT_EQ(h.var("f.where"), "main");
}

TEST_F(SoundTagsTest, MissingFilesAreLoggedAndLeaveNothingPlaying) {
    h.writeFile("main.iet", "[splay file=bgm]\n"
                            "[seplay id=a file=se loop=1]\n"
                            "[wait time=50]\n"
                            "[sxfade file=nothing time=0]\n"
                            "[seplay id=a file=nothing]\n"
                            "[wait time=50]\n"
                            "[var system=get_sound_info name=m]\n"
                            "[var system=get_sound_info name=e id=a]\n"
                            "[stop]\n");
    ASSERT_FALSE(h.boot());
    frames(10);
    // Both the cross-fade and the effect name a missing file, so two log lines are expected.
    EXPECT_EQ(h.logLinesWith("指定されたファイルは見つからないか、非対応形式です。").size(), 2u);
    // The missing files also leave the music and the looping slot a stopped, not still playing
    // their old sounds.
    EXPECT_EQ(h.intVar("m.playing"), 0);
    EXPECT_EQ(h.intVar("e.playing"), 0);
    EXPECT_EQ(lastLeft(), 0);
}

TEST_F(SoundTagsTest, AvoidModeMutesEveryChannelIncludingOnesMadeMeanwhile) {
    h.writeFile("main.iet", "[seplay id=a file=se loop=1]\n"
                            "[wait time=100]\n"
                            "[var name=f.step data=1]\n"
                            "[wait time=100]\n"
                            "[seplay id=b file=se loop=1]\n"
                            "[wait time=100]\n"
                            "[var name=f.step data=2]\n"
                            "[stop]\n");
    ASSERT_FALSE(h.boot());
    while (h.var("f.step").empty()) frames(1);
    frames(1);
    // One looping effect alone gives its full level before avoid mode is set.
    EXPECT_EQ(lastLeft(), 12000);
    h.engine().getModes().setAvoid(true);
    while (h.var("f.step") != "2") frames(1);
    frames(1);
    // Effect b started while avoid mode was on, and it is silent too.
    EXPECT_EQ(lastLeft(), 0);
    h.engine().getModes().setAvoid(false);
    frames(2);
    // Both looping effects at 12000 add up once avoid mode is off.
    EXPECT_EQ(lastLeft(), 24000);
}

TEST_F(SoundTagsTest, SkippableEffectDuringSkipStopsTheSlotAndPlaysNothing) {
    h.writeFile("main.iet", "[seplay id=a file=se loop=1]\n"
                            "[var system=get_sound_info name=before id=a]\n"
                            "[var name=f.skip data=1]\n"
                            "[wait time=100]\n"
                            "[seplay id=a file=se skippable=1]\n"
                            "[var system=get_sound_info name=after id=a]\n"
                            "[stop]\n");
    ASSERT_FALSE(h.boot());
    while (h.var("f.skip").empty()) frames(1);
    h.engine().getModes().setSkipAllowed(true);
    // Skip is allowed and held only after f.skip is set, so the first effect starts normally.
    h.input->holdControlSkip(true);
    frames(10);
    // The looping slot reads the same playing value as the looping music in the first test.
    EXPECT_EQ(h.intVar("before.playing"), 2);
    // The skippable effect played while skipping leaves the slot with nothing playing, and the
    // output is silent.
    EXPECT_EQ(h.intVar("after.playing"), 0);
    EXPECT_EQ(lastLeft(), 0);
}

} // namespace
} // namespace tolvane
