/*
 * Loads a face file of the game data whole through the file layer, opens it with FreeType and
 * shares each opened face through the cache's registry among the CFreeTypeFont objects that name
 * it, whatever their sizes. load picks or opens the face, sets its pixel size and derives the
 * ascent and the underline and strikeout rows. renderGlyph then sets this font's size on the
 * shared face again, loads one glyph, slants or emboldens it and hands the bits on through
 * takeGlyphSlot. Faces with an out-of-range file size, or that FreeType cannot open, go into the
 * cache's broken set and are refused by later loads.
 */
#include "text/free_type_font.h"

#include "core/char_code.h"
#include "core/charset.h"
#include "core/file.h"
#include "core/file_factory.h"
#include "graphics/image_loader.h"
#include "text/font_cache.h"
#include "text/free_type_glyph.h"

#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

namespace tolvane {

namespace {

// Converts the face name to UTF-8 under CharCodeKind and quotes it, for log lines.
std::string faceForLog(const std::string& face) {
    return "\"" + charCodeToUtf8(face, CharCodeKind) + "\"";
}

} // namespace

CFreeTypeFont::COneFont::COneFont(std::shared_ptr<CByteArray> bytes) : bytes(std::move(bytes)) {}

// The face is released before the library that made it, since FreeType frees a face's memory
// through its library.
CFreeTypeFont::COneFont::~COneFont() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
}

// True on failure. The face reads bytes in place without copying them, which is why bytes must
// outlive it. The pointers are reset on failure so the destructor frees nothing that was not made.
bool CFreeTypeFont::COneFont::open(std::string& error) {
    FT_Error result = FT_Init_FreeType(&library);
    if (result != 0) {
        library = nullptr;
        error = "FreeType does not start: " + freeTypeErrorText(result);
        return true;
    }
    result = FT_New_Memory_Face(library, bytes->data(), FT_Long(bytes->size()), 0, &face);
    if (result != 0) {
        face = nullptr;
        error = "not a font FreeType reads: " + freeTypeErrorText(result);
        return true;
    }
    return false;
}

CFreeTypeFont::CFreeTypeFont(const std::shared_ptr<CFileFactory>& fileFactory,
                             std::shared_ptr<CFontCache> cache)
    : file(fileFactory ? fileFactory->create() : nullptr), cache(std::move(cache)) {}

// The registry entry goes only when the count reaches 0 and the entry still names this very
// COneFont, so a newer face registered under the same name stays; the COneFont itself lives while
// any shared_ptr holds it.
CFreeTypeFont::~CFreeTypeFont() {
    if (!current || !cache) return;
    if (--current->useCount > 0) return;
    const auto found = cache->faceRegistry.find(faceName);
    if (found != cache->faceRegistry.end() && found->second == current) cache->faceRegistry.erase(found);
}

// The face is shared by fonts of several sizes, so the size last set on it is remembered: a repeat
// request costs nothing, and a failed one resets it to 0 so that the next call tries again.
bool CFreeTypeFont::requestSize(COneFont& face, int pixelSize) {
    if (face.requestedSize == pixelSize) return false;
    std::string error;
    if (selectFaceSize(face.face, pixelSize, 0, face.strikeSize, error)) {
        logFontLine(cache.get(), "font: " + error);
        face.requestedSize = 0;
        return true;
    }
    face.requestedSize = pixelSize;
    return false;
}

