// The engine's own E-mote driver: character data read or refused, and the player state scripts set and read
// moved on by progress.
#include "graphics/emote_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tolvane {
namespace {

const char kCharacter[] = "tolvane-emote 1\n"
                          "# a comment line\n"
                          "timeline main idle 120 loop\n"
                          "timeline main wave 30\n"
                          "timeline diff blink 10\n"
                          "variable face_eye 0 2 open=0 closed=2\n"
                          "profile boundsLeft -300\n"
                          "profile boundsBottom 400\n"
                          "height 801\n";

// A player made by the built-in device from the given blocks; null when the device made none.
struct SPlayer {
    IEmoteDevice* device = builtinEmoteDriver().create(IEmoteDevice::InitParam());
    IEmotePlayer* player = nullptr;

    explicit SPlayer(const std::vector<std::string>& blocks) {
        std::vector<const void*> data;
        std::vector<uint32_t> sizes;
        for (const auto& block : blocks) {
            data.push_back(block.data());
            sizes.push_back(static_cast<uint32_t>(block.size()));
        }
        device->createPlayer(static_cast<int>(blocks.size()), data.data(), sizes.data(), &player);
    }
    ~SPlayer() {
        if (player) player->release();
        device->release();
    }
    IEmotePlayer& operator*() { return *player; }
};

TEST(EmoteDriver, CharacterDataAreReadAndOtherFilesAddNothing) {
    // The first block looks like a binary file and is built with an explicit length of 17 so the
    // whole byte string is kept; it adds nothing, and the character block after it is still read.
    SPlayer p({std::string("\x89PSB binary atlas", 17), kCharacter});
    ASSERT_TRUE(p.player);
    IEmotePlayer& player = *p;
    // kCharacter declares idle and wave as main timelines, in that order, so index 1 is wave.
    EXPECT_EQ(player.countMainTimelines(), 2);
    EXPECT_EQ(player.getMainTimelineLabelAt(1), "wave");
    EXPECT_EQ(player.countDiffTimelines(), 1);
    EXPECT_EQ(player.getDiffTimelineLabelAt(0), "blink");
    // An index past the end gives an empty label rather than failing.
    EXPECT_EQ(player.getDiffTimelineLabelAt(5), "");
    EXPECT_TRUE(player.isLoopTimeline("idle"));
    EXPECT_EQ(player.getTimelineTotalFrameCount("wave"), 30);
    ASSERT_EQ(player.countVariables(), 1);
    // Frame labels of face_eye keep their written order, so frame 1 is closed=2, with label
    // "closed" and value 2.
    EXPECT_EQ(player.getVariableFrameLabelAt(0, 1), "closed");
    EXPECT_EQ(player.getVariableFrameValueAt(0, 1), 2.0f);
    // Variable 3 does not exist, so the value read is 0.
    EXPECT_EQ(player.getVariableFrameValueAt(3, 0), 0.0f);
    EXPECT_EQ(player.countCharaProfiles(), 2);
    EXPECT_EQ(player.getCharaProfileLabelAt(0), "boundsLeft");
    EXPECT_EQ(player.getCharaProfile("boundsBottom"), 400.0f);
    EXPECT_EQ(player.getCharaHeight(), 801.0f);

    // Only files of nobody's format: a character with nothing in it, still playable.
    SPlayer empty({std::string("PSB")});
    // A player is made even when no block is character data.
    ASSERT_TRUE(empty.player);
    EXPECT_EQ((*empty).countMainTimelines(), 0);
    EXPECT_FALSE((*empty).isCharaProfileAvailable());
}

TEST(EmoteDriver, BrokenOrMissingDataMakeNoPlayer) {
    const std::string header = "tolvane-emote 1\n";
    // Each case must be refused: no blocks at all, a timeline without a frame count, an unknown
    // timeline kind, an oversized frame count, a repeated label, a NaN range bound, a frame label
    // without a value, an infinite profile, an unknown entry word, and an overlong label.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {header + "timeline main idle\n"},
        {header + "timeline side idle 10\n"},
        {header + "timeline main idle 1e30\n"},
        {header + "timeline main idle 10\ntimeline main idle 20\n"},
        {header + "variable v 0 nan\n"},
        {header + "variable v 0 1 open\n"},
        {header + "profile boundsLeft inf\n"},
        {header + "unknown entry\n"},
        {header + "timeline main " + std::string(300, 'x') + " 10\n"},
    };
    for (const auto& blocks : cases) {
        SPlayer p(blocks);
        // The first block is printed so a failure names its case.
        EXPECT_FALSE(p.player) << (blocks.empty() ? "no files" : blocks[0]);
    }
    std::string many = header;
    for (int i = 0; i < 5000; ++i) many += "profile p" + std::to_string(i) + " 1\n";
    // Five thousand profile lines in one block are refused as a whole, though each line alone is
    // valid.
    EXPECT_FALSE(SPlayer({many}).player);
    // A null out pointer or null arrays are refused without a crash.
    IEmoteDevice* device = builtinEmoteDriver().create(IEmoteDevice::InitParam());
    device->createPlayer(1, nullptr, nullptr, nullptr);
    // The out pointer starts non-null, so the check below proves that a refused call writes null
    // into it.
    IEmotePlayer* player = reinterpret_cast<IEmotePlayer*>(1);
    device->createPlayer(1, nullptr, nullptr, &player);
    EXPECT_EQ(player, nullptr);
    device->release();
}

