// Script loading through the file layer, text or precompiled, and the script cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/char_code.h"
#include "core/tolvane_pack_file.h"
#include "script/precompiled_script.h"
#include "script/script_loader.h"
#include "tests/support/game_file_factory.h"
#include "tests/support/process_settings_scope.h"
#include "tests/unit/core/pack_fixture.h"
#include "tests/unit/script/loader_precompiled_writer.h"

namespace tolvane {
namespace {

namespace pw = precompiled_writer;
using testing_support::PackTest;

// Each test gets its own game folder and pack list from the fixture base. It also gets a fresh
// loader with an empty script cache, and a log sink that the tests compare line by line.
class Loader : public PackTest {
protected:
    void SetUp() override {
        PackTest::SetUp();
        // The script text and the expected Japanese messages in these tests are UTF-8 literals, so
        // the character code is set to match before any load.
        processSettings.setCharCodeKind(kCharCodeUtf8);
        // The loader reads only the game's own files: this folder is the game's, not the working folder.
        processSettings.setString("GameDataPath", game.path());
        loader = std::make_unique<CScriptLoader>(std::make_shared<CGameFileFactory>(game.path(), packs));
        loader->setLogWriter([this](int level, const std::string& line) {
            logged.push_back(std::to_string(level) + " " + line);
        });
    }
    void TearDown() override { PackTest::TearDown(); }
    // The loaded blocks as "[printed form] @line".
    std::vector<std::string> blocksOf(const std::string& name) const {
        std::vector<std::string> out;
        const ScriptBlockList* blocks = loader->getBlocks(name);
        // A fixed marker stands in for a missing result, so an unloaded name fails the equality
        // check with a readable value instead of dereferencing null.
        if (!blocks) return {"<not loaded>"};
        // One entry per block, for example "[wait time="10"] @3": the printed tag with its
        // parameters in key order, then the line it came from.
        for (const auto& block : *blocks) out.push_back(block.toString() + " @" + std::to_string(block.line));
        return out;
    }

