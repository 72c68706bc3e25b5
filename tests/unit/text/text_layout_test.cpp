#include "display/animation_layer.h"
#include "display/layer.h"
#include "graphics/software_renderer.h"
#include "graphics/surface.h"
#include "layout_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

namespace tolvane {
namespace {

using namespace texttest;
using COneBlock = CTextLayer::COneLine::COneBlock;

TEST_F(TextLayoutTest, CharactersTakeTheirAdvancesAndOrder) {
    auto layer = makeLayer();
    layer->property.kerning = 2.0f;
    EXPECT_EQ(layer->getTextBottom(), 0.0f);
    ASSERT_EQ(layer->printText(inKind("あ い", kCharCodeShiftJis)), 3);
    const auto& blocks = layer->getLines()[0]->blocks;
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0]->width, 12.0f);
    ASSERT_TRUE(blocks[0]->chars[0]->glyphLayer);
    EXPECT_EQ(blocks[0]->chars[0]->glyphLayer->getWidth(), 10.0f);
    // A space has no glyph layer but takes its advance and kerning.
    EXPECT_FALSE(blocks[1]->chars[0]->glyphLayer);
    EXPECT_EQ(blocks[1]->width, 12.0f);
    EXPECT_EQ(blocks[2]->chars[0]->order, 2u);
    EXPECT_EQ(layer->getTextWidth(), 36.0f);
    EXPECT_EQ(layer->getTextBottom(), 20.0f);
}

TEST_F(TextLayoutTest, AUtf8GameConvertsTheDefaultFace) {
    CCharCodeScope scope(kCharCodeUtf8);
    CTextLayer layer(nullptr, nullptr);
    EXPECT_EQ(layer.property.face, "ＭＳ ゴシック");
    EXPECT_EQ(layer.property.rubyface, "ＭＳ ゴシック");
    CCharCodeScope sjis(kCharCodeShiftJis);
    CTextLayer plain(nullptr, nullptr);
    EXPECT_EQ(plain.property.face, utf8ToSjis("ＭＳ ゴシック"));
}

TEST_F(TextLayoutTest, DefaultForbiddenSetsPerCharacterSet) {
    for (int kind : {kCharCodeShiftJis, kCharCodeEucJp, kCharCodeUtf8}) {
        SCOPED_TRACE(kind);
        auto layer = makeLayer(kind);
        EXPECT_EQ(layer->getLineStartForbidden().count("?"), 1u);
        EXPECT_EQ(layer->getLineEndForbidden().count("("), 1u);
        const bool wide = kind != kCharCodeEucJp;
        EXPECT_EQ(layer->getLineStartForbidden().size(), wide ? 26u : 10u);
        EXPECT_EQ(layer->getLineEndForbidden().size(), wide ? 10u : 3u);
        EXPECT_EQ(layer->getLineStartForbidden().count(inKind("。", kind)), wide ? 1u : 0u);
        EXPECT_EQ(layer->getLineEndForbidden().count(inKind("「", kind)), wide ? 1u : 0u);
        // A set given replaces the default; an empty one brings it back.
        layer->setProhibit({"x"}, {});
        EXPECT_EQ(layer->getLineStartForbidden(), CTextLayer::TStringSet{"x"});
        layer->resetProhibit();
        EXPECT_EQ(layer->getLineStartForbidden().count("?"), 1u);
    }
}

