// Fonts inside packs: the outline face and the pre-rendered glyphs are read through the pack file layer,
// seeks included.
#include "core/tolvane_pack_file.h"
#include "graphics/image_loaders.h"
#include "graphics/png.h"
#include "tests/support/game_file_factory.h"
#include "tests/unit/core/pack_fixture.h"
#include "text/font_cache.h"
#include "text/free_type_font.h"
#include "text/rendered_font.h"
#include "text_fixture.h"
#include "tools/rft_builder.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Builds on the pack fixture, whose game folder and packs members supply the pack read here.
class PackFontTest : public testing_support::PackTest {};

TEST_F(PackFontTest, OutlineAndPreRenderedFontsReadFromAPack) {
    rftbuilder::Options options;
    options.magic = "rft3";
    options.header = rftbuilder::makeHeader(false, false, 1, 4, 1, 7);
    // The BDF is stored under a backslash path yet loaded below with a forward slash, both
    // resolved through CGameFileFactory.
    game.writePack("root.pfs", {{"font\\tiny.bdf", texttest::kBitmapFont},
                                {"packed_8.rft", rftbuilder::fixedAdvanceFont(options, 4, 8, {'A', 'B'})}});
    auto factory = std::make_shared<CGameFileFactory>(game.path(), packs);
    auto cache = std::make_shared<CFontCache>();

    CFreeTypeFont outline(factory, cache);
    ASSERT_FALSE(outline.load("font/tiny.bdf", 128, 8, false, false, false));
    SGlyphBits glyph;
    ASSERT_FALSE(outline.renderGlyph('A', glyph));
    EXPECT_EQ(glyph.width, 6);

    auto loaders = std::make_shared<CImageLoaders>(factory);
    loaders->addLoader(std::make_shared<CPng>());
    CRenderedFont rendered(loaders, factory, cache);
    // Loading by the name packed at size 8 finds packed_8.rft inside the pack.
    ASSERT_FALSE(rendered.load("packed", 128, 8, false, false, false));
    EXPECT_EQ(rendered.getUnderlinePosition(), 7);
    for (int code : {'A', 'B'}) {
        ASSERT_FALSE(rendered.renderGlyph(code, glyph)) << code;
        EXPECT_EQ(glyph.width, 4);
        // The pixel at row 1, column 1 of each 4-pixel-wide glyph must be fully covered.
        EXPECT_EQ(glyph.bits[glyph.pitch + 1], 255);
    }
    // C was not among the codes built into the font, so rendering it fails.
    EXPECT_TRUE(rendered.renderGlyph('C', glyph));
}

} // namespace
} // namespace tolvane
