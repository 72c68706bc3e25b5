// The stage leaves out frames in which nothing changed. Seeded random scenes (layers, properties, tweens,
// text with its tweens, waits, page flips and transitions) run twice on the test clock, once drawing every
// frame and once skipping, and the window must show the same picture after every frame of both runs.
#include <gtest/gtest.h>

#include "display/stage.h"
#include "tests/support/engine_harness.h"
#include "tests/support/fake_native_window.h"
#include "tests/support/stage_fixture.h"
#include "tools/rft_builder.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tolvane {
namespace {

constexpr int kLayerNames = 4;

// A text area over the screen in a font of fixed advances, so that printed text shows; it reaches far below
// the screen, so that no scene fills it and waits for a click.
const char* const kTextSetup =
    "[&linetag allow=0][fontdefault face=fix size=20 left=2 top=2 width=60 height=800 "
    "spacetop=0]\n[fontinit]\n";

class CSceneWriter {
public:
    explicit CSceneWriter(uint32_t seed) : random(seed) {}

    std::string write() {
        std::ostringstream script;
        script << kTextSetup;
        // Most layers exist and show from the start, so that the steps have something to move.
        for (int layer = 0; layer < kLayerNames; ++layer)
            if (pick(0, 3) != 0)
                script << "[lyc id=L" << layer << " width=" << pick(4, 40) << " height=" << pick(4, 30)
                       << " color=" << colour() << "][lyprop id=L" << layer << " left=" << pick(0, 40)
                       << " top=" << pick(0, 30) << "]";
        script << "[flip]\n";
        const int steps = pick(6, 18);
        for (int i = 0; i < steps; ++i) script << step() << "\n";
        script << "[stop]\n";
        return script.str();
    }

private:
    std::mt19937 random;

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    std::string name() { return "L" + std::to_string(pick(0, kLayerNames - 1)); }
    std::string colour() {
        static const char* const kColours[] = {"FFFF0000", "8000FF00", "FF0000FF", "40FFFFFF", "C0FF8000"};
        return kColours[pick(0, 4)];
    }