TEST_F(TextLayoutTest, EveryDefaultForbiddenCharacterIsFlaggedInItsCharacterSet) {
    const std::string asciiStart = "!?%)]},.:;", asciiEnd = "([{";
    const char* const wideStart[] = {"、", "。", "，", "．", "・", "：", "；", "！",
                                     "？", "」", "』", "）", "｝", "〕", "］", "】"};
    const char* const wideEnd[] = {"「", "『", "（", "｛", "〔", "［", "【"};
    struct SCase {
        std::string utf8;
        int flag;
        bool wide;
    };
    std::vector<SCase> cases;
    for (char c : asciiStart) cases.push_back({std::string(1, c), CTextLayer::kBlockNoLineStart, false});
    for (char c : asciiEnd) cases.push_back({std::string(1, c), CTextLayer::kBlockNoLineEnd, false});
    for (const char* c : wideStart) cases.push_back({c, CTextLayer::kBlockNoLineStart, true});
    for (const char* c : wideEnd) cases.push_back({c, CTextLayer::kBlockNoLineEnd, true});
    for (int kind : {kCharCodeShiftJis, kCharCodeEucJp, kCharCodeUtf8}) {
        auto layer = makeLayer(kind, 100000.0f);
        for (const SCase& c : cases) {
            SCOPED_TRACE(std::to_string(kind) + " " + c.utf8);
            auto block = layer->createBlock(inKind(c.utf8, kind), "");
            EXPECT_EQ(block->flags, c.wide && kind == kCharCodeEucJp ? 0 : c.flag);
        }
        // A set of its own replaces the defaults: here "a" may not begin a line and hangs.
        layer->setProhibit({"a"}, {"b"});
        EXPECT_EQ(layer->createBlock("a", "")->flags, CTextLayer::kBlockNoLineStart);
        EXPECT_EQ(layer->createBlock("b", "")->flags, CTextLayer::kBlockNoLineEnd);
        EXPECT_EQ(layer->createBlock("?", "")->flags, 0);
    }
    auto hanging = makeLayer();
    hanging->setProhibit({"a"}, {"b"});
    ASSERT_EQ(hanging->printText("1234567890a"), 11);
    EXPECT_EQ(lineCounts(*hanging), (std::vector<size_t>{11}));
    auto carried = makeLayer();
    carried->setProhibit({"a"}, {"b"});
    ASSERT_EQ(carried->printText("123456789b9"), 11);
    EXPECT_EQ(lineCounts(*carried), (std::vector<size_t>{9, 2}));
}

TEST_F(TextLayoutTest, AnOpenerThatMayNotEndALineMovesWithTheNextCharacter) {
    auto layer = makeLayer();
    ASSERT_EQ(layer->printText(inKind("あいうえおかきくけ「こ", kCharCodeShiftJis)), 11);
    EXPECT_EQ(lineCounts(*layer), (std::vector<size_t>{9, 2}));
    EXPECT_TRUE(layer->getLines()[1]->continued);
    // ASCII too, and a run of them travels together.
    auto ascii = makeLayer();
    ASSERT_EQ(ascii->printText("1234567(([ab"), 12);
    EXPECT_EQ(lineCounts(*ascii), (std::vector<size_t>{7, 5}));
}

TEST_F(TextLayoutTest, HangingVersusPullDown) {
    const std::string text = inKind("あいうえおかきくけこ。さ", kCharCodeShiftJis);
    auto hanging = makeLayer();
    ASSERT_EQ(hanging->printText(text), 12);
    EXPECT_EQ(lineCounts(*hanging), (std::vector<size_t>{11, 1}));
    EXPECT_EQ(hanging->getLines()[0]->width, 110.0f);

    auto pulled = makeLayer();
    pulled->property.hung = false;
    ASSERT_EQ(pulled->printText(text), 12);
    EXPECT_EQ(lineCounts(*pulled), (std::vector<size_t>{9, 3}));
    EXPECT_EQ(pulled->getLines()[0]->width, 90.0f);
    // Two closers in a row pull down one block together.
    auto twice = makeLayer();
    twice->property.hung = false;
    ASSERT_EQ(twice->printText(inKind("あいうえおかきくけこ」。", kCharCodeShiftJis)), 12);
    EXPECT_EQ(lineCounts(*twice), (std::vector<size_t>{9, 3}));

    // A line already past the edge hangs no second character: that one pulls down the hung one, which
    // pulls down the character before it.
    auto full = makeLayer();
    ASSERT_EQ(full->printText(inKind("あいうえおかきくけこ。。", kCharCodeShiftJis)), 12);
    EXPECT_EQ(lineCounts(*full), (std::vector<size_t>{9, 3}));
}

TEST_F(TextLayoutTest, TheFirstCharacterAfterAnExplicitBreakIsNeverPulledNorHung) {
    auto layer = makeLayer();
    layer->property.hung = false;
    ASSERT_EQ(layer->printText(inKind("あいうえおかきくけこ\n」", kCharCodeShiftJis)), 11);
    EXPECT_EQ(lineCounts(*layer), (std::vector<size_t>{10, 1}));
    EXPECT_FALSE(layer->getLines()[1]->continued);
    EXPECT_EQ(layer->getLines()[1]->blocks[0]->flags, 0);
}

TEST_F(TextLayoutTest, UnderEucJpAFullStopMayBeginALine) {
    auto layer = makeLayer(kCharCodeEucJp);
    layer->property.hung = false;
    ASSERT_EQ(layer->printText(inKind("あいうえおかきくけこ。", kCharCodeEucJp)), 11);
    EXPECT_EQ(lineCounts(*layer), (std::vector<size_t>{10, 1}));
}

