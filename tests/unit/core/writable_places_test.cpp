// The writer and the file tag's removal against a process that swaps a folder of the game for a link to
// somewhere else (renameat2 with RENAME_EXCHANGE) between the judging of a path and the steps that follow:
// what was judged is what is written, left or removed.
#include "core/writable_places.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/dynamic_variables.h"
#include "tests/support/process_settings_scope.h"

using namespace tolvane;

namespace {

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

// root/game holds "sub", a real folder, and "evil", a link to root/outside; root/save is the save folder.
class WritablePlacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tolvane_places_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        char resolved[PATH_MAX];
        ASSERT_NE(realpath(pattern, resolved), nullptr);
        root = resolved;
        for (const char* name : {"/game", "/game/sub", "/save", "/outside"})
            ASSERT_EQ(::mkdir((root + name).c_str(), 0777), 0) << name;
        ASSERT_EQ(::symlink((root + "/outside").c_str(), (root + "/game/evil").c_str()), 0);
        settings.setString("GameDataPath", root + "/game");
        settings.setString("SaveDataPath", root + "/save");
        clearNativePathCache();
    }
    void TearDown() override {
        clearNativePathCache();
        std::system(("rm -rf '" + root + "'").c_str());
    }

    // Exchanges "sub" and "evil" in one step: afterwards game/sub is the link that leads outside and
    // game/evil the real folder (what the swapping process does, in a loop).
    void swap() {
        const std::string sub = root + "/game/sub";
        const std::string evil = root + "/game/evil";
        ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, sub.c_str(), AT_FDCWD, evil.c_str(), RENAME_EXCHANGE), 0)
            << std::strerror(errno);
    }
    void write(const std::string& path, const std::string& text) {
        std::ofstream(root + path, std::ios::binary) << text;
    }
    std::string read(const std::string& path) {
        std::ifstream in(root + path, std::ios::binary);
        if (!in) return "<missing>";
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every entry of a folder of root, "." and ".." aside, links not followed.
    std::vector<std::string> entries(const std::string& folder) {
        std::vector<std::string> names;
        DIR* listing = ::opendir((root + folder).c_str());
        while (const dirent* entry = listing ? ::readdir(listing) : nullptr)
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        if (listing) ::closedir(listing);
        return names;
    }

    CProcessSettingsScope settings;
    std::string root;
};

TEST_F(WritablePlacesTest, AFolderSwappedAfterTheJudgingStillGetsTheWrite) {
    CFileReplacement replacement;
    replacement.setStepHook([this](EWriteStep step) {
        if (step == EWriteStep::kRenaming) swap();
    });
    std::string message;
    ASSERT_EQ(beginWritableReplacement(replacement, root + "/game/sub/copy.txt", message),
              EWritableStart::kStarted)
        << message;
    replacement.write("bytes", 5);
    EXPECT_FALSE(replacement.commit(message)) << message;
    // The real folder, now under the other name, has the file and nothing else; outside has nothing.
    EXPECT_EQ(entries("/game/evil"), std::vector<std::string>{"copy.txt"});
    EXPECT_EQ(read("/game/evil/copy.txt"), "bytes");
    EXPECT_TRUE(entries("/outside").empty());
}

TEST_F(WritablePlacesTest, ATemporaryMadeOutsideIsRemovedThereWhateverThePathLeadsToThen) {
    // Swapped just after the path was judged, and back once the temporary file is made: the file is judged
    // where it was made, refused, and removed from there, not from where the path leads by then.
    CFileReplacement replacement;
    replacement.setStepHook([this](EWriteStep step) {
        if (step == EWriteStep::kOpeningFolder || step == EWriteStep::kTemporaryMade) swap();
    });
    std::string message;
    EXPECT_EQ(beginWritableReplacement(replacement, root + "/game/sub/copy.txt", message),
              EWritableStart::kOutside);
    EXPECT_FALSE(replacement.isOpen());
    EXPECT_TRUE(entries("/outside").empty());
    EXPECT_TRUE(entries("/game/sub").empty());
}

