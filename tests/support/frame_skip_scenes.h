// Seeded random scenes for the frame-skip tests: layers, properties, tweens, text with its tweens, waits,
// page flips, transitions, frame animations, layers scaled to nothing and back, and pixels written in place
// (pixel edits of colour and picture layers, videos decoding into their layers: frame animations and Theora
// clips played to their end), scale and turn tweens on the sets that hold drawn layers, on layers at the root
// and on layers nested in sets: groups with
// children at two depths, a group drawn through an intermediate surface, a message layer hosted in a group,
// and the homing click-wait glyph (a layer or a group) in its holder behind the text, which auto mode shows
// and takes away again. The same scene runs once drawing every frame and once skipping, on either renderer,
// and the window must show the same picture after every frame of both runs.
#pragma once

#include <gtest/gtest.h>

#include "display/stage.h"
#include "graphics/jpg.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "tests/support/engine_harness.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/video_fixtures.h"
#include "tools/mja_builder.h"
#include "tools/rft_builder.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tolvane {
namespace frame_skip_scenes {

constexpr int kLayerNames = 4;

// The layers nested in sets that the steps address besides the root's L0 to L3: group G and its children at
// two depths, group I (drawn through an intermediate surface), the glyph Y (a group when it has children),
// and group M, which may host the message layer M.t beside M.x.
inline const char* const kNestedNames[] = {"G",   "G.a", "G.b", "G.H", "G.H.c", "I",  "I.a",
                                           "I.b", "Y",   "Y.a", "Y.b", "M",     "M.x"};

// A text area over the screen in a font of fixed advances, so that printed text shows; it reaches far below
// the screen, so that no scene fills it and waits for a click.
inline const char* const kTextSetup =
    "[&linetag allow=0][fontdefault face=fix size=20 left=2 top=2 width=60 height=800 "
    "spacetop=0]\n[fontinit]\n";

class CSceneWriter {
public:
    explicit CSceneWriter(uint32_t seed) : random(seed) {}

    std::string write() {
        std::ostringstream script;
        script << kTextSetup;
        // Auto mode goes on past each click wait, once the glyph has shown for a while.
        script << "[var name=s.automodewait data=" << pick(60, 400) << "][exec command=automode mode=1]\n";
        // Most layers exist and show from the start, so that the steps have something to move.
        for (int layer = 0; layer < kLayerNames; ++layer)
            if (pick(0, 3) != 0) script << shownLayer("L" + std::to_string(layer));
        for (const char* child : {"G.a", "G.b", "G.H.c", "I.a", "I.b", "M.x"})
            if (pick(0, 3) != 0) script << shownLayer(child);
        script << "[lyprop id=I intermediate_render=1]";
        // The glyph, a layer or a group of two, waits at each click wait behind the text.
        if (pick(0, 1) != 0)
            script << shownLayer("Y");
        else
            script << shownLayer("Y.a") << shownLayer("Y.b");
        script << "[glyph layer=Y homing=1 left=" << pick(-10, 10) << " top=" << pick(-10, 10) << "]";
        // The text goes into a message layer hosted in group M, or stays over the tree.
        if (pick(0, 1) != 0) script << "[chgmsg id=M.t layered=1]";
        // Often a Theora clip plays to its end from the first frame on, its layer at the root or in a set.
        if (pick(0, 1) != 0) script << "[video id=" << name() << " file=clip.ogv loop=0]";
        script << "[flip]\n";
        const int steps = pick(6, 18);
        for (int i = 0; i < steps; ++i) script << step() << "\n";
        script << "[stop]\n";
        return script.str();
    }

private:
    std::mt19937 random;

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    // A layer at the root or, as often, one nested in a set.
    std::string name() {
        if (pick(0, 1) == 0) return "L" + std::to_string(pick(0, kLayerNames - 1));
        return kNestedNames[pick(0, int(std::size(kNestedNames)) - 1)];
    }
    std::string shownLayer(const std::string& id) {
        std::ostringstream tag;
        tag << "[lyc id=" << id << " width=" << pick(4, 40) << " height=" << pick(4, 30)
            << " color=" << colour() << "][lyprop id=" << id << " left=" << pick(0, 40)
            << " top=" << pick(0, 30) << "]";
        return tag.str();
    }
    std::string colour() {
        static const char* const kColours[] = {"FFFF0000", "8000FF00", "FF0000FF", "40FFFFFF", "C0FF8000"};
        return kColours[pick(0, 4)];
    }

