// Channel groups: ids, the volume law over master volume and gains, fades as tweens, muting, reaping.
#include "core/file_factory.h"
#include "display/tween.h"
#include "display/tween_registry.h"
#include "platform/clock.h"
#include "sound/sound_loaders.h"
#include "sound/sound_manager.h"
#include "sound/sound_mixer.h"
#include "sound/sound_player.h"
#include "sound/sound_player_factory.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/sound_fixtures.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using namespace testing_sounds;

// Real players on a capturing device; keeps every player it made so tests can look at their volume.
class CKeepingFactory : public CSoundPlayerFactory {
public:
    using CSoundPlayerFactory::CSoundPlayerFactory;
    std::shared_ptr<ISoundPlayer> create() override {
        made.push_back(CSoundPlayerFactory::create());
        return made.back();
    }
    std::vector<std::shared_ptr<ISoundPlayer>> made;
};

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTickSource(&clock);
        folder = testing_images::makeTempFolder("manager");
        SWaveShape wave;
        wave.data = pcm16(std::vector<int16_t>(48000, 1000)); // one second
        testing_images::writeBytes(folder + "/se.wav", writeWave(wave));
        device = std::make_shared<CCapturingAudioDevice>();
        factory = std::make_shared<CKeepingFactory>(std::make_shared<CSoundMixer>(device));
        auto loaders = std::make_shared<CSoundLoaders>(std::make_shared<CFileFactory>());
        loaders->addLoader(std::make_shared<CVorbisLoader>());
        loaders->addLoader(std::make_shared<CWaveLoader>());
        music = std::make_unique<CSoundManager>(factory, loaders, &tweens);
        effects = std::make_unique<CSoundManager>(factory, loaders, &tweens);
    }
    void TearDown() override {
        music.reset();
        effects.reset();
        tweens.clearTweens();
        setTickSource(nullptr);
    }
    // One frame: time passes, tweens advance, then the players are polled.
    void frame(uint32_t ms = 10) {
        factory->getMixer()->getDecoder().waitUntilIdle();
        device->pull(48 * ms);
        clock.advance(ms);
        tweens.updateTweens(clock.now());
        music->update();
        effects->update();
    }
    int32_t volumeOfLast() const { return factory->made.back()->getVolume(); }

    CManualClock clock;
    CTweenRegistry tweens;
    std::string folder;
    std::shared_ptr<CCapturingAudioDevice> device;
    std::shared_ptr<CKeepingFactory> factory;
    std::unique_ptr<CSoundManager> music, effects;
};

TEST_F(ManagerTest, IdsCountUpAndFailuresTakeNone) {
    EXPECT_EQ(effects->createSound(folder + "/se.wav", 0), 1);
    EXPECT_FALSE(effects->play(1, 0, false));
    EXPECT_EQ(effects->createSound(folder + "/missing.wav", 0), 0);
    EXPECT_EQ(effects->createSound(folder + "/se", 0), 2);
    EXPECT_TRUE(effects->play(9, 0, false));
    EXPECT_EQ(effects->getGain(1), 1000);
    // A channel that never played is stopped: the next sound made in any group reaps it.
    music->createSound(folder + "/se.wav", 0);
    EXPECT_TRUE(effects->hasChannel(1));
    EXPECT_FALSE(effects->hasChannel(2));
    EXPECT_EQ(effects->getGain(9), -1);
    EXPECT_EQ(effects->getPan(9), 0);
    EXPECT_EQ(effects->getPlayState(9), 0);
}

TEST_F(ManagerTest, VolumeIsMasterTimesEveryGain) {
    const int id = effects->createSound(folder + "/se.wav", 0);
    effects->setMasterVolume(800);
    effects->setGain(id, kTagGainKey, 500, 0);
    ASSERT_FALSE(effects->play(id, 0, true));
    EXPECT_EQ(volumeOfLast(), 400);
    effects->setKeyGain(id, kSlotGainKey, 250);
    EXPECT_EQ(volumeOfLast(), 100);
    EXPECT_EQ(effects->getKeyGain(id, kSlotGainKey), 250);
    effects->setMasterVolume(1000);
    EXPECT_EQ(volumeOfLast(), 125);
    // The level reaches the output: 1000 x 10^(-2*602/2000)... = 1000 at -18.06 dB.
    frame();
    frame();
    EXPECT_NEAR(device->captured.back(),
                1000 * CSoundBuffer::amplitudeOf(CSoundPlayer::volumeToHundredths(125)), 1.5);
}

