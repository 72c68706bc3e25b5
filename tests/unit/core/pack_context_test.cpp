#include "pack_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace tolvane;
using namespace tolvane::testing_support;

namespace {

// A version-2 header whose index runs far past the end of the file: refused and reported.
const std::string kDamagedPack("pf2\xFF\xFF\xFF\x7F", 7);

std::string contentIn(const std::shared_ptr<CPackContext>& packs, const std::string& folder,
                      const std::string& path) {
    CTolvanePackFile file(packs);
    file.setCharCodeKind(0);
    file.setBaseFolder(folder);
    if (file.open(path)) return "<missing>";
    return readAll(file);
}

// Two engines in one process: each has its own root pack, caches, index key, aliases and log.
TEST(PackContext, TwoContextsNeverSeeEachOthersPacksOrLogs) {
    GameFolder first, second;
    first.writePack("root.pfs", {{"who.txt", "first"}}, 7);
    second.writePack("root.pfs", {{"who.txt", "second"}}, 2);
    second.write("bad.pfs", kDamagedPack);
    auto one = std::make_shared<CPackContext>(std::make_shared<CCoreLog>());
    auto two = std::make_shared<CPackContext>(std::make_shared<CCoreLog>());
    LogCapture firstLog(one->getLog()), secondLog(two->getLog());
    one->setRootPackName(first.at("root.pfs"));
    two->setRootPackName(second.at("root.pfs"));
    one->setIndexTable(GameFolder::testIndexTable()); // only the first knows the key its root pack needs
    one->setMagicPath("here", "aliased");
    first.write("aliased/a.txt", "alias");
    second.write("aliased/a.txt", "alias");

    EXPECT_EQ(contentIn(one, first.path(), "who.txt"), "first");
    EXPECT_EQ(contentIn(two, second.path(), "who.txt"), "second");
    EXPECT_EQ(contentIn(one, first.path(), ":here/a.txt"), "alias");
    EXPECT_EQ(contentIn(two, second.path(), ":here/a.txt"), "<missing>");

    // A folder pack at one shared path: each context keeps the index it read itself, and clearing one
    // context's caches leaves the other's.
    GameFolder shared;
    shared.writePack("data.pfs", {{"v.txt", "old"}});
    EXPECT_EQ(contentIn(one, shared.path(), "data\\v.txt"), "old");
    shared.writePack("data.pfs", {{"v.txt", "new"}, {"late.txt", "late"}});
    EXPECT_EQ(contentIn(two, shared.path(), "data\\v.txt"), "new");
    EXPECT_EQ(contentIn(two, shared.path(), "data\\late.txt"), "late");
    EXPECT_EQ(contentIn(one, shared.path(), "data\\late.txt"), "<missing>");
    two->clearCaches();
    EXPECT_EQ(contentIn(one, shared.path(), "data\\late.txt"), "<missing>");
    one->clearCaches();
    EXPECT_EQ(contentIn(one, shared.path(), "data\\late.txt"), "late");

    // Damage found by one context is reported to its log only, and one root dropped leaves the other.
    EXPECT_EQ(contentIn(two, second.path(), "bad\\x"), "<missing>");
    one->setRootPackName(first.at("nothing.pfs"));
    EXPECT_EQ(contentIn(one, first.path(), "who.txt"), "<missing>");
    EXPECT_EQ(one->getRootPackName(), "");
    EXPECT_EQ(two->getRootPackName(), second.at("root.pfs"));
    EXPECT_TRUE(firstLog.lines().empty());
    ASSERT_EQ(secondLog.lines().size(), 1u);
    EXPECT_NE(secondLog.lines()[0].find("bad.pfs"), std::string::npos);
}

// The log handler runs after the context's lock is released: a handler that opens files through the same
// context (as the engine's log may, from another thread) must not deadlock.
TEST(PackContext, LogHandlerMayOpenFilesThroughTheSameContext) {
    GameFolder game;
    game.write("root.pfs", kDamagedPack);
    game.write("loose.txt", "loose");
    auto packs = std::make_shared<CPackContext>();
    packs->setRootPackName(game.at("root.pfs"));
    std::vector<std::string> seen;
    packs->getLog().setHandler([&](const std::string& line) {
        seen.push_back(line + " / " + contentIn(packs, game.path(), "loose.txt"));
    });
    EXPECT_EQ(contentIn(packs, game.path(), "missing.txt"), "<missing>");
    packs->getLog().setHandler(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("root.pfs"), std::string::npos);
    EXPECT_NE(seen[0].find(" / loose"), std::string::npos);
}

} // namespace

// An engine unhooks its handler from its destructor while the surface loader may be writing a line: once
// setHandler returns, no thread may still be inside the old handler.
TEST(CoreLog, UnhookingWaitsForWritersInsideTheOldHandler) {
    CCoreLog log;
    std::atomic<bool> entered{false}, release{false}, finished{false}, unhooked{false};
    bool finishedBeforeUnhook = false;
    log.setHandler([&](const std::string&) {
        entered = true;
        while (!release) std::this_thread::yield();
        finished = true;
    });
    std::thread writer([&] { log.write("loader line"); });
    while (!entered) std::this_thread::yield();
    std::thread owner([&] {
        log.setHandler(nullptr);
        finishedBeforeUnhook = finished;
        unhooked = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(unhooked);
    release = true;
    writer.join();
    owner.join();
    EXPECT_TRUE(finishedBeforeUnhook);

    // A handler that swaps the handler itself does not wait for its own call.
    log.setHandler([&](const std::string&) { log.setHandler(nullptr); });
    log.write("swap from inside");
}
