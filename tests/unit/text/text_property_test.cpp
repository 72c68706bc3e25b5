/*
 * Tests for CFontProperty, covering its defaults, how setFromTag converts "font" tag parameters,
 * how toTagText output reads back through a copy of the tag parser's splitting, save and load in
 * tagged and untagged archives, and the conversion of older archive versions. roundTrip saves any
 * ISerializable and loads the result into a fresh record, so fields missing from the archive keep
 * their defaults. fromTag applies a parameter map to a starting record.
 */
#include "core/charset.h"
#include "core/serializer.h"
#include "script/script_block.h"
#include "text/text_property.h"

#include <gtest/gtest.h>

#include <functional>

namespace tolvane {
namespace {

// Writes through a function, so a test can produce the archives of older record versions.
class CWriter : public ISerializable {
public:
    explicit CWriter(std::function<void(CSerializer&)> body) : body(std::move(body)) {}
    void save(CSerializer& serializer) override { body(serializer); }
    // Empty because a CWriter only ever acts as the source archive for roundTrip.
    void load(CSerializer&) override {}

private:
    std::function<void(CSerializer&)> body;
};

// Writer and reader must share the untagged setting, or the reader would misread the layout the
// writer produced.
CFontProperty roundTrip(ISerializable& source, bool untagged = false) {
    CSerializer writer;
    writer.setUntagged(untagged);
    source.save(writer);
    CSerializer reader;
    reader.setUntagged(untagged);
    reader.beginRead(writer.finish());
    CFontProperty loaded;
    loaded.load(reader);
    return loaded;
}

// The starting record defaults to a fresh one; passing another lets a test check which fields a
// tag leaves untouched.
CFontProperty fromTag(CScriptBlock::Parameters parameters, CFontProperty property = CFontProperty()) {
    CScriptBlock block("font");
    block.parameters = std::move(parameters);
    property.setFromTag(block);
    return property;
}

// Reads a tag text the way the tag parser hands it over: split at commas, "\," kept as a comma.
CFontProperty fromTagText(const std::string& text) {
    // Starts with one empty piece so the first characters have somewhere to go.
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound check keeps a backslash at the end of the text from reading past it.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == ',') {
            pieces.back() += ',';
            ++i;
        } else if (text[i] == ',') {
            pieces.emplace_back();
        } else {
            pieces.back() += text[i];
        }
    }
    EXPECT_EQ(pieces[0], "font");
    CScriptBlock::Parameters parameters;
    // Odd pieces are names and the piece after each is its value; for "font,a,1,b" (four pieces)
    // only a=1 is paired here.
    for (size_t i = 1; i + 1 < pieces.size(); i += 2) parameters[pieces[i]] = pieces[i + 1];
    // An even piece count leaves a trailing name with no value, so it gets an empty one, like "b"
    // above.
    if (pieces.size() % 2 == 0) parameters[pieces.back()] = "";
    return fromTag(parameters);
}

TEST(TextPropertyTest, DefaultsAndTheShiftJisFace) {
    const CFontProperty p;
    EXPECT_EQ(p.width, 640.0f);
    EXPECT_EQ(p.height, 480.0f);
    EXPECT_TRUE(p.anchorcenter);
    EXPECT_EQ(p.size, 24u);
    EXPECT_EQ(p.rubysize, 8u);
    EXPECT_EQ(p.color, 0xFFFFFFu);
    EXPECT_TRUE(p.hung);
    EXPECT_FALSE(p.vertical);
    EXPECT_EQ(p.overflow, 0);
    // The face is stored as Shift JIS, so it is converted before comparing.
    EXPECT_EQ(sjisToUtf8(p.face), "ＭＳ ゴシック");
    EXPECT_EQ(p.rubyface, p.face);
}

