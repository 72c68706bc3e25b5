// The surface pool: sharing by name with holder counts, the byte budget, background loads and their
// cancelling, over a fake registry whose decodes the test can hold up.
#include "core/file.h"
#include "core/file_factory.h"
#include "core/file_replacement.h"
#include "core/file_stamp.h"
#include "graphics/image_loaders.h"
#include "graphics/png.h"
#include "graphics/software_renderer.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "tests/support/image_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tolvane {
namespace {

// Every image is 10 x 10 pixels of format 2: 400 bytes.
constexpr uint64_t kImageBytes = 400;

// Decodes nothing: sizes the surface, fails names that start with "missing", reports the file a name was
// given (sources) as the one read and fails when that file is not there, and lets the test hold a name's
// decode until it releases it.
class CFakeLoaders : public CImageLoaders {
public:
    CFakeLoaders() : CImageLoaders(nullptr) {}

    bool loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name,
                  SImageSource* source) override {
        bool failed = name.compare(0, 7, "missing") == 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            const auto file = sources.find(name);
            // Stamped as the file is opened, before the decode the test may hold up.
            SImageSource read;
            if (file != sources.end()) read = SImageSource{file->second, stampOfNativePath(file->second)};
            if (file != sources.end() && !read.stamp.isKnown()) failed = true;
            if (source) *source = read;
            started.push_back(name);
            changed.notify_all();
            changed.wait(lock, [&] { return held.count(name) == 0; });
        }
        if (failed) {
            setImageLoadError(name + ": no such image");
        } else {
            surface->create(10, 10, kSurfaceFormatAlpha, kSurfaceFlagNone);
            surface->fill(0xFF000000u | uint32_t(name.size()));
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished.push_back(name);
        changed.notify_all();
        return failed;
    }
    void setSource(const std::string& name, const std::string& file) {
        std::lock_guard<std::mutex> lock(mutex);
        sources[name] = file;
    }
    void hold(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        held.insert(name);
    }
    void letGo(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        held.erase(name);
        changed.notify_all();
    }
    void waitStarted(const std::string& name, size_t times = 1) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return size_t(std::count(started.begin(), started.end(), name)) >= times; });
    }
    void waitFinished(const std::string& name, size_t times = 1) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock,
                     [&] { return size_t(std::count(finished.begin(), finished.end(), name)) >= times; });
    }
    size_t loads(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        return size_t(std::count(started.begin(), started.end(), name));
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> held;
    std::map<std::string, std::string> sources;
    std::vector<std::string> started;
    std::vector<std::string> finished;
};

