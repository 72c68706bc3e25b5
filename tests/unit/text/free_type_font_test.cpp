/*
 * Checks the FreeType-backed font against real and hand-built font files. Each test writes a font
 * into a temporary folder served by a folder file factory, loads it through CFreeTypeFont with a
 * shared CFontCache, and inspects the SGlyphBits that renderGlyph fills in. Both load and
 * renderGlyph return false on success and true on failure. Tests that need an installed system
 * font copy its bytes in through installedFontFile and skip when it is absent. The shared cache is
 * also checked, both for its face registry and, through a log capture attached to it, for the
 * lines written when a font fails.
 */
#include "core/char_code.h"
#include "platform/system_font_config.h"
#include "text/font_cache.h"
#include "text/free_type_font.h"
#include "text_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tolvane {
namespace {

using texttest::CFolderFileFactory;
using texttest::CLogCapture;

// An installed font's file, found the way the system-font back end finds it; "" when it is not installed.
std::string installedFontFile(const std::string& family) {
    // A true result from match, or a match that names another family, both yield an empty string,
    // so a substituted face never stands in for the family the test asks for.
    CSystemFontConfig config;
    SSystemFontMatch match;
    if (config.match(family, false, false, match) || match.family != family) return "";
    // The whole file is read into one string; if the path cannot be read the string comes back
    // empty, and copyInstalled treats that as not installed.
    std::ifstream file(match.path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Each test gets a fresh temporary folder and cache. Every font made by makeFont shares both,
// which lets faceRegistry count the fonts that read one file.
class FreeTypeFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testing_images::makeTempFolder("ttf");
        factory = std::make_shared<CFolderFileFactory>(folder);
        cache = std::make_shared<CFontCache>();
    }
    // The code kind is set before any load so that the codes later passed to renderGlyph are read
    // in that character set.
    std::shared_ptr<CFreeTypeFont> makeFont(int kind = kCharCodeUtf8) {
        auto font = std::make_shared<CFreeTypeFont>(factory, cache);
        font->setCodeKind(kind);
        return font;
    }
    // Returns false so the caller can skip. The font is stored under the test's own file name, so
    // load finds it in the game folder rather than through the system.
    bool copyInstalled(const std::string& family, const std::string& name) {
        const std::string bytes = installedFontFile(family);
        if (bytes.empty()) return false;
        texttest::writeFile(folder, name, bytes);
        return true;
    }

    std::string folder;
    std::shared_ptr<CFolderFileFactory> factory;
    std::shared_ptr<CFontCache> cache;
};

TEST_F(FreeTypeFontTest, AFontFileInTheGameFolderLoadsAndRenders) {
    if (!copyInstalled("DejaVu Sans", "sans.ttf")) GTEST_SKIP() << "DejaVu Sans is not installed";
    auto font = makeFont();
    ASSERT_FALSE(font->load("sans.ttf", 128, 24, false, false, false));
    EXPECT_EQ(font->getSizeLowByte(), 24);
    EXPECT_GE(font->getUnderlineSize(), 1);
    // The underline lies below the strikeout and above the bottom of the 24-pixel cell, with
    // positions growing downward from the cell top.
    EXPECT_GT(font->getUnderlinePosition(), font->getStrikeoutPosition());
    EXPECT_LT(font->getUnderlinePosition(), 24);
    SGlyphBits glyph;
    ASSERT_FALSE(font->renderGlyph('H', glyph));
    ASSERT_NE(glyph.bits, nullptr);
    EXPECT_EQ(glyph.bytesPerPixel, 1);
    EXPECT_GT(glyph.width, 8);
    EXPECT_GT(glyph.top, 0); // below the cell top by the space above a capital
    EXPECT_GE(glyph.pitch, glyph.width);
    // Fully covered pixels are counted row by row through pitch, since a row may be padded past
    // width.
    int opaque = 0;
    for (int y = 0; y < glyph.height; ++y)
        for (int x = 0; x < glyph.width; ++x) opaque += glyph.bits[y * glyph.pitch + x] == 255;
    EXPECT_GT(opaque, 20);
    const int regularWidth = glyph.width;
    const int advance = glyph.advance;

    // Bold thickens, italic slants: both widen the bitmap, neither changes which face is read.
    auto bold = makeFont();
    ASSERT_FALSE(bold->load("sans.ttf", 128, 24, true, false, false));
    ASSERT_FALSE(bold->renderGlyph('H', glyph));
    EXPECT_GT(glyph.width, regularWidth);
    auto italic = makeFont();
    ASSERT_FALSE(italic->load("sans.ttf", 128, 24, false, true, false));
    ASSERT_FALSE(italic->renderGlyph('H', glyph));
    EXPECT_GT(glyph.width, regularWidth + 4);
    // All three fonts load the same file, so the registry holds one face whose use count is three.
    EXPECT_EQ(cache->faceRegistry.size(), 1u);
    EXPECT_EQ(cache->faceRegistry.at("sans.ttf")->useCount, 3);

    // Fonts of other sizes share the face and ask for their own size again when drawing.
    auto small = makeFont();
    ASSERT_FALSE(small->load("sans.ttf", 128, 1, false, false, false));
    EXPECT_EQ(small->getUnderlineSize(), 1);
    EXPECT_EQ(small->getUnderlinePosition(), 0); // at or past the size: size - thickness
    // Rendering through the 24-pixel font after the 1-pixel font was loaded must give the earlier
    // advance, so the shared face is not left at size 1.
    ASSERT_FALSE(font->renderGlyph('H', glyph));
    EXPECT_EQ(glyph.advance, advance);

    // The last font of a face to go takes the face out of the registry.
    bold.reset();
    italic.reset();
    small.reset();
    font.reset();
    // The registry empties only once all four fonts that used the face are gone.
    EXPECT_TRUE(cache->faceRegistry.empty());
}

TEST_F(FreeTypeFontTest, ShiftJisCodesReachTheUnicodeGlyph) {
    if (!copyInstalled("IPAGothic", "gothic.ttf")) GTEST_SKIP() << "IPAGothic is not installed";
    auto unicode = makeFont(kCharCodeUtf8);
    auto shiftJis = makeFont(kCharCodeShiftJis);
    ASSERT_FALSE(unicode->load("gothic.ttf", 128, 24, false, false, false));
    ASSERT_FALSE(shiftJis->load("gothic.ttf", 128, 24, false, false, false));
    SGlyphBits a, b;
    ASSERT_FALSE(unicode->renderGlyph(0x3042, a));
    const int width = a.width, height = a.height, advance = a.advance;
    auto euc = makeFont(kCharCodeEucJp);
    ASSERT_FALSE(euc->load("gothic.ttf", 128, 24, false, false, false));
    // Each code is compared with the UTF-8 glyph by width, height and advance only, not by its
    // pixels.
    for (const auto& [font, code] : {std::make_pair(shiftJis, 0x82A0), std::make_pair(euc, 0xA4A2)}) {
        ASSERT_FALSE(font->renderGlyph(code, b)) << code;
        EXPECT_EQ(b.width, width) << code;
        EXPECT_EQ(b.height, height) << code;
        EXPECT_EQ(b.advance, advance) << code;
    }
    // At size 24 this character advances by the full size.
    EXPECT_EQ(advance, 24);
}

TEST_F(FreeTypeFontTest, BitmapOnlyFontsUseTheirStrikeScaledToTheSize) {
    texttest::writeFile(folder, "tiny.bdf", texttest::kBitmapFont);
    auto font = makeFont();
    // kBitmapFont holds a one-bit strike, and at size 8 its A is 6 pixels wide.
    ASSERT_FALSE(font->load("tiny.bdf", 128, 8, false, false, false));
    SGlyphBits glyph;
    ASSERT_FALSE(font->renderGlyph('A', glyph));
    EXPECT_EQ(glyph.width, 6);
    EXPECT_EQ(glyph.advance, 6);
    EXPECT_EQ(glyph.bits[0], 255); // one-bit pixels become full coverage
    EXPECT_EQ(glyph.bits[1 * glyph.pitch + 1], 0);
    // Reloading the same object at size 16 scales the strike by two: width 6 becomes 12, and the
    // advance becomes 12 as well.
    ASSERT_FALSE(font->load("tiny.bdf", 128, 16, false, false, false));
    ASSERT_FALSE(font->renderGlyph('A', glyph));
    EXPECT_EQ(glyph.width, 12);
    EXPECT_EQ(glyph.height, 16);
    EXPECT_EQ(glyph.advance, 12);
    EXPECT_GE(font->getUnderlineSize(), 1);
    EXPECT_LT(font->getUnderlinePosition(), 16);
    // Emboldening a one-bit strike gives coverage bytes as well.
    auto bold = makeFont();
    ASSERT_FALSE(bold->load("tiny.bdf", 128, 8, true, false, false));
    ASSERT_FALSE(bold->renderGlyph('A', glyph));
    EXPECT_GT(glyph.width, 6);
    EXPECT_EQ(glyph.bits[0], 255);
}

TEST_F(FreeTypeFontTest, ColourFontsGiveStraightAlphaPixels) {
    if (!copyInstalled("Noto Color Emoji", "emoji.ttf")) GTEST_SKIP() << "no colour font installed";
    auto font = makeFont();
    ASSERT_FALSE(font->load("emoji.ttf", 128, 24, false, false, false));
    SGlyphBits glyph;
    ASSERT_FALSE(font->renderGlyph(0x1F600, glyph));
    EXPECT_EQ(glyph.bytesPerPixel, 4);
    EXPECT_LE(glyph.width, 32); // the 109-pixel strike brought down to about 24 pixels
    EXPECT_GE(glyph.width, 20);
    bool opaque = false, premultipliedLeft = false;
    for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
            // p[3] is the alpha byte and the first three bytes are colour channels; rows are
            // stepped by pitch and pixels by four bytes.
            const uint8_t* p = glyph.bits + y * glyph.pitch + x * 4;
            opaque = opaque || p[3] == 255;
            premultipliedLeft = premultipliedLeft || p[0] > p[3] || p[1] > p[3] || p[2] > p[3];
        }
    }
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(premultipliedLeft); // straight colour may exceed its alpha, premultiplied never does
}

