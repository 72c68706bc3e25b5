/*
 * Tests the order and form of path lookup through CTolvanePackFile. Loose files are checked first,
 * then the root pack and its numbered patches, then folder packs named after the first path
 * component. Also covered are cached misses, ":" aliases set with setMagicPath, Shift-JIS names
 * whose trail byte equals a backslash, per-file base folders, listFiles and the file factories.
 * SetUp makes root.pfs in the game folder the root pack, and each test writes its packs and loose
 * files there before opening.
 */
#include "pack_fixture.h"

using namespace tolvane;
using namespace tolvane::testing_support;

namespace {

using Entries = std::vector<packbuilder::Entry>;

class PackLookup : public PackTest {};

// A loose file wins over the root pack, its patch and the folder pack. Loose files report an empty
// packName.
TEST_F(PackLookup, LooseFileWinsOverEveryPack) {
    game.writePack("root.pfs", {{"data\\a.txt", "root"}, {"b.txt", "root b"}});
    game.writePack("root.pfs.001", {{"data\\a.txt", "patch"}});
    game.writePack("data.pfs", {{"a.txt", "folder pack"}});
    game.write("data/a.txt", "loose");
    EXPECT_EQ(contentOf("data/a.txt"), "loose");
    EXPECT_EQ(contentOf("data\\a.txt"), "loose");
    EXPECT_EQ(contentOf("b.txt"), "root b");

    auto f = file();
    ASSERT_FALSE(f->open("data/a.txt"));
    EXPECT_EQ(f->getPath(), "data/a.txt");  // as passed
    EXPECT_EQ(f->getName(), "data\\a.txt"); // the converted path
    EXPECT_EQ(f->getSize(), 5);
    EXPECT_EQ(f->getEntry().packName, "");
}

// For a packed entry, getName is the path of the pack that holds it, not the entry name.
TEST_F(PackLookup, SlashFindsEntryStoredWithBackslashAndNamesArePackNames) {
    game.writePack("root.pfs", {{"image\\bg.png", "bg"}});
    auto f = file();
    ASSERT_FALSE(f->open("image/bg.png"));
    EXPECT_EQ(readAll(*f), "bg");
    EXPECT_EQ(f->getPath(), "image/bg.png");
    EXPECT_EQ(f->getName(), game.at("root.pfs"));
}

// .005 beats .002 and the root. The missing .001, .003 and .004 do not end the search for higher
// numbers.
TEST_F(PackLookup, LatestNumberedPatchWinsAndGapsDoNotStopTheSearch) {
    // Each pack has its own version, and the enciphered patch must be deciphered with its own key.
    game.writePack("root.pfs", {{"a.txt", "root a"}, {"b.txt", "root b"}, {"s\\c.txt", "root c"}}, 0);
    game.writePack("root.pfs.002",
                   {{"a.txt", "patch 2 a"}, {"s\\c.txt", "patch 2 c"}, {"d.txt", "patch 2 d"}}, 6);
    game.writePack("root.pfs.005", {{"a.txt", "patch 5 a, enciphered and long enough to wrap the key"}}, 8);
    EXPECT_EQ(contentOf("a.txt"), "patch 5 a, enciphered and long enough to wrap the key");
    EXPECT_EQ(contentOf("b.txt"), "root b");
    EXPECT_EQ(contentOf("s/c.txt"), "patch 2 c");
    EXPECT_EQ(contentOf("d.txt"), "patch 2 d");

    auto f = file();
    ASSERT_FALSE(f->open("a.txt"));
    EXPECT_EQ(f->getName(), game.at("root.pfs.005"));
}

// A folder pack is found as image.pfs or as a bare name like voice, and image.pfs.000 overrides
// image.pfs for deep.png.
TEST_F(PackLookup, FolderPacksByNameWithAndWithoutExtensionAndWithTheirOwnPatches) {
    game.writePack("root.pfs", {{"other.txt", "x"}});
    game.writePack("image.pfs", {{"bg.png", "image pack"}, {"sub\\deep.png", "deep v1"}});
    game.writePack("image.pfs.000", {{"sub\\deep.png", "deep v2"}});
    game.writePack("voice", {{"a.ogg", "voice pack without extension"}});
    EXPECT_EQ(contentOf("image\\bg.png"), "image pack");
    EXPECT_EQ(contentOf("image/sub/deep.png"), "deep v2");
    EXPECT_EQ(contentOf("voice/a.ogg"), "voice pack without extension");
    EXPECT_EQ(contentOf("image\\none.png"), "<missing>");
}

TEST_F(PackLookup, EntryNamesAreCaseSensitive) {
    game.writePack("root.pfs", {{"image\\bg.png", "bg"}});
    EXPECT_EQ(contentOf("Image\\BG.PNG"), "<missing>");
}

// A miss is cached for folder packs, but the loose file and the root pack are checked again on
// every open.
TEST_F(PackLookup, MissingPathIsRememberedUntilTheCachesAreCleared) {
    game.writePack("root.pfs", {{"x.txt", "x"}});
    EXPECT_EQ(contentOf("image\\none.png"), "<missing>");
    // A folder pack that appears now is not consulted: the miss is cached.
    game.writePack("image.pfs", {{"none.png", "late"}});
    EXPECT_EQ(contentOf("image\\none.png"), "<missing>");
    // A loose file and the root pack are still looked at first.
    game.write("image/none.png", "loose");
    EXPECT_EQ(contentOf("image\\none.png"), "loose");
    ::remove(game.at("image/none.png").c_str());
    EXPECT_EQ(contentOf("image\\none.png"), "<missing>");
    packs->clearCaches();
    EXPECT_EQ(contentOf("image\\none.png"), "late");
}

// A root that fails to load is cleared to an empty name, and folder packs still serve files.
TEST_F(PackLookup, UnloadableRootIsDroppedForTheRestOfTheRun) {
    game.write("root.pfs", "not a pack");
    game.writePack("data.pfs", {{"a.txt", "folder"}});
    EXPECT_EQ(contentOf("data\\a.txt"), "folder");
    EXPECT_EQ(packs->getRootPackName(), "");
}

// listFiles replaces the vector's old contents with the merged names, "a" only once, and returns
// false on success. It returns true when no pack exists at that path.
TEST_F(PackLookup, ListFilesGivesTheMergedNames) {
    game.writePack("root.pfs", {{"a", "1"}, {"b", "2"}});
    game.writePack("root.pfs.010", {{"c", "3"}, {"a", "4"}});
    CPackFile f(packs);
    std::vector<std::string> names{"left over"};
    ASSERT_FALSE(f.listFiles(game.at("root.pfs"), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(f.listFiles(game.at("nothing.pfs"), names));
}

// ":name/rest" is replaced by the alias's base path followed by rest. An empty or unknown alias
// fails, and setting a base of "" removes the alias.
TEST_F(PackLookup, AliasesMapToTheirBasePath) {
    game.write("data/snd/a.ogg", "loose sound");
    game.writePack("root.pfs", {{"packed\\music\\b.ogg", "packed music"}});
    packs->setMagicPath("voice", "data/snd");
    packs->setMagicPath("bgm", "packed\\music");
    EXPECT_EQ(contentOf(":voice/a.ogg"), "loose sound");
    EXPECT_EQ(contentOf(":voice\\a.ogg"), "loose sound");
    EXPECT_EQ(contentOf(":bgm/b.ogg"), "packed music");
    EXPECT_EQ(contentOf(":/x"), "<missing>");
    EXPECT_EQ(contentOf(":"), "<missing>");
    EXPECT_EQ(contentOf(":nobody/a.ogg"), "<missing>");
    packs->setMagicPath("voice", "");
    EXPECT_EQ(contentOf(":voice/a.ogg"), "<missing>");
    // A plain CPackFile knows no aliases.
    CPackFile plain(packs);
    plain.setBaseFolder(game.path());
    // A plain CPackFile returns true, meaning failure, for an alias path.
    EXPECT_TRUE(plain.open(":bgm/b.ogg"));
}

TEST_F(PackLookup, ShiftJisNamesWithBackslashTrailBytes) {
    // "ソ" is 0x83 0x5C in Shift-JIS: the 0x5C is part of the character, never a separator.
    const std::string so = "\x83\x5C";
    // On disk the folder and folder pack names are UTF-8, while lookups pass Shift-JIS bytes, so a
    // match shows the path was converted.
    game.write("ソ/loose.txt", "loose so");
    game.writePack("root.pfs", {{so + "\\root.txt", "packed so"}, {so + ".txt", "top level so"}});
    game.writePack("ソ表.pfs", {{"in.txt", "folder pack so"}});
    const std::string hyo = "\x95\x5C"; // "表", also with a 0x5C trail byte
    EXPECT_EQ(contentOf(so + "/loose.txt"), "loose so");
    EXPECT_EQ(contentOf(so + "\\loose.txt"), "loose so");
    EXPECT_EQ(contentOf(so + "/root.txt"), "packed so");
    EXPECT_EQ(contentOf(so + ".txt"), "top level so");
    // Both characters of the folder pack name end in 0x5C, and neither may split the name.
    EXPECT_EQ(contentOf(so + hyo + "\\in.txt"), "folder pack so");
}

TEST_F(PackLookup, BaseFolderKeepsFolderPacksApart) {
    // Two folders with a folder pack of the same name: each open sees the one beside its base folder.
    GameFolder save;
    game.writePack("root.pfs", {{"x", "x"}});
    game.writePack("data.pfs", {{"a.txt", "game"}});
    save.writePack("data.pfs", {{"a.txt", "save"}, {"only-in-save.txt", "found"}});
    EXPECT_EQ(contentOf("data\\a.txt"), "game");
    // The miss is cached for the game folder only; an open with another base folder looks again.
    EXPECT_EQ(contentOf("data\\only-in-save.txt"), "<missing>"); // remembered as missing beside the game
    auto f = file();
    f->setBaseFolder(save.path());
    ASSERT_FALSE(f->open("data\\a.txt"));
    EXPECT_EQ(readAll(*f), "save");
    ASSERT_FALSE(f->open("data\\only-in-save.txt"));
    // Clones look in the same folder.
    auto copy = f->clone(false);
    ASSERT_FALSE(copy->open("data\\a.txt"));
    EXPECT_EQ(readAll(*copy), "save");
}

// create returns a closed file: CFileFactory makes one that is not a CPackFile, and
// CTolvanePackFileFactory makes a CTolvanePackFile.
TEST_F(PackLookup, FactoriesMakeClosedFilesOfTheirClass) {
    CFileFactory plain;
    CTolvanePackFileFactory packed;
    auto a = plain.create();
    auto b = packed.create();
    EXPECT_FALSE(a->isOpen());
    EXPECT_FALSE(b->isOpen());
    EXPECT_EQ(dynamic_cast<CPackFile*>(a.get()), nullptr);
    EXPECT_NE(dynamic_cast<CTolvanePackFile*>(b.get()), nullptr);
}

} // namespace
