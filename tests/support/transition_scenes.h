// Frame animations seen through a transition, on a stage of 64 x 48 game pixels: the animation cycles red,
// green and blue while a long transition runs, and the frames drawn meanwhile must show it move on. Run on
// the software renderer (tests/engine/transition_motion_test.cpp) and the GPU one
// (tests/unit/gpu/gpu_transition_motion_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "tests/support/stage_fixture.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tolvane {
namespace transition_scenes {

// The animation an: red from 0 ms, green from 300, blue from 600, again from 900; at (10, 10).
inline const char* const kAnimation =
    "[anime id=@ mode=init file=red.png][anime id=@ mode=add file=green.png time=300]"
    "[anime id=@ mode=add file=blue.png time=600][anime id=@ mode=end time=900][lyprop id=@ left=10 top=10]";

inline std::string animation(const std::string& id) {
    std::string text = kAnimation;
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
        text.replace(at, 1, id);
    return text;
}

struct SScene {
    const char* name;
    std::string script; // ends in a transition of several seconds
};

inline std::vector<SScene> scenes() {
    return {
        {"revealed by a crossfade", animation("an") + "\n[trans type=1 time=6000]\n[stop]\n"},
        // The rule is uniform: the whole new page shows from the middle of the wipe on.
        {"revealed by a rule wipe", animation("an") + "\n[trans type=2 rule=rule.png time=6000]\n[stop]\n"},
        // Both pages show the group; each renders its surface again for every frame.
        {"playing in a group drawn through its own surface",
         animation("g.an") +
             "[lyprop id=g intermediate_render=1][flip]\n"
             "[lyc id=other width=4 height=4 color=FFFFFF]\n[trans type=1 time=6000]\n[stop]\n"},
    };
}

inline void writeGame(CEngineHarness& harness, const std::string& script) {
    writeColourPicture(harness, "red.png", 20, 20, 0xFFFF0000u);
    writeColourPicture(harness, "green.png", 20, 20, 0xFF00FF00u);
    writeColourPicture(harness, "blue.png", 20, 20, 0xFF0000FFu);
    // A rule is a one-byte picture.
    auto rule = makeSurface();
    ASSERT_FALSE(rule->create(64, 48, kSurfaceFormatGray, kSurfaceFlagNone));
    rule->fill(0x80);
    std::vector<uint8_t> bytes(64 * 48 + 4096);
    SPngBuffer buffer;
    buffer.data = bytes.data();
    buffer.capacity = uint32_t(bytes.size());
    ASSERT_FALSE(CPng().save(rule, buffer, 1));
    harness.writeFile("rule.png", std::string(reinterpret_cast<char*>(buffer.data), buffer.size));
    harness.writeFile("main.iet", script);
}

// Plays the booted scene's transition in frames of 50 ms for 4.5 s, each drawn by draw, and checks what
// pixel (the animation's middle, 0xRRGGBB) shows: always one of the three colours (a crossfade between two
// pages showing different frames mixes them), and every colour in turn.
inline void expectTheAnimationMoves(CEngineHarness& harness, const std::function<void()>& draw,
                                    const std::function<uint32_t()>& pixel) {
    std::set<uint32_t> seen;
    for (int step = 0; step < 90; ++step) {
        harness.frame(50);
        draw();
        const uint32_t shown = pixel();
        const uint32_t r = shown >> 16 & 0xFF, g = shown >> 8 & 0xFF, b = shown & 0xFF;
        const int lit = (r > 8) + (g > 8) + (b > 8);
        ASSERT_LE(lit, 1) << "frame " << step << " mixes two frames: " << std::hex << shown;
        if (lit == 1) seen.insert(r > 8 ? 0xFF0000u : g > 8 ? 0x00FF00u : 0x0000FFu);
    }
    EXPECT_EQ(seen.size(), 3u) << "the animation stood still";
}

} // namespace transition_scenes
} // namespace tolvane