TEST_F(FreeTypeFontTest, MissingBrokenAndAbsurdFacesFailCleanly) {
    texttest::writeFile(folder, "broken.ttf", "this is not a font at all");
    texttest::writeFile(folder, "empty.ttf", "");
    CLogCapture log(cache);
    auto font = makeFont();
    // Missing, non-font and empty files all fail to load.
    EXPECT_TRUE(font->load("missing.ttf", 128, 24, false, false, false));
    EXPECT_EQ(log.count(), 0u); // the next back end will be asked: not worth a line
    EXPECT_TRUE(font->load("broken.ttf", 128, 24, false, false, false));
    EXPECT_TRUE(font->load("broken.ttf", 128, 24, false, false, false));
    EXPECT_TRUE(font->load("empty.ttf", 128, 24, false, false, false));
    // The second load of broken.ttf at size 24 adds no line.
    EXPECT_EQ(log.count(), 2u); // once per broken file
    EXPECT_TRUE(log.contains("broken.ttf"));
    SGlyphBits glyph;
    // No load has succeeded, so renderGlyph reports failure.
    EXPECT_TRUE(font->renderGlyph('A', glyph));
    for (int size : {0, -24, 4096, int(0x80000000u)}) {
        EXPECT_TRUE(font->load("broken.ttf", 128, size, false, false, false)) << size;
    }
    // Each of the four out-of-range sizes adds one line, taking the count from 2 to 6.
    EXPECT_EQ(log.count(), 6u);
}

