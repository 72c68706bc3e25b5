/*
 * Tests how CTolvanePackFile reads packs in each format version. Covered are reading, seeking and
 * telling inside an entry for versions 0 to 9, raw mode, the index key taken from the environment
 * or a call, duplicate names, packs appended to programs, damaged packs, offsets that wrap, and
 * the pack_writer tool. packbuilder writes each pack into the fixture's temporary game folder, and
 * the fixture's file and contentOf helpers open it. The context caches what it has read, so a test
 * that rewrites a pack at the same path calls clearCaches before opening again.
 */
#include "pack_fixture.h"

#include <cstdlib>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::testing_support;

namespace {

using Entries = std::vector<packbuilder::Entry>;

// Byte i is i*7+3 modulo 256. Because 7 is odd, any 256 consecutive bytes are distinct, so a
// shifted or wrongly deciphered byte is visible.
std::string pattern(size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) out += (char)(i * 7 + 3);
    return out;
}

// Writes value little-endian over the four bytes starting at at. For example, 0x7FFFFFFF becomes
// FF FF FF 7F. The string must already hold at + 4 bytes.
void putU32At(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (char)((value >> (8 * i)) & 0xFF);
}

// Runs each test once for each version given by GetParam.
class PackVersions : public PackTest, public ::testing::WithParamInterface<int> {};

TEST_P(PackVersions, ReadsSeeksAndTellsInsideAnEntry) {
    const int version = GetParam();
    // Set before any pack is opened, so versions that need the key can read their index.
    packs->setIndexTable(GameFolder::testIndexTable());
    const std::string content = pattern(64);
    game.writePack("root.pfs", {{"first.bin", "xyz"}, {"dir\\data.bin", content}, {"empty", ""}}, version);

    auto f = file();
    ASSERT_FALSE(f->open("dir/data.bin")) << "version " << version;
    EXPECT_EQ(f->getSize(), 64);
    EXPECT_EQ(f->tell(), 0);
    EXPECT_EQ(readAll(*f), content);
    EXPECT_EQ(f->tell(), 64);
    char byte;
    EXPECT_EQ(f->read(&byte, 1), 0u);

    // Position 5 deciphers with key bytes 5 to 14.
    char ten[10];
    // Seek origin 0 is the entry start, 1 the current position and 2 the entry end. In these calls
    // seek returns 0 even when the move is refused.
    EXPECT_EQ(f->seek(5, 0), 0);
    ASSERT_EQ(f->read(ten, 10), 10u);
    EXPECT_EQ(std::string(ten, 10), content.substr(5, 10));
    EXPECT_EQ(f->tell(), 15);

    // A relative move that would leave the entry does nothing.
    EXPECT_EQ(f->seek(100, 1), 0);
    EXPECT_EQ(f->tell(), 15);
    EXPECT_EQ(f->seek(-16, 1), 0);
    EXPECT_EQ(f->tell(), 15);
    EXPECT_EQ(f->seek(-15, 1), 0);
    EXPECT_EQ(f->tell(), 0);

    // 3 before the 64-byte end is position 61, so a request for 8 bytes returns 3.
    EXPECT_EQ(f->seek(-3, 2), 0);
    char three[8];
    ASSERT_EQ(f->read(three, 8), 3u); // cut at the end of the entry
    EXPECT_EQ(std::string(three, 3), content.substr(61));

    // Outside the entry: tell says so and read gives nothing.
    EXPECT_EQ(f->seek(1, 2), 0);
    EXPECT_EQ(f->tell(), -1);
    EXPECT_EQ(f->read(three, 1), 0u);

    EXPECT_EQ(contentOf("first.bin"), "xyz");
    EXPECT_EQ(contentOf("empty"), "");
    EXPECT_EQ(contentOf("missing.bin"), "<missing>");
}

// Range(0, 10) gives versions 0 to 9.
INSTANTIATE_TEST_SUITE_P(AllVersions, PackVersions, ::testing::Range(0, 10));

