/*
 * Renders installed font families through FreeType. load checks the family against the cache's
 * installed list, converts the name to UTF-8, asks the system font configuration for a file, opens
 * the face, and derives pixel metrics from the face's Windows cell height so that the requested
 * size is the whole cell. renderGlyph loads and rasterises one glyph, adds synthetic slant or
 * weight when the matched file lacks the style, and falls back to fixed advances for the two
 * spaces. release must run before a new face is opened and when the object dies; the FreeType
 * library lives as long as the object.
 */
#include "text/system_font.h"

#include "core/char_code.h"
#include "core/charset.h"
#include "platform/system_font_config.h"
#include "text/font_cache.h"
#include "text/free_type_glyph.h"

#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>

namespace tolvane {

namespace {

// Scales value by numerator over denominator and rounds halves away from zero: 1638 × 16 / 2048 =
// 12.8 gives 13, and −5 × 3 / 2 = −7.5 gives −8. A denominator of zero or less gives 0.
int scaleRounded(int64_t value, int64_t numerator, int64_t denominator) {
    if (denominator <= 0) return 0;
    const int64_t product = value * numerator;
    return int(product >= 0 ? (product + denominator / 2) / denominator
                            : -((-product + denominator / 2) / denominator));
}

} // namespace

CSystemFont::CSystemFont(std::shared_ptr<CFontCache> cache) : cache(std::move(cache)) {
    // Without a library every later load fails at its first check.
    if (FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        logFontLine(cache.get(), "font: FreeType does not start; installed fonts are not available");
    }
    // The installed families are listed at the first load, in the character set of this moment.
    familiesCodeKind = codeKind;
}

CSystemFont::~CSystemFont() {
    release();
    if (library) FT_Done_FreeType(library);
}

// Drops the face and every per-face value, so that a failed load leaves no half-set font behind.
void CSystemFont::release() {
    if (face) FT_Done_Face(face);
    face = nullptr;
    filePath.clear();
    monochrome = false;
    ascent = 0;
    buffer.clear();
    buffer.shrink_to_fit();
}

bool CSystemFont::load(const std::string& faceName, int /*charset*/, int newSize, bool bold, bool italic,
                       bool newMonochrome) {
    // The previous face is released first, so any failure below leaves the object with no face
    // rather than the old one.
    release();
    if (!cache || !library) return true;
    if (newSize < kMinFontSize || newSize > kMaxFontSize) return true;
    // Only families the cache lists as installed are tried; the list is kept in familiesCodeKind,
    // which is fixed at construction.
    if (!cache->getInstalledFontFamilies(familiesCodeKind).count(faceName)) return true;
    std::string family;
    // Only Shift-JIS and UTF-8 names become a family; any other code kind leaves family empty, and
    // the load fails.
    if (codeKind == kCharCodeShiftJis)
        family = sjisToUtf8(faceName);
    else if (codeKind == kCharCodeUtf8)
        family = faceName;
    SSystemFontMatch match;
    // match returns true when the configuration has no file for the family and style.
    if (family.empty() || cache->getSystemFontConfig().match(family, bold, italic, match)) return true;
    FT_Error result = FT_New_Face(library, match.path.c_str(), match.index, &face);
    if (result != 0) {
        face = nullptr;
        logFontLine(cache.get(),
                    "font: installed font " + match.path + " does not open: " + freeTypeErrorText(result));
        return true;
    }

    // The system sizes a positive height as the whole cell (Windows ascent + descent), not the em.
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const TT_Postscript* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    int64_t cellAscent = face->ascender;
    int64_t cellUnits = int64_t(face->ascender) - face->descender;
    // A version of 0xFFFF is treated as no usable OS/2 table, and the face's own ascender and
    // descender are used instead.
    if (os2 && os2->version != 0xFFFF && int64_t(os2->usWinAscent) + os2->usWinDescent > 0) {
        cellAscent = os2->usWinAscent;
        cellUnits = int64_t(os2->usWinAscent) + os2->usWinDescent;
    }
    const bool scalable = FT_IS_SCALABLE(face) && face->units_per_EM > 0 && cellUnits > 0;
    // The em size in 26.6 pixels is chosen so that the cell fills newSize. For size 16 with 2048
    // units per em and a 2400-unit cell, it is 16 × 64 × 2048 / 2400 = 873, about 13.6 px.
    const FT_Long nominal = scalable ? FT_Long(int64_t(newSize) * 64 * face->units_per_EM / cellUnits) : 0;
    std::string error;
    // A face that is not scalable passes 0 and is sized through its fixed strikes; the metrics
    // below then scale by size / strikeSize.
    if (selectFaceSize(face, newSize, scalable ? std::max<FT_Long>(nominal, 1) : 0, strikeSize, error)) {
        logFontLine(cache.get(), "font: installed font " + match.path + ": " + error);
        release();
        return true;
    }
    size = newSize;
    monochrome = newMonochrome;
    syntheticBold = bold && !match.bold;
    syntheticItalic = italic && !match.italic;
    filePath = match.path;
    if (scalable) {
        // Metrics are measured downward from the cell top, so positions are ascent minus the
        // face's baseline-relative values.
        ascent = scaleRounded(cellAscent, size, cellUnits);
        averageWidth = os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0
                           ? scaleRounded(os2->xAvgCharWidth, size, cellUnits)
                           : scaleRounded(face->max_advance_width, size, cellUnits * 2);
        strikeoutSize =
            os2 && os2->version != 0xFFFF ? scaleRounded(os2->yStrikeoutSize, size, cellUnits) : 0;
        strikeoutPosition =
            ascent - (os2 && os2->version != 0xFFFF ? scaleRounded(os2->yStrikeoutPosition, size, cellUnits)
                                                    : ascent * 3 / 10);
        underlineSize =
            scaleRounded(post ? post->underlineThickness : face->underline_thickness, size, cellUnits);
        // A negative underline position lies below the baseline: −200 units at size 16 in a
        // 2048-unit cell scales to −2, so with ascent 14 the underline is at 16.
        underlinePosition =
            ascent - scaleRounded(post ? post->underlinePosition : face->underline_position, size, cellUnits);
    } else {
        // Bitmap metrics are in 26.6 pixels: >> 6 gives whole pixels, and >> 7 gives half the
        // maximum advance as the average width.
        ascent = int(face->size->metrics.ascender >> 6);
        if (strikeSize > 0) ascent = ascent * size / strikeSize;
        averageWidth = int(face->size->metrics.max_advance >> 7);
        if (strikeSize > 0) averageWidth = averageWidth * size / strikeSize;
        strikeoutSize = 1;
        strikeoutPosition = ascent * 7 / 10;
        underlineSize = 1;
        underlinePosition = ascent + 1;
    }
    // Every line is at least one pixel thick, even when the tables round it to zero.
    if (strikeoutSize < 1) strikeoutSize = 1;
    if (underlineSize < 1) underlineSize = 1;
    // The ideographic space advances by twice the average width.
    wideWidth = 2 * averageWidth;
    return false;
}

bool CSystemFont::renderGlyph(int code, SGlyphBits& glyph) {
    glyph = SGlyphBits();
    if (!face) return true;
    // EUC-JP codes are not converted to Unicode here, so every glyph fails.
    if (codeKind == kCharCodeEucJp) return true;
    const uint32_t character = toUnicode(code, codeKind);
    // A code with no Unicode value asks for glyph index 0.
    const FT_UInt index = character ? FT_Get_Char_Index(face, FT_ULong(character)) : 0;
    // Outline faces skip embedded bitmaps so that every size is rasterised the same way;
    // bitmap-only faces may load colour bitmaps.
    FT_Int32 flags = FT_IS_SCALABLE(face) ? FT_LOAD_NO_BITMAP : FT_LOAD_COLOR;
    if (monochrome) flags |= FT_LOAD_TARGET_MONO;
    FT_GlyphSlot slot = face->glyph;
    bool inked = false; // the outline has points, so it is meant to leave pixels
    auto loadAndRender = [&](FT_Render_Mode mode) {
        if (FT_Load_Glyph(face, index, flags) != 0) return false;
        if (syntheticItalic && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            // In 16.16 fixed point this is x' = x + 0.375·y, which slants the outline to the right
            // as it rises.
            FT_Matrix shear{0x10000, 0x6000, 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
        // A bitmap glyph is already pixels and needs no rendering pass.
        if (slot->format == FT_GLYPH_FORMAT_BITMAP) return true;
        inked = slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0;
        std::string refused;
        return !renderGlyphSlot(slot, mode, size, refused);
    };
    bool drawn = loadAndRender(monochrome ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
    // The hints snap a bar thinner than a pixel to a whole pixel or to nothing: the IPA faces' "_" has no
    // height at all at many sizes, and the smooth rasteriser leaves such an outline without pixels. The
    // monochrome rasteriser's dropout control keeps it as one solid row where the hints put it.
    if (drawn && inked && !monochrome && (slot->bitmap.rows == 0 || slot->bitmap.width == 0))
        drawn = loadAndRender(FT_RENDER_MODE_MONO);
    // Colour (BGRA) bitmaps are left at their own weight.
    if (drawn && syntheticBold && slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) FT_GlyphSlot_Embolden(slot);
    std::string error;
    if (drawn && takeGlyphSlot(library, slot, ascent, strikeSize, size, buffer, glyph, error)) {
        logFontLine(cache.get(), "font: glyph " + std::to_string(code) + " of " + filePath + ": " + error);
        return true;
    }
    if (drawn && glyph.bits) {
        // The advance is rounded from 26.6 pixels: 1000 gives (1000 + 32) >> 6 = 16.
        glyph.advance = int((slot->advance.x + 32) >> 6);
        if (strikeSize > 0) glyph.advance = glyph.advance * size / strikeSize;
        return false;
    }
    // Like the system's glyph call, a glyph without pixels is a failure except for the two spaces.
    glyph = SGlyphBits();
    // A space with no pixels advances by the average width.
    if (code == 32) {
        glyph.advance = averageWidth;
        return false;
    }
    if (code == 0x3000 || (code == 0x8140 && codeKind == kCharCodeShiftJis)) {
        glyph.advance = wideWidth;
        return false;
    }
    return true;
}

} // namespace tolvane
