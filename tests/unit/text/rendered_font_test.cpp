/*
 * Tests the rendered-font back end by writing synthetic .rft files with the rft builder into a
 * per-test temporary folder. Each file is then either loaded by face name and size through
 * CRenderedFont or opened directly through CRenderedFontFile. The tests check glyph bits,
 * advances, line metrics, code-table indexing, windowed reads and the logging of damaged files.
 * Every font made in one test shares the fixture's file factory, loader registry and font cache,
 * so cache state (its log hook and its per-file charset registry) is seen by all of them.
 * Throughout, load and renderGlyph return false on success and true on failure.
 */
#include "core/char_code.h"
#include "graphics/image_loaders.h"
#include "graphics/png.h"
#include "text/font_cache.h"
#include "text/rendered_font.h"
#include "text/rendered_font_file.h"
#include "text_fixture.h"
#include "tools/rft_builder.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

namespace rft = rftbuilder;
using texttest::CFolderFileFactory;
using texttest::CLogCapture;

class RenderedFontTest : public ::testing::Test {
protected:
    // The image loader registry is built on the same folder factory and holds only a PNG loader.
    // Fonts receive it through the IImageLoader interface.
    void SetUp() override {
        folder = testing_images::makeTempFolder("rft");
        factory = std::make_shared<CFolderFileFactory>(folder);
        auto registry = std::make_shared<CImageLoaders>(factory);
        registry->addLoader(std::make_shared<CPng>());
        loaders = registry;
        cache = std::make_shared<CFontCache>();
    }
    // Each call builds a new font over the fixture's shared loaders, factory and cache. The code
    // kind must be set before load, because it decides how codes are indexed; it defaults to
    // Shift-JIS.
    std::shared_ptr<CRenderedFont> makeFont(int kind = kCharCodeShiftJis) {
        auto font = std::make_shared<CRenderedFont>(loaders, factory, cache);
        font->setCodeKind(kind);
        return font;
    }
    void write(const std::string& name, const std::string& bytes) {
        texttest::writeFile(folder, name, bytes);
    }

    std::string folder;
    std::shared_ptr<CFolderFileFactory> factory;
    std::shared_ptr<IImageLoader> loaders;
    std::shared_ptr<CFontCache> cache;
};

// Each case writes "faceN_24.rft" and loads it as face "faceN" at size 24. The file name is the
// face plus "_" plus the size, as the next test also shows.
TEST_F(RenderedFontTest, EveryVersionDrawsItsGlyphsWithTheImageWidthAsAdvance) {
    struct SCase {
        const char* magic;
        bool utf8, color;
        int kind;
        uint32_t code;
        int bytesPerPixel;
    } cases[] = {
        {"rft0", false, false, kCharCodeShiftJis, 0x82A0, 1},
        {"rft1", false, false, kCharCodeShiftJis, 0x8140, 1},
        {"rft2", false, true, kCharCodeShiftJis, 'A', 4},
        {"rft3", false, false, kCharCodeShiftJis, 0xF9FC, 1},
        {"rft3", true, false, kCharCodeUtf8, 0x3042, 1},
        {"rft3", true, true, kCharCodeUtf8, 0xFFFF, 4},
    };
    // A fresh face per case gives each case its own file name, so the once-per-file header
    // registry in the cache never hands one case the header of another.
    int face = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.magic) + " code " + std::to_string(c.code));
        rft::Options options;
        options.magic = c.magic;
        // Only rft3 files carry a header. The checks below expect its underline position 20 and
        // strikeout size 1, while older versions report 0 for both.
        if (options.magic == "rft3") options.header = rft::makeHeader(c.utf8, c.color, 1, 9, 2, 20);
        const std::string name = "face" + std::to_string(face++);
        // Every glyph is 13 wide and 24 high, with an advance equal to the image width; only 'A'
        // and the case's code get images.
        write(name + "_24.rft", rft::fixedAdvanceFont(options, 13, 24, {'A', c.code}));
        auto font = makeFont(c.kind);
        ASSERT_FALSE(font->load(name, 128, 24, false, false, false));
        EXPECT_EQ(font->getSizeLowByte(), 0); // the rendered font keeps its size to itself
        SGlyphBits glyph;
        ASSERT_FALSE(font->renderGlyph(int(c.code), glyph));
        EXPECT_EQ(glyph.width, 13);
        EXPECT_EQ(glyph.height, 24);
        EXPECT_EQ(glyph.advance, 13);
        EXPECT_EQ(glyph.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(glyph.pitch, 13 * c.bytesPerPixel);
        EXPECT_EQ(glyph.bits[0], 0);                                       // the block's border
        // This offset lands in the second row, on the last byte of the third pixel. For 4 bytes
        // per pixel that is 52 + 8 - 1 = 59; for 1 byte it is 13 + 2 - 1 = 14.
        EXPECT_EQ(glyph.bits[glyph.pitch + c.bytesPerPixel * 2 - 1], 255); // inside it
        const bool hasHeader = options.magic == "rft3";
        EXPECT_EQ(font->getUnderlinePosition(), hasHeader ? 20 : 0);
        EXPECT_EQ(font->getStrikeoutSize(), hasHeader ? 1 : 0);
        // A code without an image fails, except the spaces.
        EXPECT_TRUE(font->renderGlyph('B', glyph));
        ASSERT_FALSE(font->renderGlyph(' ', glyph));
        EXPECT_EQ(glyph.advance, 12);
        EXPECT_EQ(glyph.bits, nullptr);
    }
}