TEST_F(ManagerTest, MuteSilencesEveryChannelIncludingOnesMadeMeanwhile) {
    const int first = music->createSound(folder + "/se.wav", 0);
    music->setGain(first, kTagGainKey, 600, 0);
    ASSERT_FALSE(music->play(first, 0, true));
    music->setMute(true);
    EXPECT_EQ(volumeOfLast(), 0);
    const int second = music->createSound(folder + "/se.wav", 0);
    ASSERT_FALSE(music->play(second, 0, true));
    EXPECT_EQ(volumeOfLast(), 0);
    music->setMasterVolume(500);
    music->setGain(first, kTagGainKey, 700, 0);
    frame();
    frame();
    EXPECT_EQ(device->captured.back(), 0);
    EXPECT_EQ(factory->made[0]->getVolume(), 0);
    music->setMute(false);
    EXPECT_EQ(factory->made[0]->getVolume(), 350);
    EXPECT_EQ(factory->made[1]->getVolume(), 500);
}

// A tween starts at the first frame after it is made, so each fade below begins with a short frame.
TEST_F(ManagerTest, FadesAreTweensOfTheFadeGain) {
    const int id = music->createSound(folder + "/se.wav", 0);
    ASSERT_FALSE(music->play(id, 100, true));
    EXPECT_EQ(volumeOfLast(), 0);
    frame();
    frame(50);
    EXPECT_NEAR(volumeOfLast(), 500, 20);
    frame(60);
    EXPECT_EQ(volumeOfLast(), 1000);
    // Fade out, then a new fade-in at once: the fade-out's stop never runs.
    music->stop(id, 100);
    frame();
    frame(50);
    EXPECT_NEAR(volumeOfLast(), 500, 20);
    ASSERT_FALSE(music->play(id, 100, true));
    EXPECT_EQ(volumeOfLast(), 0);
    frame();
    frame(200);
    EXPECT_EQ(music->getPlayState(id), 2);
    EXPECT_EQ(volumeOfLast(), 1000);
    // A fade-out that completes stops the player; the channel stays until a createSound reaps it.
    music->setGain(id, kTagGainKey, 200, 100);
    music->stop(id, 100);
    frame();
    frame(150);
    EXPECT_EQ(music->getPlayState(id), 0);
    EXPECT_TRUE(music->hasChannel(id));
    EXPECT_EQ(music->getGain(id), 200);
    effects->createSound(folder + "/se.wav", 0);
    EXPECT_FALSE(music->hasChannel(id));
}

TEST_F(ManagerTest, StopWithoutTimeRemovesAFadingChannelAtOnce) {
    const int id = effects->createSound(folder + "/se.wav", 0);
    ASSERT_FALSE(effects->play(id, 0, false));
    effects->setPan(id, -1000, 100);
    effects->stop(id, 500);
    frame();
    frame(50);
    EXPECT_NEAR(effects->getPan(id), -500, 20);
    effects->stop(id, 0);
    EXPECT_FALSE(effects->hasChannel(id));
    frame(500); // the tweens of the removed channel touch nothing
    EXPECT_EQ(device->captured.back(), 0);
}

TEST_F(ManagerTest, EndCallbackRunsWhenAOnceSoundFinishes) {
    const int id = effects->createSound(folder + "/se.wav", 200);
    int ended = 0;
    effects->setEndCallback(id, [&] { ++ended; });
    ASSERT_FALSE(effects->play(id, 0, false));
    EXPECT_EQ(effects->getStartTime(id), clock.now());
    for (int i = 0; i < 200 && effects->getPlayState(id) != 0; ++i) frame();
    EXPECT_EQ(ended, 1);
    // One second of data in halves of 200 ms ends when the second has played.
    EXPECT_NEAR(double(clock.now() - 1000), 1000, 20);
    const int other = effects->createSound(folder + "/se.wav", 0);
    effects->setEndCallback(other, [&] { ++ended; });
    effects->clearEndCallback(other);
    ASSERT_FALSE(effects->play(other, 0, false));
    for (int i = 0; i < 600; ++i) frame();
    EXPECT_EQ(ended, 1);
}

} // namespace
} // namespace tolvane