TEST_F(FreeTypeFontTest, GlyphsBlownUpByATinyCellOrStrikeAreRefusedBeforeTheyAreDrawn) {
    // The size asks for the cell (ascender to descender). A face that claims a cell of a few units scales its
    // em to thousands of pixels; drawing its glyphs took seconds and hundreds of megabytes each.
    std::ifstream file(std::string(TOLVANE_SOURCE_ROOT) + "/tests/fuzz/corpus/game_font/square.ttf",
                       std::ios::binary);
    std::stringstream read;
    read << file.rdbuf();
    std::string bytes = read.str();
    ASSERT_GT(bytes.size(), 12u);
    texttest::writeFile(folder, "square.ttf", bytes);
    // Reads a big-endian 16-bit value, the byte order OpenType uses for its numbers.
    const auto be16 = [&bytes](size_t at) {
        return size_t(uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1]));
    };
    bool patched = false;
    // Walks the OpenType table directory. The table count is at byte 4, and sixteen-byte records
    // start at byte 12, each with its four-character tag first and its 32-bit offset at bytes 8 to
    // 11.
    for (size_t entry = 12; entry + 16 <= 12 + be16(4) * 16; entry += 16) {
        if (bytes.compare(entry, 4, "hhea") != 0) continue;
        // The table offset is rebuilt from its two 16-bit halves.
        const size_t table = be16(entry + 8) << 16 | be16(entry + 10);
        ASSERT_LE(table + 8, bytes.size());
        bytes.replace(table + 4, 4, std::string("\0\x14\0\0", 4)); // ascender 20, descender 0
        patched = true;
    }
    // A font with no hhea record leaves patched false, which stops the test instead of running it
    // on an unpatched copy.
    ASSERT_TRUE(patched);
    texttest::writeFile(folder, "tiny_cell.ttf", bytes);

    CLogCapture log(cache);
    SGlyphBits glyph;
    // The unpatched face, at size 200 with bold and italic, renders within 200 rows and logs
    // nothing. So the refusals below come from the patched cell alone.
    auto sane = makeFont();
    ASSERT_FALSE(sane->load("square.ttf", 128, 200, true, true, false));
    EXPECT_FALSE(sane->renderGlyph('A', glyph));
    EXPECT_GT(glyph.width, 0);
    EXPECT_LE(glyph.height, 200);
    EXPECT_EQ(log.count(), 0u);
    // Plain and styled loads both succeed. The refusal happens in renderGlyph, which leaves bits
    // null.
    for (bool styled : {false, true}) {
        auto font = makeFont();
        ASSERT_FALSE(font->load("tiny_cell.ttf", 128, 200, styled, styled, false));
        EXPECT_TRUE(font->renderGlyph('A', glyph)) << styled;
        EXPECT_EQ(glyph.bits, nullptr);
    }
    EXPECT_TRUE(log.contains("tiny_cell.ttf\" does not render: its outline spans 5000x7000 pixels"))
        << ::testing::PrintToString(log.lines);

    // A strike's glyph far taller than the strike, and one that becomes so when the strike is scaled up.
    std::string bdf = "STARTFONT 2.1\nFONT -t-t-medium-r-normal--8-80-75-75-c-80-iso10646-1\nSIZE 8 75 75\n"
                      "FONTBOUNDINGBOX 8 8 0 -1\nSTARTPROPERTIES 2\nFONT_ASCENT 7\nFONT_DESCENT 1\n"
                      "ENDPROPERTIES\nCHARS 2\n";
    // In a strike of 8 pixels, A is given 100 rows and B 300.
    for (const char* glyphText : {"STARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 100 0 0\n",
                                  "STARTCHAR B\nENCODING 66\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 300 0 0\n"}) {
        bdf += glyphText;
        bdf += "BITMAP\nFF\nENDCHAR\n";
    }
    texttest::writeFile(folder, "tall.bdf", bdf + "ENDFONT\n");
    auto strike = makeFont();
    ASSERT_FALSE(strike->load("tall.bdf", 128, 8, false, false, false));
    // A's 100 rows are still drawn at size 8, while B's 300 rows are refused and logged.
    EXPECT_FALSE(strike->renderGlyph('A', glyph));
    EXPECT_EQ(glyph.height, 100);
    EXPECT_TRUE(strike->renderGlyph('B', glyph));
    EXPECT_TRUE(log.contains("tall.bdf\": its bitmap spans 8x300 pixels at size 8"));
    // At size 200 with bold the 8-pixel strike is scaled up, so even A grows past what is
    // accepted.
    ASSERT_FALSE(strike->load("tall.bdf", 128, 200, true, false, false));
    EXPECT_TRUE(strike->renderGlyph('A', glyph));
    EXPECT_TRUE(log.contains("its bitmap scaled from its strike spans"));
}

