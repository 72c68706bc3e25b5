#include "core/char_code.h"
#include "core/file.h"
#include "core/file_factory.h"
#include "core/file_operations.h"
#include "pack_fixture.h"

#include <ctime>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::testing_support;

namespace {

class FileTest : public ::testing::Test {
protected:
    std::shared_ptr<CFile> make(int kind = 0) {
        auto f = std::make_shared<CFile>();
        f->setCharCodeKind(kind);
        f->setBaseFolder(game.path());
        return f;
    }
    GameFolder game;
};

TEST_F(FileTest, ClosedFileReportsFailureValues) {
    CFile f;
    char byte;
    EXPECT_EQ(f.read(&byte, 1), 0u);
    EXPECT_EQ(f.seek(0, 0), -1);
    EXPECT_EQ(f.tell(), -1);
    EXPECT_EQ(f.getSize(), -1);
    EXPECT_EQ(f.close(), -1);
    EXPECT_TRUE(f.open("/nonexistent/tolvane/file"));
    EXPECT_EQ(f.getPath(), "");
}

TEST_F(FileTest, OpenReadSeekAndSize) {
    game.write("a.txt", "hello world");
    game.write("b.txt", "second");
    auto f = make();
    ASSERT_FALSE(f->open("a.txt"));
    EXPECT_EQ(f->getPath(), "a.txt");
    EXPECT_EQ(f->getName(), "a.txt");
    EXPECT_EQ(f->seek(6, 0), 0);
    EXPECT_EQ(f->getSize(), 11); // and the position stays
    EXPECT_EQ(f->tell(), 6);
    EXPECT_EQ(readAll(*f), "world");

    // An empty path fails and leaves the open stream alone.
    EXPECT_TRUE(f->open(""));
    EXPECT_EQ(f->getPath(), "a.txt");
    // A second open replaces the first stream.
    ASSERT_FALSE(f->open("b.txt"));
    EXPECT_EQ(readAll(*f), "second");
    // A failed open leaves the object closed.
    EXPECT_TRUE(f->open("none.txt"));
    EXPECT_EQ(f->tell(), -1);
    EXPECT_EQ(f->getName(), "");
    // Folders are not files.
    game.write("folder/x", "x");
    EXPECT_TRUE(f->open("folder"));
}

TEST_F(FileTest, CloneCopiesStateOntoItsOwnStream) {
    game.write("a.txt", "0123456789");
    auto f = make();
    ASSERT_FALSE(f->open("a.txt"));
    f->seek(4, 0);
    auto copy = f->clone(true);
    auto blank = f->clone(false);
    EXPECT_FALSE(blank->isOpen());
    EXPECT_EQ(copy->getPath(), "a.txt");
    EXPECT_EQ(copy->tell(), 4);
    f->close(); // the copy's stream is its own
    EXPECT_EQ(readAll(*copy), "456789");
}

TEST_F(FileTest, CharacterSetsOfPaths) {
    game.write("日本語/テスト.txt", "utf8");
    auto utf8 = make(kCharCodeUtf8);
    ASSERT_FALSE(utf8->open("日本語/テスト.txt"));
    EXPECT_EQ(readAll(*utf8), "utf8");
    // The same file named in Shift-JIS: 日本語 is 93 FA 96 7B 8C EA, テスト is 83 65 83 58 83 67.
    auto sjis = make(kCharCodeShiftJis);
    ASSERT_FALSE(sjis->open("\x93\xFA\x96\x7B\x8C\xEA\\\x83\x65\x83\x58\x83\x67.txt"));
    EXPECT_EQ(readAll(*sjis), "utf8");
    // And in EUC-JP: C6 FC CB DC B8 EC / A5 C6 A5 B9 A5 C8.
    auto euc = make(kCharCodeEucJp);
    ASSERT_FALSE(euc->open("\xC6\xFC\xCB\xDC\xB8\xEC/\xA5\xC6\xA5\xB9\xA5\xC8.txt"));
}

TEST_F(FileTest, LooseNamesMatchWithoutRegardToCase) {
    game.write("Data/BG/Sky.PNG", "sky");
    auto f = make();
    ASSERT_FALSE(f->open("data\\bg\\sky.png"));
    EXPECT_EQ(readAll(*f), "sky");
    EXPECT_FALSE(f->open("DATA/bg/SKY.png"));
    // Full-width letters fold too (Ａ/ａ), when the C.UTF-8 locale is there.
    game.write("ＡＢ.txt", "wide");
    auto utf8 = make(kCharCodeUtf8);
    EXPECT_FALSE(utf8->open("ａｂ.TXT"));
    // A file added after the folder was listed is still found.
    EXPECT_TRUE(f->open("data/bg/Late.png"));
    game.write("Data/BG/LATE.png", "late");
    ASSERT_FALSE(f->open("data/bg/late.png"));
    EXPECT_EQ(readAll(*f), "late");
    // Exact names still win over case variants.
    game.write("Data/BG/sky.png", "exact");
    ASSERT_FALSE(f->open("Data/BG/sky.png"));
    EXPECT_EQ(readAll(*f), "exact");
}

TEST_F(FileTest, CreateFileWithFoldersAndRemove) {
    std::string base = game.path();
    std::FILE* stream = nullptr;
    ASSERT_FALSE(createFileWithFolders(base + "/save/slot 1/a.dat", &stream, kCharCodeShiftJis));
    ASSERT_NE(stream, nullptr);
    std::fputs("saved", stream);
    std::fclose(stream);
    EXPECT_EQ(game.readRaw("save/slot 1/a.dat"), "saved");

    // A Shift-JIS folder ending in the trail byte 0x5C ("ソ") is made whole.
    ASSERT_FALSE(createFileWithFolders(base + "\\\x83\x5C\\b.dat", nullptr, kCharCodeShiftJis));
    EXPECT_EQ(access((base + "/ソ/b.dat").c_str(), F_OK), 0);
    // Existing folders are reused whatever their case.
    ASSERT_FALSE(createFileWithFolders(base + "/SAVE/Slot 1/c.dat", nullptr, kCharCodeShiftJis));
    EXPECT_EQ(access((base + "/save/slot 1/c.dat").c_str(), F_OK), 0);

    EXPECT_EQ(removeFile(base + "/save/slot 1/a.dat", kCharCodeShiftJis), 0);
    EXPECT_NE(access((base + "/save/slot 1/a.dat").c_str(), F_OK), 0);
    EXPECT_NE(removeFile(base + "/save/none.dat", kCharCodeShiftJis), 0);
    EXPECT_TRUE(createFileWithFolders("", nullptr, kCharCodeShiftJis));
}

TEST_F(FileTest, FileTimeSecondsIsTheLocalWriteTime) {
    game.write("t.dat", "x");
    std::tm fields{};
    std::time_t seconds = fileTimeSeconds(game.at("t.dat"), &fields, kCharCodeShiftJis);
    std::time_t now = std::time(nullptr);
    EXPECT_GT(seconds, 0);
    EXPECT_LE(std::abs((long long)(now - seconds)), 3700); // the daylight flag is 0, as on the original
    EXPECT_EQ(fields.tm_isdst, 0);
    EXPECT_EQ(fields.tm_yday, 0);
    EXPECT_GE(fields.tm_year, 120);
    EXPECT_EQ(fileTimeSeconds(game.at("none.dat"), nullptr, kCharCodeShiftJis), 0);
}

TEST_F(FileTest, SetCurrentDirectoryMovesRelativeLookups) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    game.write("Here/x.txt", "here");
    setCurrentDirectory(game.path() + "/here", kCharCodeShiftJis); // found whatever its case
    CFile f;
    bool failed = f.open("X.TXT");
    std::string content = failed ? "" : readAll(f);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_FALSE(failed);
    EXPECT_EQ(content, "here");
}

} // namespace
