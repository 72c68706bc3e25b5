#include "core/char_code.h"
#include "core/charset.h"
#include "platform/system_font_config.h"
#include "tests/support/process_settings_scope.h"
#include "text/font_cache.h"
#include "text/system_font.h"
#include "text_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tolvane {
namespace {

bool ipaInstalled() {
    std::set<std::string> names;
    CSystemFontConfig().listFamilies(names, false);
    return names.count("IPAGothic") && names.count("IPAPGothic") && names.count("IPAMincho");
}

class SystemFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ipaInstalled()) GTEST_SKIP() << "the IPA fonts are not installed";
    }
    std::shared_ptr<CSystemFont> makeFont(int kind, std::shared_ptr<CFontCache> cache = nullptr) {
        CharCodeKind = kind;
        return std::make_shared<CSystemFont>(cache ? cache : std::make_shared<CFontCache>());
    }
    CProcessSettingsScope processSettings; // makeFont changes the character code
};

TEST_F(SystemFontTest, WindowsFaceNamesResolveToInstalledJapaneseFamilies) {
    struct SCase {
        const char* name;
        const char* family;
    } cases[] = {
        {"ＭＳ ゴシック", "IPAGothic"},
        {"MS Gothic", "IPAGothic"},
        {"ＭＳ 明朝", "IPAMincho"},
        {"MS Mincho", "IPAMincho"},
        {"ＭＳ Ｐゴシック", "IPAPGothic"},
        {"MS PGothic", "IPAPGothic"},
        {"MS UI Gothic", "IPAPGothic"},
        {"メイリオ", "IPAPGothic"},
        {"Meiryo", "IPAPGothic"},
        // Vertical faces draw from their family's file.
        {"@ＭＳ ゴシック", "IPAGothic"},
        {"@IPAMincho", "IPAMincho"},
    };
    auto cache = std::make_shared<CFontCache>();
    auto unicode = makeFont(kCharCodeUtf8, cache);
    for (const SCase& c : cases) {
        SSystemFontMatch match;
        ASSERT_FALSE(cache->getSystemFontConfig().match(c.name, false, false, match)) << c.name;
        EXPECT_EQ(match.family, c.family) << c.name;
        EXPECT_FALSE(unicode->load(c.name, 128, 24, false, false, false)) << c.name;
        EXPECT_EQ(unicode->getFilePath(), match.path);
    }
    // A Shift-JIS game names the face in Shift-JIS.
    auto shiftJis = makeFont(kCharCodeShiftJis);
    EXPECT_FALSE(shiftJis->load(utf8ToSjis("ＭＳ ゴシック"), 128, 24, false, false, false));
    SGlyphBits glyph;
    ASSERT_FALSE(shiftJis->renderGlyph(0x82A0, glyph)); // あ
    EXPECT_NE(glyph.bits, nullptr);
    EXPECT_EQ(glyph.bytesPerPixel, 1);
    // Unknown families fail, and so does everything under EUC-JP.
    EXPECT_TRUE(unicode->load("No Such Family 12345", 128, 24, false, false, false));
    auto euc = makeFont(kCharCodeEucJp);
    EXPECT_TRUE(euc->load("IPAGothic", 128, 24, false, false, false));
}

TEST_F(SystemFontTest, MetricsSplitTheCellOfTheRequestedHeight) {
    auto font = makeFont(kCharCodeUtf8);
    for (int size : {12, 24, 37}) {
        ASSERT_FALSE(font->load("ＭＳ ゴシック", 128, size, false, false, false));
        EXPECT_EQ(font->getAscent() + font->getDescent(), size);
        EXPECT_GT(font->getAscent(), font->getDescent());
        EXPECT_GT(font->getAverageWidth(), 0);
        EXPECT_GT(font->getUnderlinePosition(), font->getAscent() - 1); // below the baseline
        EXPECT_LE(font->getUnderlinePosition(), size);
        EXPECT_LT(font->getStrikeoutPosition(), font->getAscent());
        EXPECT_GE(font->getUnderlineSize(), 1);
        SGlyphBits glyph;
        // Spaces move by the average width (the wide space by twice that) and have no pixels.
        ASSERT_FALSE(font->renderGlyph(' ', glyph));
        EXPECT_EQ(glyph.advance, font->getAverageWidth());
        EXPECT_EQ(glyph.bits, nullptr);
        ASSERT_FALSE(font->renderGlyph(0x3000, glyph));
        EXPECT_EQ(glyph.advance, 2 * font->getAverageWidth());
        // A full-width character fills the em of the monospaced face.
        ASSERT_FALSE(font->renderGlyph(0x6F22, glyph));
        EXPECT_GE(glyph.top, 0);
        EXPECT_LE(glyph.top + glyph.height, size + 1);
        EXPECT_NEAR(glyph.advance, 2 * font->getAverageWidth(), 1);
    }
    // The family has no bold file: bold is synthesised and thickens the strokes.
    SGlyphBits regular, bold;
    ASSERT_FALSE(font->load("IPAGothic", 128, 24, false, false, false));
    ASSERT_FALSE(font->renderGlyph('l', regular));
    const int regularWidth = regular.width;
    ASSERT_FALSE(font->load("IPAGothic", 128, 24, true, false, false));
    ASSERT_FALSE(font->renderGlyph('l', bold));
    EXPECT_GT(bold.width, regularWidth);
    // A failed load has already let the previous face go.
    EXPECT_TRUE(font->load("IPAGothic", 128, 0, false, false, false));
    EXPECT_TRUE(font->renderGlyph('l', bold));
}