TEST_F(TextLayoutTest, UnitsOfLetterRunsAndWordParts) {
    auto layer = makeLayer(kCharCodeShiftJis, 1000.0f);
    layer->printText("ab, cd");
    EXPECT_EQ(blockSizes(*layer)[0], (std::vector<size_t>{2, 1, 1, 2}));
    layer->clear();
    layer->printText("ab12c");
    EXPECT_EQ(blockSizes(*layer)[0], (std::vector<size_t>{2, 1, 1, 1}));

    CTextLayer::TStringSet parts;
    for (char c = 'a'; c <= 'z'; ++c) parts.insert(std::string(1, c));
    for (char c = '0'; c <= '9'; ++c) parts.insert(std::string(1, c));
    layer->setWordParts(parts);
    layer->clear();
    layer->printText("ab1CDe2");
    EXPECT_EQ(blockSizes(*layer)[0], (std::vector<size_t>{3, 1, 1, 2}));

    // A word that does not fit moves to the next line whole.
    auto wrapping = makeLayer();
    ASSERT_EQ(wrapping->printText("abcdefgh ijkl"), 13);
    EXPECT_EQ(blockSizes(*wrapping), (std::vector<std::vector<size_t>>{{8, 1}, {4}}));
}

TEST_F(TextLayoutTest, ALongRunIsCutAtACharacterBoundary) {
    for (int kind : {kCharCodeShiftJis, kCharCodeUtf8}) {
        SCOPED_TRACE(kind);
        auto layer = makeLayer(kind, 100000.0f);
        const std::string a = inKind("あ", kind);
        layer->setWordParts({a});
        std::string text;
        for (int i = 0; i < 600; ++i) text += a;
        ASSERT_EQ(layer->printText(text), 600);
        const auto sizes = blockSizes(*layer)[0];
        const size_t perUnit = CTextLayer::kMaxUnitBytes / a.size();
        ASSERT_EQ(sizes.size(), 2u);
        EXPECT_EQ(sizes[0], perUnit);
        EXPECT_EQ(sizes[1], 600 - perUnit);
    }
}

TEST_F(TextLayoutTest, FailuresLeaveTheTextBeforeTheFailingUnit) {
    // A unit wider than the area: -1 with the rest at the unit, the text before it placed.
    auto layer = makeLayer();
    const std::string before = inKind("あい", kCharCodeShiftJis);
    size_t rest = 0;
    EXPECT_EQ(layer->print(before + "abcdefghijkl" + "x", &rest), CTextLayer::kPrintTooWide);
    EXPECT_EQ(rest, before.size());
    EXPECT_EQ(layer->getCharCount(), 2u);
    EXPECT_EQ(lineCounts(*layer), (std::vector<size_t>{2}));

    // Two lines of room: the rest starts at the first character that does not fit.
    auto full = makeLayer();
    full->property.height = 40.0f;
    const std::string text = "12345678901234567890abc";
    EXPECT_EQ(full->print(text, &rest), CTextLayer::kPrintFull);
    EXPECT_EQ(rest, 20u);
    EXPECT_EQ(full->getCharCount(), 20u);

    // A block wider than the area handed to addBlock on an empty line stays there, even where lines have no
    // height and breaking would never reach the bottom.
    auto flat = makeLayer();
    flat->property.size = 0;
    auto wide = flat->createBlock("a", "");
    wide->width = 500.0f;
    EXPECT_FALSE(flat->addBlock(std::move(wide)));
    EXPECT_EQ(flat->getLines().size(), 1u);

    // An area lower than one line never takes the unit; it is full, on a fresh page too, and keeps nothing.
    auto low = makeLayer();
    low->property.height = 10.0f;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(low->print("a", &rest), CTextLayer::kPrintFull);
        EXPECT_EQ(low->getCharCount(), 0u);
        low->clear();
    }
}