TEST(TextPropertyTest, SetFromTagConvertsEachKind) {
    const CFontProperty p = fromTag({{"left", "12.5"},
                                     {"alpha", "128"},
                                     {"xscale", "150"},
                                     {"size", "30"},
                                     {"shadow", "-1"},
                                     {"color", "ff0000"},
                                     {"shadowcolor", "0xff0000"},
                                     {"outlinecolor", "12zz"},
                                     {"face", "mono"},
                                     {"hung", "0"},
                                     {"vertical", "7"},
                                     {"layermode", "screen"},
                                     {"align", "equalize"},
                                     {"overflow", "2"},
                                     {"width", "abc"},
                                     {"unknown", "1"}});
    EXPECT_EQ(p.left, 12.5f);
    // Tag alpha is 0 to 255 but the record keeps a fraction, so 128 becomes 128/255.
    EXPECT_EQ(p.alpha, 128.0f / 255.0f);
    // Scales are percentages in the tag: 150 becomes 1.5.
    EXPECT_EQ(p.xscale, 1.5f);
    EXPECT_EQ(p.size, 30u);
    EXPECT_EQ(p.shadow, 0xFFFFFFFFu); // unsigned, as the record keeps it
    EXPECT_EQ(p.color, 0xFF0000u);
    // A "0x" prefix parses to the same colour as bare hex digits.
    EXPECT_EQ(p.shadowcolor, 0xFF0000u);
    // Parsing stops at the first character that is not a hex digit, so "12zz" gives 0x12.
    EXPECT_EQ(p.outlinecolor, 0x12u);
    EXPECT_EQ(p.face, "mono");
    EXPECT_FALSE(p.hung);
    // Any nonzero number counts as true, not just 1.
    EXPECT_TRUE(p.vertical);
    EXPECT_EQ(p.layermode, 4);
    EXPECT_EQ(p.align, 3);
    EXPECT_EQ(p.overflow, 2);
    // Text that is not a number gives 0 rather than keeping the old width.
    EXPECT_EQ(p.width, 0.0f);
    // Unknown words leave the field alone; the comparison is case-sensitive.
    const CFontProperty q = fromTag({{"layermode", "Add"}, {"align", "middle"}}, p);
    EXPECT_EQ(q.layermode, 4);
    EXPECT_EQ(q.align, 3);
}

TEST(TextPropertyTest, StyleWordsAndDecorations) {
    CFontProperty base;
    base.style = CTextProperty::kStyleUnderline | CTextProperty::kStyleStrikeout;
    base.shadow = 3;
    base.outline = 2;
    // Style words replace all the style bits, so underline and strikeout from base are gone, while
    // shadow and outline widths stay.
    const CFontProperty styled = fromTag({{"style", "bold,italic"}}, base);
    EXPECT_EQ(styled.style, CTextProperty::kStyleBold | CTextProperty::kStyleItalic);
    EXPECT_EQ(styled.shadow, 3u);
    EXPECT_EQ(styled.outline, 2u);

    // A decoration word overrides the widths of the same tag.
    const CFontProperty shadowed = fromTag({{"style", "shadow"}, {"shadow", "5"}, {"outline", "4"}}, base);
    EXPECT_EQ(shadowed.style, 0);
    // "shadow" forces shadow 1 and outline 0 for both text and ruby, ignoring the 5 and 4 given in
    // the same tag.
    EXPECT_EQ(shadowed.shadow, 1u);
    EXPECT_EQ(shadowed.rubyshadow, 1u);
    EXPECT_EQ(shadowed.outline, 0u);
    EXPECT_EQ(shadowed.rubyoutline, 0u);
    const CFontProperty both = fromTag({{"style", "underline,outline_shadow"}});
    EXPECT_EQ(both.style, CTextProperty::kStyleUnderline);
    EXPECT_EQ(both.shadow, 1u);
    EXPECT_EQ(both.outline, 1u);
    // "single" clears both decorations.
    const CFontProperty single = fromTag({{"style", "single"}}, base);
    EXPECT_EQ(single.shadow, 0u);
    EXPECT_EQ(single.outline, 0u);
}

TEST(TextPropertyTest, TagTextReadsBackToTheSameRecord) {
    const CFontProperty defaults;
    // Alphas go back to 0 to 255, scales to percentages, colours to uppercase hex with 0x, flags
    // to 1 or 0, and layermode and align to words; the empty style ends the text with a trailing
    // comma.
    EXPECT_EQ(defaults.toTagText(),
              "font,left,0,top,0,width,640,height,480,entirealpha,255,entireanchorx,0,entireanchory,0,"
              "entirerotate,0,alpha,255,rotate,0,size,24,shadow,0,outline,0,rubysize,8,rubyshadow,0,"
              "rubyoutline,0,spacetop,0,spacemiddle,0,spacebottom,0,kerning,0,rubykerning,0,overflow,0,"
              "entirexscale,100,entireyscale,100,xscale,100,yscale,100,color,0xFFFFFF,shadowcolor,0x0,"
              "outlinecolor,0x0,face," +
                  defaults.face + ",rubyface," + defaults.rubyface +
                  ",anchorcenter,1,visible,1,vertical,0,hung,1,layermode,normal,align,left,style,");

    CFontProperty p = fromTag({{"alpha", "128"},
                               {"entirealpha", "77"},
                               {"top", "0.1"},
                               {"xscale", "133"},
                               {"color", "abcdef"},
                               {"style", "bold,italic,strikeout"},
                               {"align", "right"},
                               {"layermode", "multiply"},
                               {"face", "Gothic"},
                               {"rubyface", "Mincho"},
                               {"rubysize", "0"},
                               {"anchorcenter", "0"}});
    const std::string text = p.toTagText();
    EXPECT_NE(text.find(",alpha,128,"), std::string::npos) << text;
    // Floats are written with enough digits that 0.1f reads back as the same float.
    EXPECT_NE(text.find(",top,0.100000001,"), std::string::npos) << text;
    EXPECT_NE(text.find(",color,0xABCDEF,"), std::string::npos) << text;
    // Commas inside the style list are escaped as "\," so the tag parser keeps the list in one
    // value.
    EXPECT_NE(text.find(",style,bold\\,italic\\,strikeout"), std::string::npos) << text;
    EXPECT_EQ(fromTagText(text), p);

    // Modes and alignments outside the word tables write nothing.
    p.layermode = 3;
    p.align = 7;
    EXPECT_EQ(p.toTagText().find(",layermode,"), std::string::npos);
    EXPECT_EQ(p.toTagText().find(",align,"), std::string::npos);
}

