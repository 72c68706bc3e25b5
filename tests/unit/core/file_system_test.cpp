#include "core/char_code.h"
#include "core/file_system.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tolvane;

namespace {

TEST(FileSystemNames, BackslashBecomesSlashOnlyAtCharacterBoundaries) {
    struct Case {
        const char* name;
        std::string path;
        int kind;
        std::string native;
    } cases[] = {
        {"plain", "data\\bg\\a.png", kCharCodeShiftJis, "data/bg/a.png"},
        {"slashes kept", "data/bg\\a.png", kCharCodeShiftJis, "data/bg/a.png"},
        {"Shift-JIS trail 0x5C", "\x83\x5C\\\x83\x5C.txt", kCharCodeShiftJis, "ソ/ソ.txt"},
        {"lead byte at the end", "a\\\x83", kCharCodeShiftJis, "a/?"},
        {"EUC-JP", "\xA5\xBD\\x", kCharCodeEucJp, "ソ/x"},
        {"UTF-8", "ソ\\x", kCharCodeUtf8, "ソ/x"},
        {"absolute", "\\tmp\\x", kCharCodeShiftJis, "/tmp/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(toNativePath(c.path, c.kind), c.native) << c.name;
}

TEST(FileSystemNames, FolderIsPrependedToRelativePathsOnly) {
    EXPECT_EQ(toNativePathIn("/save", "a\\b", 0), "/save/a/b");
    EXPECT_EQ(toNativePathIn("/save/", "a", 0), "/save/a");
    EXPECT_EQ(toNativePathIn("/save", "/abs", 0), "/abs");
    EXPECT_EQ(toNativePathIn("", "a", 0), "a");
}

// Where a path leads is judged on disk: links followed (or, for a remover, the last one kept as the entry),
// levels that exist nowhere taken as the folders a writer would make, a missing spelling matched without
// regard to case as the writers match it, and a link that leads nowhere counted outside.
TEST(FileSystemWithin, PathsAreJudgedWhereTheyLeadOnDisk) {
    char pattern[] = "/tmp/tolvane_within_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string game = root + "/game";
    mkdir(game.c_str(), 0755);
    mkdir((game + "/sub").c_str(), 0755);
    mkdir((root + "/outside").c_str(), 0755);
    std::ofstream(root + "/outside/v.txt") << "v";
    std::ofstream(game + "/sub/a.txt") << "a";
    ASSERT_EQ(symlink("../outside", (game + "/out").c_str()), 0);
    ASSERT_EQ(symlink("../outside/v.txt", (game + "/outfile").c_str()), 0);
    ASSERT_EQ(symlink("sub", (game + "/in").c_str()), 0);
    ASSERT_EQ(symlink("../nowhere", (game + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink("loop", (game + "/loop").c_str()), 0);
    ASSERT_EQ(symlink("game", (root + "/gamelink").c_str()), 0);
    clearNativePathCache();

    const ELastLevel kFollowed = ELastLevel::kFollowed, kEntry = ELastLevel::kEntry;
    struct Case {
        std::string path;
        ELastLevel last;
        bool within;
    } cases[] = {
        {"sub/a.txt", kFollowed, true},
        {"new/deep/x.txt", kFollowed, true},
        {"in/x.txt", kFollowed, true},
        {"sub/../in/../a.txt", kFollowed, true},
        {"", kFollowed, true},
        {"..", kFollowed, false},
        {"../outside/v.txt", kFollowed, false},
        {"out/c.txt", kFollowed, false},
        {"OUT/c.txt", kFollowed, false},
        {"out/new/c.txt", kFollowed, false},
        {"out/..", kFollowed, false},
        {"missing/../out/c.txt", kFollowed, false},
        {"in/../out/c.txt", kFollowed, false},
        {"outfile", kFollowed, false},
        {"outfile", kEntry, true},
        {"out", kEntry, true},
        {"out/", kEntry, false},
        {"out/v.txt", kEntry, false},
        {"dangling", kFollowed, false},
        {"dangling", kEntry, true},
        {"dangling/x", kEntry, false},
        {"loop/x", kFollowed, false},
    };
    for (const Case& c : cases) {
        const bool entry = c.last == kEntry;
        EXPECT_EQ(isNativePathWithin(game + "/" + c.path, game, c.last), c.within) << c.path << entry;
        // The folder reached through a link of its own is the same folder.
        EXPECT_EQ(isNativePathWithin(root + "/gamelink/" + c.path, game, c.last), c.within)
            << c.path << entry;
        EXPECT_EQ(isNativePathWithin(game + "/" + c.path, root + "/gamelink", c.last), c.within) << c.path;
    }
    // Relative paths start at the working folder.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(game.c_str()), 0);
    EXPECT_TRUE(isNativePathWithin("sub/a.txt", "."));
    EXPECT_TRUE(isNativePathWithin("sub/a.txt", game));
    EXPECT_FALSE(isNativePathWithin("out/c.txt", "."));
    EXPECT_TRUE(isNativePathWithin("..", "out/..")) << "the folder is judged where it leads too";
    // Every spelling of one file has one identity: relative, through links, "..", another case, a file not
    // written yet; another file has another, and a link that leads nowhere none.
    const std::string identity = resolveNativeFileIdentity(game + "/sub/a.txt");
    ASSERT_FALSE(identity.empty());
    for (const std::string& spelling :
         std::vector<std::string>{"sub/a.txt", "./sub//a.txt", "in/a.txt", "SUB/A.TXT", "sub/../in/a.txt",
                                  root + "/gamelink/sub/a.txt"})
        EXPECT_EQ(resolveNativeFileIdentity(spelling), identity) << spelling;
    EXPECT_EQ(resolveNativeFileIdentity("in/b.txt"), resolveNativeFileIdentity(game + "/sub/b.txt"));
    EXPECT_NE(resolveNativeFileIdentity("outfile"), identity);
    EXPECT_EQ(resolveNativeFileIdentity("outfile"), resolveNativeFileIdentity(root + "/outside/v.txt"));
    EXPECT_EQ(resolveNativeFileIdentity("dangling"), "");
    EXPECT_EQ(chdir(previous), 0);
    std::free(previous);
    std::system(("rm -rf '" + root + "'").c_str());
    clearNativePathCache();
}

} // namespace