// Raw mode returns the entry's bytes as stored in the pack. The test expects version 2 to store
// content unchanged and versions 4 and 8 to store it enciphered.
TEST_F(PackTest, RawModeReturnsStoredBytesOfEncipheredEntries) {
    const std::string content = pattern(50);
    for (int version : {2, 4, 8}) {
        packs->clearCaches();
        game.writePack("root.pfs", {{"e.bin", content}}, version);
        auto f = file();
        f->setRawMode(true);
        ASSERT_FALSE(f->open("e.bin"));
        // getEntry().offset is where the entry starts in the pack file, so these 50 bytes are what
        // raw reads must match.
        std::string stored = game.readRaw("root.pfs").substr(f->getEntry().offset, 50);
        std::string raw = readAll(*f);
        EXPECT_EQ(raw, stored);
        bool enciphered = version != 2;
        EXPECT_EQ(raw != content, enciphered) << version;
        // A clone keeps the raw flag, the entry and the position, on a stream of its own.
        f->seek(7, 0);
        // The clone is read after the original is closed, which shows it has a stream of its own.
        auto copy = f->clone(true);
        f->close();
        char two[2];
        ASSERT_EQ(copy->read(two, 2), 2u);
        EXPECT_EQ(std::string(two, 2), stored.substr(7, 2));
        EXPECT_NE(dynamic_cast<CTolvanePackFile*>(copy.get()), nullptr);
    }
}

// Without a key, the version-7 root pack is refused and reported once. The version-6 folder pack
// and the loose file still open.
TEST_F(PackTest, IndexKeyComesFromTheEnvironmentOrTheCall) {
    game.writePack("root.pfs", {{"a", "from root"}}, 7);
    game.writePack("data.pfs", {{"b", "plain folder pack"}}, 6);
    game.write("loose.txt", "loose");
    {
        LogCapture log(packs->getLog());
        // Cleared first so a value set elsewhere in the process does not leak into this test.
        unsetenv("TOLVANE_PACK_INDEX_KEY");
        EXPECT_EQ(contentOf("a"), "<missing>");
        EXPECT_EQ(contentOf("data\\b"), "plain folder pack");
        EXPECT_EQ(contentOf("loose.txt"), "loose");
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("root.pfs"), std::string::npos);
        EXPECT_NE(lines[0].find("index key"), std::string::npos);
    }

    // Encodes the 20 table bytes as 40 uppercase hex digits, the form the environment variable
    // takes.
    std::array<uint8_t, 20> table = GameFolder::testIndexTable();
    std::string hex;
    for (uint8_t b : table) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02X", b);
        hex += two;
    }
    setenv("TOLVANE_PACK_INDEX_KEY", hex.c_str(), 1);
    // The refused root was dropped, as UnloadableRootIsDroppedForTheRestOfTheRun shows, so it is
    // set again after the caches are cleared.
    packs->clearCaches();
    packs->setRootPackName(game.at("root.pfs"));
    EXPECT_EQ(contentOf("a"), "from root");

    // A malformed value is reported without being shown, and ignored.
    {
        LogCapture log(packs->getLog());
        setenv("TOLVANE_PACK_INDEX_KEY", "secret-but-short", 1);
        // Clearing the table set by call leaves the environment as the only source of the key.
        packs->clearIndexTable();
        packs->clearCaches();
        packs->setRootPackName(game.at("root.pfs"));
        EXPECT_EQ(contentOf("a"), "<missing>");
        auto lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find("TOLVANE_PACK_INDEX_KEY"), std::string::npos);
        // No log line may contain any part of the malformed value.
        for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos);
    }
    unsetenv("TOLVANE_PACK_INDEX_KEY");

    // A wrong table yields garbage names, never a crash.
    std::array<uint8_t, 20> wrong{};
    packs->setIndexTable(wrong);
    packs->clearCaches();
    packs->setRootPackName(game.at("root.pfs"));
    EXPECT_EQ(contentOf("a"), "<missing>");

    std::array<uint8_t, 20> parsed;
    // "12" is too short. The second string has the full 40 characters but ends in a non-hex digit.
    EXPECT_FALSE(parsePackIndexTable("12", parsed));
    EXPECT_FALSE(parsePackIndexTable(std::string(39, '0') + "g", parsed));
    ASSERT_TRUE(parsePackIndexTable(hex, parsed));
    EXPECT_EQ(parsed, table);
}