TEST_F(RenderedFontTest, TheFullWidthSpaceOfRft0ComesFromTheSpaceRule) {
    rft::Options options;
    options.magic = "rft0";
    write("old_20.rft", rft::fixedAdvanceFont(options, 5, 20, {'A'}));
    auto font = makeFont();
    ASSERT_FALSE(font->load("old", 128, 20, false, false, false));
    SGlyphBits glyph;
    ASSERT_FALSE(font->renderGlyph(0x8140, glyph));
    EXPECT_EQ(glyph.advance, 20);
    EXPECT_EQ(glyph.bits, nullptr);
    ASSERT_FALSE(font->renderGlyph(0x3000, glyph));
    EXPECT_EQ(glyph.advance, 20);
    // The same file under another size is another file.
    EXPECT_TRUE(font->load("old", 128, 21, false, false, false));
    EXPECT_EQ(font->getFileName(), "old_20.rft");
}

TEST_F(RenderedFontTest, TableIndexesFollowTheRangesOfEachVersion) {
    // In a v3 UTF-8 table, 0x3042 lands at 1 + 94 + 0x2FC2 = 12321, while 0x7F and the surrogate
    // 0xD800 have no slot. Version 0 has no slot for 0x8140 and gives 0x8141 the index that
    // version 1 gives 0x8140.
    EXPECT_EQ(CRenderedFontFile::findCodeIndex(3, true, 0x3042), 1 + 94 + (0x3042 - 0x80));
    EXPECT_EQ(CRenderedFontFile::findCodeIndex(3, true, 0x7F), -1);
    EXPECT_EQ(CRenderedFontFile::findCodeIndex(3, true, 0xD800), -1);
    EXPECT_EQ(CRenderedFontFile::findCodeIndex(1, false, 0x8140), 94 + 63);
    EXPECT_EQ(CRenderedFontFile::findCodeIndex(0, false, 0x8140), -1);
    EXPECT_EQ(CRenderedFontFile::findCodeIndex(0, false, 0x8141), 94 + 63);
    EXPECT_EQ(CRenderedFontFile::findCodeIndex(3, false, 0), 0);
    // Sums the inclusive size of every range, last - first + 1, per version. The three Shift-JIS
    // tables differ by exactly one code each.
    size_t count = 0;
    int64_t total[4] = {};
    const struct {
        int version;
        bool utf8;
    } versions[] = {{0, false}, {1, false}, {3, false}, {3, true}};
    for (int v = 0; v < 4; ++v) {
        const SRftCodeRange* ranges =
            CRenderedFontFile::getCodeRanges(versions[v].version, versions[v].utf8, count);
        for (size_t i = 0; i < count; ++i) total[v] += ranges[i].last - ranges[i].first + 1;
    }
    EXPECT_EQ(total[0], 13179);
    EXPECT_EQ(total[1], 13180);
    EXPECT_EQ(total[2], 13181);
    EXPECT_EQ(total[3], 63455);
}