// True on failure; every failure returns before current, size or the metrics change.
bool CFreeTypeFont::load(const std::string& face, int /*charset*/, int newSize, bool newBold, bool newItalic,
                         bool /*monochrome*/) {
    if (!cache || !file) return true;
    if (newSize < kMinFontSize || newSize > kMaxFontSize) {
        logFontLine(cache.get(),
                    "font: size " + std::to_string(newSize) + " refused for " + faceForLog(face));
        return true;
    }
    if (current && newSize == size && face == faceName && uint8_t(newBold) == bold &&
        uint8_t(newItalic) == italic)
        return false;
    // A face that once failed this way is refused without opening the file again.
    if (cache->brokenFaces.count(face)) return true;

    std::shared_ptr<COneFont> chosen;
    const auto found = cache->faceRegistry.find(face);
    if (found == cache->faceRegistry.end()) {
        if (face.empty() || file->open(face)) return true;
        const int64_t length = file->getSize();
        if (length <= 0 || length > kMaxFontFileBytes) {
            file->close();
            logFontLine(cache.get(), "font: " + faceForLog(face) + " has " + std::to_string(length) +
                                         " bytes and is not read");
            cache->brokenFaces.insert(face);
            return true;
        }
        auto bytes = std::make_shared<CByteArray>(size_t(length));
        // A short read is not marked broken, so a later load reads the file again.
        const bool incomplete = file->read(bytes->data(), bytes->size()) != bytes->size();
        file->close();
        if (incomplete) {
            logFontLine(cache.get(), "font: " + faceForLog(face) + " cannot be read whole");
            return true;
        }
        chosen = std::make_shared<COneFont>(bytes);
        std::string error;
        if (chosen->open(error)) {
            logFontLine(cache.get(), "font: " + faceForLog(face) + " is " + error);
            cache->brokenFaces.insert(face);
            return true;
        }
    } else {
        chosen = found->second;
    }
    // A newly opened face whose size cannot be set is dropped unregistered; a registered face
    // counts one more user only once the size is set.
    if (requestSize(*chosen, newSize)) return true;
    if (found == cache->faceRegistry.end())
        cache->faceRegistry.emplace(face, chosen);
    else
        ++chosen->useCount;
    current = chosen;
    size = newSize;
    faceName = face;
    bold = uint8_t(newBold);
    italic = uint8_t(newItalic);

    const FT_Face ftFace = current->face;
    // Design units become pixels as units * ppem / unitsPerEm: ascender 1638 at ppem 24 with 2048
    // units per em gives an ascent of 19.
    const int64_t ppem = ftFace->size->metrics.y_ppem;
    const int64_t unitsPerEm = ftFace->units_per_EM;
    int thickness = 1;
    int position = 0;
    if (FT_IS_SCALABLE(ftFace) && unitsPerEm > 0) {
        ascent = int(int64_t(ftFace->ascender) * ppem / unitsPerEm);
        thickness = int(ppem * ftFace->underline_thickness / unitsPerEm);
        if (thickness < 1) thickness = 1;
        // underline_position is the stem's centre, usually negative below the baseline, so the row
        // counted from the cell top lies below the ascent: thickness 102 and position -204 give
        // (1638 - 51 + 204) * 24 / 2048 = 20 and a thickness of 1.
        position =
            int(ppem * (ftFace->ascender - ftFace->underline_thickness / 2 - ftFace->underline_position) /
                unitsPerEm);
    } else {
        // Bitmap-only faces have no design units; their strike gives the ascent, the line sits below it.
        ascent = int(ftFace->size->metrics.ascender >> 6);
        // A strike's metrics are for the strike, and glyphs are scaled to size later: ascent 13 on
        // a 16-pixel strike becomes 13 * 24 / 16 = 19 at size 24.
        if (current->strikeSize > 0) ascent = ascent * size / current->strikeSize;
        position = ascent + 1;
    }
    // The unsigned compare catches both a negative row and one at or past the cell's bottom;
    // either is pulled back so the line ends on the last row, e.g. row 23 for size 24 and
    // thickness 1.
    if (unsigned(position) >= unsigned(size)) position = size - thickness;
    underlineSize = thickness;
    strikeoutSize = thickness;
    underlinePosition = position;
    // The strikeout sits at 7/10 of the ascent: row 13 for an ascent of 19.
    strikeoutPosition = ascent * 7 / 10;
    return false;
}

bool CFreeTypeFont::renderGlyph(int code, SGlyphBits& glyph) {
    glyph = SGlyphBits();
    if (!current || !current->face) return true;
    // Another font on the same face may have set its own size since, so this font's size is asked
    // for again.
    if (requestSize(*current, size)) return true;
    FT_Face face = current->face;
    uint32_t character = uint32_t(code);
    // A code with any bit in 0xFF80 set is converted from the code kind to Unicode unless the kind
    // is UTF-8; codes below 0x80 pass as they are.
    if ((code & 0xFF80) != 0 && codeKind != kCharCodeUtf8) character = toUnicode(code, codeKind);
    // A face without a charmap takes the code as a glyph index.
    FT_UInt index = face->charmap ? FT_Get_Char_Index(face, FT_ULong(character)) : FT_UInt(character);
    FT_Error result = FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_COLOR);
    if (result != 0) {
        logFontLine(cache.get(), "font: glyph " + std::to_string(code) + " of " + faceForLog(faceName) +
                                     " does not load: " + freeTypeErrorText(result));
        return true;
    }
    FT_GlyphSlot slot = face->glyph;
    // Outline glyphs only: the 16.16 matrix adds 0x6000 / 0x10000 = 0.375 of y to x, so a point 16
    // pixels above the baseline moves 6 to the right. Bitmap glyphs stay upright.
    if (italic && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Matrix shear{0x10000, 0x6000, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
    }
    std::string error;
    if (renderGlyphSlot(slot, FT_RENDER_MODE_NORMAL, size, error)) {
        logFontLine(cache.get(), "font: glyph " + std::to_string(code) + " of " + faceForLog(faceName) +
                                     " does not render: " + error);
        return true;
    }
    // Emboldening acts on the rendered bitmap here; colour glyphs are left as drawn.
    if (bold && slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) FT_GlyphSlot_Embolden(slot);
    // glyph.bits may point into buffer or into the face's slot, so it holds only until this font,
    // or another font on the same face, loads its next glyph.
    if (takeGlyphSlot(current->library, slot, ascent, current->strikeSize, size, buffer, glyph, error)) {
        logFontLine(cache.get(),
                    "font: glyph " + std::to_string(code) + " of " + faceForLog(faceName) + ": " + error);
        return true;
    }
    return false;
}

} // namespace tolvane