TEST(TextPropertyTest, SavedRecordRoundTripsTaggedAndUntagged) {
    CFontProperty defaults;
    EXPECT_EQ(roundTrip(defaults), defaults);
    CFontProperty p = fromTag({{"left", "3.25"},
                               {"alpha", "128"},
                               {"size", "300"},
                               {"shadow", "2"},
                               {"rubyoutline", "3"},
                               {"style", "bold,underline"},
                               {"align", "center"},
                               {"overflow", "1"},
                               {"face", "UI"},
                               {"vertical", "1"},
                               {"hung", "0"}});
    // The record must survive both archive layouts.
    for (bool untagged : {false, true}) {
        SCOPED_TRACE(untagged);
        EXPECT_EQ(roundTrip(p, untagged), p);
    }
    // Fields an archive lacks keep their values.
    CWriter sparse([](CSerializer& s) {
        // writeInt takes the value and then the field id; id 35 holds the record version, here 2.
        s.writeInt(2, 35);
        // Id 5 is width; every other field is left at its default.
        s.writeFloat(99.0f, 5);
    });
    const CFontProperty partial = roundTrip(sparse);
    EXPECT_EQ(partial.width, 99.0f);
    EXPECT_EQ(partial.height, 480.0f);
    EXPECT_EQ(partial.face, defaults.face);
}

TEST(TextPropertyTest, OlderRecordVersionsConvertTheirFields) {
    // Version 0 has no version tag: whole pixels, alphas 0..255, scales in 16.16, byte sizes.
    CWriter version0([](CSerializer& s) {
        s.writeInt(7, 3);      // left
        s.writeInt(128, 16);   // alpha
        // 98304 is 1.5 × 65536 in 16.16 fixed point.
        s.writeInt(98304, 17); // xscale 1.5
        s.writeInt(87382, 18); // yscale 1.33
        s.writeInt(-30, 19);   // rotate
        // Ids 20 and 21 hold size and rubysize as single bytes in this version.
        s.writeByteField(40, 20);
        s.writeByteField(12, 21);
        s.writeInt(9, 37); // shadow: not read before version 2
        // Only 0x08 stays in style; the other bits become an outline width of 1 for text and ruby,
        // and shadow stays 0.
        s.writeInt(0x08 | 0x04 | 0x01, 29);
    });
    const CFontProperty p0 = roundTrip(version0);
    EXPECT_EQ(p0.left, 7.0f);
    EXPECT_EQ(p0.alpha, 128.0f / 255.0f);
    EXPECT_EQ(p0.xscale, 1.5f);
    EXPECT_EQ(p0.yscale, 1.33f);
    EXPECT_EQ(p0.rotate, -30.0f);
    EXPECT_EQ(p0.size, 40u);
    EXPECT_EQ(p0.rubysize, 12u);
    EXPECT_EQ(p0.style, 0x08);
    EXPECT_EQ(p0.shadow, 0u);
    EXPECT_EQ(p0.outline, 1u);
    EXPECT_EQ(p0.rubyoutline, 1u);

    CWriter version1([](CSerializer& s) {
        // From version 1 on, left at id 3 is read as a float without conversion.
        s.writeInt(1, 35);
        s.writeFloat(2.5f, 3);
        s.writeByteField(30, 20);
        // 10 is 0x08 | 0x02: 0x08 stays in style and 0x02 becomes shadow 1 for text and ruby.
        s.writeInt(10, 29);
    });
    const CFontProperty p1 = roundTrip(version1);
    EXPECT_EQ(p1.left, 2.5f);
    EXPECT_EQ(p1.size, 30u);
    EXPECT_EQ(p1.style, 8);
    EXPECT_EQ(p1.shadow, 1u);
    EXPECT_EQ(p1.rubyshadow, 1u);
    EXPECT_EQ(p1.outline, 0u);
}

} // namespace
} // namespace tolvane