TEST(EmoteDriver, TransitionsMoveWithProgressAndQueueWhenAsked) {
    SPlayer p({kCharacter});
    IEmotePlayer& player = *p;
    // The target (100, -50) is reached over 10 frames from the start at the origin, so after 5
    // frames the coordinates are halfway, at (50, -25).
    player.setCoord(100.0f, -50.0f, 10.0f, 0.0f);
    // A zero frame count applies the color at once, so it already reads back unchanged after
    // progress.
    player.setColor(0x80FF0000u, 0.0f, 0.0f);
    // face_eye moves from 0 to 2 over 20 frames; after 5 frames that is 2 * 5 / 20 = 0.5.
    player.setVariable("face_eye", 2.0f, 20.0f, 0.0f);
    EXPECT_TRUE(player.isAnimating());
    player.progress(5.0f);
    float x = 0.0f, y = 0.0f;
    player.getCoord(x, y);
    EXPECT_FLOAT_EQ(x, 50.0f);
    EXPECT_FLOAT_EQ(y, -25.0f);
    EXPECT_EQ(player.getColor(), 0x80FF0000u);
    EXPECT_FLOAT_EQ(player.getVariable("face_eye"), 0.5f);
    // Bad frame counts move nothing.
    for (float bad : {NAN, INFINITY, -3.0f, 0.0f}) player.progress(bad);
    player.getCoord(x, y);
    EXPECT_FLOAT_EQ(x, 50.0f);
    // skip jumps every running transition to its target and ends the animation.
    player.skip();
    player.getCoord(x, y);
    EXPECT_FLOAT_EQ(x, 100.0f);
    EXPECT_FLOAT_EQ(player.getVariable("face_eye"), 2.0f);
    EXPECT_FALSE(player.isAnimating());

    // With queuing, a second target waits for the first; pass drops what waits.
    player.setQueuing(true);
    // With queuing on, the first progress of 10 frames finishes the move to 2, and only the next
    // 10 frames carry it to 4.
    player.setScale(2.0f, 10.0f, 0.0f);
    player.setScale(4.0f, 10.0f, 0.0f);
    player.progress(10.0f);
    EXPECT_FLOAT_EQ(player.getScale(), 2.0f);
    player.progress(10.0f);
    EXPECT_FLOAT_EQ(player.getScale(), 4.0f);
    player.setScale(1.0f, 10.0f, 0.0f);
    player.setScale(8.0f, 10.0f, 0.0f);
    player.pass();
    // Thirty frames would be enough for both queued targets, yet the scale ends at 1, because pass
    // removed the target 8.
    player.progress(30.0f);
    EXPECT_FLOAT_EQ(player.getScale(), 1.0f);
    // NaN targets are ignored.
    player.setRot(NAN, 0.0f, 0.0f);
    // The NaN target leaves the rotation at 0, its value at this point.
    EXPECT_EQ(player.getRot(), 0.0f);
}

