/*
 * Reads and writes a text property three ways: from a font tag's parameters, back into font-tag
 * text, and as a serialized record. setFromTag turns tag units into stored ones (alphas 0..255 to
 * 0..1, percentages to scale factors, hex colors, nonzero flags, and words through small tables),
 * and toTagText writes the same keys back in tag units. One visitFields list drives both save and
 * load, so a field is added in one place for both directions. Older records are read through
 * converters chosen by version, and load then moves old style bits into the decoration widths.
 */
#include "text/text_property.h"

#include "core/char_code.h"
#include "core/field_visitors.h"
#include "script/script_block.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <vector>

namespace tolvane {

const char* const kDefaultTextFace = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

namespace {

// A tuple of references, so operator== compares these fields member by member; a field left out of
// this list does not take part in equality.
auto fieldsOf(const CTextProperty& p) {
    return std::tie(p.left, p.top, p.width, p.height, p.entireanchorx, p.entireanchory, p.anchorcenter,
                    p.entirealpha, p.entirexscale, p.entireyscale, p.entirerotate, p.layermode, p.visible,
                    p.alpha, p.xscale, p.yscale, p.rotate, p.face, p.rubyface, p.size, p.shadow, p.outline,
                    p.rubysize, p.rubyshadow, p.rubyoutline, p.spacetop, p.spacemiddle, p.spacebottom,
                    p.kerning, p.rubykerning, p.color, p.shadowcolor, p.outlinecolor, p.align, p.style,
                    p.vertical, p.hung);
}

// The C library's conversions: a value that does not start with a number gives 0.
float toFloat(const std::string& text) {
    // No end pointer is asked for, so trailing text is ignored: "12px" gives 12.
    return float(std::strtod(text.c_str(), nullptr));
}
int toInt(const std::string& text) {
    return int(std::strtol(text.c_str(), nullptr, 10));
}
uint32_t toHex(const std::string& text) {
    // Base 16, so "ff8000" gives 0xff8000; strtoul also accepts a leading "0x" in this base.
    return uint32_t(std::strtoul(text.c_str(), nullptr, 16));
}

std::string formatFloat(float value) {
    char buffer[64];
    // Nine significant digits bring a float back unchanged when read: 1.5 gives "1.5", 0.1f gives
    // "0.100000001".
    std::snprintf(buffer, sizeof buffer, "%.*g", 9, double(value));
    return buffer;
}

struct SWord {
    const char* word;
    int value;
};
// The numbers are the values the fields hold, not positions in the table.
const SWord kLayerModes[] = {{"normal", 0}, {"add", 1}, {"multiply", 2}, {"screen", 4}};
const SWord kAligns[] = {{"left", 0}, {"center", 1}, {"right", 2}, {"equalize", 3}};
const SWord kStyles[] = {{"bold", CTextProperty::kStyleBold},
                         {"italic", CTextProperty::kStyleItalic},
                         {"underline", CTextProperty::kStyleUnderline},
                         {"strikeout", CTextProperty::kStyleStrikeout}};

// An unknown word matches no entry and leaves the field as it was.
template <size_t N> void setFromWord(int& field, const std::string& word, const SWord (&words)[N]) {
    for (const SWord& entry : words)
        if (word == entry.word) field = entry.value;
}

// Null when the value has no word, and toTagText then leaves that key out of the tag.
template <size_t N> const char* wordOf(int value, const SWord (&words)[N]) {
    for (const SWord& entry : words)
        if (value == entry.value) return entry.word;
    return nullptr;
}

} // namespace

bool CTextProperty::operator==(const CTextProperty& other) const {
    return fieldsOf(*this) == fieldsOf(other);
}

void CFontProperty::setFromTag(const CScriptBlock& block) {
    // Only parameters present in the tag touch a field, so a tag changes just what it names and
    // every other field keeps its value.
    const auto with = [&block](const char* key, const std::function<void(const std::string&)>& set) {
        if (block.hasParameter(key)) set(block.getParameter(key));
    };
    const auto asFloat = [&](const char* key, float& field) {
        with(key, [&field](const std::string& v) { field = toFloat(v); });
    };
    const auto asAlpha = [&](const char* key, float& field) {
        // 255 gives 1.0 and 128 gives about 0.502.
        with(key, [&field](const std::string& v) { field = toFloat(v) / 255.0f; });
    };
    const auto asScale = [&](const char* key, float& field) {
        // A percentage: 150 gives 1.5 and 50 gives 0.5.
        with(key, [&field](const std::string& v) { field = toFloat(v) / 100.0f; });
    };
    const auto asUnsigned = [&](const char* key, uint32_t& field) {
        with(key, [&field](const std::string& v) { field = uint32_t(toInt(v)); });
    };
    const auto asFlag = [&](const char* key, bool& field) {
        // Any nonzero number is true; text that is not a number reads as 0, so false.
        with(key, [&field](const std::string& v) { field = toInt(v) != 0; });
    };
    const auto asColor = [&](const char* key, uint32_t& field) {
        with(key, [&field](const std::string& v) { field = toHex(v); });
    };
    const auto asText = [&](const char* key, std::string& field) {
        with(key, [&field](const std::string& v) { field = v; });
    };

    asFloat("left", left);
    asFloat("top", top);
    asFloat("width", width);
    asFloat("height", height);
    asAlpha("entirealpha", entirealpha);
    asFloat("entireanchorx", entireanchorx);
    asFloat("entireanchory", entireanchory);
    asFloat("entirerotate", entirerotate);
    asAlpha("alpha", alpha);
    asFloat("rotate", rotate);
    asUnsigned("size", size);
    asUnsigned("shadow", shadow);
    asUnsigned("outline", outline);
    asUnsigned("rubysize", rubysize);
    asUnsigned("rubyshadow", rubyshadow);
    asUnsigned("rubyoutline", rubyoutline);
    asFloat("spacetop", spacetop);
    asFloat("spacemiddle", spacemiddle);
    asFloat("spacebottom", spacebottom);
    asFloat("kerning", kerning);
    asFloat("rubykerning", rubykerning);
    with("overflow", [this](const std::string& v) { overflow = toInt(v); });
    asScale("entirexscale", entirexscale);
    asScale("entireyscale", entireyscale);
    asScale("xscale", xscale);
    asScale("yscale", yscale);
    asColor("color", color);
    asColor("shadowcolor", shadowcolor);
    asColor("outlinecolor", outlinecolor);
    asText("face", face);
    asText("rubyface", rubyface);
    asFlag("anchorcenter", anchorcenter);
    asFlag("visible", visible);
    asFlag("vertical", vertical);
    asFlag("hung", hung);
    with("layermode", [this](const std::string& v) { setFromWord(layermode, v, kLayerModes); });
    with("align", [this](const std::string& v) { setFromWord(align, v, kAligns); });
    // Last, so that a decoration word overrides the widths given in the same tag.
    with("style", [this](const std::string& value) {
        // Reset first, so only the style words of this tag remain set.
        style = 0;
        bool decorated = false, wantShadow = false, wantOutline = false;
        size_t start = 0;
        // The condition is start <= size, so an empty value or a trailing comma still yields one
        // empty piece, which matches nothing. "bold,shadow" yields "bold" and "shadow": the bold
        // bit, shadow widths 1 and outline widths 0.
        while (start <= value.size()) {
            size_t comma = value.find(',', start);
            if (comma == std::string::npos) comma = value.size();
            const std::string piece = value.substr(start, comma - start);
            for (const SWord& entry : kStyles)
                if (piece == entry.word) style |= entry.value;
            // Any one decoration word decides both base and ruby widths; "single" sets all four to
            // 0.
            if (piece == "single" || piece == "shadow" || piece == "outline" || piece == "outline_shadow") {
                decorated = true;
                wantShadow = wantShadow || piece == "shadow" || piece == "outline_shadow";
                wantOutline = wantOutline || piece == "outline" || piece == "outline_shadow";
            }
            start = comma + 1;
        }
        // Without a decoration word, the shadow and outline widths set earlier in this tag or
        // before it stay as they are.
        if (decorated) {
            shadow = rubyshadow = wantShadow ? 1 : 0;
            outline = rubyoutline = wantOutline ? 1 : 0;
        }
    });
}

std::string CFontProperty::toTagText() const {
    std::string text = "font";
    const auto put = [&text](const char* key, const std::string& value) {
        // Each key goes after "font" as ",key,value".
        text += std::string(",") + key + "," + value;
    };
    const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    put("left", formatFloat(left));
    put("top", formatFloat(top));
    put("width", formatFloat(width));
    put("height", formatFloat(height));
    // The inverse of the scaling in setFromTag: alpha 1.0 is written as 255 and scale 1.5 as 150.
    put("entirealpha", formatFloat(entirealpha * 255.0f));
    put("entireanchorx", formatFloat(entireanchorx));
    put("entireanchory", formatFloat(entireanchory));
    put("entirerotate", formatFloat(entirerotate));
    put("alpha", formatFloat(alpha * 255.0f));
    put("rotate", formatFloat(rotate));
    put("size", std::to_string(size));
    put("shadow", std::to_string(shadow));
    put("outline", std::to_string(outline));
    put("rubysize", std::to_string(rubysize));
    put("rubyshadow", std::to_string(rubyshadow));
    put("rubyoutline", std::to_string(rubyoutline));
    put("spacetop", formatFloat(spacetop));
    put("spacemiddle", formatFloat(spacemiddle));
    put("spacebottom", formatFloat(spacebottom));
    put("kerning", formatFloat(kerning));
    put("rubykerning", formatFloat(rubykerning));
    put("overflow", std::to_string(overflow));
    put("entirexscale", formatFloat(entirexscale * 100.0f));
    put("entireyscale", formatFloat(entireyscale * 100.0f));
    put("xscale", formatFloat(xscale * 100.0f));
    put("yscale", formatFloat(yscale * 100.0f));
    put("color", formatHex(color, true, true));
    put("shadowcolor", formatHex(shadowcolor, true, true));
    put("outlinecolor", formatHex(outlinecolor, true, true));
    put("face", face);
    put("rubyface", rubyface);
    put("anchorcenter", flag(anchorcenter));
    put("visible", flag(visible));
    put("vertical", flag(vertical));
    put("hung", flag(hung));
    if (const char* word = wordOf(layermode, kLayerModes)) put("layermode", word);
    if (const char* word = wordOf(align, kAligns)) put("align", word);
    // "\," keeps the names in one parameter when the tag parser reads the text back.
    std::string names;
    for (const SWord& entry : kStyles) {
        if (!(style & entry.value)) continue;
        // Bold and italic together give "bold\,italic".
        if (!names.empty()) names += "\\,";
        names += entry.word;
    }
    put("style", names);
    return text;
}

namespace {

// Older records: version 0 kept positions and spacings as whole pixels, alphas as 0..255 and scales in 16.16;
// before version 2 sizes were bytes and the decoration widths were not kept. Each reads the field in its old
// form when present.
bool presentIn(CSerializer& s, uint32_t tag) {
    // An untagged stream reads fields in sequence, so each counts as present; in a tagged one the
    // answer rests on seekField for this tag, and a field that is not present keeps its current
    // value.
    return s.isUntagged() || !s.seekField(tag, false);
}

void readOldPixels(CSerializer& s, uint32_t tag, float& field) {
    if (!presentIn(s, tag)) return;
    // raw starts from the field's current value in the old form, so the result is defined even
    // before the read.
    int32_t raw = int32_t(field);
    s.readInt(raw, tag);
    field = float(raw);
}

void readOldAlpha(CSerializer& s, uint32_t tag, float& field) {
    if (!presentIn(s, tag)) return;
    int32_t raw = int32_t(field * 255.0f);
    s.readInt(raw, tag);
    field = float(raw) / 255.0f;
}

void readOldScale(CSerializer& s, uint32_t tag, float& field) {
    if (!presentIn(s, tag)) return;
    int32_t raw = int32_t(field * 65536.0f);
    s.readInt(raw, tag);
    // Two decimals of the fraction, truncated.
    field = float(100 * (raw >> 16) + (((raw % 65536) * 100) >> 16)) / 100.0f;
}

void readOldSize(CSerializer& s, uint32_t tag, uint32_t& field) {
    if (!presentIn(s, tag)) return;
    uint8_t raw = uint8_t(field);
    // One byte, so these old records hold sizes from 0 to 255.
    s.readByte(raw, tag);
    field = raw;
}

void noOldWidth(CSerializer&, uint32_t, uint32_t& field) {
    // Records before version 2 kept no widths; they start at 0 and load sets them from the old
    // style bits.
    field = 0;
}

} // namespace

template <class Visitor> void CFontProperty::visitFields(Visitor& v, int32_t& version) {
    // The version travels under tag 35; save passes kRecordVersion, and load starts from 0 and
    // tests what the record gave for the old forms below.
    v.version(35, kRecordVersion, version);
    // Version 0 alone has the whole-pixel, 0..255 and 16.16 forms; sizes and widths change form at
    // version 2.
    const bool floats = version != 0;
    const bool sized = version >= 2;
    // When the flag is false the old-form reader given here is used. In tagged records the tag
    // number names the field, not the order of these calls, so an existing tag must keep its
    // number for old records to load.
    v.converted(3, left, floats, readOldPixels);
    v.converted(4, top, floats, readOldPixels);
    v.converted(5, width, floats, readOldPixels);
    v.converted(6, height, floats, readOldPixels);
    v.converted(10, entirealpha, floats, readOldAlpha);
    v.converted(7, entireanchorx, floats, readOldPixels);
    v.converted(8, entireanchory, floats, readOldPixels);
    v.field(9, anchorcenter);
    v.converted(11, entirexscale, floats, readOldScale);
    v.converted(12, entireyscale, floats, readOldScale);
    v.converted(13, entirerotate, floats, readOldPixels);
    v.field(14, layermode);
    v.field(15, visible);
    v.converted(16, alpha, floats, readOldAlpha);
    v.converted(17, xscale, floats, readOldScale);
    v.converted(18, yscale, floats, readOldScale);
    v.converted(19, rotate, floats, readOldPixels);
    v.field(1, face);
    v.field(2, rubyface);
    v.converted(20, size, sized, readOldSize);
    v.converted(37, shadow, sized, noOldWidth);
    v.converted(38, outline, sized, noOldWidth);
    v.converted(21, rubysize, sized, readOldSize);
    v.converted(39, rubyshadow, sized, noOldWidth);
    v.converted(40, rubyoutline, sized, noOldWidth);
    v.converted(22, spacetop, floats, readOldPixels);
    v.converted(23, spacemiddle, floats, readOldPixels);
    v.converted(24, spacebottom, floats, readOldPixels);
    v.converted(33, kerning, floats, readOldPixels);
    v.converted(34, rubykerning, floats, readOldPixels);
    v.field(25, color);
    v.field(26, shadowcolor);
    v.field(27, outlinecolor);
    v.field(28, align);
    v.field(29, style);
    v.field(30, vertical);
    v.field(31, hung);
    v.field(36, overflow);
}

void CFontProperty::save(CSerializer& s) {
    CFieldWriter writer(s);
    int32_t version = kRecordVersion;
    visitFields(writer, version);
}

void CFontProperty::load(CSerializer& s) {
    CFieldReader reader(s);
    int32_t version = 0;
    visitFields(reader, version);
    // Runs after every field is read, so both the style bits and the zeroed widths are in place.
    if (version < 2) {
        // Old records kept the decoration in the style bits.
        if (style & 0x02) shadow = rubyshadow = 1;
        if (style & 0x04) outline = rubyoutline = 1;
        // The low three bits are cleared, so the old decoration bits never remain among the
        // current style values.
        style &= ~0x07;
    }
}

} // namespace tolvane