TEST_F(TextLayoutTest, IndentsOpenCloseAndWrapWithASpacer) {
    auto layer = makeLayer();
    layer->setIndent({{"<", ">"}}, 0, false, false);
    ASSERT_EQ(layer->printText(inKind("あ<いうえおかきくけこさ>し", kCharCodeShiftJis)), 14);
    ASSERT_EQ(layer->getLines().size(), 2u);
    const auto& second = layer->getLines()[1]->blocks;
    ASSERT_GE(second.size(), 1u);
    EXPECT_TRUE(second[0]->chars.empty());
    EXPECT_EQ(second[0]->width, 20.0f);
    EXPECT_EQ(layer->getIndentDepth(), 0); // closed by ">"
    layer->newLine(false);
    EXPECT_TRUE(layer->getLines()[2]->blocks.empty());

    // When the next block does not fit after the indent, the indent closes instead.
    auto narrow = makeLayer();
    narrow->setIndent({{"<", ">"}}, 0, false, false);
    ASSERT_GE(narrow->printText(inKind("あいうえおかきく<けab", kCharCodeShiftJis)), 0);
    EXPECT_EQ(narrow->getIndentDepth(), 0);
    EXPECT_EQ(blockSizes(*narrow).back(), (std::vector<size_t>{2}));

    // An explicit break while an indent is open starts the line with the spacer.
    auto open = makeLayer();
    open->setIndent({{"<", ">"}}, 0, false, false);
    open->printText("ab<c\nd");
    EXPECT_EQ(open->getIndentDepth(), 1);
    EXPECT_EQ(open->getLines()[1]->blocks[0]->width, 30.0f);
    open->unindent(-1);
    EXPECT_EQ(open->getIndentDepth(), 0);
}

TEST_F(TextLayoutTest, IndentRangeCountsTheLineOrTheLogicalLine) {
    const auto depthAfter = [&](const std::string& text, bool logical) {
        auto layer = makeLayer();
        layer->setIndent({{"<", ">"}}, 1, logical, false);
        layer->printText(text);
        return layer->getIndentDepth();
    };
    EXPECT_EQ(depthAfter("<", false), 1);
    EXPECT_EQ(depthAfter("1<", false), 0);
    // The first character of a wrapped line is not the first of its logical line.
    EXPECT_EQ(depthAfter("1234567890<", false), 1);
    EXPECT_EQ(depthAfter("1234567890<", true), 0);
    EXPECT_EQ(depthAfter("1234567890\n<", true), 1);
}

TEST_F(TextLayoutTest, AnIndentOpensInsideAnotherOnlyWhenNesting) {
    for (bool nest : {false, true}) {
        SCOPED_TRACE(nest);
        auto layer = makeLayer();
        layer->setIndent({{"<", ">"}, {"[", "]"}}, 0, false, nest);
        layer->printText("a<b[c");
        EXPECT_EQ(layer->getIndentDepth(), nest ? 2 : 1);
        // The innermost closer closes first; the outer one is no closer while an inner indent is open.
        layer->printText(">");
        EXPECT_EQ(layer->getIndentDepth(), nest ? 2 : 0);
        layer->printText("]");
        EXPECT_EQ(layer->getIndentDepth(), nest ? 1 : 0);
        layer->printText(">");
        EXPECT_EQ(layer->getIndentDepth(), 0);
    }
}

TEST_F(TextLayoutTest, NewLineOmitsABlankLineOnlyWhenAsked) {
    auto layer = makeLayer();
    layer->newLine(true);
    EXPECT_EQ(layer->getLines().size(), 1u);
    layer->newLine(false);
    ASSERT_EQ(layer->getLines().size(), 2u);
    EXPECT_EQ(layer->getCurrentLineTop(), 20.0f); // the empty-line height
    EXPECT_EQ(layer->getTextBottom(), 20.0f);
}

TEST_F(TextLayoutTest, TheSameTextLaysOutAlikeInEveryCharacterSet) {
    const std::string text = "あいう「えお」かき、くけこさしすせ（そ）ab, cd. ef";
    std::vector<std::vector<std::vector<size_t>>> layouts;
    for (int kind : {kCharCodeShiftJis, kCharCodeEucJp, kCharCodeUtf8}) {
        auto layer = makeLayer(kind);
        layer->property.hung = false;
        ASSERT_GT(layer->printText(inKind(text, kind)), 0);
        layer->finishLayout();
        layouts.push_back(blockSizes(*layer));
        // Positions too: every block where the fixed advances put it.
        for (const auto& line : layer->getLines()) {
            float x = 0.0f;
            for (const auto& block : line->blocks) {
                EXPECT_EQ(block->x, x);
                x += block->width;
            }
        }
    }
    EXPECT_EQ(layouts[0], layouts[1]);
    EXPECT_EQ(layouts[0], layouts[2]);
}

