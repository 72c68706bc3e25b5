// The tween registry's ids and per-frame walk, and the tween queue that plays tweens in order.
#include "display/tween_queue.h"
#include "display/tween_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

class TweenRegistryTest : public ::testing::Test {
protected:
    // A float tween that logs "name=value" for each applied value and "name!" for its completion.
    TTween<float>* make(const std::string& name, float from, float to, uint32_t duration) {
        // Each applied value is logged cut to an int.
        auto* tween =
            new TTween<float>([this, name](float v) { log.push_back(name + "=" + std::to_string(int(v))); },
                              from, to, duration, 0);
        tween->setCompletion([this, name] { log.push_back(name + "!"); });
        return tween;
    }

    std::vector<std::string> log;
    CTweenRegistry tweens; // after the log, which its tweens write to
};

// Deletion counter: proves who frees a tween and when.
struct SCountedTween : ITween {
    explicit SCountedTween(int& deleted) : deleted(deleted) {}
    ~SCountedTween() override { ++deleted; }
    bool update(uint32_t) override { return done; }
    void stop() override { done = true; }
    void finish() override { done = true; }
    int& deleted;
    bool done = false;
};

// Ids start above 0 and go up by one. Clearing does not reset the counter. Id 0, unknown ids and
// null tweens give null or 0.
TEST_F(TweenRegistryTest, IdsCountUpAndAreNeverReused) {
    const int32_t first = tweens.registerTween(make("a", 0, 1, 0));
    const int32_t second = tweens.registerTween(make("b", 0, 1, 0));
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    tweens.clearTweens();
    EXPECT_EQ(tweens.findTween(first), nullptr);
    EXPECT_EQ(tweens.registerTween(make("c", 0, 1, 0)), second + 1);
    EXPECT_EQ(tweens.findTween(0), nullptr);
    EXPECT_EQ(tweens.findTween(second + 100), nullptr);
    EXPECT_EQ(tweens.registerTween(nullptr), 0);
}

