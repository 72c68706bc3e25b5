#include "core/file_name.h"

#include "core/char_code.h"
#include "tests/support/process_settings_scope.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(FileName, NameAndExtensionCases) {
    // Shift-JIS "ソ" and "表" both end in the byte 0x5C.
    const std::string so = "\x83\x5C", hyo = "\x95\x5C";
    struct Case {
        std::string path;
        int kind;
        std::string extension, withoutExtension, name;
    } cases[] = {
        {"data/bg/sky.png", kCharCodeShiftJis, "png", "data/bg/sky", "sky.png"},
        {"data\\bg\\sky.png", kCharCodeShiftJis, "png", "data\\bg\\sky", "sky.png"},
        {"old.data/readme", kCharCodeShiftJis, "", "old.data/readme", "readme"},
        {"dir/name.", kCharCodeShiftJis, "", "dir/name", "name."},
        {"dir/.cfg", kCharCodeShiftJis, "cfg", "dir/", ".cfg"},
        {"a.tar.gz", kCharCodeShiftJis, "gz", "a.tar", "a.tar.gz"},
        {"sky", kCharCodeShiftJis, "", "sky", "sky"},
        {"", kCharCodeShiftJis, "", "", ""},
        {"dir/", kCharCodeShiftJis, "", "dir/", ""},
        // A folder name ending in a character whose trail byte is 0x5C does not end the folder.
        {"bg" + so + "/" + hyo + ".png", kCharCodeShiftJis, "png", "bg" + so + "/" + hyo, hyo + ".png"},
        {"bg" + so + "x.ogg", kCharCodeShiftJis, "ogg", "bg" + so + "x", "bg" + so + "x.ogg"},
        // Read as UTF-8 the same bytes hold real separators.
        {"bg" + so + "x.ogg", kCharCodeUtf8, "ogg", "bg" + so + "x", "x.ogg"},
        // Other kinds step over their own multibyte characters.
        {"\xA4\xA2/\xA4\xA4.txt", kCharCodeEucJp, "txt", "\xA4\xA2/\xA4\xA4", "\xA4\xA4.txt"},
        {"\xE3\x81\x82/\xE3\x81\x84.iet", kCharCodeUtf8, "iet", "\xE3\x81\x82/\xE3\x81\x84",
         "\xE3\x81\x84.iet"},
        // A cut-off lead byte at the end is stepped over without reading past the path.
        {"dir/a.b\x83", kCharCodeShiftJis, "b\x83", "dir/a", "a.b\x83"},
    };
    for (const auto& c : cases) {
        CFileName name(c.path, c.kind);
        EXPECT_EQ(name.getPath(), c.path);
        EXPECT_EQ(name.getExtension(), c.extension) << c.path;
        EXPECT_EQ(name.getPathWithoutExtension(), c.withoutExtension) << c.path;
        EXPECT_EQ(name.getName(), c.name) << c.path;
    }
}

TEST(FileName, StartIndicesAndFolder) {
    CFileName name("/usr/games/tolvane", kCharCodeUtf8);
    EXPECT_EQ(name.getNameStart(), 11);
    EXPECT_EQ(name.getExtensionStart(), -1);
    EXPECT_EQ(name.getFolder(), "/usr/games");
    EXPECT_EQ(CFileName("x.pfs", kCharCodeUtf8).getFolder(), "");
    EXPECT_EQ(CFileName("x.pfs", kCharCodeUtf8).getExtensionStart(), 2);
}

TEST(FileName, CopiesTheProcessWideKindAtConstruction) {
    const std::string path = "bg\x83\x5Cx.ogg";
    CCharCodeScope shiftJis(kCharCodeShiftJis);
    CFileName sjis(path);
    CharCodeKind = kCharCodeUtf8;
    CFileName utf8(path);
    EXPECT_EQ(sjis.getNameStart(), 0);
    EXPECT_EQ(utf8.getNameStart(), 4);
}

namespace {

// A derived name that treats '\' as an ordinary byte, as a URL does.
class CSlashOnlyName : public CFileName {
public:
    explicit CSlashOnlyName(const std::string& path) : CFileName(path, kCharCodeUtf8) {
        backslashSeparates = false;
        parse();
    }
};

} // namespace

TEST(FileName, BackslashSeparatesOnlyWhileTheFlagIsSet) {
    EXPECT_EQ(CSlashOnlyName("http://h/a\\b.c").getName(), "a\\b.c");
    EXPECT_EQ(CFileName("http://h/a\\b.c", kCharCodeUtf8).getName(), "b.c");
}
