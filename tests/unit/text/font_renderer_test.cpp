#include "core/char_code.h"
#include "text/font_atlas.h"
#include "text/font_cache.h"
#include "text/font_renderer.h"
#include "text_fixture.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using texttest::CSyntheticFont;
using texttest::pixelAt;
using texttest::solidGlyph;

class FontRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        font = std::make_shared<CSyntheticFont>();
        renderer = std::make_shared<CMemoryRenderer>();
        cache = std::make_shared<CFontCache>();
        glyphs = std::make_unique<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font}, renderer, cache);
        ASSERT_FALSE(glyphs->setFont("synthetic", 24, false, false));
    }
    CFontRenderer::CCharSurface draw(int code, uint32_t color = 0xFFFFFF, uint32_t shadowColor = 0,
                                     uint32_t outlineColor = 0) {
        return glyphs->getCharSurface(code, color, shadowColor, outlineColor);
    }
    // Pixel of a glyph's box, relative to its rectangle.
    static uint32_t boxPixel(const CFontRenderer::CCharSurface& glyph, int x, int y) {
        return pixelAt(glyph.surface, int(glyph.rect.getLeft()) + x, int(glyph.rect.getTop()) + y);
    }

    std::shared_ptr<CSyntheticFont> font;
    std::shared_ptr<CMemoryRenderer> renderer;
    std::shared_ptr<CFontCache> cache;
    std::unique_ptr<CFontRenderer> glyphs;
};