// Two entries share the name "a". Version 0 resolves it to the later one, versions 2 and 6 to the
// first.
TEST_F(PackTest, DuplicateNamesVersionZeroKeepsTheLaterOthersTheFirst) {
    Entries twice = {{"a", "first"}, {"a", "second"}};
    game.writePack("v0.pfs", twice, 0);
    game.writePack("v2.pfs", twice, 2);
    game.writePack("v6.pfs", twice, 6);
    EXPECT_EQ(contentOf("v0\\a"), "second");
    EXPECT_EQ(contentOf("v2\\a"), "first");
    EXPECT_EQ(contentOf("v6\\a"), "first");
}

// Each case puts a pack behind a host that starts with an MZ or ELF header. baseAt28 is passed to
// appendPack and, per the case names, chooses whether the pack's start is recorded at offset 28 or
// at the end.
TEST_F(PackTest, PackAppendedToAnExecutable) {
    struct Case {
        const char* name;
        std::string host;
        int version;
        bool baseAt28;
    };
    std::string windows = "MZ" + std::string(62, '\0');
    std::string linux = "\x7F"
                        "ELF" +
                        std::string(60, '\x01');
    Case cases[] = {
        {"windows, base at 28, v0", windows, 0, true},
        {"windows, base at 28, v6", windows, 6, true},
        {"windows, base at end, v0", windows, 0, false},
        {"windows, base at end, v2", windows, 2, false},
        {"linux, v0", linux, 0, false},
        {"linux, v8", linux, 8, false},
    };
    for (const Case& c : cases) {
        // "game" is rewritten at the same path on every pass, so the cached index must go.
        packs->clearCaches();
        packbuilder::Options options;
        options.version = c.version;
        game.write("game",
                   packbuilder::appendPack(c.host, {{"system.ini", "[WINDOWS]\n"}}, options, c.baseAt28));
        packs->setRootPackName(game.at("game"));
        EXPECT_EQ(contentOf("system.ini"), "[WINDOWS]\n") << c.name;
    }
    // 'M' without 'Z' is not a pack, even with a pack behind it.
    packs->clearCaches();
    // The host starts with "MX", so it is not taken for a program and the pack behind it is not
    // found.
    std::string notExe = "MX" + std::string(62, '\0');
    game.write("game", packbuilder::appendPack(notExe, {{"system.ini", "x"}}, packbuilder::Options(), false));
    packs->setRootPackName(game.at("game"));
    EXPECT_EQ(contentOf("system.ini"), "<missing>");
}