TEST_F(TextLayoutTest, RubyIsSpreadOverItsBaseOrTheBaseUnderItsRuby) {
    auto layer = makeLayer();
    layer->property.rubysize = 10;
    layer->property.spacetop = 2.0f;
    const std::string base = inKind("あい", kCharCodeShiftJis);
    ASSERT_EQ(layer->addText(base, "abc"), 5);
    const COneBlock& narrow = *layer->getLines()[0]->blocks[0];
    EXPECT_EQ(narrow.width, 20.0f);
    EXPECT_EQ(narrow.height, 32.0f); // ruby row 10 with 2 above it, base row 20
    ASSERT_EQ(narrow.rubyChars.size(), 3u);
    EXPECT_EQ(narrow.rubyChars[0]->x, 1.25f); // four gaps of (20 - 15) / 4
    EXPECT_EQ(narrow.rubyChars[2]->x, 13.75f);
    EXPECT_EQ(narrow.rubyChars[0]->y, 2.0f);
    EXPECT_EQ(narrow.chars[1]->x, 10.0f);
    EXPECT_EQ(narrow.chars[1]->y, 12.0f);
    EXPECT_EQ(narrow.getFirstOrder(), 0u);
    EXPECT_EQ(narrow.getLastOrder(), 4u); // ruby numbered after the base

    ASSERT_EQ(layer->addText(inKind("う", kCharCodeShiftJis), "abcdef"), 12);
    const COneBlock& wide = *layer->getLines()[0]->blocks[1];
    EXPECT_EQ(wide.width, 30.0f);
    EXPECT_EQ(wide.chars[0]->x, 10.0f); // one gap of (30 - 10) / 2
    EXPECT_EQ(wide.rubyChars[5]->x, 25.0f);

    // Without a ruby size no ruby is made, and the block keeps the reserved spaces only.
    layer->property.rubysize = 0;
    ASSERT_EQ(layer->addText(base, "abc"), 14);
    EXPECT_TRUE(layer->getLines()[0]->blocks[2]->rubyChars.empty());
    EXPECT_EQ(layer->getLines()[0]->blocks[2]->height, 22.0f);
}

