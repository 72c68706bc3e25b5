#include "pack_fixture.h"

#include <atomic>
#include <thread>

using namespace tolvane;
using namespace tolvane::testing_support;

namespace {

// The main thread and the surface loader thread open files at the same time while scripts change aliases
// and clear the caches. Run in the sanitizer build, this shows the caches and the alias table are locked.
TEST_F(PackTest, ConcurrentOpensAreSafe) {
    packs->setIndexTable(GameFolder::testIndexTable());
    game.writePack("root.pfs", {{"a.txt", "root a"}, {"s\\b.txt", "root b"}}, 5);
    game.writePack("root.pfs.003", {{"a.txt", "patched a"}}, 9);
    game.writePack("image.pfs", {{"bg.png", "bg"}}, 8);
    game.write("Loose/File.txt", "loose");
    packs->setMagicPath("img", "image");

    struct Expect {
        const char* path;
        const char* content;
    } expectations[] = {{"a.txt", "patched a"},         {"s/b.txt", "root b"},
                        {"image\\bg.png", "bg"},        {"loose/file.txt", "loose"},
                        {":img/bg.png", "bg"},          {"image\\none.png", "<missing>"},
                        {"nowhere\\x.txt", "<missing>"}};
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    auto opener = [&](int seed) {
        for (int i = 0; i < 300; ++i) {
            const Expect& e = expectations[(i + seed) % (sizeof(expectations) / sizeof(expectations[0]))];
            std::string got = contentOf(e.path);
            // The alias may be absent for a moment while the other thread re-sets it.
            if (got != e.content && !(e.path[0] == ':' && got == "<missing>")) ++wrong;
        }
    };
    std::thread churn([&] {
        while (!stop) {
            packs->clearCaches();
            packs->setMagicPath("img", "");
            packs->setMagicPath("img", "image");
            std::this_thread::yield();
        }
    });
    std::thread loader(opener, 3);
    opener(0);
    loader.join();
    stop = true;
    churn.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