TEST_F(RenderedFontTest, AGlyphViewReadsAndSeeksOnlyInsideItsWindow) {
    rft::Options options;
    std::vector<rft::Glyph> glyphs = {{'A', "0123456789"}, {'B', "abcdef"}};
    write("view.rft", rft::build(options, glyphs));
    auto view = std::make_shared<CRenderedFontFile>(factory, cache);
    EXPECT_TRUE(view->open("view.rft"));
    ASSERT_FALSE(view->openGlyph("view", 'B')); // ".rft" is appended when the name alone does not open
    EXPECT_EQ(view->getSize(), 6);
    char buffer[16] = {};
    EXPECT_EQ(view->read(buffer, sizeof buffer), 6u);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_EQ(view->read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(view->tell(), 6);
    struct SCase {
        int64_t offset;
        int origin;
        int result;
        int64_t position;
    } seeks[] = {
        {2, 0, 0, 2}, {-1, 0, -1, 2}, {7, 0, -1, 2},  {-3, 2, 0, 3}, {1, 2, -1, 3},
        {2, 1, 0, 5}, {2, 1, -1, 5},  {-6, 1, -1, 5}, {-5, 1, 0, 0}, {0, 9, -1, 0},
    };
    // Seeks are relative to the 6-byte glyph window, never the whole file. A seek that would leave
    // the range 0..6 returns -1 and keeps the position, and origin 9 is refused. For example, -3
    // from origin 2 goes to 6 - 3 = 3, then 2 from origin 1 goes to 5, and a second 2 from origin
    // 1 would reach 7 and fails.
    for (const SCase& c : seeks) {
        EXPECT_EQ(view->seek(c.offset, c.origin), c.result) << c.offset << " from " << c.origin;
        EXPECT_EQ(view->tell(), c.position) << c.offset << " from " << c.origin;
    }
    auto copy = view->clone(true);
    EXPECT_EQ(copy->getSize(), 6);
    EXPECT_EQ(view->close(), 0);
}

TEST_F(RenderedFontTest, DamagedFilesFailWithOneLogLineAndNeverReadOutside) {
    rft::Options options;
    const std::string good = rft::build(options, {{'A', "image"}});
    std::string pointsOutside = good;
    // The entry of 'A' (index 32) claims bytes beyond the end of the file.
    const size_t entry = 4 + 8 * 32;
    pointsOutside[entry + 4] = char(0xFF);
    pointsOutside[entry + 5] = char(0xFF);
    std::string offsetWraps = good;
    for (int i = 0; i < 4; ++i) offsetWraps[entry + i] = char(0xFF);
    rft::Options v3;
    v3.magic = "rft3";
    v3.header = rft::makeHeader(true, false);
    std::string headerOutside = rft::build(v3, {{'A', "image"}});
    // These two damage header bytes of a v3 file (byte 7 and byte 11) rather than the entry table.
    headerOutside[4 + 3] = char(0x7F);
    std::string headerHuge = rft::build(v3, {{'A', "image"}});
    headerHuge[8 + 3] = char(0x10);
    struct SCase {
        const char* name;
        std::string bytes;
        bool loads; // the "A" entry of a damaged file is still tried by load
    } cases[] = {
        {"cut", good.substr(0, 100), false},
        {"outside", pointsOutside, false},
        {"wraps", offsetWraps, false},
        {"header", headerOutside, false},
        {"headerhuge", headerHuge, false},
        {"tiny", "rf", false},
        {"magic", "rft9" + good.substr(4), false},
        {"text", "not a font at all", false},
    };
    // A new capture per case makes the count exact. Load and the failed render after it together
    // must log "is damaged" just once.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log(cache);
        write(std::string(c.name) + "_16.rft", c.bytes);
        auto font = makeFont();
        // load returns true on failure, hence the comparison with the negation of loads.
        EXPECT_EQ(font->load(c.name, 128, 16, false, false, false), !c.loads);
        SGlyphBits glyph;
        EXPECT_TRUE(font->renderGlyph('A', glyph));
        EXPECT_TRUE(log.contains("is damaged")) << c.name;
        EXPECT_EQ(log.count(), 1u);
    }
    // A missing file fails without a line: the next back end of the chain may have the face.
    CLogCapture log(cache);
    EXPECT_TRUE(makeFont()->load("missing", 128, 16, false, false, false));
    EXPECT_EQ(log.count(), 0u);
    // Sizes no script can mean are refused before any file is looked for.
    EXPECT_TRUE(makeFont()->load("magic", 128, -16, false, false, false));
    EXPECT_TRUE(makeFont()->load("magic", 128, 0, false, false, false));
}

TEST_F(RenderedFontTest, TheHeaderOfARft3FileIsReadOncePerFile) {
    rft::Options options;
    options.magic = "rft3";
    options.header = rft::makeHeader(true, false);
    // The first load records, under the file name, the UTF-8 flag read from this header.
    write("once_12.rft", rft::fixedAdvanceFont(options, 6, 12, {'A', 0x3042}));
    auto font = makeFont(kCharCodeUtf8);
    ASSERT_FALSE(font->load("once", 128, 12, false, false, false));
    EXPECT_EQ(cache->rftCharsetRegistry.at("once_12.rft"), true);
    // A header rewritten afterwards is not read again within the run.
    options.header = rft::makeHeader(false, false);
    // The file is rewritten with a non-UTF-8 header. Rendering afterwards still succeeds and the
    // registry keeps the first value, because the header is not read again.
    write("once_12.rft", rft::fixedAdvanceFont(options, 6, 12, {'A'}));
    SGlyphBits glyph;
    EXPECT_FALSE(font->renderGlyph('A', glyph));
    EXPECT_EQ(cache->rftCharsetRegistry.at("once_12.rft"), true);
}

} // namespace
} // namespace tolvane