TEST_F(FreeTypeFontTest, ABitmapGlyphWithoutItsRowsIsReportedNotRead) {
    // A BDF glyph whose BITMAP section is missing: FreeType gives it a size but no pixels.
    const std::string glyph = "STARTCHAR %s\nENCODING %d\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 2 0 0\n";
    std::string bdf = "STARTFONT 2.1\nFONT -t-t-medium-r-normal--8-80-75-75-c-80-iso10646-1\nSIZE 8 75 75\n"
                      "FONTBOUNDINGBOX 8 8 0 -1\nSTARTPROPERTIES 2\nFONT_ASCENT 7\nFONT_DESCENT 1\n"
                      "ENDPROPERTIES\nCHARS 2\n";
    // The glyph header template is filled with snprintf. A gets its BITMAP rows, while B ends
    // right after its header.
    char text[160];
    std::snprintf(text, sizeof text, glyph.c_str(), "A", 65);
    bdf += std::string(text) + "BITMAP\nFF\n81\nENDCHAR\n";
    std::snprintf(text, sizeof text, glyph.c_str(), "B", 66);
    bdf += std::string(text) + "ENDCHAR\nENDFONT\n";
    texttest::writeFile(folder, "cut.bdf", bdf);
    CLogCapture log(cache);
    auto font = makeFont();
    ASSERT_FALSE(font->load("cut.bdf", 128, 8, false, false, false));
    SGlyphBits drawn;
    // A keeps its full BBX width of 8 and logs nothing.
    EXPECT_FALSE(font->renderGlyph('A', drawn));
    EXPECT_EQ(drawn.width, 8);
    EXPECT_EQ(log.count(), 0u);
    // B fails with bits left null, and a log line is written instead of a read of rows it does not
    // have.
    EXPECT_TRUE(font->renderGlyph('B', drawn));
    EXPECT_EQ(drawn.bits, nullptr);
    EXPECT_TRUE(log.contains("without pixels"));
}

} // namespace
} // namespace tolvane