TEST_F(WritablePlacesTest, ASaveIsJudgedWhereItsFileIsMade) {
    // However the path came to lead out (a folder swapped for a link after the caller looked), the file made
    // outside the folder is refused there and leaves nothing; one made inside is written.
    std::string message;
    EXPECT_TRUE(replaceFileContentsWithin(root + "/game", root + "/game/evil/slot.dat", "x", 1, message));
    EXPECT_NE(message.find("leads outside"), std::string::npos) << message;
    EXPECT_TRUE(entries("/outside").empty());
    EXPECT_FALSE(replaceFileContentsWithin(root + "/game", root + "/game/sub/slot.dat", "x", 1, message))
        << message;
    EXPECT_EQ(read("/game/sub/slot.dat"), "x");
}

TEST_F(WritablePlacesTest, ARemovalGoesOnlyFromTheFolderThatWasJudged) {
    write("/game/sub/victim", "inside");
    write("/outside/victim", "outside");
    std::string message;
    // Swapped before the folder is opened: the folder opened is outside, and is refused.
    EXPECT_EQ(removeWritableEntry(root + "/game/sub/victim", message,
                                  [this](EWriteStep step) {
                                      if (step == EWriteStep::kOpeningFolder) swap();
                                  }),
              EWritableRemoval::kOutside);
    EXPECT_EQ(read("/outside/victim"), "outside");
    swap();
    // Swapped after the folder was judged: the removal still happens in it.
    EXPECT_EQ(removeWritableEntry(root + "/game/sub/victim", message,
                                  [this](EWriteStep step) {
                                      if (step == EWriteStep::kRemoving) swap();
                                  }),
              EWritableRemoval::kRemoved)
        << message;
    EXPECT_TRUE(entries("/game/evil").empty());
    EXPECT_EQ(read("/outside/victim"), "outside");
    swap();

    // Without a swap: a link named is what goes, never the file outside it leads to; a path that leads out
    // is refused; an empty folder goes as remove() takes one; a missing file is a failure with its reason.
    ASSERT_EQ(::symlink((root + "/outside/victim").c_str(), (root + "/game/link").c_str()), 0);
    EXPECT_EQ(removeWritableEntry(root + "/game/link", message), EWritableRemoval::kRemoved) << message;
    EXPECT_EQ(read("/outside/victim"), "outside");
    EXPECT_EQ(removeWritableEntry(root + "/game/evil/victim", message), EWritableRemoval::kOutside);
    EXPECT_EQ(read("/outside/victim"), "outside");
    EXPECT_EQ(removeWritableEntry(root + "/game/sub", message), EWritableRemoval::kRemoved) << message;
    EXPECT_EQ(removeWritableEntry(root + "/save/none", message), EWritableRemoval::kFailed);
    EXPECT_NE(message.find("cannot remove"), std::string::npos) << message;
}

// Folders are made level by level from descriptors: a level swapped for a link once it was opened takes no
// new folder along (the walk stays in the folder it opened), and one that already led out when it was
// opened gets none (the folder it would be made in is judged where it is on disk).
TEST_F(WritablePlacesTest, MissingFoldersAreMadeOnlyInTheFoldersThatWereOpened) {
    bool swapped = false;
    std::string resolved;
    ASSERT_FALSE(prepareNativeTarget(root + "/game/sub/a/b/copy.txt", resolved,
                                     [&](int parent, const std::string& name) {
                                         if (!swapped) swap();
                                         swapped = true;
                                         return mayMakeFolder(parent, name, true);
                                     }));
    EXPECT_TRUE(entries("/outside").empty());
    EXPECT_EQ(entries("/game/evil"), std::vector<std::string>{"a"});
    EXPECT_EQ(entries("/game/evil/a"), std::vector<std::string>{"b"});

    // game/sub leads outside now, as it did when the walk opened it.
    ASSERT_FALSE(
        prepareNativeTarget(root + "/game/sub/c/copy.txt", resolved, [](int parent, const std::string& name) {
            return mayMakeFolder(parent, name, true);
        }));
    EXPECT_TRUE(entries("/outside").empty());
    CFileReplacement replacement;
    std::string message;
    EXPECT_EQ(beginWritableReplacement(replacement, root + "/game/sub/c/copy.txt", message),
              EWritableStart::kOutside);
    EXPECT_TRUE(entries("/outside").empty());
}

