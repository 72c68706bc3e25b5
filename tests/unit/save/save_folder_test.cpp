// Files of the save folder: names that would leave it, replacing a file whole or not at all, folders made
// or reused, reads bounded, and the working folder left alone.
#include <gtest/gtest.h>

#include "core/char_code.h"
#include "save/save_folder.h"

#include "tests/support/image_fixtures.h"

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {
namespace {

using testing_images::makeTempFolder;
using testing_images::readBytes;
using testing_images::writeBytes;

// Lists a folder's entries in sorted order, without "." and "..", so listings compare as vectors;
// a folder that cannot be opened lists as empty, which the refused-write checks rely on.
std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Reads the current directory into a 4096-byte buffer, returning an empty string on failure; it is
// compared before and after the writes to show they never change directory.
std::string workingFolder() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Refused: the empty name, absolute paths, backslash-rooted paths, drive-letter names, and any
// ".." component with either separator. Accepted: subfolders with either separator, and dots that
// only form part of a longer name, such as "a..b.dat" or "...".
TEST(SaveFolderTest, NamesThatWouldLeaveTheFolderAreRefused) {
    for (const char* name :
         {"", "/etc/passwd", "\\x.dat", "C:x.dat", "..", "../x.dat", "a/../../x.dat", "a\\..\\x.dat", "a/.."})
        EXPECT_TRUE(CSaveFolder::isRefusedName(name)) << name;
    for (const char* name : {"slot1.dat", "sub/slot.dat", "sub\\slot.dat", "a..b.dat", "...", ".hidden"})
        EXPECT_FALSE(CSaveFolder::isRefusedName(name)) << name;

    const std::string root = makeTempFolder("save_refused");
    const CSaveFolder folder(root + "/save", kCharCodeUtf8);
    std::string message;
    // writeFile also returns true on failure, with the reason in message.
    EXPECT_TRUE(folder.writeFile("../escaped.dat", bytesOf("x"), message));
    EXPECT_NE(message.find("refused"), std::string::npos) << message;
    EXPECT_TRUE(listFolder(root).empty()) << "nothing is written, not even the save folder";
    std::vector<uint8_t> bytes;
    // A refused name is refused before the size limit is looked at, so the 1 << 20 limit plays no
    // part here.
    EXPECT_TRUE(folder.readFile("../../etc/passwd", 1 << 20, bytes, message));
    EXPECT_NE(message.find("refused"), std::string::npos) << message;
}

// The save folder is the game's own folder by default, and a game may ship symbolic links: a write is judged
// where it leads. A link that stays inside, and the folder itself reached through a link, still take saves.
TEST(SaveFolderTest, WritesThroughALinkThatLeadsOutAreRefused) {
    const std::string root = makeTempFolder("save_links");
    mkdir((root + "/save").c_str(), 0777);
    mkdir((root + "/save/sub").c_str(), 0777);
    mkdir((root + "/outside").c_str(), 0777);
    // save/link leads to root/outside, beyond the save folder.
    ASSERT_EQ(symlink("../outside", (root + "/save/link").c_str()), 0);
    // save/inside leads to save/sub, so it stays inside.
    ASSERT_EQ(symlink("sub", (root + "/save/inside").c_str()), 0);
    // savelink reaches the save folder itself from its parent.
    ASSERT_EQ(symlink("save", (root + "/savelink").c_str()), 0);
    std::string message;
    // The link is reached with both separators and in another case ("LINK"), and the last name
    // also asks for a folder "new" under it; each must be refused without creating anything
    // outside.
    for (const char* name : {"link/slot.dat", "link\\slot.dat", "LINK/new/slot.dat"}) {
        EXPECT_TRUE(CSaveFolder(root + "/save", kCharCodeUtf8).writeFile(name, bytesOf("x"), message))
            << name;
        EXPECT_NE(message.find("refused"), std::string::npos) << message;
    }
    EXPECT_TRUE(listFolder(root + "/outside").empty());
    // The in-folder link takes a save whether the save folder is named directly or through
    // savelink.
    for (const std::string& folder : {root + "/save", root + "/savelink"})
        EXPECT_FALSE(CSaveFolder(folder, kCharCodeUtf8).writeFile("inside/slot.dat", bytesOf("in"), message))
            << message;
    EXPECT_EQ(readBytes(root + "/save/sub/slot.dat"), bytesOf("in"));
}

TEST(SaveFolderTest, WriteReplacesTheFileAndReusesFoldersSpelledInAnotherCase) {
    const std::string root = makeTempFolder("save_write");
    const std::string before = workingFolder();
    // The existing folder and file are spelled "Data" and "slot.dat", while the write below spells
    // them "data/SLOT.DAT".
    mkdir((root + "/Data").c_str(), 0777);
    writeBytes(root + "/Data/slot.dat", bytesOf("old"));
    const CSaveFolder folder(root, kCharCodeUtf8);
    std::string message;

    // The write must find the existing folder and file despite the case difference and replace the
    // file under its old spelling.
    ASSERT_FALSE(folder.writeFile("data/SLOT.DAT", bytesOf("new"), message)) << message;
    EXPECT_EQ(readBytes(root + "/Data/slot.dat"), bytesOf("new"));
    EXPECT_EQ(listFolder(root + "/Data"), std::vector<std::string>{"slot.dat"})
        << "no temporary file is left";

    // Missing folders a and a/b are created on the way to the file.
    ASSERT_FALSE(folder.writeFile("a/b/c.dat", bytesOf("deep"), message)) << message;
    EXPECT_EQ(readBytes(root + "/a/b/c.dat"), bytesOf("deep"));

    std::vector<uint8_t> read;
    // A backslash path reads the file that was written with slashes.
    ASSERT_FALSE(folder.readFile("a\\b\\c.dat", 100, read, message)) << message;
    EXPECT_EQ(read, bytesOf("deep"));
    EXPECT_EQ(workingFolder(), before) << "the working folder never changes";
}

TEST(SaveFolderTest, ReadsReportMissingTooLargeAndFolders) {
    const std::string root = makeTempFolder("save_read");
    writeBytes(root + "/big.dat", std::vector<uint8_t>(101, 7));
    mkdir((root + "/folder.dat").c_str(), 0777);
    const CSaveFolder folder(root, kCharCodeUtf8);
    // The buffer starts as {1} so a failed read can be shown to leave it untouched.
    std::vector<uint8_t> bytes{1};
    std::string message;
    // A missing file still returns true, but with an empty message, which sets it apart from real
    // errors.
    EXPECT_TRUE(folder.readFile("missing.dat", 100, bytes, message));
    EXPECT_EQ(message, "") << "a missing file is an ordinary answer";
    // 101 bytes against a limit of 100 is refused as too large.
    EXPECT_TRUE(folder.readFile("big.dat", 100, bytes, message));
    EXPECT_NE(message.find("too large"), std::string::npos) << message;
    EXPECT_EQ(bytes, std::vector<uint8_t>{1});
    EXPECT_TRUE(folder.readFile("folder.dat", 100, bytes, message));

    // Writing over a folder fails, and the message mentions the folder.
    EXPECT_TRUE(folder.writeFile("folder.dat", bytesOf("x"), message));
    EXPECT_NE(message.find("folder"), std::string::npos) << message;
}

// A write that runs out of room (here the file-size limit of a child process) fails as a whole: the old
// file keeps its bytes and no temporary file stays behind.
TEST(SaveFolderTest, FailedWriteLeavesTheOldFile) {
    const std::string root = makeTempFolder("save_full");
    writeBytes(root + "/slot.dat", bytesOf("old save"));
    // The file-size limit is set only in a forked child, so the test process keeps writing
    // normally.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        // 4096 bytes is far below the 100000 bytes written, so the write must fail partway.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string message;
        const bool failed =
            CSaveFolder(root, kCharCodeUtf8).writeFile("slot.dat", std::vector<uint8_t>(100000, 1), message);
        // The child's exit status carries the result: 0 only if the write reported failure with a
        // "cannot write" message.
        _exit(failed && message.find("cannot write") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child must have exited on its own, not by a signal, before its status means anything.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reports its failure";
    EXPECT_EQ(readBytes(root + "/slot.dat"), bytesOf("old save"));
    EXPECT_EQ(listFolder(root), std::vector<std::string>{"slot.dat"});
}

} // namespace
} // namespace tolvane