TEST_F(TextLayoutTest, LinesAreAlignedAndShareTheirBottom) {
    struct SCase {
        int align;
        const char* text;
        std::vector<float> xs;
    } cases[] = {
        {CTextProperty::kAlignLeft, "a b", {0, 10, 20}},
        {CTextProperty::kAlignCenter, "a b", {35, 45, 55}},
        {CTextProperty::kAlignRight, "a b", {70, 80, 90}},
        {CTextProperty::kAlignEqualize, "a b", {0, 45, 90}},
        {CTextProperty::kAlignEqualize, "a", {0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text + std::to_string(c.align));
        auto layer = makeLayer();
        layer->property.align = c.align;
        layer->printText(c.text);
        layer->finishLayout();
        std::vector<float> xs;
        for (const auto& block : layer->getLines()[0]->blocks) xs.push_back(block->x);
        EXPECT_EQ(xs, c.xs);
    }

    auto mixed = makeLayer();
    mixed->printText("a");
    mixed->property.size = 10;
    mixed->printText("b");
    mixed->finishLayout();
    const auto& line = *mixed->getLines()[0];
    EXPECT_EQ(line.height, 20.0f);
    EXPECT_EQ(line.blocks[0]->y, 0.0f);
    EXPECT_EQ(line.blocks[1]->y, 10.0f);
}

TEST_F(TextLayoutTest, AnAlignmentChangedMidTextMovesOnlyTheLinesNotYetBroken) {
    auto layer = makeLayer();
    layer->printText("ab\n");
    layer->property.align = CTextProperty::kAlignRight;
    layer->printText("cd\nef");
    layer->finishLayout();
    const auto& lines = layer->getLines();
    EXPECT_EQ(lines[0]->blocks[0]->x, 0.0f);
    EXPECT_EQ(lines[1]->blocks[0]->x, 80.0f);
    EXPECT_EQ(lines[2]->blocks[0]->x, 80.0f);
}

TEST_F(TextLayoutTest, ABlockInAFaceNoFontHasIsEmptyButFullHeight) {
    auto layer = makeLayer();
    layer->property.face = "absent";
    layer->property.rubysize = 10;
    ASSERT_EQ(layer->addText("ab", "cd"), 2); // the ruby face still loads
    const COneBlock& block = *layer->getLines()[0]->blocks[0];
    EXPECT_TRUE(block.chars.empty());
    EXPECT_EQ(block.rubyChars.size(), 2u);
    EXPECT_EQ(block.height, 30.0f);
}

TEST_F(TextLayoutTest, APageWithoutPlacedCharactersMeasuresAsNothing) {
    // A fresh page, one of empty lines only, one emptied by a clear, and the empty block that carries the
    // click-wait glyph: none grows the rectangle it is measured into, and the pivot stays finite.
    auto glyph = std::make_shared<CLayer>(nullptr);
    const std::function<void(CTextLayer&)> pages[] = {
        [](CTextLayer&) {},
        [](CTextLayer& layer) { layer.printText("\n\n"); },
        [](CTextLayer& layer) {
            layer.printText("abc");
            layer.clear();
        },
        [&](CTextLayer& layer) { layer.attachGlyphLayer(glyph); },
    };
    for (size_t i = 0; i < std::size(pages); ++i) {
        SCOPED_TRACE(i);
        auto layer = makeLayer();
        layer->property.left = 7.0f;
        pages[i](*layer);
        TRect<float> bounds(3.0f, 4.0f, 2.0f, 2.0f, true);
        layer->extendBounds(bounds, CMatrix2D(), false);
        EXPECT_EQ(bounds.getLeft(), 3.0f);
        EXPECT_EQ(bounds.getTop(), 4.0f);
        EXPECT_EQ(bounds.getRight(), 4.0f);
        EXPECT_EQ(bounds.getBottom(), 5.0f);
        TOutlineList outline;
        layer->appendOutline(outline, CMatrix2D(), false);
        EXPECT_TRUE(outline.empty());
        EXPECT_TRUE(std::isfinite(layer->property.entireanchorx));
        EXPECT_TRUE(std::isfinite(layer->property.entireanchory));
        EXPECT_EQ(layer->getTextWidth(), 0.0f);
    }
}

TEST_F(TextLayoutTest, FinishingPlacesTheLinesAndCentresThePivot) {
    auto layer = makeLayer();
    layer->property.left = 5.0f;
    layer->property.top = 7.0f;
    layer->property.align = CTextProperty::kAlignRight;
    layer->property.vertical = true;
    layer->printText("abcdef\nab");
    layer->finishLayout();
    EXPECT_TRUE(layer->isLayoutFinished());
    const auto& lines = layer->getLines();
    EXPECT_EQ(lines[1]->getLeft(), 5.0f);
    EXPECT_EQ(lines[1]->getTop(), 27.0f);
    EXPECT_EQ(lines[1]->getRotate(), 90.0f);
    EXPECT_EQ(layer->property.entireanchorx, 100.0f - 30.0f); // the area width less half the widest line
    EXPECT_EQ(layer->property.entireanchory, 20.0f);
    // Every block turns about the same point of the layer.
    COneBlock& block = *lines[1]->blocks[0];
    EXPECT_EQ(block.getLeft(), 80.0f);
    EXPECT_EQ(block.getAnchorX(), 70.0f - 80.0f);
    EXPECT_EQ(block.getAnchorY(), 20.0f - 20.0f);
    EXPECT_EQ(lines[1]->getAnchorY(), 7.0f - 27.0f);
}

TEST_F(TextLayoutTest, TheClickWaitGlyphGoesBesideOrBelow) {
    auto glyph = std::make_shared<CLayer>(nullptr);
    auto surface = renderer->createSurface();
    surface->create(8, 8, kSurfaceFormatAlpha, kSurfaceFlagNone);
    glyph->setSurface(surface);
    for (bool hung : {false, true}) {
        SCOPED_TRACE(hung);
        auto layer = makeLayer();
        layer->property.hung = hung;
        layer->printText("1234567890");
        layer->attachGlyphLayer(glyph);
        const auto& blocks = layer->getLines()[0]->blocks;
        if (hung) {
            EXPECT_EQ(blocks.back()->attachedLayer, glyph);
            EXPECT_EQ(glyph->getLeft(), 10.0f);
            EXPECT_EQ(glyph->getTop(), 0.0f);
        } else {
            EXPECT_EQ(blocks.front()->attachedLayer, glyph);
            EXPECT_EQ(glyph->getLeft(), 0.0f);
            EXPECT_EQ(glyph->getTop(), 20.0f);
        }
        layer->attachGlyphLayer(nullptr);
        for (const auto& block : blocks) EXPECT_FALSE(block->attachedLayer);
    }
    // A change of the glyph marks the text for a redraw until it is drawn.
    auto shown = makeLayer();
    shown->printText("a");
    shown->attachGlyphLayer(glyph);
    const auto drawn = [&] {
        shown->update(CMatrix2D(), 1.0f);
        shown->draw(CMatrix2D(), 1.0f);
        shown->clearDrawnFlags();
        return shown->getDirtyFlags();
    };
    EXPECT_EQ(drawn(), 0u);
    glyph->setAlpha(0.5f);
    EXPECT_NE(shown->getDirtyFlags(), 0u);
    EXPECT_EQ(drawn(), 0u);
    shown->attachGlyphLayer(nullptr);

    // On an empty line the glyph stands beside an empty block.
    auto empty = makeLayer();
    empty->attachGlyphLayer(glyph);
    ASSERT_EQ(empty->getLines()[0]->blocks.size(), 1u);
    EXPECT_EQ(empty->getLines()[0]->blocks[0]->attachedLayer, glyph);
}

TEST_F(TextLayoutTest, TheAttachedGlyphIsMeasuredAndTimedWithTheText) {
    // An 8 x 8 frame animation beside "a" (10 x 20): the text's bounds and outline take it in, and its next
    // frame is the text's, while it is attached and shown.
    auto glyph = std::make_shared<CAnimationLayer>(nullptr);
    for (uint32_t time : {0u, 40u}) {
        auto frame = std::make_shared<CLayer>(nullptr);
        auto surface = renderer->createSurface();
        surface->create(8, 8, kSurfaceFormatAlpha, kSurfaceFlagNone);
        frame->setSurface(surface);
        if (time == 0)
            glyph->setFrame(frame);
        else
            glyph->addFrame(frame, time);
    }
    glyph->addFrame(nullptr, 80);
    auto layer = makeLayer();
    layer->printText("a");
    struct SSeen {
        float right;
        size_t quads;
        bool due;
    };
    const auto seen = [&] {
        TRect<float> bounds(1e9f, 1e9f, -1e9f, -1e9f, true);
        layer->extendBounds(bounds, CMatrix2D(), false);
        TOutlineList outline;
        layer->appendOutline(outline, CMatrix2D(), false);
        return SSeen{bounds.getRight(), outline.size(),
                     layer->getMsUntilNextFrame() != CTextLayer::kNoFrameDue};
    };
    const auto expect = [&](const SSeen& want, const char* when) {
        const SSeen got = seen();
        EXPECT_EQ(got.right, want.right) << when;
        EXPECT_EQ(got.quads, want.quads) << when;
        EXPECT_EQ(got.due, want.due) << when;
    };
    expect({9.0f, 2u, false}, "alone"); // the block's box and the character's glyph
    layer->attachGlyphLayer(glyph);
    expect({17.0f, 3u, true}, "attached");
    glyph->setVisible(false);
    expect({17.0f, 3u, false}, "hidden: measured, but its frames wait");
    glyph->setVisible(true);
    layer->attachGlyphLayer(nullptr);
    expect({9.0f, 2u, false}, "detached");
}

// A link holds the characters printed while it is open, each once, whatever a line break lays out again: a
// character that may not end a line, carried into an open link with the word after it, stays outside it and
// keeps showing while the link is hovered.
TEST_F(TextLayoutTest, ALineBreakCarriesNoCharacterIntoALinkNorOneTwice) {
    auto layer = makeLinkableLayer();
    CCharCodeScope scope(kCharCodeShiftJis);
    const std::vector<uint32_t> red{0xFF0000};
    layer->beginLinkWithColors(nullptr, nullptr, nullptr, red);
    layer->printText("x");
    layer->endLink();
    layer->printText("234567(");
    layer->beginLinkWithColors(nullptr, nullptr, nullptr, red);
    layer->printText("abc");
    layer->endLink();
    ASSERT_EQ(blockSizes(*layer), (std::vector<std::vector<size_t>>{{1, 1, 1, 1, 1, 1, 1}, {1, 3}}));
    const auto& links = layer->getLinks();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0]->characters.size(), 1u);
    const auto& word = layer->getLines()[1]->blocks[1]->chars;
    std::vector<CLinkableTextLayer::CLinkableOneChar*> wanted;
    for (const auto& c : word) wanted.push_back(dynamic_cast<CLinkableTextLayer::CLinkableOneChar*>(c.get()));
    EXPECT_EQ(links[1]->characters, wanted);

    for (auto* c : links[1]->characters) c->pointer->hovered = true;
    links[1]->update();
    ASSERT_TRUE(links[1]->hover);
    auto* carried =
        dynamic_cast<CLinkableTextLayer::CLinkableOneChar*>(layer->getLines()[1]->blocks[0]->chars[0].get());
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->highlightState, 0); // its glyph still draws
    EXPECT_EQ(wanted[0]->highlightState, 1);

    // Inside one link the carried character and the word join once each.
    auto inside = makeLinkableLayer();
    inside->beginLink(nullptr, nullptr, nullptr);
    inside->printText("1234567(abc");
    inside->endLink();
    ASSERT_EQ(lineCounts(*inside), (std::vector<size_t>{7, 4}));
    const auto& all = inside->getLinks()[0]->characters;
    EXPECT_EQ(all.size(), 11u);
    EXPECT_EQ(std::set<CLinkableTextLayer::CLinkableOneChar*>(all.begin(), all.end()).size(), all.size());
}