// Damaged packs: each case mutates a valid pack; the result is refused, or an entry whose reads stay
// inside the file. Nothing may crash or read outside the file (the sanitizer build checks the latter).
TEST_F(PackTest, DamagedPacksAreRefusedOrClamped) {
    LogCapture log(packs->getLog());
    struct Case {
        const char* name;
        int version;
        std::function<void(std::string&)> damage;
        const char* expected; // content of "b", or "<missing>"
    };
    const std::string b = "bbbbbbbbbb";
    // Worked offsets for v0: the magic takes 3 bytes and the count 4, then each record is 268
    // bytes. The second record's offset therefore sits at 7+268+260 and its size at +264. An
    // offset past the end gives empty content, and a size past the end is cut to the 10 real
    // bytes. Truncating the file by 4 bytes leaves 6 of b's 10 bytes.
    Case cases[] = {
        {"v0 huge count", 0, [](std::string& p) { putU32At(p, 3, 0xFFFFFFFF); }, "<missing>"},
        {"v0 short record", 0, [](std::string& p) { p.resize(3 + 4 + 268 + 100); }, "<missing>"},
        {"v0 offset past the end", 0, [](std::string& p) { putU32At(p, 7 + 268 + 260, 0xFFFFFFF0); }, ""},
        {"v0 size past the end", 0, [&](std::string& p) { putU32At(p, 7 + 268 + 264, 0xFFFFFFF0); },
         "bbbbbbbbbb"},
        {"v2 index size past the end", 2, [](std::string& p) { putU32At(p, 3, 0x7FFFFFFF); }, "<missing>"},
        {"v2 huge entry count", 2, [](std::string& p) { putU32At(p, 11, 0xFFFFFFFF); }, "bbbbbbbbbb"},
        {"v6 directory position garbage", 6,
         [](std::string& p) {
             // Takes the index size from the low two bytes at offset 3; the index begins at 7, so
             // its last four bytes start at 7 + indexSize - 4.
             uint32_t indexSize = (uint8_t)p[3] | (uint8_t)p[4] << 8;
             putU32At(p, 7 + indexSize - 4, 0xFFFFFFF0);
         },
         "bbbbbbbbbb"},
        {"truncated data", 6, [](std::string& p) { p.resize(p.size() - 4); }, "bbbbbb"},
        {"only the magic", 2, [](std::string& p) { p.resize(3); }, "<missing>"},
        {"bad version digit", 2, [](std::string& p) { p[2] = 'x'; }, "<missing>"},
    };
    // Every case starts from a fresh, valid two-entry pack written to the same root.pfs, which is
    // why the caches are cleared first.
    for (const Case& c : cases) {
        packs->clearCaches();
        packbuilder::Options options;
        options.version = c.version;
        std::string pack = packbuilder::buildPack({{"a", "aaaa"}, {"b", b}}, options);
        c.damage(pack);
        game.write("root.pfs", pack);
        packs->setRootPackName(game.at("root.pfs"));
        EXPECT_EQ(contentOf("b"), c.expected) << c.name;
    }
    // Damage that is detected is reported; the pack name says which.
    bool named = false;
    // At least one report must name root.pfs; which cases produce a report is not checked.
    for (const std::string& line : log.lines()) named |= line.find("root.pfs") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(PackTest, EntryOffsetsThatWrapAreClampedInVersionTwo) {
    // An entry whose offset plus size wraps past 2^32 must not reach before or beyond the file.
    packbuilder::Options options;
    options.version = 2;
    std::string pack = packbuilder::buildPack({{"b", "0123456789"}}, options);
    // The entry's offset and size are the last eight bytes of the index (v2: root table, count, name,
    // scope record, stored pack name, offset, size).
    uint32_t indexSize = (uint8_t)pack[3] | (uint8_t)pack[4] << 8;
    // The size field is the last four bytes of the index, and the offset field sits just before
    // it.
    size_t sizeAt = 7 + indexSize - 4;
    uint32_t offset = (uint8_t)pack[sizeAt - 4] | (uint8_t)pack[sizeAt - 3] << 8;
    // The size is set so that offset plus size is 0xFFFFFFFF + 20, which wraps to 19. The test
    // expects the size to be cut back to the 10 bytes actually in the file.
    putU32At(pack, sizeAt, 0xFFFFFFFF - offset + 20);
    game.write("root.pfs", pack);
    auto f = file();
    ASSERT_FALSE(f->open("b"));
    EXPECT_EQ(f->getSize(), 10);
    EXPECT_EQ(readAll(*f), "0123456789");
}

// Runs the built pack_writer program through system and skips the test when it is not executable.
TEST_F(PackTest, WriterToolMakesPacksAndAppendsThemToPrograms) {
    const std::string tool = std::string(TOLVANE_BINARY_ROOT) + "/tools/pack_writer";
    if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "pack_writer is not built";
    game.write("src/image/bg.png", "background");
    game.write("src/system.ini", "[WINDOWS]\n");
    game.write("host", "\x7F"
                       "ELF" +
                           std::string(40, '\x02'));
    auto run = [&](const std::string& arguments) {
        return std::system((tool + " " + arguments + " >/dev/null 2>&1").c_str());
    };
    // Packs the src folder as a version-8 root pack and then finds a nested file in it by its
    // relative path.
    ASSERT_EQ(run("-v 8 -o " + game.at("root.pfs") + " --dir " + game.at("src")), 0);
    EXPECT_EQ(contentOf("image/bg.png"), "background");
    ASSERT_EQ(
        run("-v 6 --append-to " + game.at("host") + " -o " + game.at("game") + " --dir " + game.at("src")),
        0);
    packs->clearCaches();
    packs->setRootPackName(game.at("game"));
    EXPECT_EQ(contentOf("system.ini"), "[WINDOWS]\n");
    // Versions that XOR their index refuse to be written without the key.
    EXPECT_NE(run("-v 3 -o " + game.at("x.pfs") + " --dir " + game.at("src")), 0);
}

} // namespace
