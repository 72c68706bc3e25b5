// Frame animations move on while a transition runs (tests/support/transition_scenes.h), on the software
// renderer; tests/unit/gpu/gpu_transition_motion_test.cpp runs the same scenes on the GPU.
#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "tests/support/stage_fixture.h"
#include "tests/support/transition_scenes.h"

namespace tolvane {
namespace {

TEST(TransitionMotionTest, AFrameAnimationMovesOnDuringATransition) {
    for (const auto& scene : transition_scenes::scenes()) {
        SCOPED_TRACE(scene.name);
        CEngineHarness harness;
        transition_scenes::writeGame(harness, scene.script);
        auto stage = attachStage(harness);
        ASSERT_FALSE(harness.boot());
        transition_scenes::expectTheAnimationMoves(
            harness, [&] { stage->draw(); },
            [&] { return harness.nativeWindow.getScreen().pixel(20, 20) & 0xFFFFFF; });
    }
}

} // namespace
} // namespace tolvane