    // Members are destroyed in reverse order, so the loader goes before the settings scope it was
    // set up under.
    CProcessSettingsScope processSettings;
    std::unique_ptr<CScriptLoader> loader;
    std::vector<std::string> logged;
};

TEST_F(Loader, TextScriptWithLabelsAndTagIni) {
    game.write("tag.ini", "[chara]\n0=name\n1=face\n");
    game.write("start.iet", "*top\nchara sakura,smile\n[wait time=10]\n(hello\n");
    std::string name = "start.iet";
    // loadScript returns false on success and true on failure. On success it rewrites the name to
    // the file it resolved.
    ASSERT_FALSE(loader->loadScript(name));
    EXPECT_EQ(name, "start.iet");
    // Through tag.ini, "chara sakura,smile" gives sakura to index 0 (name) and smile to index 1
    // (face). "(hello" does not start with a letter, so it is printed text rather than a line tag.
    std::vector<std::string> expected = {R"([chara face="smile" name="sakura"] @2)", R"([wait time="10"] @3)",
                                         R"([print data="(hello"] @4)"};
    EXPECT_EQ(blocksOf(name), expected);
    ASSERT_NE(loader->getLabels(name), nullptr);
    // "*top" comes before the first block, so it maps to index 0.
    EXPECT_EQ(loader->getLabels(name)->at("top"), 0);
    EXPECT_TRUE(logged.empty());
}

TEST_F(Loader, NameResolutionAndCache) {
    game.write("start.iet", "[a]");
    std::string name = "start";
    // "start" has no file of its own, so ".iet" is appended and the name comes back as
    // "start.iet".
    ASSERT_FALSE(loader->loadScript(name));
    EXPECT_EQ(name, "start.iet");
    // Cached: the file may go away, the name still resolves at once.
    std::remove(game.at("start.iet").c_str());
    name = "start";
    ASSERT_FALSE(loader->loadScript(name));
    EXPECT_EQ(name, "start.iet");
    // Clearing the cache makes the next load go to the files again. The deleted file then fails,
    // and the name is left as it was given.
    loader->clear();
    name = "start";
    EXPECT_TRUE(loader->loadScript(name));
    EXPECT_EQ(name, "start");
    // A missing file fails without a log line: the caller reports it.
    EXPECT_TRUE(logged.empty());
}

// The exact name is tried before the ".iet" form, so "a" loads the file "a" even though "a.iet"
// exists too.
TEST_F(Loader, NameWithoutExtensionWinsWhenBothExist) {
    game.write("a", "[plain]");
    game.write("a.iet", "[dotted]");
    std::string name = "a";
    ASSERT_FALSE(loader->loadScript(name));
    EXPECT_EQ(name, "a");
    EXPECT_EQ(blocksOf("a"), std::vector<std::string>{"[plain] @1"});
}

TEST_F(Loader, ScriptInsideAPack) {
    // The entry is stored under a backslash path inside root.pfs but is asked for with a slash and
    // without an extension. The tag.ini inside the same pack names the first argument of line tag
    // "x".
    game.writePack("root.pfs", {{"scenario\\s1.iet", "[inpack]\n"}, {"tag.ini", "[x]\n0=v\n"}});
    std::string name = "scenario/s1";
    ASSERT_FALSE(loader->loadScript(name));
    EXPECT_EQ(name, "scenario/s1.iet");
    EXPECT_EQ(blocksOf(name), std::vector<std::string>{"[inpack] @1"});
    // A loose file in the game folder loads alongside the pack, and the pack's tag.ini gives "x 1"
    // the parameter v.
    game.write("s2.iet", "x 1\n");
    name = "s2.iet";
    ASSERT_FALSE(loader->loadScript(name));
    EXPECT_EQ(blocksOf(name), std::vector<std::string>{R"([x v="1"] @1)"});
}

// The root pack and its patches are the game's wherever start-up found them (appended to an executable kept
// elsewhere); a loose file or a folder pack beside them is not, when the game folder is another.
TEST_F(Loader, TheRootPackAndItsPatchesLoadFromOutsideTheGameFolder) {
    testing_support::GameFolder elsewhere;
    // From here the game data path is a different, empty folder. Only the root pack and its
    // numbered patch are still meant to load.
    processSettings.setString("GameDataPath", elsewhere.path());
    game.writePack("root.pfs", {{"packed.iet", "[inroot]\n"}});
    game.writePack("root.pfs.000", {{"patched.iet", "[inpatch]\n"}});
    game.writePack("folder.pfs", {{"inner.iet", "[infolder]\n"}});
    game.write("loose.iet", "[loose]\n");
    for (const char* inRoot : {"packed.iet", "patched.iet"}) {
        std::string name = inRoot;
        EXPECT_FALSE(loader->loadScript(name)) << name;
    }
    // This name exists only in the patch pack, so its content shows the patch was read.
    EXPECT_EQ(blocksOf("patched.iet"), std::vector<std::string>{"[inpatch] @1"});
    for (const char* beside : {"loose.iet", "folder/inner.iet"}) {
        std::string name = beside;
        // The loose file and the script inside folder.pfs both fail, and each logs exactly one
        // level 1 line naming what was refused.
        EXPECT_TRUE(loader->loadScript(name)) << name;
        EXPECT_EQ(
            std::count(logged.begin(), logged.end(),
                       std::string("1 script outside the game folder and its packs, not loaded: ") + beside),
            1)
            << beside;
    }
}

TEST_F(Loader, EmptyFileLoadsWithNoBlocks) {
    game.write("empty.iet", "");
    std::string name = "empty.iet";
    ASSERT_FALSE(loader->loadScript(name));
    // An empty file still loads and is cached: blocksOf gives an empty list, not the "<not
    // loaded>" marker.
    EXPECT_TRUE(blocksOf(name).empty());
}

TEST_F(Loader, WarningsAreLoggedWithTheFileName) {
    game.write("w.iet", "[else]\n[/loop]\n");
    std::string name = "w";
    ASSERT_FALSE(loader->loadScript(name));
    // Parser warnings are logged at level 1 with the resolved name "w.iet", not the requested "w",
    // followed by the line in parentheses.
    std::vector<std::string> expected = {u8"1 w.iet(1): else に対応する if が見つかりません。",
                                         u8"1 w.iet(2): /loop に対応する loop が見つかりません。"};
    EXPECT_EQ(logged, expected);
}

TEST_F(Loader, LuaBlocksRunOnceAtLoadInFileOrder) {
    game.write("l.iet", "[lua]first[/lua]\n[t]\n[lua]\nsecond[/lua]\n");
    std::vector<std::string> ran;
    // The runner returns true when a chunk fails and sets the error text. Here only the second
    // chunk fails, with "boom".
    loader->setLuaRunner([&](const std::string& chunk, std::string& error) {
        ran.push_back(chunk);
        if (chunk == "\nsecond") {
            error = "boom";
            return true;
        }
        return false;
    });
    std::string name = "l.iet";
    ASSERT_FALSE(loader->loadScript(name));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "\nsecond"}));
    EXPECT_EQ(logged, std::vector<std::string>{"1 l.iet(4): [Lua] boom"});
    // After running, each lua block keeps its place in the list but holds an empty script,
    // including the one that failed.
    std::vector<std::string> expected = {R"([lua script=""] @1)", "[t] @2", R"([lua script=""] @4)"};
    EXPECT_EQ(blocksOf(name), expected);
    // Once cached, a second load runs nothing.
    ASSERT_FALSE(loader->loadScript(name));
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(Loader, LuaBlocksAreKeptWithoutARunner) {
    game.write("l.iet", "[lua]x=1[/lua]");
    std::string name = "l.iet";
    ASSERT_FALSE(loader->loadScript(name));
    // With no runner set, the Lua body stays in the block's script parameter.
    EXPECT_EQ(blocksOf(name), std::vector<std::string>{R"([lua script="x=1"] @1)"});
}

TEST_F(Loader, PrecompiledEntries) {
    // The first entry is label "top", placed before the wait tag. The kind 7 entry is dropped by
    // the reader. The third tag's name and key carry a zero byte and junk after it. Label "end"
    // follows the last tag.
    std::vector<pw::SEntry> entries = {
        {1, "top", 0, {}},          {0, "wait", 3, {{"time", "10"}, {"time", "20"}, {"input", "1"}}},
        {7, "skipped kind", 0, {}}, {0, std::string("name\0junk", 9), 4, {{std::string("k\0x", 3), "v"}}},
        {1, "end", 0, {}},
    };
    game.write("p.iet", pw::write(entries));
    std::string name = "p";
    ASSERT_FALSE(loader->loadScript(name));
    // The first of two values of one key wins; texts end at their first zero byte.
    std::vector<std::string> expected = {R"([wait input="1" time="10"] @3)", R"([name k="v"] @4)"};
    EXPECT_EQ(blocksOf("p.iet"), expected);
    const LabelMap* labels = loader->getLabels("p.iet");
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->at("top"), 0);
    // A label at the end maps one past the last block.
    EXPECT_EQ(labels->at("end"), 2);
    EXPECT_TRUE(logged.empty());
}