TEST_F(TextLayoutTest, ACloneOwnsItsOwnCopyOfTheText) {
    auto layer = makeLayer();
    layer->printText("ab cd\nef");
    auto copy = std::dynamic_pointer_cast<CTextLayer>(layer->clone(true));
    ASSERT_TRUE(copy);
    EXPECT_EQ(blockSizes(*copy), blockSizes(*layer));
    EXPECT_EQ(copy->getCharCount(), 7u);
    const auto& original = layer->getLines()[0]->blocks[0]->chars[0];
    const auto& cloned = copy->getLines()[0]->blocks[0]->chars[0];
    ASSERT_TRUE(cloned->glyphLayer);
    EXPECT_NE(cloned->glyphLayer, original->glyphLayer);
    // Printing into the clone leaves the original alone.
    copy->printText("gh");
    EXPECT_EQ(layer->getCharCount(), 7u);
    EXPECT_EQ(layer->getLines().back()->blocks.size(), 1u);

    TRect<float> bounds(1e9f, 1e9f, -1e9f, -1e9f, true);
    layer->extendBounds(bounds, CMatrix2D(), false);
    EXPECT_EQ(bounds.getLeft(), 0.0f);
    EXPECT_EQ(bounds.getTop(), 0.0f);
    EXPECT_EQ(bounds.getRight(), 49.0f);
    EXPECT_EQ(bounds.getBottom(), 39.0f);
}

