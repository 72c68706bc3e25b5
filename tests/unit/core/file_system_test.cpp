#include "core/char_code.h"
#include "core/file_system.h"

#include <gtest/gtest.h>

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

} // namespace