TEST(EmoteDriver, TimelinesPlayEndFadeAndLoop) {
    SPlayer p({kCharacter});
    IEmotePlayer& player = *p;
    // The flags are stored as given and read back by playing index; the unknown label "missing" is
    // skipped, so two timelines play.
    player.playTimeline("idle", 1);
    player.playTimeline("wave", 0);
    player.playTimeline("missing", 0);
    ASSERT_EQ(player.countPlayingTimelines(), 2);
    EXPECT_EQ(player.getPlayingTimelineFlagsAt(0), 1);
    EXPECT_EQ(player.getPlayingTimelineLabelAt(1), "wave");
    // Thirty-one frames go past wave's 30, so it ends, while idle is marked loop and keeps playing
    // even after 10000 more frames.
    player.progress(31.0f);
    // The one-shot timeline ended; the loop goes on.
    EXPECT_FALSE(player.isTimelinePlaying("wave"));
    EXPECT_TRUE(player.isTimelinePlaying("idle"));
    player.progress(10000.0f);
    EXPECT_TRUE(player.isTimelinePlaying("idle"));

    // The fade lasts 4 frames, so after 2 frames the blend ratio of blink is 2 / 4 = 0.5.
    player.fadeInTimeline("blink", 4.0f, 0.0f);
    player.progress(2.0f);
    EXPECT_FLOAT_EQ(player.getTimelineBlendRatio("blink"), 0.5f);
    player.fadeOutTimeline("idle", 4.0f, 0.0f);
    player.progress(2.0f);
    EXPECT_FLOAT_EQ(player.getTimelineBlendRatio("idle"), 0.5f);
    // Once the fade-out of idle completes, idle stops playing and its blend ratio reads 0.
    player.progress(2.0f);
    EXPECT_FALSE(player.isTimelinePlaying("idle"));
    EXPECT_EQ(player.getTimelineBlendRatio("idle"), 0.0f);
    // An empty label stops every playing timeline.
    player.stopTimeline("");
    EXPECT_EQ(player.countPlayingTimelines(), 0);
}

TEST(EmoteDriver, ClonesAreIndependentAndStartFromTheSourceState) {
    SPlayer p({kCharacter});
    IEmotePlayer& player = *p;
    player.setVariable("face_eye", 1.0f, 0.0f, 0.0f);
    player.playTimeline("idle", 0);
    player.show();
    // The clone begins with its own reference count of 1 and a copy of the variables, timelines
    // and visibility; later changes to it leave the source alone.
    IEmotePlayer* copy = player.clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->refCount(), 1);
    EXPECT_FLOAT_EQ(copy->getVariable("face_eye"), 1.0f);
    EXPECT_TRUE(copy->isTimelinePlaying("idle"));
    EXPECT_FALSE(copy->isHidden());
    copy->setVariable("face_eye", 2.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(player.getVariable("face_eye"), 1.0f);
    // assignState copies the state, never the reference count.
    player.addRef();
    EXPECT_TRUE(player.assignState(copy));
    EXPECT_FLOAT_EQ(player.getVariable("face_eye"), 2.0f);
    EXPECT_EQ(player.refCount(), 2);
    player.release();
    copy->release();
}

TEST(EmoteDriver, TheApiLogRecordsAndReplays) {
    SPlayer p({kCharacter});
    IEmotePlayer& player = *p;
    player.startRecordAPILog();
    player.setVariable("face_eye", 2.0f, 0.0f, 0.0f);
    player.playTimeline("idle", 3);
    player.stopRecordAPILog();
    const std::string log = player.getAPILog();
    // The log stores each call as a line of tab-separated fields, here the method name, the label
    // and the flags.
    EXPECT_NE(log.find("playTimeline\tidle\t3"), std::string::npos);
    // initCore clears the variables and the playing timelines, so the replay below has to rebuild
    // both.
    player.initCore();
    EXPECT_EQ(player.getVariable("face_eye"), 0.0f);
    EXPECT_EQ(player.countPlayingTimelines(), 0);
    // A line of unknown text and a setVariable with no arguments follow the recorded calls; the
    // replay still applies the recorded calls, and has finished by the time startReplayAPILog
    // returns.
    player.setAPILog(log + "garbage line\nsetVariable\n");
    player.startReplayAPILog();
    EXPECT_FLOAT_EQ(player.getVariable("face_eye"), 2.0f);
    EXPECT_TRUE(player.isTimelinePlaying("idle"));
    EXPECT_FALSE(player.isReplayingAPILog());
}

} // namespace
} // namespace tolvane