TEST_F(FontRendererTest, CoverageOutlineAndShadowPixelsFollowTheFormulas) {
    // Plain coverage: the text colour everywhere, the coverage as alpha.
    font->glyphs['a'] = solidGlyph(2, 1, 255, 2);
    font->glyphs['a'].pixels[1] = 128;
    auto plain = draw('a', 0x112233);
    ASSERT_TRUE(plain.surface);
    EXPECT_EQ(plain.rect.getWidth(), 2);
    EXPECT_EQ(boxPixel(plain, 0, 0), 0xFF112233u);
    EXPECT_EQ(boxPixel(plain, 1, 0), 0x80112233u);

    // Outline 1 round a half-covered pixel: the pixel mixes text and outline, its ring takes the outline
    // colour with the largest coverage of its 3 x 3 square as alpha.
    font->glyphs['b'] = solidGlyph(1, 1, 128, 1);
    glyphs->setOutline(1);
    auto outlined = draw('b', 0xFF0000, 0, 0x0000FF);
    ASSERT_EQ(outlined.rect.getWidth(), 3);
    ASSERT_EQ(outlined.rect.getHeight(), 3);
    EXPECT_EQ(boxPixel(outlined, 1, 1), 0xFF80007Fu); // red 255 x 128/255, blue 255 x 127/255
    EXPECT_EQ(boxPixel(outlined, 0, 0), 0x800000FFu);
    EXPECT_EQ(boxPixel(outlined, 2, 1), 0x800000FFu);
    EXPECT_EQ(outlined.advance, 1 + 2);

    // Shadow 1: cast behind a half-transparent pixel it is mixed by the two weights; never cast by itself.
    glyphs->setOutline(0);
    glyphs->setShadow(1);
    CSyntheticFont::SGlyph two = solidGlyph(2, 2, 0, 2);
    two.pixels = {255, 0, 0, 128};
    font->glyphs['c'] = two;
    auto shadowed = draw('c', 0xFFFFFF, 0x000000);
    ASSERT_EQ(shadowed.rect.getWidth(), 3);
    EXPECT_EQ(boxPixel(shadowed, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(boxPixel(shadowed, 1, 1), 0xFF808080u); // white at 128/255 over black shadow at full
    EXPECT_EQ(boxPixel(shadowed, 2, 2), 0x80000000u); // the shadow of (1, 1), not of the shadow at (1, 1)
    EXPECT_EQ(boxPixel(shadowed, 1, 0), 0x00FFFFFFu);
    EXPECT_EQ(shadowed.advance, 2 + 1);
}

TEST_F(FontRendererTest, ColourGlyphsKeepTheirPixelsAndColourTheOutlineMix) {
    CSyntheticFont::SGlyph colour;
    colour.width = colour.height = 1;
    colour.advance = 1;
    colour.bytesPerPixel = 4;
    colour.pixels = {0x10, 0x20, 0x30, 0xFF}; // B, G, R, A
    font->glyphs['e'] = colour;
    colour.pixels = {0x00, 0x00, 0xFF, 0x80};
    font->glyphs['f'] = colour;
    EXPECT_EQ(boxPixel(draw('e', 0xFFFFFF), 0, 0), 0xFF302010u);
    glyphs->setOutline(1);
    auto mixed = draw('f', 0xFFFFFF, 0, 0x0000FF);
    EXPECT_EQ(boxPixel(mixed, 1, 1), 0xFF80007Fu); // its own red in place of the text colour
}

TEST_F(FontRendererTest, LinesWidenAndGrowTheBox) {
    font->setLines(2, 20, 1, 10);
    // A space with underline is a box as wide as its advance holding only the line.
    font->glyphs[' '] = CSyntheticFont::SGlyph();
    font->glyphs[' '].advance = 10;
    glyphs->setUnderline(true);
    auto space = draw(' ', 0x00FF00);
    ASSERT_TRUE(space.surface);
    EXPECT_EQ(space.rect.getWidth(), 10);
    EXPECT_EQ(space.rect.getHeight(), 22);
    EXPECT_EQ(boxPixel(space, 0, 19), 0x0000FF00u);
    EXPECT_EQ(boxPixel(space, 9, 20), 0xFF00FF00u);
    EXPECT_EQ(boxPixel(space, 9, 21), 0xFF00FF00u);
    EXPECT_EQ(space.advance, 10);

    // Without lines a space has no surface, only its advance, and is not cached.
    glyphs->setUnderline(false);
    auto bare = draw(' ');
    EXPECT_FALSE(bare.surface);
    EXPECT_EQ(bare.advance, 10);

    struct SCase {
        int left, width, advance;
        float width_, xOffset;
    } cases[] = {
        {-2, 4, 6, 8, -2}, // a negative bearing keeps its offset and the box reaches the advance
        {2, 3, 6, 6, 0},   // a positive bearing is folded into the box
    };
    int code = 'g';
    glyphs->setUnderline(true);
    for (const SCase& c : cases) {
        font->glyphs[code] = solidGlyph(c.width, 4, 255, c.advance, c.left, 0);
        auto glyph = draw(code);
        EXPECT_EQ(glyph.rect.getWidth(), c.width_) << c.left;
        EXPECT_EQ(glyph.xOffset, c.xOffset) << c.left;
        ++code;
    }

    // A line above the cell top moves the glyph down and the box top up to the line.
    font->setLines(1, -3, 1, 10);
    font->glyphs['k'] = solidGlyph(2, 4, 255, 2, 0, 0);
    auto above = draw('k');
    EXPECT_EQ(above.yOffset, -3);
    EXPECT_EQ(above.rect.getHeight(), 7);
    EXPECT_EQ(boxPixel(above, 0, 0), 0xFFFFFFFFu); // the line
    EXPECT_EQ(boxPixel(above, 0, 1) >> 24, 0u);    // the gap
    EXPECT_EQ(boxPixel(above, 0, 3), 0xFFFFFFFFu); // the glyph, three rows down
}

TEST_F(FontRendererTest, ShelvesFillAPageThenANewPageStartsAtTheOrigin) {
    for (int code = 0x100; code < 0x100 + 51; ++code) font->glyphs[code] = solidGlyph(100, 50, 255, 100);
    std::vector<CFontRenderer::CCharSurface> drawn;
    for (int code = 0x100; code < 0x100 + 51; ++code) drawn.push_back(draw(code));
    EXPECT_EQ(drawn[1].rect.getLeft(), 101); // one pixel apart on a shelf
    EXPECT_EQ(drawn[5].rect.getLeft(), 0);   // the sixth does not fit: a new shelf
    EXPECT_EQ(drawn[5].rect.getTop(), 51);   // one pixel below the tallest of the shelf above
    EXPECT_EQ(drawn[49].rect.getTop(), 459); // ten shelves fit
    EXPECT_NE(drawn[50].surface, drawn[49].surface);
    EXPECT_EQ(drawn[50].rect.getLeft(), 0);
    EXPECT_EQ(drawn[50].rect.getTop(), 0);
    EXPECT_EQ(cache->atlasPageBytes, 2 * 4 * 512 * 512);
    EXPECT_EQ(drawn[0].surface.use_count() > 1, true); // the old page lives on with its glyphs
    // Another size class packs onto pages of its own.
    ASSERT_FALSE(glyphs->setFont("synthetic", 8, false, false));
    auto small = draw(0x100);
    EXPECT_NE(small.surface, drawn[50].surface);
    EXPECT_EQ(cache->atlasMap.size(), 2u);
}

TEST_F(FontRendererTest, AGlyphLargerThanAPageGetsASurfaceOfItsOwn) {
    font->glyphs['L'] = solidGlyph(600, 10, 255, 600);
    auto large = draw('L');
    ASSERT_TRUE(large.surface);
    EXPECT_EQ(large.surface->getWidth(), 600);
    EXPECT_EQ(boxPixel(large, 599, 9), 0xFFFFFFFFu);
    EXPECT_EQ(cache->atlasPageBytes, 0);
    EXPECT_TRUE(cache->glyphCache.empty());
    draw('L');
    EXPECT_EQ(font->renders, 2); // not cached: it would pin its memory for the whole run

    // Close to a page limit, glyphs get their own surfaces as well.
    font->glyphs['m'] = solidGlyph(3, 3, 255, 3);
    cache->fontCacheLimit = 0x80000;
    auto limited = draw('m');
    EXPECT_EQ(limited.surface->getWidth(), 3);
    EXPECT_TRUE(cache->glyphCache.empty());
}

TEST_F(FontRendererTest, ScriptSizesAreClampedWithALogLine) {
    texttest::CLogCapture log(cache);
    struct SCase {
        int64_t given;
        int expected;
    } shadows[] = {{-1, 0}, {300, 255}, {int64_t(4294967295u), 255}, {7, 7}};
    for (const SCase& c : shadows) {
        glyphs->setShadow(c.given);
        EXPECT_EQ(glyphs->getShadow(), c.expected) << c.given;
        glyphs->setOutline(c.given);
        EXPECT_EQ(glyphs->getOutline(), c.expected) << c.given;
    }
    EXPECT_EQ(log.count(), 6u);
    glyphs->setFont("synthetic", 0, false, false);
    EXPECT_EQ(glyphs->getSize(), 1);
    glyphs->setFont("synthetic", int(0x80000000u), false, false);
    EXPECT_EQ(glyphs->getSize(), 1);
    glyphs->setFont("synthetic", 5000, false, false);
    EXPECT_EQ(glyphs->getSize(), 2048);
    EXPECT_EQ(font->getSizeLowByte(), 2048 & 0xFF);
    EXPECT_EQ(log.count(), 9u);
    // The largest outline and shadow still make a box (and a surface of its own).
    font->glyphs['x'] = solidGlyph(4, 4, 255, 4);
    glyphs->setShadow(255);
    glyphs->setOutline(255);
    auto big = draw('x');
    ASSERT_TRUE(big.surface);
    EXPECT_EQ(big.rect.getWidth(), 255 + 2 * 255 + 4);
}

TEST_F(FontRendererTest, TheCacheIsSharedByRenderersAndKeyedByColour) {
    font->glyphs['a'] = solidGlyph(2, 2, 255, 2);
    CFontRenderer other({font}, renderer, cache);
    ASSERT_FALSE(other.setFont("synthetic", 24, false, false));
    auto first = draw('a', 0xFFFFFF);
    auto second = other.getCharSurface('a', 0xFFFFFF, 0, 0);
    EXPECT_EQ(font->renders, 1);
    EXPECT_EQ(first.surface, second.surface);
    EXPECT_EQ(first.rect.getLeft(), second.rect.getLeft());
    draw('a', 0xFF0000);
    EXPECT_EQ(font->renders, 2);
    EXPECT_EQ(cache->rasterisedGlyphs, 2u);

    // A character that does not render is not cached, and a failed face keeps the current font.
    EXPECT_FALSE(draw('?').surface);
    EXPECT_FALSE(draw('?').surface);
    EXPECT_EQ(font->renders, 4);
    EXPECT_TRUE(glyphs->setFont("no such face", 24, false, false));
    EXPECT_EQ(glyphs->getCurrentFont(), font);
    EXPECT_FALSE(draw(0).surface);
}

TEST(FontRendererCodes, ToCharCodeReadsOneCharacterOfEachKind) {
    CFontRenderer renderer({}, nullptr, nullptr);
    struct SCase {
        int kind;
        const char* text;
        int code;
    } cases[] = {
        {kCharCodeShiftJis, "\x82\xA0", 0x82A0},
        {kCharCodeShiftJis, "A", 'A'},
        {kCharCodeShiftJis, "\xB1", 0xB1},
        {kCharCodeEucJp, "\xA4\xA2", 0xA4A2},
        {kCharCodeEucJp, "\x8E\xB1", 0x8EB1},
        {kCharCodeUtf8, "\xE3\x81\x82", 0x3042},
        {kCharCodeUtf8, "\xF0\x9F\x98\x80", 0x1F600},
        {kCharCodeUtf8, "z", 'z'},
        {7, "A", 0},
    };
    for (const SCase& c : cases) {
        renderer.setCodeKind(c.kind);
        EXPECT_EQ(renderer.toCharCode(c.text), c.code) << c.text;
    }
    EXPECT_EQ(CFontRenderer::CCharSurface().advance, 0);
    CFontRenderer empty({}, nullptr, std::make_shared<CFontCache>());
    EXPECT_FALSE(empty.getCharSurface('A', 0, 0, 0).surface); // no current font
}

} // namespace
} // namespace tolvane
