/*
 * Sizes a FreeType face, renders a loaded glyph slot and turns its bitmap into 8-bit coverage or
 * straight-alpha BGRA rows, refusing glyphs a damaged face blows up. A caller sets the size with
 * selectFaceSize, loads a glyph, calls renderGlyphSlot and then takeGlyphSlot, passing on the
 * strike size selectFaceSize reported so that strike glyphs are scaled to the size asked for.
 * glyphSideLimit bounds the outline before rendering, the bitmap against its strike and the scaled
 * result. Each function returns true on failure with a message in error.
 */
#include "text/free_type_glyph.h"

#include FT_BITMAP_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tolvane {

namespace {

// A glyph bitmap larger than this in either direction is refused: no size we allow comes near it, and it
// keeps every byte count below in int range.
constexpr int kMaxGlyphSide = 8192;

// The most pixels a glyph drawn at size may span on a side. Real glyphs, swashes included, stay within a few
// ems, and the em is at most the cell the size asks for.
int64_t glyphSideLimit(int size) {
    // Size 24 allows 24 * 8 + 64 = 256 pixels; from size 1016 up the cap of 8192 holds, and a size
    // of 0 or less gets the cap.
    return size > 0 ? std::min<int64_t>(kMaxGlyphSide, int64_t(size) * 8 + 64) : kMaxGlyphSide;
}

std::string spanText(int64_t width, int64_t height, int size, int64_t limit) {
    return std::to_string(width) + "x" + std::to_string(height) + " pixels at size " + std::to_string(size) +
           ", more than " + std::to_string(limit) + " on a side";
}

// Area-average scaling of a top-down bitmap (1 or 4 bytes per pixel; 4 means premultiplied BGRA here).
void scaleBitmap(const uint8_t* source, int sourcePitch, int sourceWidth, int sourceHeight, int bytesPerPixel,
                 int width, int height, std::vector<uint8_t>& out) {
    // Each output pixel averages the source rectangle [x0, x1) x [y0, y1) it covers, at least one
    // pixel on a side. Scaling 16 rows to 24, output rows 0 and 1 both take source row 0 alone;
    // scaling 32 rows to 16, output row 0 averages source rows 0 and 1.
    out.assign(size_t(width) * size_t(height) * size_t(bytesPerPixel), 0);
    for (int y = 0; y < height; ++y) {
        const int y0 = int(int64_t(y) * sourceHeight / height);
        const int y1 = std::max(y0 + 1, int(int64_t(y + 1) * sourceHeight / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = int(int64_t(x) * sourceWidth / width);
            const int x1 = std::max(x0 + 1, int(int64_t(x + 1) * sourceWidth / width));
            for (int c = 0; c < bytesPerPixel; ++c) {
                uint32_t sum = 0;
                for (int sy = y0; sy < y1; ++sy) {
                    const uint8_t* row = source + int64_t(sy) * sourcePitch;
                    for (int sx = x0; sx < x1; ++sx) sum += row[sx * bytesPerPixel + c];
                }
                // Channels are averaged one by one, so premultiplied colour stays premultiplied.
                out[(size_t(y) * width + x) * bytesPerPixel + c] =
                    uint8_t(sum / uint32_t((y1 - y0) * (x1 - x0)));
            }
        }
    }
}

} // namespace

std::string freeTypeErrorText(FT_Error error) {
    // FT_Error_String gives null when FreeType is built without its messages; the code is then
    // shown in hex, e.g. 23 as error 0x17.
    const char* text = FT_Error_String(error);
    if (text) return text;
    char code[32];
    std::snprintf(code, sizeof code, "error 0x%02X", unsigned(error));
    return code;
}

bool selectFaceSize(FT_Face face, int size, FT_Long heightUnits26_6, int& strikeSize, std::string& error) {
    strikeSize = 0;
    if (FT_IS_SCALABLE(face)) {
        FT_Size_RequestRec request{};
        // A cell request makes size the height of the face's whole cell rather than of its em; a
        // non-zero heightUnits26_6 switches to a nominal request of that height. Width 0 follows
        // the height, and size * 64 is 26.6 fixed point, e.g. 20 pixels as 1280.
        request.type = FT_SIZE_REQUEST_TYPE_CELL;
        request.width = 0;
        request.height = heightUnits26_6 != 0 ? heightUnits26_6 : FT_Long(size) * 64;
        if (heightUnits26_6 != 0) request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
        const FT_Error result = FT_Request_Size(face, &request);
        if (result != 0) {
            error = "FreeType cannot set the size " + std::to_string(size) + ": " + freeTypeErrorText(result);
            return true;
        }
        return false;
    }
    if (face->num_fixed_sizes <= 0 || !face->available_sizes) {
        error = "the face has neither outlines nor bitmap strikes";
        return true;
    }
    // The nearest strike by ppem in whole pixels wins, and on a tie the earlier one stays since
    // only a strictly smaller distance replaces it: strikes 12, 16 and 24 for size 20 are 8, 4 and
    // 4 away, so 16 is chosen.
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
        const int distance = std::abs(int(face->available_sizes[i].y_ppem >> 6) - size);
        if (distance < std::abs(int(face->available_sizes[best].y_ppem >> 6) - size)) best = i;
    }
    const FT_Error result = FT_Select_Size(face, best);
    if (result != 0) {
        error = "FreeType cannot select a bitmap strike: " + freeTypeErrorText(result);
        return true;
    }
    // A strike whose ppem rounds to 0 falls back to its pixel height; a strike of exactly size
    // needs no scaling and reports 0.
    strikeSize = int(face->available_sizes[best].y_ppem >> 6);
    if (strikeSize <= 0) strikeSize = face->available_sizes[best].height;
    if (strikeSize == size) strikeSize = 0;
    return false;
}

