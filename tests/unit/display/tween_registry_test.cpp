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
    void SetUp() override { clearTweens(); }
    void TearDown() override { clearTweens(); }

    // A float tween that logs "name=value" for each applied value and "name!" for its completion.
    TTween<float>* make(const std::string& name, float from, float to, uint32_t duration) {
        auto* tween =
            new TTween<float>([this, name](float v) { log.push_back(name + "=" + std::to_string(int(v))); },
                              from, to, duration, 0);
        tween->setCompletion([this, name] { log.push_back(name + "!"); });
        return tween;
    }

    std::vector<std::string> log;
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

TEST_F(TweenRegistryTest, IdsCountUpAndAreNeverReused) {
    const int32_t first = registerTween(make("a", 0, 1, 0));
    const int32_t second = registerTween(make("b", 0, 1, 0));
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    clearTweens();
    EXPECT_EQ(findTween(first), nullptr);
    EXPECT_EQ(registerTween(make("c", 0, 1, 0)), second + 1);
    EXPECT_EQ(findTween(0), nullptr);
    EXPECT_EQ(findTween(second + 100), nullptr);
    EXPECT_EQ(registerTween(nullptr), 0);
}

TEST_F(TweenRegistryTest, WalkAdvancesAndDeletesFinishedTweens) {
    const int32_t id = registerTween(make("a", 0, 100, 100));
    updateTweens(1000);
    updateTweens(1050);
    EXPECT_NE(findTween(id), nullptr);
    updateTweens(1100);
    EXPECT_EQ(findTween(id), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=50", "a=100", "a!"}));
    EXPECT_EQ(countTweens(), 0u);
}

TEST_F(TweenRegistryTest, StopAndFinishBetweenWalksOnlyMarkTheTween) {
    int deleted = 0;
    const int32_t id = registerTween(new SCountedTween(deleted));
    findTween(id)->stop();
    EXPECT_NE(findTween(id), nullptr);
    EXPECT_EQ(deleted, 0);
    updateTweens(1000);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(findTween(id), nullptr);

    const int32_t finishedId = registerTween(make("f", 0, 100, 100));
    updateTweens(1000);
    findTween(finishedId)->finish();
    EXPECT_EQ(log, (std::vector<std::string>{"f=0", "f=100", "f!"}));
    updateTweens(1050);
    EXPECT_EQ(log.size(), 3u); // no setter call in the deleting walk
    EXPECT_EQ(findTween(finishedId), nullptr);
}

TEST_F(TweenRegistryTest, TweensRegisteredDuringTheWalkJoinAfterIt) {
    int32_t lateId = 0;
    auto* first = make("a", 0, 1, 0);
    first->setCompletion([&] {
        lateId = registerTween(make("late", 5, 6, 0));
        // Found at once, in the pending map.
        EXPECT_NE(findTween(lateId), nullptr);
    });
    const int32_t firstId = registerTween(first);
    updateTweens(1000);
    updateTweens(1001); // "a" completes and registers "late"
    ASSERT_EQ(lateId, firstId + 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=1"}));
    updateTweens(1002); // first update of "late"
    EXPECT_EQ(log.back(), "late=5");
    updateTweens(1003);
    EXPECT_EQ(log.back(), "late!");
}

TEST_F(TweenRegistryTest, CompletionMayStopAnotherTweenDuringTheWalk) {
    int deleted = 0;
    const int32_t victim = registerTween(new SCountedTween(deleted));
    auto* killer = make("k", 0, 1, 0);
    killer->setCompletion([&] { findTween(victim)->stop(); });
    registerTween(killer);
    updateTweens(1000);
    updateTweens(1001);
    updateTweens(1002);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(countTweens(), 0u);
}

TEST_F(TweenRegistryTest, ClearDeletesWithoutSettersOrCompletions) {
    int deleted = 0;
    registerTween(new SCountedTween(deleted));
    registerTween(make("a", 0, 1, 100));
    clearTweens();
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(countTweens(), 0u);
}

TEST_F(TweenRegistryTest, QueuePlaysTweensInOrderEachStartingWhenTheLastEnds) {
    auto* queue = new CTweenQueue;
    auto* a = make("a", 0, 100, 100);
    auto* b = make("b", 0, 100, 100);
    auto* c = make("c", 0, 100, 100);
    queue->append(a);
    queue->append(b);
    queue->append(c);
    const int32_t id = registerTween(queue);
    updateTweens(1000);
    updateTweens(1050);
    updateTweens(1110); // a ends late; b starts in this frame
    EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=50", "a=100", "a!", "b=0"}));
    EXPECT_EQ(b->startTime, 1110u);
    updateTweens(1160);
    EXPECT_EQ(log.back(), "b=50");
    updateTweens(1210);
    EXPECT_NE(findTween(id), nullptr);
    updateTweens(1310); // the last tween ends, and the queue with it
    EXPECT_EQ(log.back(), "c!");
    EXPECT_EQ(findTween(id), nullptr);
}

TEST_F(TweenRegistryTest, FinishingAQueueRunsEveryCompletionInOrder) {
    auto* queue = new CTweenQueue;
    queue->append(make("a", 0, 100, 100));
    queue->append(make("b", 0, 30, 100));
    const int32_t id = registerTween(queue);
    updateTweens(1000);
    findTween(id)->finish();
    EXPECT_TRUE(queue->empty());
    EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=100", "a!", "b=30", "b!"}));
    updateTweens(1010);
    EXPECT_EQ(findTween(id), nullptr);
}

TEST_F(TweenRegistryTest, StoppingAQueueAppliesNothing) {
    int deleted = 0;
    auto* queue = new CTweenQueue;
    queue->append(make("a", 0, 100, 100));
    queue->append(new SCountedTween(deleted));
    const int32_t id = registerTween(queue);
    findTween(id)->stop();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(deleted, 1);
    updateTweens(1000);
    EXPECT_EQ(findTween(id), nullptr);
}

TEST_F(TweenRegistryTest, AnEmptyQueueIsDeletedByTheNextWalk) {
    const int32_t id = registerTween(new CTweenQueue);
    EXPECT_NE(findTween(id), nullptr);
    updateTweens(1000);
    EXPECT_EQ(findTween(id), nullptr);
}

} // namespace
} // namespace tolvane