class SurfaceManagerTest : public ::testing::Test {
protected:
    void make(int32_t limit) {
        loaders = std::make_shared<CFakeLoaders>();
        manager = std::make_unique<CSurfaceManager>([] { return makeSurface(); }, loaders, limit,
                                                    [this](const std::string& line) {
                                                        std::lock_guard<std::mutex> lock(logMutex);
                                                        log.push_back(line);
                                                    });
    }
    // Waits (without a deadline of its own: ctest's timeout ends a hang) until the queue is empty and the
    // loader has handed over its last result.
    void waitIdle() {
        while (manager->isLoadingAny()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::shared_ptr<CFakeLoaders> loaders;
    std::unique_ptr<CSurfaceManager> manager;
    std::mutex logMutex;
    std::vector<std::string> log;
};

TEST_F(SurfaceManagerTest, OneNameOneSurfaceWithHolderCounts) {
    make(-1);
    auto first = manager->get("a");
    auto second = manager->get("a", 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(manager->getRefCount(first), 2);
    EXPECT_EQ(loaders->loads("a"), 1u);
    EXPECT_EQ(manager->getUsedBytes(), kImageBytes);
    manager->release(first);
    EXPECT_EQ(manager->getRefCount(first), 1);
    manager->release(makeSurface()); // unknown: ignored
    manager->release(first);
    EXPECT_EQ(manager->getRefCount(first), 0);
    EXPECT_EQ(manager->getCachedSurfaces().count("a"), 1u);
    EXPECT_EQ(manager->get("a"), first); // from the cache, not decoded again
    EXPECT_EQ(loaders->loads("a"), 1u);
    EXPECT_EQ(manager->getRefCount(first), 1);
    EXPECT_EQ(manager->getUsedBytes(), kImageBytes);
}

TEST_F(SurfaceManagerTest, LimitZeroKeepsNothingAndNegativeKeepsEverything) {
    make(0);
    manager->release(manager->get("a"));
    EXPECT_TRUE(manager->getCachedSurfaces().empty());
    EXPECT_EQ(manager->getUsedBytes(), 0u);
    manager->get("a");
    EXPECT_EQ(loaders->loads("a"), 2u);

    make(-1);
    EXPECT_EQ(manager->getLimit(), UINT64_MAX);
    for (const char* name : {"a", "b", "c", "d"}) manager->release(manager->get(name));
    manager->get("e");
    EXPECT_EQ(manager->getCachedSurfaces().size(), 4u);
}

TEST_F(SurfaceManagerTest, TheBudgetEvictsTheOldestReleaseAtTheNextMiss) {
    make(int32_t(2 * kImageBytes));
    auto a = manager->get("a"), b = manager->get("b"), c = manager->get("c");
    manager->release(a); // 1200 held > 800: not cached, even though nothing cached could make room
    EXPECT_TRUE(manager->getCachedSurfaces().empty());
    manager->release(b);
    manager->release(c);
    EXPECT_EQ(manager->getCachedSurfaces().size(), 2u);
    auto d = manager->get("d"); // a miss at 800: nothing to evict yet
    EXPECT_EQ(manager->getCachedSurfaces().size(), 2u);
    manager->get("e"); // a miss at 1200: b, the oldest release, goes
    auto cached = manager->getCachedSurfaces();
    EXPECT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached.count("c"), 1u);
    EXPECT_EQ(manager->getUsedBytes(), 3 * kImageBytes); // c cached, d and e live
    manager->removeCachedByName("c");
    EXPECT_EQ(manager->getUsedBytes(), 2 * kImageBytes);
    manager->release(d);
    manager->removeCachedBySurface(d);
    EXPECT_TRUE(manager->getCachedSurfaces().empty());
    EXPECT_EQ(manager->getUsedBytes(), kImageBytes);
    manager->release(manager->get("f"));
    manager->clearCache();
    EXPECT_EQ(manager->getUsedBytes(), kImageBytes);
}

// A file written anew (a screenshot saved over a slot's thumbnail) is read again under every name that
// reached it, whether its surface was cached or still held; other files' surfaces stay as they are.
// Nobody tells the pool of a write: whichever writer replaced or removed a file, every name whose picture
// was read from it is read again at its next get, while the old surface stays its holders' until released.
TEST_F(SurfaceManagerTest, ARewrittenOrRemovedFileIsReadAgainUnderEveryNameThatReachedIt) {
    make(-1);
    const std::string folder = makeTempFolder("rewritten");
    const std::string slot = folder + "/slot1.png";
    std::string message;
    auto rewrite = [&](const char* bytes) { ASSERT_FALSE(replaceFileContents(slot, bytes, 1, message)); };
    rewrite("1");
    writeBytes(folder + "/slot2.png", {2});
    loaders->setSource("slot1.png", slot);
    loaders->setSource("save/slot1", folder + "/./slot1.png");
    loaders->setSource("bound", slot);
    loaders->setSource("queued", slot);
    loaders->setSource("other", folder + "/slot2.png");
    auto held = manager->get("slot1.png");
    auto bound = manager->bind("bound", 0);
    manager->release(manager->get("save/slot1"));
    manager->release(manager->get("other"));
    auto packed = manager->get("fromPack"); // no loose file behind it
    ASSERT_TRUE(held && bound && packed);
    EXPECT_EQ(manager->get("slot1.png"), held); // unchanged: served as it is
    manager->release(held);
    EXPECT_EQ(loaders->loads("slot1.png"), 1u);

    // Replaced through a rename, as every writer of ours replaces a file.
    rewrite("3");
    auto fresh = manager->get("slot1.png");
    EXPECT_NE(fresh, held);
    EXPECT_EQ(loaders->loads("slot1.png"), 2u);
    EXPECT_EQ(manager->getRefCount(held), 1); // still its holder's
    auto cachedSpelling = manager->get("save/slot1");
    EXPECT_EQ(loaders->loads("save/slot1"), 2u);
    EXPECT_EQ(manager->get("fromPack"), packed);
    EXPECT_TRUE(manager->get("other"));
    EXPECT_EQ(loaders->loads("other"), 1u);
    EXPECT_EQ(manager->getUsedBytes(), 6 * kImageBytes);

    // The old surface's last release forgets it and leaves the new picture live under the name.
    manager->release(held);
    EXPECT_EQ(manager->getRefCount(held), 0);
    EXPECT_EQ(manager->getLiveSurfaces()["slot1.png"], fresh);
    EXPECT_EQ(manager->getUsedBytes(), 5 * kImageBytes);

    // A script's bind on the old surface is given back by its unbind, before one taken on the new picture.
    auto rebound = manager->bind("bound", 0);
    EXPECT_NE(rebound, bound);
    manager->unbind("bound");
    EXPECT_EQ(manager->getRefCount(bound), 0);
    EXPECT_EQ(manager->getRefCount(rebound), 1);
    EXPECT_EQ(manager->getUsedBytes(), 5 * kImageBytes);
    manager->unbind("bound");
    EXPECT_EQ(manager->getRefCount(rebound), 0);
    EXPECT_EQ(manager->getCachedSurfaces()["bound"], rebound);

    // Written where it stands (another program's way), then removed: a cached picture is not served.
    manager->release(fresh);
    {
        std::FILE* file = std::fopen(slot.c_str(), "ab");
        ASSERT_TRUE(file);
        std::fputc('4', file);
        std::fclose(file);
    }
    auto appended = manager->get("slot1.png");
    EXPECT_NE(appended, fresh);
    EXPECT_EQ(loaders->loads("slot1.png"), 3u);
    ASSERT_EQ(std::remove(slot.c_str()), 0);
    EXPECT_FALSE(manager->get("slot1.png"));
    EXPECT_FALSE(manager->get("bound"));
    EXPECT_EQ(manager->getRefCount(appended), 1);

    // A background decode that read the file while it was written again is read once more at the next get.
    rewrite("5");
    loaders->hold("queued");
    EXPECT_FALSE(manager->get("queued", 1));
    loaders->waitStarted("queued");
    rewrite("6");
    loaders->letGo("queued");
    waitIdle();
    EXPECT_EQ(loaders->loads("queued"), 1u);
    auto reread = manager->get("queued");
    EXPECT_EQ(loaders->loads("queued"), 2u);
    EXPECT_EQ(manager->getRefCount(reread), 1);
}

TEST_F(SurfaceManagerTest, BackgroundLoadsCompleteAndHoldOnceForTheRequest) {
    make(-1);
    // Held in the loader so that the second request finds the first still queued, however fast the thread.
    loaders->hold("a");
    EXPECT_FALSE(manager->get("a", 1));
    EXPECT_FALSE(manager->get("a", 1)); // queued once
    loaders->letGo("a");
    waitIdle();
    EXPECT_EQ(loaders->loads("a"), 1u);
    auto live = manager->getLiveSurfaces();
    ASSERT_EQ(live.count("a"), 1u);
    EXPECT_EQ(manager->getRefCount(live["a"]), 1);
    auto a = manager->get("a", 1); // live: returned at once, counted
    EXPECT_EQ(a, live["a"]);
    EXPECT_EQ(manager->getRefCount(a), 2);
    manager->unbind("a"); // gives back the request's hold
    EXPECT_EQ(manager->getRefCount(a), 1);
    manager->unbind("a"); // not the layer's
    EXPECT_EQ(manager->getRefCount(a), 1);
}

TEST_F(SurfaceManagerTest, UnbindNeverDropsAHoldItDidNotTake) {
    make(-1);
    auto layerHold = manager->get("a");
    manager->unbind("a");
    EXPECT_EQ(manager->getRefCount(layerHold), 1);
    auto scriptHold = manager->bind("a", 0);
    EXPECT_EQ(manager->getRefCount(layerHold), 2);
    manager->unbind("a");
    manager->unbind("a");
    EXPECT_EQ(manager->getRefCount(layerHold), 1);
    manager->release(layerHold);
    EXPECT_EQ(manager->getRefCount(layerHold), 0);
}

TEST_F(SurfaceManagerTest, ALoadNowOfTheNameInHandWaitsForTheLoaderThread) {
    make(-1);
    loaders->hold("a");
    manager->get("a", 1);
    loaders->waitStarted("a");
    // Wake the waiter many times for nothing: other requests keep arriving while it waits.
    std::atomic<bool> done{false};
    std::thread noise([&] {
        for (int i = 0; !done; ++i) {
            manager->get("other" + std::to_string(i % 3), 1);
            if (i == 50) loaders->letGo("a");
            std::this_thread::yield();
        }
    });
    auto a = manager->get("a", 0);
    done = true;
    noise.join();
    ASSERT_TRUE(a);
    EXPECT_EQ(manager->getRefCount(a), 2); // the request's hold and this one
    EXPECT_EQ(loaders->loads("a"), 1u);
}

TEST_F(SurfaceManagerTest, ALoadNowOfANameStillQueuedTakesItOutOfTheQueue) {
    make(-1);
    loaders->hold("first");
    manager->get("first", 1);
    manager->get("b", 1);
    loaders->waitStarted("first");
    auto b = manager->get("b", 0);
    ASSERT_TRUE(b);
    EXPECT_EQ(manager->getRefCount(b), 1);
    EXPECT_FALSE(manager->isLoading("b"));
    EXPECT_TRUE(manager->isLoading("first"));
    loaders->letGo("first");
    waitIdle();
    EXPECT_EQ(loaders->loads("b"), 1u);
    manager->unbind("b"); // the request's hold was never kept
    EXPECT_EQ(manager->getRefCount(b), 1);
}

TEST_F(SurfaceManagerTest, ABudgetedRequestIsSkippedWhenTheBudgetIsFull) {
    make(int32_t(kImageBytes));
    auto held = manager->get("held");
    EXPECT_FALSE(manager->get("later", 2));
    waitIdle();
    EXPECT_FALSE(manager->isLoading("later"));
    EXPECT_EQ(loaders->loads("later"), 0u);
    EXPECT_EQ(manager->getLiveSurfaces().count("later"), 0u);
}

TEST_F(SurfaceManagerTest, CancellingDuringTheDecodeDropsTheResult) {
    for (int how = 0; how < 2; ++how) {
        make(-1);
        loaders->hold("a");
        manager->get("a", 1);
        loaders->waitStarted("a");
        if (how == 0) {
            manager->unbind("a");
        } else {
            manager->clearLoadQueue();
        }
        EXPECT_FALSE(manager->isLoading("a"));
        loaders->letGo("a");
        loaders->waitFinished("a");
        // The loader hands over under the lock; one more round trip through it settles the result.
        manager->get("sync", 1);
        waitIdle();
        EXPECT_EQ(manager->getLiveSurfaces().count("a"), 0u) << how;
        EXPECT_EQ(manager->getUsedBytes(), kImageBytes) << how; // "sync" alone
    }
}

TEST_F(SurfaceManagerTest, AStoppedLoaderKeepsItsQueueAndALoadNowDoesNotHang) {
    make(-1);
    manager->stopLoader();
    manager->get("a", 1);
    manager->get("b", 1);
    EXPECT_TRUE(manager->isLoading("a"));
    auto a = manager->get("a", 0); // the head, with no thread to finish it
    ASSERT_TRUE(a);
    EXPECT_TRUE(manager->isLoading("b"));
    manager->startLoader();
    waitIdle();
    EXPECT_EQ(manager->getLiveSurfaces().count("b"), 1u);
}

TEST_F(SurfaceManagerTest, FailedLoadsLeaveNothingAndAreLogged) {
    make(-1);
    EXPECT_FALSE(manager->get("missing-now"));
    manager->get("missing-later", 1);
    waitIdle();
    EXPECT_TRUE(manager->getLiveSurfaces().empty());
    EXPECT_EQ(manager->getUsedBytes(), 0u);
    std::lock_guard<std::mutex> lock(logMutex);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "missing-now: no such image");
    EXPECT_EQ(log[1], "missing-later: no such image");
}

TEST_F(SurfaceManagerTest, DetachGivesAPrivateSurfaceForInPlaceRewrites) {
    make(-1);
    auto shared = manager->get("a");
    auto other = manager->get("a");
    auto mine = manager->detach(shared);
    ASSERT_TRUE(mine);
    EXPECT_NE(mine, shared);
    EXPECT_EQ(manager->getRefCount(shared), 1);
    EXPECT_EQ(mine->getRow(9)[3], shared->getRow(9)[3]);
    mine->getRow(0)[3] = 0; // a colour key clearing alpha: the shared image keeps its own
    EXPECT_EQ(shared->getRow(0)[3], 0xFF);

    // Held alone: the same surface leaves the pool, and giving it back later does not cache it.
    auto alone = manager->detach(other);
    EXPECT_EQ(alone, other);
    EXPECT_EQ(manager->getRefCount(alone), 0);
    manager->release(alone);
    EXPECT_TRUE(manager->getCachedSurfaces().empty());
    EXPECT_EQ(manager->getUsedBytes(), 0u);
    auto fresh = manager->get("a");
    EXPECT_NE(fresh, alone);
    EXPECT_EQ(fresh->getRow(0)[3], 0xFF);
}

// A stopped loader leaves its queue alone: nothing is decoded, and destruction drops the queue and ends.
// A running one finishes the load in progress, decodes nothing twice, and destruction waits for it.
TEST_F(SurfaceManagerTest, DestructionWithQueuedRequestsEnds) {
    make(-1);
    manager->stopLoader();
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(manager->get("q" + std::to_string(i), 1));
    EXPECT_TRUE(manager->isLoading("q0"));
    EXPECT_TRUE(manager->isLoading("q19"));
    manager.reset();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(loaders->loads("q" + std::to_string(i)), 0u);

    make(-1);
    loaders->hold("q0");
    for (int i = 0; i < 20; ++i) manager->get("q" + std::to_string(i), 1);
    loaders->waitStarted("q0");
    std::thread destroyer([&] { manager.reset(); });
    loaders->letGo("q0");
    destroyer.join();
    EXPECT_EQ(loaders->loads("q0"), 1u);
    for (int i = 1; i < 20; ++i) EXPECT_LE(loaders->loads("q" + std::to_string(i)), 1u);
    std::lock_guard<std::mutex> lock(logMutex);
    EXPECT_TRUE(log.empty());
}

TEST(SurfaceManager, LoadsRealImagesInTheBackground) {
    using namespace testing_images;
    const auto folder = makeTempFolder("manager");
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 6; ++i) rgba.insert(rgba.end(), {uint8_t(i * 40), 7, 9, uint8_t(255 - i)});
    ASSERT_FALSE(convertRaw(folder, rgba, 3, 2, "rgba", {}, "png32:pic.png").empty());
    auto registry = std::make_shared<CImageLoaders>(std::make_shared<CFileFactory>());
    registry->addLoader(std::make_shared<CPng>());
    CSurfaceManager manager(makeSoftwareRenderer(), registry, -1);
    EXPECT_FALSE(manager.get(folder + "/pic", 1));
    while (manager.isLoadingAny()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto live = manager.getLiveSurfaces();
    ASSERT_EQ(live.size(), 1u);
    auto surface = live.begin()->second;
    EXPECT_EQ(surface->getWidth(), 3);
    EXPECT_EQ(surface->getRow(1)[2 * 4 + 2], 200);
    EXPECT_EQ(surface->getRow(1)[2 * 4 + 3], 250);
}

} // namespace
} // namespace tolvane