bool renderGlyphSlot(FT_GlyphSlot slot, FT_Render_Mode mode, int size, std::string& error) {
    // A bitmap glyph is already drawn.
    if (slot->format == FT_GLYPH_FORMAT_BITMAP) return false;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        // The 26.6 control box is widened to whole pixels, floor on the low side and ceiling on
        // the high side: xMin -70 and xMax 1000 give 16 - (-2) = 18 pixels.
        const int64_t width = ((int64_t(box.xMax) + 63) >> 6) - (int64_t(box.xMin) >> 6);
        const int64_t height = ((int64_t(box.yMax) + 63) >> 6) - (int64_t(box.yMin) >> 6);
        const int64_t limit = glyphSideLimit(size);
        // Checked before FT_Render_Glyph allocates a bitmap of that size.
        if (width > limit || height > limit) {
            error = "its outline spans " + spanText(width, height, size, limit);
            return true;
        }
    }
    // Formats other than outline and bitmap reach FreeType without a size check.
    const FT_Error result = FT_Render_Glyph(slot, mode);
    if (result != 0) {
        error = freeTypeErrorText(result);
        return true;
    }
    return false;
}

bool takeGlyphSlot(FT_Library library, FT_GlyphSlot slot, int ascent, int strikeSize, int size,
                   std::vector<uint8_t>& buffer, SGlyphBits& glyph, std::string& error) {
    glyph = SGlyphBits();
    FT_Bitmap& bitmap = slot->bitmap;
    const int width = int(bitmap.width);
    const int height = int(bitmap.rows);
    // FreeType's width and rows are unsigned; one past int range turns negative in the cast and is
    // refused here.
    if (width < 0 || height < 0) {
        error = "FreeType gave a glyph bitmap of negative size";
        return true;
    }
    // A strike's glyphs are measured against the strike, and again against size once scaled to it: a
    // damaged strike can claim glyphs far taller than itself, and scaling one up took seconds.
    const int sourceSize = strikeSize > 0 ? strikeSize : size;
    const int64_t sourceLimit = glyphSideLimit(sourceSize);
    if (width > sourceLimit || height > sourceLimit) {
        error = "its bitmap spans " + spanText(width, height, sourceSize, sourceLimit);
        return true;
    }
    if (width > 0 && height > 0 && !bitmap.buffer) {
        // A damaged bitmap font can leave a glyph's size without its rows, and FreeType's own converter
        // would read them from nowhere.
        error = "FreeType gave a glyph bitmap without pixels";
        return true;
    }
    int bytesPerPixel = 1;
    const uint8_t* top = nullptr;
    // With pitch -40 and 10 rows the top row starts 360 bytes past buffer, and every mode below
    // reads row y at top + y * pitch.
    int pitch = bitmap.pitch;
    // A negative pitch means the rows run upwards in the buffer; the top row is then the last one there.
    if (bitmap.buffer) top = pitch >= 0 ? bitmap.buffer : bitmap.buffer - int64_t(pitch) * (height - 1);

    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_GRAY:
        // 256 levels are used in place, in the slot; other counts are stretched to 0..255, so with
        // 128 levels 127 becomes 255 and 64 becomes 128. A count of 0 or 1 is kept as it is.
        if (bitmap.num_grays != 256 && bitmap.num_grays > 1 && top) {
            buffer.resize(size_t(width) * size_t(height));
            const int levels = bitmap.num_grays - 1;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    buffer[size_t(y) * width + x] =
                        uint8_t(std::min(255, top[int64_t(y) * pitch + x] * 255 / levels));
            top = buffer.data();
            pitch = width;
        }
        break;
    case FT_PIXEL_MODE_MONO:
    case FT_PIXEL_MODE_GRAY2:
    case FT_PIXEL_MODE_GRAY4: {
        FT_Bitmap converted;
        FT_Bitmap_Init(&converted);
        // Converts to one byte per pixel with 1-byte row alignment; values then run up to
        // num_grays - 1, so mono 1 becomes 255 and a 4-bit 8 becomes 8 * 255 / 15 = 136.
        const FT_Error result = FT_Bitmap_Convert(library, &bitmap, &converted, 1);
        if (result != 0) {
            // The converted bitmap is freed on failure too.
            FT_Bitmap_Done(library, &converted);
            error = "FreeType cannot convert a glyph bitmap: " + freeTypeErrorText(result);
            return true;
        }
        const int levels = std::max(1, int(converted.num_grays) - 1);
        buffer.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                buffer[size_t(y) * width + x] =
                    uint8_t(std::min(255, converted.buffer[int64_t(y) * converted.pitch + x] * 255 / levels));
        FT_Bitmap_Done(library, &converted);
        top = buffer.data();
        pitch = width;
        break;
    }
    case FT_PIXEL_MODE_BGRA:
        // Colour stays in the slot for now; it is scaled and unpremultiplied below.
        bytesPerPixel = 4;
        break;
    default:
        // Modes such as the LCD subpixel ones end here.
        error = "FreeType gave a glyph in pixel mode " + std::to_string(int(bitmap.pixel_mode)) +
                ", which text cannot draw";
        return true;
    }

    int left = slot->bitmap_left;
    int bitmapTop = slot->bitmap_top;
    int advance = int(slot->advance.x >> 6);
    int outWidth = width;
    int outHeight = height;
    std::vector<uint8_t> scaled;
    // Strike glyphs are scaled by size / strikeSize, at least 1 pixel a side, and their placement
    // with them, each truncated: a glyph 10 pixels wide on a 16-pixel strike becomes 15 at size
    // 24.
    if (strikeSize > 0 && size > 0 && top && width > 0 && height > 0) {
        const int64_t scaledWidth = std::max<int64_t>(1, int64_t(width) * size / strikeSize);
        const int64_t scaledHeight = std::max<int64_t>(1, int64_t(height) * size / strikeSize);
        const int64_t limit = glyphSideLimit(size);
        if (scaledWidth > limit || scaledHeight > limit) {
            error =
                "its bitmap scaled from its strike spans " + spanText(scaledWidth, scaledHeight, size, limit);
            return true;
        }
        outWidth = int(scaledWidth);
        outHeight = int(scaledHeight);
        // Written to a separate vector and swapped in afterwards, because top may point into
        // buffer itself.
        scaleBitmap(top, pitch, width, height, bytesPerPixel, outWidth, outHeight, scaled);
        left = int(int64_t(left) * size / strikeSize);
        bitmapTop = int(int64_t(bitmapTop) * size / strikeSize);
        advance = int(int64_t(advance) * size / strikeSize);
        buffer.swap(scaled);
        top = buffer.data();
        pitch = outWidth * bytesPerPixel;
    }

    if (bytesPerPixel == 4 && top) {
        // FreeType's colour glyphs are premultiplied; the atlas keeps straight alpha.
        std::vector<uint8_t> straight(size_t(outWidth) * size_t(outHeight) * 4);
        for (int y = 0; y < outHeight; ++y) {
            const uint8_t* row = top + int64_t(y) * pitch;
            uint8_t* out = straight.data() + size_t(y) * outWidth * 4;
            for (int x = 0; x < outWidth; ++x) {
                const uint32_t alpha = row[x * 4 + 3];
                for (int c = 0; c < 3; ++c)
                    out[x * 4 + c] =
                        alpha == 0 ? 0 : uint8_t(std::min(255u, (row[x * 4 + c] * 255u + alpha / 2) / alpha));
                out[x * 4 + 3] = uint8_t(alpha);
            }
        }
        buffer.swap(straight);
        top = buffer.data();
        pitch = outWidth * 4;
    }

    // An empty bitmap hands out null bits but keeps its placement and advance.
    glyph.bits = (outWidth > 0 && outHeight > 0) ? top : nullptr;
    glyph.left = left;
    // The slot's top counts up from the baseline, the glyph's down from the cell top: ascent 19
    // and bitmap_top 17 put the glyph's first row at 2.
    glyph.top = ascent - bitmapTop;
    glyph.width = outWidth;
    glyph.height = outHeight;
    glyph.bytesPerPixel = bytesPerPixel;
    glyph.pitch = pitch;
    // The 26.6 advance was shifted to whole pixels above, its fraction dropped.
    glyph.advance = advance;
    return false;
}

} // namespace tolvane