// The first walk at 1000 starts the tween and applies its start value. At 1050 half the 100 ms has
// passed, so it applies 50. At 1100 it applies 100, runs the completion and is deleted in that
// same walk.
TEST_F(TweenRegistryTest, WalkAdvancesAndDeletesFinishedTweens) {
    const int32_t id = tweens.registerTween(make("a", 0, 100, 100));
    tweens.updateTweens(1000);
    tweens.updateTweens(1050);
    EXPECT_NE(tweens.findTween(id), nullptr);
    tweens.updateTweens(1100);
    EXPECT_EQ(tweens.findTween(id), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=50", "a=100", "a!"}));
    EXPECT_EQ(tweens.countTweens(), 0u);
}

// stop() only marks the tween; the next walk deletes it. finish() on a real tween applies the end
// value and the completion at once. The walk after that deletes the tween without calling its
// setter.
TEST_F(TweenRegistryTest, StopAndFinishBetweenWalksOnlyMarkTheTween) {
    int deleted = 0;
    const int32_t id = tweens.registerTween(new SCountedTween(deleted));
    tweens.findTween(id)->stop();
    EXPECT_NE(tweens.findTween(id), nullptr);
    EXPECT_EQ(deleted, 0);
    tweens.updateTweens(1000);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(tweens.findTween(id), nullptr);

    const int32_t finishedId = tweens.registerTween(make("f", 0, 100, 100));
    tweens.updateTweens(1000);
    tweens.findTween(finishedId)->finish();
    EXPECT_EQ(log, (std::vector<std::string>{"f=0", "f=100", "f!"}));
    tweens.updateTweens(1050);
    EXPECT_EQ(log.size(), 3u); // no setter call in the deleting walk
    EXPECT_EQ(tweens.findTween(finishedId), nullptr);
}

// A tween registered inside a completion gets the next id and can be found at once. It is not
// updated until the next walk. A zero-length tween takes two walks: the start value, then the end
// value with its completion.
TEST_F(TweenRegistryTest, TweensRegisteredDuringTheWalkJoinAfterIt) {
    int32_t lateId = 0;
    auto* first = make("a", 0, 1, 0);
    first->setCompletion([&] {
        lateId = tweens.registerTween(make("late", 5, 6, 0));
        // Found at once, in the pending map.
        EXPECT_NE(tweens.findTween(lateId), nullptr);
    });
    const int32_t firstId = tweens.registerTween(first);
    tweens.updateTweens(1000);
    tweens.updateTweens(1001); // "a" completes and registers "late"
    ASSERT_EQ(lateId, firstId + 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=1"}));
    tweens.updateTweens(1002); // first update of "late"
    EXPECT_EQ(log.back(), "late=5");
    tweens.updateTweens(1003);
    EXPECT_EQ(log.back(), "late!");
}

// The victim is stopped from another tween's completion during a walk, and is deleted by a later
// walk.
TEST_F(TweenRegistryTest, CompletionMayStopAnotherTweenDuringTheWalk) {
    int deleted = 0;
    const int32_t victim = tweens.registerTween(new SCountedTween(deleted));
    auto* killer = make("k", 0, 1, 0);
    killer->setCompletion([&] { tweens.findTween(victim)->stop(); });
    tweens.registerTween(killer);
    tweens.updateTweens(1000);
    tweens.updateTweens(1001);
    tweens.updateTweens(1002);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(tweens.countTweens(), 0u);
}

// Clearing deletes every tween, calling no setter and no completion.
TEST_F(TweenRegistryTest, ClearDeletesWithoutSettersOrCompletions) {
    int deleted = 0;
    tweens.registerTween(new SCountedTween(deleted));
    tweens.registerTween(make("a", 0, 1, 100));
    tweens.clearTweens();
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(tweens.countTweens(), 0u);
}

// Each queued tween starts when the one before it ends, at that frame's time. a ends late at 1110,
// so b's startTime is 1110, not 1100, and b applies its start value in that same walk.
TEST_F(TweenRegistryTest, QueuePlaysTweensInOrderEachStartingWhenTheLastEnds) {
    auto* queue = new CTweenQueue;
    auto* a = make("a", 0, 100, 100);
    auto* b = make("b", 0, 100, 100);
    auto* c = make("c", 0, 100, 100);
    queue->append(a);
    queue->append(b);
    queue->append(c);
    const int32_t id = tweens.registerTween(queue);
    tweens.updateTweens(1000);
    tweens.updateTweens(1050);
    tweens.updateTweens(1110); // a ends late; b starts in this frame
    EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=50", "a=100", "a!", "b=0"}));
    EXPECT_EQ(b->startTime, 1110u);
    tweens.updateTweens(1160);
    EXPECT_EQ(log.back(), "b=50");
    // At 1210 b ends and c starts. At 1310 c ends, and the queue is deleted in that walk.
    tweens.updateTweens(1210);
    EXPECT_NE(tweens.findTween(id), nullptr);
    tweens.updateTweens(1310); // the last tween ends, and the queue with it
    EXPECT_EQ(log.back(), "c!");
    EXPECT_EQ(tweens.findTween(id), nullptr);
}

TEST_F(TweenRegistryTest, FinishingAQueueRunsEveryCompletionInOrder) {
    auto* queue = new CTweenQueue;
    queue->append(make("a", 0, 100, 100));
    queue->append(make("b", 0, 30, 100));
    const int32_t id = tweens.registerTween(queue);
    tweens.updateTweens(1000);
    // finish() runs every queued tween to its end value and completion in order, emptying the
    // queue. The next walk deletes the queue.
    tweens.findTween(id)->finish();
    EXPECT_TRUE(queue->empty());
    EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=100", "a!", "b=30", "b!"}));
    tweens.updateTweens(1010);
    EXPECT_EQ(tweens.findTween(id), nullptr);
}

TEST_F(TweenRegistryTest, StoppingAQueueAppliesNothing) {
    int deleted = 0;
    auto* queue = new CTweenQueue;
    queue->append(make("a", 0, 100, 100));
    queue->append(new SCountedTween(deleted));
    const int32_t id = tweens.registerTween(queue);
    // stop() on the queue applies nothing and deletes its queued tweens at once, as the count
    // shows before any walk.
    tweens.findTween(id)->stop();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(deleted, 1);
    tweens.updateTweens(1000);
    EXPECT_EQ(tweens.findTween(id), nullptr);
}

TEST_F(TweenRegistryTest, AnEmptyQueueIsDeletedByTheNextWalk) {
    // An empty queue counts as done on its first update, so one walk deletes it.
    const int32_t id = tweens.registerTween(new CTweenQueue);
    EXPECT_NE(tweens.findTween(id), nullptr);
    tweens.updateTweens(1000);
    EXPECT_EQ(tweens.findTween(id), nullptr);
}

} // namespace
} // namespace tolvane
