// The FreeType work the outline back end and the system-font back end share: choosing a size (bitmap-only
// faces have fixed strikes), and turning a loaded glyph slot of any pixel mode into the coverage or colour
// bits a CFont hands out.
#pragma once

#include "text/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// FreeType's message for an error code ("error 0x.." when it has none).
std::string freeTypeErrorText(FT_Error error);

// Sets the face's pixel size: a scalable face gets exactly size (heightUnits26_6 overrides the nominal height
// when not 0); a bitmap-only face the strike nearest to size, whose height goes to strikeSize so that glyphs
// can be scaled to size. True on failure, with a message.
bool selectFaceSize(FT_Face face, int size, FT_Long heightUnits26_6, int& strikeSize, std::string& error);

// Draws the loaded glyph of a face sized to size into the slot's bitmap (a bitmap glyph is left as it is).
// A damaged face can blow a glyph up to tens of thousands of pixels (a cell of a few units makes the em
// huge); such a glyph is refused before FreeType fills its bitmap, which would take seconds and hundreds of
// megabytes. True on failure, with a message.
bool renderGlyphSlot(FT_GlyphSlot slot, FT_Render_Mode mode, int size, std::string& error);

// Fills glyph from the rendered slot: 8-bit coverage kept in place, 1-, 2- and 4-bit coverage expanded,
// premultiplied BGRA turned into straight alpha. A slot from a strike of strikeSize pixels is scaled to
// size (both 0: no scaling). left, top (from the cell top, given the ascent) and advance come from the slot.
// buffer holds converted pixels and must outlive the use of glyph.bits. True on failure (a pixel mode we
// cannot read), with a message.
bool takeGlyphSlot(FT_Library library, FT_GlyphSlot slot, int ascent, int strikeSize, int size,
                   std::vector<uint8_t>& buffer, SGlyphBits& glyph, std::string& error);

} // namespace tolvane