TEST_F(TextLayoutTest, TheTextDrawsItsGlyphsThroughTheSoftwareRenderer) {
    auto software = makeSoftwareRenderer(makeSoftwareLayer);
    ASSERT_FALSE(software->create(64, 32, kSurfaceFormatOpaque, kSurfaceFlagNone));
    software->clear();
    auto font = std::make_shared<CRenderedFont>(loaders, factory, cache);
    auto fontRenderer =
        std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font}, software, cache);
    CTextLayer layer(fontRenderer, software);
    layer.property.face = "fix";
    layer.property.size = 20;
    layer.property.rubysize = 0;
    layer.property.left = 4.0f;
    ASSERT_EQ(layer.printText("a b"), 3);
    layer.update(CMatrix2D(), 1.0f);
    layer.draw(CMatrix2D(), 1.0f);
    EXPECT_TRUE(layer.isLayoutFinished());
    const auto at = [&](int x, int y) {
        return texttest::pixelAt(software->getRenderTarget(), x, y) & 0xFFFFFF;
    };
    EXPECT_EQ(at(4 + 5, 10), 0xFFFFFFu);  // inside "a"
    EXPECT_EQ(at(4 + 15, 10), 0u);        // the space draws nothing
    EXPECT_EQ(at(4 + 25, 10), 0xFFFFFFu); // inside "b"
    EXPECT_EQ(at(2, 10), 0u);             // left of the text area
}

TEST_F(TextLayoutTest, VerticalLinesStandAsColumnsFromRightToLeft) {
    auto software = makeSoftwareRenderer(makeSoftwareLayer);
    ASSERT_FALSE(software->create(64, 32, kSurfaceFormatOpaque, kSurfaceFlagNone));
    software->clear();
    auto layer = makeLayer(kCharCodeShiftJis, 100.0f, software);
    layer->property.vertical = true;
    layer->property.left = 60.0f;
    ASSERT_EQ(layer->printText("ab\nc"), 3);
    layer->update(CMatrix2D(), 1.0f);
    layer->draw(CMatrix2D(), 1.0f);
    const auto at = [&](int x, int y) {
        return texttest::pixelAt(software->getRenderTarget(), x, y) & 0xFFFFFF;
    };
    // Each line turns about the text origin (60, 0): the first stands left of it, reading downwards.
    struct SPoint {
        int x, y;
        bool inked;
    } points[] = {{50, 5, true},   {50, 15, true}, {50, 25, false}, {30, 5, true},
                  {30, 15, false}, {10, 5, false}, {62, 5, false}};
    for (const SPoint& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        // Turned glyphs are sampled between pixels: nearly white is ink.
        EXPECT_EQ((at(p.x, p.y) & 0xFF) > 0xF0, p.inked) << std::hex << at(p.x, p.y);
    }
}

} // namespace
} // namespace tolvane