    std::string step() {
        std::ostringstream tag;
        switch (pick(0, 11)) {
        case 0:
        case 1:
            tag << "[lyc id=" << name() << " width=" << pick(2, 40) << " height=" << pick(2, 30)
                << " color=" << colour() << "]";
            break;
        case 2: {
            static const char* const kKeys[] = {"left", "top", "alpha", "visible", "xscale", "rotate"};
            const int key = pick(0, 5);
            const int value = key == 3   ? pick(0, 1)
                              : key == 2 ? pick(0, 255)
                              : key == 4 ? pick(50, 200)
                                         : pick(-10, 50);
            tag << "[lyprop id=" << name() << " " << kKeys[key] << "=" << value << "]";
            break;
        }
        case 3:
            tag << "[flip]";
            break;
        case 4:
        case 5: {
            static const char* const kParams[] = {"left", "top", "alpha", "xscale"};
            const int param = pick(0, 3);
            tag << "[lytween id=" << name() << " param=" << kParams[param] << " from=" << pick(0, 40)
                << " to=" << (param == 2 ? pick(0, 255) : pick(0, 60)) << " time=" << pick(20, 400);
            if (pick(0, 3) == 0) tag << " loop=" << pick(1, 3);
            if (pick(0, 3) == 0) tag << " yoyo=" << pick(1, 2);
            tag << "]";
            break;
        }
        case 6:
        case 7:
            tag << "[wait time=" << pick(10, 300) << "]";
            break;
        case 8:
            tag << "[trans type=1 time=" << pick(30, 250) << "]";
            break;
        case 9: {
            const char* const kText[] = {"AB", "C1", "xyz", "Q"};
            tag << kText[pick(0, 3)] << (pick(0, 1) ? "[rt]" : "") << kText[pick(0, 3)];
            break;
        }
        case 10:
            tag << "[scetween mode=add type=show param=" << (pick(0, 1) ? "left" : "alpha")
                << " diff=" << pick(-20, 20) << " time=" << pick(10, 200) << "]";
            break;
        default:
            tag << "[lydel id=" << name() << "]";
            break;
        }
        return tag.str();
    }
};

// The pictures the window showed after each frame, and how many frames the stage presented.
struct SRun {
    std::vector<std::vector<uint32_t>> shown;
    size_t presented = 0;
};

// The harness's game: the script as main.iet and the font its text uses, on a real stage of its own.
std::shared_ptr<CStage> setUpGame(CEngineHarness& harness, const std::string& script, int powerSaving = 0) {
    rftbuilder::Options options;
    options.magic = "rft3";
    options.header = rftbuilder::makeHeader(false, false);
    harness.writeFile("fix_20.rft", rftbuilder::fixedAdvanceFont(options, 10, 20, rftbuilder::asciiCodes()));
    harness.writeFile("main.iet", script);
    return attachStage(harness, powerSaving);
}

SRun runScene(const std::string& script, const std::vector<uint32_t>& steps, bool drawEveryFrame,
              int powerSaving) {
    CEngineHarness harness;
    auto stage = setUpGame(harness, script, powerSaving);
    stage->setDrawEveryFrame(drawEveryFrame);
    SRun run;
    if (harness.boot()) return run;
    for (const uint32_t ms : steps) {
        harness.frame(ms);
        stage->draw();
        run.shown.push_back(harness.nativeWindow.getScreen().pixels);
    }
    run.presented = harness.nativeWindow.getFrames().size();
    return run;
}

TEST(FrameSkipTest, SkippingNeverChangesWhatTheWindowShows) {
    size_t skipped = 0;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        const std::string script = CSceneWriter(seed).write();
        std::mt19937 random(seed * 7919u);
        std::vector<uint32_t> steps;
        // Mostly whole frames, with stalls and uneven steps between them, then a long still tail.
        for (int i = 0; i < 90; ++i)
            steps.push_back(std::uniform_int_distribution<int>(0, 9)(random) == 0
                                ? uint32_t(std::uniform_int_distribution<int>(1, 120)(random))
                                : 16u);
        for (int i = 0; i < 30; ++i) steps.push_back(16u);

        const SRun reference = runScene(script, steps, true, 0);
        const SRun skipping = runScene(script, steps, false, int(seed % 2));
        ASSERT_EQ(reference.shown.size(), steps.size()) << "seed " << seed << ": the scene did not boot\n"
                                                        << script;
        ASSERT_EQ(skipping.shown.size(), steps.size());
        EXPECT_EQ(reference.presented, steps.size());
        for (size_t frame = 0; frame < steps.size(); ++frame) {
            if (reference.shown[frame] == skipping.shown[frame]) continue;
            ADD_FAILURE() << "seed " << seed << ", frame " << frame
                          << ": the skipping run shows another picture\n"
                          << script;
            break;
        }
        skipped += reference.presented - skipping.presented;
    }
    // The still stretches of the scenes are long: a stage that never skips proves nothing.
    EXPECT_GT(skipped, 24u * 20u);
}

