// The one safe writer: a file is the old one or the new one whatever happens to the writer, and the hidden
// temporary files of writers that died are cleared at the next start, never those of a live writer.
#include "core/file_replacement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tolvane;

namespace {

class FileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tolvane_replace_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        if (!in) return "<missing>";
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(const std::string& name) {
        struct stat st;
        return ::lstat((folder + "/" + name).c_str(), &st) == 0;
    }
    // Dates the file back to 2001, long before this process started.
    void age(const std::string& name) {
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
            << name;
    }
    std::vector<std::string> hiddenFiles(const std::string& sub = "") {
        std::vector<std::string> names;
        DIR* listing = ::opendir((folder + sub).c_str());
        while (const dirent* entry = listing ? ::readdir(listing) : nullptr)
            if (entry->d_name[0] == '.' && std::string(entry->d_name) != "." &&
                std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        if (listing) ::closedir(listing);
        return names;
    }
    std::string folder;
};

TEST_F(FileReplacementTest, AWholeWriteReplacesTheFileAndLeavesNothingBeside) {
    write("slot.dat", "old");
    std::string message;
    ASSERT_FALSE(replaceFileContents(folder + "/slot.dat", "new bytes", 9, message)) << message;
    EXPECT_EQ(read("slot.dat"), "new bytes");
    EXPECT_TRUE(hiddenFiles().empty());

    // Pieces, and a replacement given up: the old file stays and its temporary file goes.
    {
        CFileReplacement replacement;
        ASSERT_FALSE(replacement.begin(folder + "/slot.dat", message)) << message;
        EXPECT_FALSE(replacement.write("half", 4));
        EXPECT_EQ(hiddenFiles().size(), 1u);
    }
    EXPECT_EQ(read("slot.dat"), "new bytes");
    EXPECT_TRUE(hiddenFiles().empty());

    // Renaming over a folder fails: reported, the folder and no temporary file left.
    ASSERT_EQ(::mkdir((folder + "/taken").c_str(), 0777), 0);
    write("taken/inside", "x");
    EXPECT_TRUE(replaceFileContents(folder + "/taken", "x", 1, message));
    EXPECT_NE(message.find("cannot rename into"), std::string::npos) << message;
    EXPECT_EQ(read("taken/inside"), "x");
    EXPECT_TRUE(hiddenFiles().empty());
}

// A folder is replaced as one: made where none was, exchanged for an old one whose whole tree then goes (a
// link in it taken away, not what it leads to), and left as it was by a replacement given up.
// The game's folder swapped for a link to another place while the cache is written: the new folder lands
// in the folder that was opened, and nothing in the other place is replaced, removed or left behind.
TEST_F(FileReplacementTest, AFolderSwappedForALinkKeepsTheReplacementWhereItBegan) {
    ASSERT_EQ(::mkdir((folder + "/game").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((folder + "/game/cache").c_str(), 0777), 0);
    write("game/cache/a", "old");
    ASSERT_EQ(::mkdir((folder + "/elsewhere").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((folder + "/elsewhere/cache").c_str(), 0777), 0);
    write("elsewhere/cache/a", "not ours");

    std::string message;
    for (const bool keep : {true, false}) {
        CFolderReplacement replacement;
        ASSERT_FALSE(replacement.begin(folder + "/game/cache", message)) << message;
        const int written = replacement.openTemporaryFolder();
        ASSERT_GE(written, 0);
        ASSERT_EQ(::close(::openat(written, "a", O_WRONLY | O_CREAT | O_CLOEXEC, 0666)), 0);
        ::close(written);
        ASSERT_EQ(::rename((folder + "/game").c_str(), (folder + "/moved").c_str()), 0);
        ASSERT_EQ(::symlink((folder + "/elsewhere").c_str(), (folder + "/game").c_str()), 0);
        if (keep) {
            ASSERT_FALSE(replacement.commit(message)) << message;
        } else {
            replacement.abandon();
        }
        EXPECT_EQ(read("elsewhere/cache/a"), "not ours");
        DIR* listing = ::opendir((folder + "/elsewhere").c_str());
        ASSERT_NE(listing, nullptr);
        int entries = 0;
        while (::readdir(listing)) ++entries;
        ::closedir(listing);
        EXPECT_EQ(entries, 3) << "only . .. and cache";
        ASSERT_EQ(::unlink((folder + "/game").c_str()), 0);
        ASSERT_EQ(::rename((folder + "/moved").c_str(), (folder + "/game").c_str()), 0);
    }
    // The commit replaced the opened folder's cache (an empty new file); the abandon left it as it was.
    EXPECT_EQ(read("game/cache/a"), "");
}

TEST_F(FileReplacementTest, AFolderIsReplacedWholeOrNotAtAll) {
    std::string message;
    auto fill = [&](CFolderReplacement& replacement, const std::string& text) {
        std::string error;
        ASSERT_FALSE(
            replaceFileContents(replacement.getTemporaryFolder() + "/a", text.data(), text.size(), error))
            << error;
    };
    {
        CFolderReplacement replacement;
        ASSERT_FALSE(replacement.begin(folder + "/cache/", message)) << message;
        fill(replacement, "first");
        EXPECT_FALSE(exists("cache"));
        ASSERT_FALSE(replacement.commit(message)) << message;
    }
    EXPECT_EQ(read("cache/a"), "first");
    EXPECT_TRUE(hiddenFiles().empty());

    ASSERT_EQ(::mkdir((folder + "/cache/deeper").c_str(), 0777), 0);
    write("cache/deeper/b", "old");
    write("kept", "outside the folder");
    ASSERT_EQ(::symlink((folder + "/kept").c_str(), (folder + "/cache/link").c_str()), 0);
    {
        CFolderReplacement replacement;
        ASSERT_FALSE(replacement.begin(folder + "/cache", message)) << message;
        fill(replacement, "given up");
        EXPECT_EQ(hiddenFiles().size(), 1u);
    }
    EXPECT_EQ(read("cache/a"), "first");
    EXPECT_EQ(read("cache/deeper/b"), "old");
    EXPECT_TRUE(hiddenFiles().empty());
    {
        CFolderReplacement replacement;
        ASSERT_FALSE(replacement.begin(folder + "/cache", message)) << message;
        fill(replacement, "second");
        ASSERT_FALSE(replacement.commit(message)) << message;
    }
    EXPECT_EQ(read("cache/a"), "second");
    EXPECT_FALSE(exists("cache/deeper"));
    EXPECT_FALSE(exists("cache/link"));
    EXPECT_EQ(read("kept"), "outside the folder");
    EXPECT_TRUE(hiddenFiles().empty());

    CFolderReplacement nameless;
    EXPECT_TRUE(nameless.begin(folder + "/..", message));
    EXPECT_TRUE(nameless.commit(message));
}

TEST_F(FileReplacementTest, AWriterKilledBeforeTheRenameLeavesTheOldFile) {
    write("shot.png", "the old picture");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CFileReplacement replacement;
        std::string message;
        if (replacement.begin(folder + "/shot.png", message)) ::_exit(2);
        replacement.write("the new pic", 11);
        ::raise(SIGKILL); // between the write and the rename
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(read("shot.png"), "the old picture");
    const std::vector<std::string> left = hiddenFiles();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(isReplacementTemporaryName(left[0])) << left[0];

    // Written after this process started: another process's write, perhaps still under way.
    EXPECT_EQ(removeStaleReplacements(folder), 0u);
    EXPECT_TRUE(exists(left[0]));
    age(left[0]);
    EXPECT_EQ(removeStaleReplacements(folder), 1u);
    EXPECT_FALSE(exists(left[0]));
    EXPECT_EQ(read("shot.png"), "the old picture");
}

TEST_F(FileReplacementTest, OnlyOldUnlockedFilesOfTheWritersOwnPatternAreSwept) {
    struct Case {
        const char* name;
        bool swept;
    } cases[] = {
        {".slot.dat.tolvane-Ab3dE9", true},
        {".a.tolvane-000000", true},
        // Other people's hidden files, and names that come near the pattern.
        {".notes.backup", false},
        {".env.local1", false},
        {".eslintrc.config", false},
        {".index.sqlite", false},
        {".slot.dat.Ab3dE9", false},
        {".slot.dat.tolvane-Ab3dE", false},
        {".slot.dat.tolvane-Ab3d!9", false},
        {".slot.dat.tolvane-Ab3dE9x", false},
        {".slot.dat.Tolvane-Ab3dE9", false},
        {"slot.dat.tolvane-Ab3dE9", false},
        {".tolvane-Ab3dE9", false},
        {".slot.dat.tolvane-Ab3dE9.", false},
        {"slot.dat", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isReplacementTemporaryName(c.name), c.swept) << c.name;
        write(c.name, "x");
        age(c.name);
    }
    // A folder and a link of the pattern, a fresh file of it, and one in a folder below stay.
    ASSERT_EQ(::mkdir((folder + "/.folder.tolvane-XXXXXX").c_str(), 0777), 0);
    ASSERT_EQ(::symlink("slot.dat", (folder + "/.link.tolvane-ABCDEF").c_str()), 0);
    age(".link.tolvane-ABCDEF");
    write(".fresh.dat.tolvane-abcdef", "being written");
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0777), 0);
    write("sub/.slot.dat.tolvane-Zz9Zz9", "x");
    age("sub/.slot.dat.tolvane-Zz9Zz9");

    EXPECT_EQ(removeStaleReplacements(folder), 2u);
    for (const Case& c : cases) EXPECT_EQ(exists(c.name), !c.swept) << c.name;
    EXPECT_TRUE(exists(".folder.tolvane-XXXXXX"));
    EXPECT_TRUE(exists(".link.tolvane-ABCDEF"));
    EXPECT_TRUE(exists(".fresh.dat.tolvane-abcdef"));
    EXPECT_TRUE(exists("sub/.slot.dat.tolvane-Zz9Zz9"));
}

// Another instance's write that has been quiet since before this process started (a slow download) holds
// its temporary file locked; the sweep leaves it and the write still ends well.
TEST_F(FileReplacementTest, AWriteUnderWayIsNeverSweptHoweverOld) {
    write("download.bin", "old");
    CFileReplacement replacement;
    std::string message;
    ASSERT_FALSE(replacement.begin(folder + "/download.bin", message)) << message;
    EXPECT_FALSE(replacement.write("first half ", 11));
    const std::vector<std::string> temporary = hiddenFiles();
    ASSERT_EQ(temporary.size(), 1u);
    EXPECT_TRUE(isReplacementTemporaryName(temporary[0])) << temporary[0];
    age(temporary[0]);
    EXPECT_EQ(removeStaleReplacements(folder), 0u);
    EXPECT_TRUE(exists(temporary[0]));
    EXPECT_FALSE(replacement.write("second half", 11));
    ASSERT_FALSE(replacement.commit(message)) << message;
    EXPECT_EQ(read("download.bin"), "first half second half");
}

// New files get the mode the user's umask gives, as any other program's files do.
TEST_F(FileReplacementTest, TheModeFollowsTheUmask) {
    for (const mode_t mask : {mode_t(077), mode_t(022), mode_t(002)}) {
        const mode_t previous = ::umask(mask);
        std::string message;
        const bool failed = replaceFileContents(folder + "/save.dat", "x", 1, message);
        ::umask(previous);
        ASSERT_FALSE(failed) << message;
        struct stat st;
        ASSERT_EQ(::stat((folder + "/save.dat").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}

} // namespace
