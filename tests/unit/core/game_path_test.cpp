// Joins and splits of game paths, whose separators are characters: in Shift-JIS the second byte of "表"
// (0x95 0x5C), "ソ" (0x83 0x5C) or "能" (0x94 0x5C) is 0x5C, a backslash's byte, and separates nothing.
#include "core/char_code.h"
#include "core/game_path.h"
#include "core/save_folder_name.h"

#include <gtest/gtest.h>

#include "tests/support/process_settings_scope.h"

namespace tolvane {
namespace {

constexpr char kHyou[] = "\x95\x5C"; // 表
constexpr char kSo[] = "\x83\x5C";   // ソ

TEST(GamePath, JoinsStepOverTrailBytes) {
    struct SCase {
        int kind;
        std::string folder;
        std::string name;
        std::string joined;
    } cases[] = {
        {kCharCodeShiftJis, std::string("save") + kHyou, "a.png", std::string("save") + kHyou + "/a.png"},
        {kCharCodeShiftJis, std::string("game/") + kSo, "slot", std::string("game/") + kSo + "/slot"},
        {kCharCodeShiftJis, "\x94\x5C", "x", "\x94\x5C/x"},
        {kCharCodeShiftJis, std::string(kHyou) + "\\", "x", std::string(kHyou) + "\\x"},
        {kCharCodeShiftJis, "save\\", "x", "save\\x"},
        {kCharCodeShiftJis, "save/", "x", "save/x"},
        {kCharCodeShiftJis, "save", "x", "save/x"},
        {kCharCodeShiftJis, "", "x", "x"},
        // In UTF-8 0x95 is a byte of its own, so the 0x5C after it is a backslash.
        {kCharCodeUtf8, kHyou, "x", std::string(kHyou) + "x"},
        {kCharCodeUtf8, "\xE8\xA1\xA8", "x", "\xE8\xA1\xA8/x"},
        // EUC-JP trail bytes are never below 0xA1.
        {kCharCodeEucJp, "\xC9\xBD", "x", "\xC9\xBD/x"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(joinGamePath(c.folder, c.name, c.kind), c.joined) << c.folder << " kind " << c.kind;
        EXPECT_EQ(endsWithPathSeparator(c.folder, c.kind), c.joined == c.folder + c.name && !c.folder.empty())
            << c.folder;
    }
}

TEST(GamePath, SplitsAndSearchesOnlyAtSeparatorCharacters) {
    const std::string path = std::string("a") + kHyou + "\\b/" + kSo + "c";
    EXPECT_EQ(splitGamePath(path, kCharCodeShiftJis),
              (std::vector<std::string>{std::string("a") + kHyou, "b", std::string(kSo) + "c"}));
    EXPECT_EQ(splitGamePath(path, kCharCodeUtf8), (std::vector<std::string>{"a\x95", "", "b", "\x83", "c"}));
    EXPECT_EQ(splitGamePath("/a//", kCharCodeShiftJis), (std::vector<std::string>{"", "a", "", ""}));
    EXPECT_EQ(findPathSeparator(path, 0, kCharCodeShiftJis), 3u);
    EXPECT_EQ(findPathSeparator(path, 4, kCharCodeShiftJis), 5u);
    EXPECT_EQ(findPathSeparator(std::string(":") + kSo + "x", 1, kCharCodeShiftJis), std::string::npos);
    EXPECT_EQ(findPathSeparator(std::string(":") + kSo + "x", 1, kCharCodeUtf8), 2u);
}

TEST(GamePath, SaveFolderNamesAreSplitWhereTheyReallySeparate) {
    CCharCodeScope shiftJis(kCharCodeShiftJis);
    // "表..\x" is the level "表.." and then "x": nothing climbs out.
    EXPECT_FALSE(isRefusedSaveFolderName(std::string(kHyou) + "..\\x"));
    EXPECT_FALSE(isRefusedSaveFolderName(std::string(kHyou) + "/" + kSo + ".png"));
    EXPECT_TRUE(isRefusedSaveFolderName(std::string(kHyou) + "\\..\\x"));
    EXPECT_TRUE(isRefusedSaveFolderName("a/../../x"));
}

} // namespace
} // namespace tolvane