// The strongest coverage of a glyph's pixels (1-byte glyphs).
int strongestCoverage(const SGlyphBits& glyph) {
    int strongest = 0;
    for (int y = 0; y < glyph.height; ++y)
        for (int x = 0; x < glyph.width; ++x)
            strongest = std::max(strongest, int(glyph.bits[int64_t(y) * glyph.pitch + x]));
    return strongest;
}

TEST_F(SystemFontTest, InkOnAndBelowTheBaselineIsDrawnAtEverySize) {
    // The hints of the IPA faces flatten "_" to no height at many sizes (20 among them): it must still
    // draw, as one solid row below the baseline, and so must the other glyphs that sit on the baseline.
    auto font = makeFont(kCharCodeUtf8);
    for (const char* face : {"IPAGothic", "IPAMincho"}) {
        for (const char* style : {"", "italic", "bold"}) {
            const bool italic = style == std::string("italic"), bold = style == std::string("bold");
            for (int size = 6; size <= 48; ++size) {
                ASSERT_FALSE(font->load(face, 128, size, bold, italic, false)) << face << " " << size;
                for (int code : {'_', ',', '.', 'g'}) {
                    SGlyphBits glyph;
                    const std::string where = std::string(face) + " " + style + " " + std::to_string(size) +
                                              " '" + char(code) + "'";
                    ASSERT_FALSE(font->renderGlyph(code, glyph)) << where;
                    ASSERT_NE(glyph.bits, nullptr) << where;
                    EXPECT_GT(glyph.advance, 0) << where;
                    if (code != '_') {
                        EXPECT_GT(strongestCoverage(glyph), 0) << where;
                        continue;
                    }
                    EXPECT_GE(strongestCoverage(glyph), 128) << where;
                    EXPECT_GE(glyph.top, font->getAscent()) << where;
                    EXPECT_LE(glyph.top + glyph.height, size + 1) << where;
                }
            }
        }
    }
}

TEST_F(SystemFontTest, TheFamilyListHoldsTheAliasesOfInstalledStandIns) {
    CSystemFontConfig config;
    std::set<std::string> all, fixed;
    config.listFamilies(all, false);
    config.listFamilies(fixed, true);
    for (const char* name :
         {"ＭＳ ゴシック", "MS Gothic", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "MS UI Gothic", "メイリオ"})
        EXPECT_TRUE(all.count(name)) << name;
    EXPECT_TRUE(fixed.count("MS Gothic"));
    EXPECT_FALSE(fixed.count("MS PGothic"));
    EXPECT_TRUE(fixed.count("IPAGothic"));
    EXPECT_FALSE(fixed.count("IPAPGothic"));
    // Japanese families and the aliases have vertical faces, listed like any face; Latin families have none.
    for (const char* name : {"@IPAGothic", "@IPAPMincho", "@ＭＳ ゴシック", "@MS PGothic", "@メイリオ"})
        EXPECT_TRUE(all.count(name)) << name;
    EXPECT_TRUE(fixed.count("@MS Gothic"));
    EXPECT_TRUE(fixed.count("@IPAGothic"));
    EXPECT_FALSE(fixed.count("@MS PGothic"));
    EXPECT_FALSE(all.count("@DejaVu Sans"));
}

} // namespace
} // namespace tolvane
