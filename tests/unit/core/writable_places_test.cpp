// The writer and the file tag's removal against a process that swaps a folder of the game for a link to
// somewhere else (renameat2 with RENAME_EXCHANGE) between the judging of a path and the steps that follow:
// what was judged is what is written, left or removed.
#include "core/writable_places.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// The save folder is held from start-up: once another process puts a link to elsewhere in its place, a
// writer judged against the folder held writes nothing there, where a path resolved afresh would lead it
// out.
TEST_F(WritablePlacesTest, TheSaveFolderHeldSinceStartUpIsWhereSavesMustLie) {
    holdSaveFolder(root + "/save");
    settings.restoreAtEnd(releaseSaveFolder);
    EXPECT_EQ(judgedSaveFolder(), root + "/save");
    ASSERT_EQ(::rename((root + "/save").c_str(), (root + "/save.old").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/outside").c_str(), (root + "/save").c_str()), 0);
    EXPECT_EQ(judgedSaveFolder(), root + "/save.old");
    EXPECT_FALSE(isWritablePlace(root + "/save/slot.dat"));
    std::string message;
    EXPECT_TRUE(replaceFileContentsWithin(judgedSaveFolder(), root + "/save/slot.dat", "x", 1, message));
    CFileReplacement replacement;
    EXPECT_EQ(beginWritableReplacement(replacement, root + "/save/new/slot.dat", message),
              EWritableStart::kOutside);
    EXPECT_TRUE(entries("/outside").empty());
    // Where the held folder is now is still the save folder.
    EXPECT_FALSE(replaceFileContentsWithin(judgedSaveFolder(), root + "/save.old/slot.dat", "x", 1, message))
        << message;
    EXPECT_EQ(read("/save.old/slot.dat"), "x");

    // Another save folder set since is judged by its path; a held folder removed holds nothing.
    settings.setString("SaveDataPath", root + "/game");
    EXPECT_EQ(judgedSaveFolder(), root + "/game");
    settings.setString("SaveDataPath", root + "/save");
    ASSERT_EQ(::unlink((root + "/save.old/slot.dat").c_str()), 0);
    ASSERT_EQ(::rmdir((root + "/save.old").c_str()), 0);
    EXPECT_EQ(judgedSaveFolder(), "");
    EXPECT_FALSE(isWritablePlace(root + "/save/slot.dat"));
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