// The save folder as every writer finds it, from its base held since start-up one level at a time: removed
// while the game runs, it is made again; replaced by a plain folder, that folder is it; replaced by a link
// that leads out, nothing is written anywhere; a link the game ships that leads to another of its own
// folders still leads the saves there. Every kind of writer: the save folder's own (saves, pictures), the
// file tag's and the downloads' (which may write into the game folder too), and the font cache's folder.
TEST_F(WritablePlacesTest, TheSaveFolderIsFoundFromItsBaseAtEveryWrite) {
    settings.setString("SaveDataPath", root + "/game/saves");
    ASSERT_EQ(::mkdir((root + "/game/saves").c_str(), 0777), 0);
    holdSaveFolder(root + "/game", "saves");
    settings.restoreAtEnd(releaseSaveFolder);
    const auto replaceFolder = [this](const std::string& by) {
        ASSERT_EQ(::rename((root + "/game/saves").c_str(), (root + "/game/saves.old").c_str()), 0);
        const int made = by == "folder" ? ::mkdir((root + "/game/saves").c_str(), 0777)
                                        : ::symlink(by.c_str(), (root + "/game/saves").c_str());
        ASSERT_EQ(made, 0) << by;
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* landsIn; // nullptr: refused
    } cases[] = {
        {"removed", [&] { std::system(("rm -rf '" + root + "/game/saves'").c_str()); }, "/game/saves"},
        {"replaced by a plain folder", [&] { replaceFolder("folder"); }, "/game/saves"},
        {"replaced by a link leading out", [&] { replaceFolder(root + "/outside"); }, nullptr},
        {"replaced by a link relative, leading out", [&] { replaceFolder("../outside"); }, nullptr},
        {"replaced by a link to another folder of the game", [&] { replaceFolder(root + "/game/sub"); },
         "/game/sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(
            ("rm -rf '" + root + "/game/saves' '" + root + "/game/saves.old' '" + root + "/game/sub'/*")
                .c_str());
        ASSERT_EQ(::mkdir((root + "/game/saves").c_str(), 0777), 0);
        c.change();
        std::string message;
        const bool refused = replaceSaveFolderFile("slots/slot.dat", "x", 1, message);
        CFileReplacement copy;
        const EWritableStart start = beginWritableReplacement(copy, root + "/game/saves/copy.txt", message);
        if (start == EWritableStart::kStarted) {
            copy.write("c", 1);
            EXPECT_FALSE(copy.commit(message)) << message;
        }
        // The debug server's font cache replaces a folder of its own as a whole.
        CFolderReplacement cache;
        const EWritableStart cacheStart =
            beginWritableFolderReplacement(cache, root + "/game/saves/fontcache", message);
        if (cacheStart == EWritableStart::kStarted) {
            std::ofstream(cache.getTemporaryFolder() + "/index.dat") << "i";
            EXPECT_FALSE(cache.commit(message)) << message;
        }
        EXPECT_TRUE(entries("/outside").empty());
        if (!c.landsIn) {
            EXPECT_TRUE(refused);
            EXPECT_EQ(cacheStart, EWritableStart::kOutside);
            EXPECT_NE(message.find("link"), std::string::npos) << message;
            EXPECT_EQ(start, EWritableStart::kOutside);
            EXPECT_FALSE(isWritablePlace(root + "/game/saves/slot.dat"));
            EXPECT_EQ(judgedSaveFolder(), "");
            continue;
        }
        EXPECT_FALSE(refused) << message;
        EXPECT_EQ(read(std::string(c.landsIn) + "/slots/slot.dat"), "x");
        EXPECT_EQ(start, EWritableStart::kStarted);
        EXPECT_EQ(read(std::string(c.landsIn) + "/copy.txt"), "c");
        EXPECT_EQ(cacheStart, EWritableStart::kStarted);
        EXPECT_EQ(read(std::string(c.landsIn) + "/fontcache/index.dat"), "i");
        EXPECT_EQ(judgedSaveFolder(), root + c.landsIn);
        EXPECT_EQ(read("/game/saves.old/slots/slot.dat"), "<missing>")
            << "the folder replaced is no save folder";
    }

    // "NO_SAVE": a save folder removed is not made again, and nothing is written.
    CDynamicVariables::getInstance()->setBool("ini.NoSave", true);
    std::system(("rm -rf '" + root + "/game/saves'").c_str());
    std::string message;
    EXPECT_TRUE(replaceSaveFolderFile("slot.dat", "x", 1, message));
    EXPECT_EQ(judgedSaveFolder(), root + "/game/saves") << "where it would be";
    EXPECT_EQ(read("/game/saves/slot.dat"), "<missing>");
}

