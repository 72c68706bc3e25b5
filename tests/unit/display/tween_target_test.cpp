// Tweens on layer properties: the values reach the layer, and a layer that goes away while its tweens (or
// queued tweens) still run is never written to. Run under AddressSanitizer, a write through a dangling
// target fails these tests.
#include "display/tolvane_layer.h"
#include "display/tween_queue.h"
#include "display/tween_registry.h"
#include "display/tween_target.h"
#include "tests/unit/display/display_fixture.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using testing_display::SRamTarget;

class TweenTargetTest : public ::testing::Test {
protected:
    TTween<float>* tween(const std::shared_ptr<IDisplayObject>& target, const char* param, float from,
                         float to, uint32_t duration) {
        return new TTween<float>(makePropertySetter(target, param), scalePropertyValue(param, from),
                                 scalePropertyValue(param, to), duration, 0);
    }

    SRamTarget ram{8, 8, kSurfaceFormatOpaque, 0};
    // Shared: engine layers keep a weak reference to the registry of their tweens.
    std::shared_ptr<CTweenRegistry> registry = std::make_shared<CTweenRegistry>();
    CTweenRegistry& tweens = *registry;
};

TEST_F(TweenTargetTest, EachPropertyReceivesItsScaledValue) {
    auto layer = ram.layer(nullptr);
    tweens.registerTween(tween(layer, "left", 0, 100, 100));
    tweens.registerTween(tween(layer, "top", 10, 20, 100));
    tweens.registerTween(tween(layer, "alpha", 0, 255, 100));
    tweens.registerTween(tween(layer, "xscale", 100, 200, 100));
    tweens.registerTween(tween(layer, "yscale", 50, 150, 100));
    tweens.registerTween(tween(layer, "rotate", 0, 90, 100));
    tweens.updateTweens(1000);
    EXPECT_FLOAT_EQ(layer->getAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(layer->getXScale(), 1.0f);
    tweens.updateTweens(1050);
    EXPECT_FLOAT_EQ(layer->getLeft(), 50);
    EXPECT_FLOAT_EQ(layer->getTop(), 15);
    EXPECT_NEAR(layer->getAlpha(), 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(layer->getXScale(), 1.5f);
    EXPECT_FLOAT_EQ(layer->getYScale(), 1.0f);
    EXPECT_FLOAT_EQ(layer->getRotate(), 45);
    tweens.updateTweens(1100);
    EXPECT_FLOAT_EQ(layer->getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(layer->getXScale(), 2.0f);
    EXPECT_EQ(tweens.countTweens(), 0u);
}

TEST_F(TweenTargetTest, UnknownPropertiesHaveNoSetter) {
    auto layer = ram.layer(nullptr);
    for (const char* param : {"", "width", "Left", "anchorx"}) {
        EXPECT_FALSE(makePropertySetter(layer, param)) << param;
        EXPECT_EQ(scalePropertyValue(param, 7.0f), 7.0f);
    }
    EXPECT_FALSE(makePropertySetter(nullptr, "left"));
}

TEST_F(TweenTargetTest, ADeletedLayerIsNeverWrittenTo) {
    // Made apart from its control block, so that its memory is freed at once even while weak references
    // remain: a write through a dangling target is then a use after free.
    std::shared_ptr<CLayer> layer(new CLayer(ram.renderer));
    auto* single = tween(layer, "left", 0, 100, 100);
    single->setCompletion([] {});
    const int32_t singleId = tweens.registerTween(single);
    auto* queue = new CTweenQueue;
    queue->append(tween(layer, "alpha", 0, 255, 100));
    queue->append(tween(layer, "rotate", 0, 90, 100));
    const int32_t queueId = tweens.registerTween(queue);
    tweens.updateTweens(1000);
    std::weak_ptr<CLayer> watch = layer;
    layer.reset();
    ASSERT_TRUE(watch.expired());
    tweens.updateTweens(1050);
    tweens.updateTweens(1150); // the queue moves to its second tween, whose first value has no layer to go to
    tweens.findTween(queueId)->finish();
    EXPECT_EQ(tweens.findTween(singleId), nullptr);
    tweens.updateTweens(1200);
    EXPECT_EQ(tweens.countTweens(), 0u);
}

// An engine layer ends the tweens it knows by id when it is destroyed, queued ones included.
TEST_F(TweenTargetTest, AnEngineLayerStopsItsTweensWhenDestroyed) {
    auto layer = std::make_shared<CTolvaneLayer>(ram.renderer, nullptr);
    int completions = 0;
    auto* single = tween(layer, "left", 0, 100, 100);
    single->setCompletion([&] { ++completions; });
    layer->addTweenId(registry, tweens.registerTween(single));
    auto* queue = new CTweenQueue;
    queue->append(tween(layer, "top", 0, 100, 100));
    layer->addTweenId(registry, tweens.registerTween(queue));
    tweens.updateTweens(1000);
    layer.reset();
    tweens.updateTweens(1050);
    EXPECT_EQ(tweens.countTweens(), 0u);
    EXPECT_EQ(completions, 0);
}

TEST_F(TweenTargetTest, FinishingAnEngineLayersTweensAppliesTheirEnds) {
    auto layer = std::make_shared<CTolvaneLayer>(ram.renderer, nullptr);
    auto* single = tween(layer, "left", 0, 100, 100);
    single->yoyoCount = 1;
    layer->addTweenId(registry, tweens.registerTween(single));
    tweens.updateTweens(1000);
    layer->finishTweens();
    EXPECT_FLOAT_EQ(layer->getLeft(), 0); // an odd number of turns left ends back at the start
    EXPECT_TRUE(layer->getTweenIds().empty());
    tweens.updateTweens(1010);
    EXPECT_EQ(tweens.countTweens(), 0u);
}

} // namespace
} // namespace tolvane