    std::string step() {
        std::ostringstream tag;
        switch (pick(0, 18)) {
        case 0:
        case 1:
            tag << "[lyc id=" << name() << " width=" << pick(2, 40) << " height=" << pick(2, 30)
                << " color=" << colour() << "]";
            break;
        case 2: {
            static const char* const kKeys[] = {"left", "top", "alpha", "visible", "xscale", "rotate"};
            const int key = pick(0, 5);
            // Now and then a layer is scaled to nothing, and what changes of it meanwhile waits.
            const int value = key == 3   ? pick(0, 1)
                              : key == 2 ? pick(0, 255)
                              : key == 4 ? (pick(0, 4) == 0 ? 0 : pick(50, 200))
                                         : pick(-10, 50);
            tag << "[lyprop id=" << name() << " " << kKeys[key] << "=" << value << "]";
            break;
        }
        case 3:
            tag << "[flip]";
            break;
        case 4:
        case 5: {
            static const char* const kParams[] = {"left", "top", "alpha", "xscale", "yscale", "rotate"};
            const int param = pick(0, 5);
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
        case 11:
        case 12: {
            // Pixels rewritten in place: nothing but the surface's content changes.
            static const char* const kEdits[] = {"mode=negative",
                                                 "mode=gray",
                                                 "mode=sepia",
                                                 "mode=add color=402000",
                                                 "mode=multiply color=80FF80",
                                                 "mode=blend file=pic left=3 top=2"};
            tag << "[lyedit id=" << name() << " " << kEdits[pick(0, 5)] << "]";
            break;
        }
        case 13:
            // A picture no other layer shows: an edit changes the pool's one copy in place.
            tag << "[lyc id=" << name() << " file=pic]";
            break;
        case 14:
            // A video decodes each frame into the layer's surface (a Theora clip on a thread of its own, a
            // picture ahead of the draws); a frame animation moves from frame to frame in the update pass.
            if (pick(0, 2) == 0) {
                tag << "[video id=" << name() << " file=anim loop=0]";
            } else if (pick(0, 1) == 0) {
                tag << "[video id=" << name() << " file=clip.ogv loop=0]";
            } else {
                const std::string id = name();
                tag << "[anime id=" << id << " mode=init file=frame0][anime id=" << id
                    << " mode=add file=frame1 time=" << pick(20, 120) << "][anime id=" << id
                    << " mode=end time=" << pick(130, 300) << " loop=" << pick(-1, 3) << "]";
            }
            break;
        case 15: {
            // A click wait: the glyph shows in its holder, with a tween of its own or of a child running,
            // until auto mode goes on.
            static const char* const kParams[] = {"left", "top", "alpha"};
            const int param = pick(0, 2);
            tag << "[lytween id=" << (pick(0, 1) ? "Y" : "Y.a") << " param=" << kParams[param]
                << " from=" << pick(0, 40) << " to=" << (param == 2 ? pick(0, 255) : pick(0, 60))
                << " time=" << pick(20, 400) << " yoyo=" << pick(0, 2) << "]Q[@]";
            break;
        }
        case 16:
            tag << "[lyprop id=I intermediate_render=" << pick(0, 1) << "]";
            break;
        case 17: {
            // A set scaled or turned: its layers see only a new world matrix, never a change of their own.
            static const char* const kSets[] = {"G", "G.H", "I", "Y", "M"};
            static const char* const kParams[] = {"xscale", "yscale", "rotate"};
            const int param = pick(0, 2);
            tag << "[lytween id=" << kSets[pick(0, 4)] << " param=" << kParams[param]
                << " from=" << (param == 2 ? pick(-30, 30) : pick(10, 150))
                << " to=" << (param == 2 ? pick(-30, 30) : pick(30, 150)) << " time=" << pick(20, 400);
            if (pick(0, 3) == 0) tag << " yoyo=" << pick(1, 2);
            tag << "]";
            break;
        }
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

// A Theora clip of four frames of 16 x 8, encoded once for every scene; empty when ffmpeg cannot encode
// Theora here (the scenes' video tags then log that the file is missing, on both runs alike).
inline const std::string& sceneTheoraClip() {
    static const std::string clip = [] {
        if (!testing_videos::ffmpegHasTheora()) return std::string();
        const std::string folder = testing_images::makeTempFolder("scene_clip");
        const std::string path = folder + "/clip.ogv";
        testing_videos::STheoraShape shape;
        shape.width = 16;
        shape.height = 8;
        shape.cb = "N*50";
        std::vector<uint8_t> bytes;
        if (testing_videos::makeTheora(path, shape)) bytes = testing_images::readBytes(path);
        std::filesystem::remove_all(folder); // the bytes are all the scenes need
        return std::string(bytes.begin(), bytes.end());
    }();
    return clip;
}

// Writes the scene's game: the script as main.iet, the font its text uses, the picture its picture layers
// and blend edits use, two short videos and the two frames of the frame animations.
inline void writeSceneGame(CEngineHarness& harness, const std::string& script) {
    rftbuilder::Options options;
    options.magic = "rft3";
    options.header = rftbuilder::makeHeader(false, false);
    harness.writeFile("fix_20.rft", rftbuilder::fixedAdvanceFont(options, 10, 20, rftbuilder::asciiCodes()));
    harness.writeFile("main.iet", script);

    auto picture = makeSurface();
    picture->create(24, 16, kSurfaceFormatAlpha, kSurfaceFlagNone);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            const uint32_t pixel =
                (y < 8 ? 0xFF000000u : 0x80000000u) | uint32_t(x * 10) << 16 | uint32_t(y * 15);
            std::memcpy(picture->getRow(y) + x * 4, &pixel, 4);
        }
    std::vector<uint8_t> bytes(24 * 16 * 4 + 4096);
    SPngBuffer buffer;
    buffer.data = bytes.data();
    buffer.capacity = uint32_t(bytes.size());
    CPng().save(picture, buffer, -1);
    harness.writeFile("pic.png", std::string(reinterpret_cast<char*>(buffer.data), buffer.size));
    for (int frame = 0; frame < 2; ++frame) {
        auto colour = makeSurface();
        colour->create(12, 10, kSurfaceFormatAlpha, kSurfaceFlagNone);
        colour->fill(frame == 0 ? 0xC0FFFF00u : 0xFF8000FFu);
        buffer.size = 0;
        CPng().save(colour, buffer, -1);
        harness.writeFile("frame" + std::to_string(frame) + ".png",
                          std::string(reinterpret_cast<char*>(buffer.data), buffer.size));
    }

    std::vector<mjabuilder::Frame> frames;
    for (uint32_t colour : {0xFFFF4000u, 0xFF00C0C0u, 0xFF4040FFu}) {
        auto frame = makeSurface();
        frame->create(16, 8, kSurfaceFormatOpaque, kSurfaceFlagNone);
        frame->fill(colour);
        std::vector<uint8_t> jpeg;
        CJpg().save(frame, jpeg, 100);
        frames.push_back({std::string(jpeg.begin(), jpeg.end()), std::string()});
    }
    harness.writeFile("anim.mja", mjabuilder::build(12, frames, false));
    if (!sceneTheoraClip().empty()) harness.writeFile("clip.ogv", sceneTheoraClip());
}

// Frame steps of a scene: mostly whole frames, with stalls and uneven steps between them, then a long still
// tail.
inline std::vector<uint32_t> sceneSteps(uint32_t seed) {
    std::mt19937 random(seed * 7919u);
    std::vector<uint32_t> steps;
    for (int i = 0; i < 90; ++i)
        steps.push_back(std::uniform_int_distribution<int>(0, 9)(random) == 0
                            ? uint32_t(std::uniform_int_distribution<int>(1, 120)(random))
                            : 16u);
    for (int i = 0; i < 30; ++i) steps.push_back(16u);
    return steps;
}

// A client size of the window before a frame of a scene.
struct SResize {
    size_t frame;
    int width, height;
};

// Where a scene's window changes size: a few frames, each to a size smaller, larger or back to the game's
// (64 x 48), so that a frame left undrawn after a change shows as the black that came in or a cut picture.
inline std::vector<SResize> sceneResizes(uint32_t seed) {
    static const int kSizes[][2] = {{32, 24}, {128, 96}, {64, 48}, {100, 48}, {64, 90}};
    std::mt19937 random(seed * 104729u);
    std::vector<SResize> resizes;
    size_t frame = 0;
    for (int i = 0; i < 4; ++i) {
        frame += size_t(std::uniform_int_distribution<int>(5, 30)(random));
        const auto& size = kSizes[std::uniform_int_distribution<int>(0, 4)(random)];
        resizes.push_back({frame, size[0], size[1]});
    }
    return resizes;
}

// Boots the harness's game and runs the steps, a frame step and a draw each; shown gives what the window
// shows after the draw, presented how many frames it has presented. With resize, the window changes size
// before the frames sceneResizes names.
inline SRun playScene(CEngineHarness& harness, CStage& stage, const std::vector<uint32_t>& steps,
                      bool drawEveryFrame, const std::function<std::vector<uint32_t>()>& shown,
                      const std::function<size_t()>& presented, const std::vector<SResize>& resizes = {},
                      const std::function<void(int width, int height)>& resize = nullptr) {
    stage.setDrawEveryFrame(drawEveryFrame);
    SRun run;
    if (harness.boot()) return run;
    auto nextResize = resizes.begin();
    for (const uint32_t ms : steps) {
        for (; resize && nextResize != resizes.end() && nextResize->frame == run.shown.size(); ++nextResize)
            resize(nextResize->width, nextResize->height);
        harness.frame(ms);
        stage.draw();
        run.shown.push_back(shown());
    }
    run.presented = presented();
    return run;
}

// Compares the two runs of each seed's scene (makeRun: script, steps, draw every frame, power saving, seed)
// and expects the skipping runs to have left out more than minimumSkipped frames in all.
inline void expectSkippingShowsTheSame(
    uint32_t seeds, size_t minimumSkipped,
    const std::function<SRun(const std::string&, const std::vector<uint32_t>&, bool, int, uint32_t)>&
        makeRun) {
    size_t skipped = 0;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        const std::string script = CSceneWriter(seed).write();
        const std::vector<uint32_t> steps = sceneSteps(seed);
        const SRun reference = makeRun(script, steps, true, 0, seed);
        const SRun skipping = makeRun(script, steps, false, int(seed % 2), seed);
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
    EXPECT_GT(skipped, minimumSkipped);
}

} // namespace frame_skip_scenes
} // namespace tolvane