// Another process swaps the save folder for a link that leads out, and back, as fast as it can while the
// game writes: every write lands in the save folder or is refused, and nothing is ever written outside.
TEST_F(WritablePlacesTest, ASaveFolderSwappedForALinkInALoopLeadsNoWriteOut) {
    settings.setString("SaveDataPath", root + "/game/saves");
    ASSERT_EQ(::mkdir((root + "/game/saves").c_str(), 0777), 0);
    ASSERT_EQ(::symlink((root + "/outside").c_str(), (root + "/game/away").c_str()), 0);
    holdSaveFolder(root + "/game", "saves");
    settings.restoreAtEnd(releaseSaveFolder);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string saves = root + "/game/saves";
        const std::string away = root + "/game/away";
        while (!stop)
            ::syscall(SYS_renameat2, AT_FDCWD, saves.c_str(), AT_FDCWD, away.c_str(), RENAME_EXCHANGE);
    });
    for (int i = 0; i < 300; ++i) {
        std::string message;
        replaceSaveFolderFile("slot.dat", "x", 1, message);
        CFileReplacement copy;
        if (beginWritableReplacement(copy, root + "/game/saves/copy.txt", message) ==
            EWritableStart::kStarted) {
            copy.write("c", 1);
            copy.commit(message);
        }
    }
    stop = true;
    swapper.join();
    EXPECT_TRUE(entries("/outside").empty());
    std::string message;
    struct stat st;
    ASSERT_EQ(::lstat((root + "/game/saves").c_str(), &st), 0);
    if (S_ISLNK(st.st_mode)) {
        ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, (root + "/game/saves").c_str(), AT_FDCWD,
                            (root + "/game/away").c_str(), RENAME_EXCHANGE),
                  0);
    }
    EXPECT_FALSE(replaceSaveFolderFile("slot.dat", "y", 1, message)) << message;
    EXPECT_EQ(read("/game/saves/slot.dat"), "y");
}

// "NO_SAVE": neither the save folder nor a folder on the way to it is made by any writer; folders inside an
// existing save folder, and in the game folder, still are.
TEST_F(WritablePlacesTest, NoSaveMakesNoSaveFolder) {
    CDynamicVariables::getInstance()->setBool("ini.NoSave", true);
    settings.setString("SaveDataPath", root + "/game/saves/slots");
    CFileReplacement replacement;
    std::string message;
    EXPECT_EQ(beginWritableReplacement(replacement, root + "/game/saves/slots/copy.txt", message),
              EWritableStart::kFailed);
    EXPECT_EQ(entries("/game").size(), 2u) << "sub and evil only";
    ASSERT_EQ(beginWritableReplacement(replacement, root + "/game/other/copy.txt", message),
              EWritableStart::kStarted)
        << message;
    replacement.abandon();
    ASSERT_EQ(::mkdir((root + "/game/saves").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((root + "/game/saves/slots").c_str(), 0777), 0);
    CFileReplacement inside;
    EXPECT_EQ(beginWritableReplacement(inside, root + "/game/saves/slots/shots/copy.txt", message),
              EWritableStart::kStarted)
        << message;
}

} // namespace