// The engine is idle only when no frame would change anything until input comes; the window then sleeps.
TEST(FrameSkipTest, TheEngineIsIdleOnlyWhileNothingMovesByItself) {
    const struct {
        const char* script;
        bool idle;
    } cases[] = {
        {"[lyc id=a width=8 height=8 color=FF0000][flip]\n[stop]\n", true},
        {"AB[@]\n[stop]\n", true},
        // Links that the pointer is not over: nothing lights or pulses.
        {"[link label=a type=1 color=FFFFFF outlinecolor=203040]AB[/link]\n[stop]\n*a\n[stop]\n", true},
        {"[link label=a]AB[/link]\n[stop]\n*a\n[stop]\n", true},
        {"[lyc id=a width=8 height=8 color=FF0000][flip]\n"
         "[lytween id=a param=left from=0 to=10 time=100 loop=-1]\n[stop]\n",
         false},
        {"[lyc id=a width=8 height=8 color=FF0000]\n[lytween id=a param=left from=0 to=10 time=100 loop=-1]\n"
         "[stop]\n",
         false}, // a tween on the back page still runs its clock
        {"[wait time=60000]\n[stop]\n", false},
        {"[wait input=1 time=60000]\n[stop]\n", false},
        {"[mouse autohide=100000]\n[stop]\n", false}, // the cursor hides on a timer
        {"[trans type=1 time=60000]\n[stop]\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        CEngineHarness harness;
        auto stage = setUpGame(harness, std::string(kTextSetup) + c.script);
        ASSERT_FALSE(harness.boot());
        for (int i = 0; i < 30; ++i) {
            harness.frame();
            stage->draw();
        }
        EXPECT_EQ(harness.engine().getIdleWaitMs() != 0, c.idle);
        if (!c.idle) continue;
        // Anything that will change the picture ends the idleness until it is drawn.
        stage->requestRedraw();
        EXPECT_EQ(harness.engine().getIdleWaitMs(), 0u);
        stage->draw();
        EXPECT_NE(harness.engine().getIdleWaitMs(), 0u);
    }
}

// Music on a still page: the window sleeps until the sound's next refill or end, and runs frames while one is
// due at once.
TEST(FrameSkipTest, PlayingSoundBoundsTheIdleWait) {
    CEngineHarness harness;
    auto stage = setUpGame(harness, "[splay file=bgm.ogg]\n[seplay id=a file=se.ogg loop=0]\n[stop]\n");
    ASSERT_FALSE(harness.boot());
    for (int i = 0; i < 5; ++i) {
        harness.frame();
        stage->draw();
    }
    harness.music().msUntilUpdate = 70;
    harness.effects().msUntilUpdate = 30;
    EXPECT_EQ(harness.engine().getIdleWaitMs(), 30u);
    harness.effects().channels.clear();
    EXPECT_EQ(harness.engine().getIdleWaitMs(), 70u);
    harness.music().msUntilUpdate = 0;
    EXPECT_EQ(harness.engine().getIdleWaitMs(), 0u);
    harness.music().channels.clear();
    EXPECT_EQ(harness.engine().getIdleWaitMs(), ISoundManager::kNoUpdateDue);
}

// A frame animation at a click wait: the window's idle wait ends when the next frame is due, so every frame
// shows in turn, as it does while the script runs.
TEST(FrameSkipTest, AFrameAnimationShowsEveryFrameAtAClickWait) {
    constexpr int kFrames = 10;
    constexpr uint32_t kFrameMs = 30;
    constexpr uint32_t kIdleCheckMs = 100; // the window loop's longest sleep
    CEngineHarness harness;
    std::ostringstream script;
    for (int i = 0; i < kFrames; ++i) {
        // Frame i is the colour 0x0000(i + 1).
        auto picture = makeSurface();
        ASSERT_FALSE(picture->create(2, 2, kSurfaceFormatOpaque, kSurfaceFlagNone));
        picture->fill(0xFF000000u | uint32_t(i + 1));
        std::vector<uint8_t> bytes(4096);
        SPngBuffer buffer;
        buffer.data = bytes.data();
        buffer.capacity = uint32_t(bytes.size());
        ASSERT_FALSE(CPng().save(picture, buffer, 1));
        harness.writeFile("f" + std::to_string(i) + ".png",
                          std::string(reinterpret_cast<char*>(buffer.data), buffer.size));
        script << "[anime id=an mode=" << (i == 0 ? "init" : "add") << " file=f" << i << ".png";
        if (i != 0) script << " time=" << kFrameMs * uint32_t(i);
        script << "]\n";
    }
    script << "[anime id=an mode=end time=" << kFrameMs * kFrames << "]\n[flip]\nAB[@]\n[stop]\n";
    auto stage = setUpGame(harness, std::string(kTextSetup) + script.str());
    ASSERT_FALSE(harness.boot());

    // As the window loop runs: a frame at once while the engine is busy, else a sleep for the idle wait (at
    // most its check interval) and then a frame.
    std::vector<uint32_t> changes;
    uint32_t lastShown = 0;
    for (uint32_t elapsed = 0; elapsed < 3 * kFrameMs * kFrames;) {
        const uint32_t idle = harness.engine().getIdleWaitMs();
        const uint32_t step = idle == 0 ? 16u : std::min(idle, kIdleCheckMs);
        harness.frame(step);
        stage->draw();
        elapsed += step;
        const uint32_t shown = harness.nativeWindow.getScreen().pixel(0, 0) & 0xFFFFFF;
        if (shown != lastShown) changes.push_back(shown);
        lastShown = shown;
    }
    ASSERT_GE(changes.size(), size_t(2 * kFrames)) << "three cycles show every frame at least twice";
    for (size_t i = 1; i < changes.size(); ++i)
        ASSERT_EQ(changes[i], changes[i - 1] % kFrames + 1) << "change " << i << " left out a frame";
}

} // namespace
} // namespace tolvane