TEST_F(Loader, PrecompiledMagicRules) {
    // Byte 3 is free: even 0xFF still marks the file as precompiled.
    std::string anyByte3 = pw::write({{0, "t", 1, {}}}, '\xFF');
    game.write("a.iet", anyByte3);
    std::string name = "a.iet";
    ASSERT_FALSE(loader->loadScript(name));
    EXPECT_EQ(blocksOf(name), std::vector<std::string>{"[t] @1"});

    // Byte 4 not 0: the bytes are scenario text, which here is a line tag named TSB...
    std::string notPrecompiled = "TSBx\x01rest\n";
    game.write("b.iet", notPrecompiled);
    name = "b.iet";
    ASSERT_FALSE(loader->loadScript(name));
    EXPECT_EQ(blocksOf(name), std::vector<std::string>{"[TSBx\x01rest] @1"});
}

// The same script as text and as precompiled loads to the same blocks and labels.
void expectSameAsText(Loader& test, const std::string& text, CScriptLoader& loader,
                      const std::function<void(const std::string&, const std::string&)>& write) {
    write("text.iet", text);
    std::string name = "text.iet";
    ASSERT_FALSE(loader.loadScript(name));
    const ScriptBlockList& blocks = *loader.getBlocks(name);
    const LabelMap& labels = *loader.getLabels(name);
    // The blocks and labels parsed from text are written back out in the precompiled layout, with
    // each label placed before the tag it points at.
    write("compiled.iet", pw::write(pw::entriesOf(blocks, labels)));
    name = "compiled.iet";
    ASSERT_FALSE(loader.loadScript(name));
    const ScriptBlockList& compiled = *loader.getBlocks(name);
    ASSERT_EQ(compiled.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(compiled[i].toString(), blocks[i].toString()) << i;
        EXPECT_EQ(compiled[i].line, blocks[i].line) << i;
        EXPECT_EQ(compiled[i].file, blocks[i].file) << i;
    }
    // Labels must match too, including one that points one past the last block.
    EXPECT_EQ(*loader.getLabels(name), labels);
    (void)test;
}

TEST_F(Loader, PrecompiledMatchesTextUtf8) {
    // The script covers a quoted value with a blank, full-width text, if/elseif/else structure, a
    // loop and three labels, one of them after the last block.
    const std::string text =
        u8"*start\n[bg storage=\"a b.png\" time=100]\n「こんにちは」[l]\n[if exp=\"f.x\"]\n"
        u8"(yes\n[else]\n(no\n[/if]\n*middle\n[loop][wait time=1][/loop]\n*end\n";
    expectSameAsText(*this, text, *loader,
                     [this](const std::string& f, const std::string& d) { game.write(f, d); });
    EXPECT_TRUE(logged.empty());
}

TEST_F(Loader, PrecompiledMatchesTextShiftJis) {
    // The Shift-JIS byte pairs below would be misread if the code were still UTF-8.
    CharCodeKind = kCharCodeShiftJis;
    // A katakana letter with the trail byte '\', a bracket-trail character and a tag.ini-free script.
    const std::string text = "*\x83\x5C\n\x83\x5C\x81\x5B[t k=\x81\x5D]\n[r]\n";
    expectSameAsText(*this, text, *loader,
                     [this](const std::string& f, const std::string& d) { game.write(f, d); });
    // The label line makes no block. The text before [t], [t] and [r] make three.
    EXPECT_EQ(loader->getBlocks("text.iet")->size(), 3u);
}

TEST_F(Loader, DamagedPrecompiledFilesFailWithAMessage) {
    const std::string good = pw::write({{1, "l", 0, {}}, {0, "tag", 2, {{"key", "value"}, {"k2", "v2"}}}});
    std::vector<std::pair<const char*, std::string>> damaged;
    // Every cut of the file short of its end leaves a count or a length pointing past the data.
    for (size_t cut = 5; cut < good.size(); ++cut) damaged.emplace_back("cut", good.substr(0, cut));
    std::string hugeCount = good;
    // Byte 8 is the high byte of the little-endian entry count at bytes 5 to 8, so the count
    // becomes at least 0x7F000000.
    hugeCount[8] = '\x7F';
    damaged.emplace_back("huge entry count", hugeCount);
    std::string hugeLength = pw::write({{0, "tag", 1, {}}});
    // Bytes 13 to 16 hold the length of the first entry's text: 9 header bytes plus 4 for its
    // kind.
    hugeLength[13] = '\xFF';
    hugeLength[14] = '\xFF';
    hugeLength[15] = '\xFF';
    hugeLength[16] = '\xFF';
    damaged.emplace_back("text length of 4 GiB - 1", hugeLength);
    std::string hugeParameters = pw::write({{0, "tag", 1, {}}});
    // The file's last 4 bytes are the little-endian parameter count of a tag with no parameters.
    // Its high byte becomes 0x40, so the count reads as 0x40000000.
    hugeParameters[hugeParameters.size() - 1] = '\x40';
    damaged.emplace_back("huge parameter count", hugeParameters);

    for (const auto& c : damaged) {
        // The log and the cache are cleared for every case, so each damaged file is read anew and
        // must log exactly one line by itself.
        logged.clear();
        loader->clear();
        game.write("d.iet", c.second);
        std::string name = "d";
        EXPECT_TRUE(loader->loadScript(name)) << c.first << " " << c.second.size();
        ASSERT_EQ(logged.size(), 1u) << c.first;
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the damage prefix.
        EXPECT_EQ(logged[0].rfind(u8"1 d.iet: コンパイル済みスクリプトが壊れている", 0), 0u) << logged[0];
        // A damaged file is not cached, not even partly.
        EXPECT_EQ(loader->getBlocks("d.iet"), nullptr);
    }
}

TEST_F(Loader, DamagedMessageIsShiftJisForShiftJisGames) {
    CharCodeKind = kCharCodeShiftJis;
    std::string data = pw::write({{0, "a", 1, {}}, {0, "b", 2, {}}});
    // Cutting 2 bytes removes half of the second tag's parameter count.
    data.resize(data.size() - 2);
    game.write("d.iet", data);
    std::string name = "d";
    EXPECT_TRUE(loader->loadScript(name));
    // The same damage message is expected as Shift-JIS bytes, ending with the offset 27 that the
    // reader reports below.
    std::vector<std::string> expected = {"1 d.iet: \x83R\x83\x93\x83p\x83"
                                         "C\x83\x8B\x8D\xCF\x82\xDD\x83X\x83N\x83\x8A\x83v\x83g\x82\xAA\x89"
                                         "\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xE9\x82\xBD\x82\xDF\x81"
                                         "A\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x81"
                                         "B(\x83I\x83t\x83Z\x83"
                                         "b\x83g 27)"};
    EXPECT_EQ(logged, expected);
}

TEST(PrecompiledReader, ReportsWhereTheDamageIs) {
    std::string data = pw::write({{0, "a", 1, {}}, {0, "b", 2, {}}});
    data.resize(data.size() - 2);
    ScriptBlockList blocks;
    LabelMap labels;
    size_t at = 0;
    // The magic check is given a copy with a trailing zero byte, together with the length of the
    // data without it.
    ASSERT_TRUE(isPrecompiledScript((data + '\0').c_str(), data.size()));
    // The reader returns true on failure and writes the offset of the entry it could not finish
    // into "at".
    EXPECT_TRUE(readPrecompiledScript(data.data(), data.size(), blocks, labels, &at));
    // The second entry starts after the header (9 bytes) and the first entry (4 + 4 + 2 + 4 + 4).
    EXPECT_EQ(at, 27u);
}

} // namespace
} // namespace tolvane
