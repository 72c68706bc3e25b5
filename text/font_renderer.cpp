/*
 * Draws glyphs into pixel boxes and hands them out as character surfaces, keeping the drawn ones
 * in the shared CFontCache. getCharSurface builds a GlyphKey from the renderer's current face,
 * size, style, shadow, outline and the requested colours, and returns a cached entry when one
 * exists. On a miss it renders the glyph through the current font, sizes a box for the glyph,
 * outline, shadow and any underline or strikeout, gets room from placeBox (an atlas page per size
 * class, or a surface of its own), and fills it with drawGlyphBox. setFont must succeed before any
 * glyph is drawn; the other setters clamp their values and log what they change.
 */
#include "text/font_renderer.h"

#include "core/char_code.h"
#include "core/charset.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "text/font.h"
#include "text/font_atlas.h"
#include "text/font_cache.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

namespace {

// A glyph box wider or taller than this is refused: a 2048-pixel face with the widest outline and shadow
// stays well inside it, and it keeps W x H x 4 far from overflowing.
constexpr int64_t kMaxGlyphBoxSide = 16384;
// When a page limit is set and less than this is left below it, glyphs get surfaces of their own.
constexpr int64_t kAtlasHeadroomBytes = 0x100000;

// Returns value pinned to [low, high], with a log line whenever it had to be moved; for example
// value -3 with low 0 gives 0.
int64_t clampWithLog(const CFontCache* cache, int64_t value, int64_t low, int64_t high, const char* what) {
    if (value >= low && value <= high) return value;
    const int64_t clamped = value < low ? low : high;
    logFontLine(cache, std::string("font: ") + what + " " + std::to_string(value) + " is out of range; " +
                           std::to_string(clamped) + " is used");
    return clamped;
}

// v / 255 rounded down, exact for every v up to 255 x 255.
inline uint32_t divide255(uint32_t v) {
    // Worked: v = 65025 gives (65025 + 1 + 254) >> 8 = 255, and v = 254 gives 255 >> 8 = 0, as the
    // exact quotients are.
    return (v + 1 + (v >> 8)) >> 8;
}

// rgb is 0xRRGGBB, so the bytes go out blue, green, red, then alpha.
inline void putPixel(uint8_t* pixel, uint32_t rgb, uint8_t alpha) {
    pixel[0] = uint8_t(rgb & 0xFF);
    pixel[1] = uint8_t((rgb >> 8) & 0xFF);
    pixel[2] = uint8_t((rgb >> 16) & 0xFF);
    pixel[3] = alpha;
}

} // namespace

// rows holds box.height pointers, each to the box's left edge in a surface of 4 bytes per pixel;
// every pixel of the width x height box is written, transparent ones included, so the box needs no
// clearing beforehand.
void drawGlyphBox(const SGlyphBox& box, const SGlyphBits& glyph, uint8_t* const* rows) {
    const int width = box.width;
    const int height = box.height;
    const bool colourGlyph = glyph.bytesPerPixel == 4;
    // Rows inside the underline or strikeout band are drawn solid in the text colour across the
    // whole width, over the glyph.
    std::vector<uint8_t> lineRows(size_t(height), 0);
    for (int y = 0; y < height; ++y)
        lineRows[size_t(y)] = (y >= box.underlineRow && y < box.underlineRow + box.underlineRows) ||
                              (y >= box.strikeoutRow && y < box.strikeoutRow + box.strikeoutRows);
    const auto isLineRow = [&](int y) { return lineRows[size_t(y)] != 0; };
    // The glyph's bits at box pixel (x, y), or null outside the glyph.
    const auto glyphPixel = [&](int x, int y) -> const uint8_t* {
        const int gx = x - box.glyphX;
        const int gy = y - box.glyphY;
        if (!glyph.bits || gx < 0 || gy < 0 || gx >= glyph.width || gy >= glyph.height) return nullptr;
        return glyph.bits + int64_t(gy) * glyph.pitch + int64_t(gx) * glyph.bytesPerPixel;
    };

    // Without an outline each pixel is the glyph's own: colour glyphs are copied as they are,
    // while one-byte glyphs become box.color with their coverage as alpha.
    if (box.outline <= 0) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = rows[y];
            const bool line = isLineRow(y);
            for (int x = 0; x < width; ++x) {
                uint8_t* out = row + x * 4;
                const uint8_t* in = line ? nullptr : glyphPixel(x, y);
                if (line) {
                    putPixel(out, box.color, 255);
                } else if (!in) {
                    putPixel(out, box.color, 0);
                } else if (colourGlyph) {
                    std::memcpy(out, in, 4);
                } else {
                    putPixel(out, box.color, in[0]);
                }
            }
        }
    } else {
        // Coverage of every box pixel (lines count as full), then its maximum over the outline's square,
        // taken as a row pass and a column pass.
        const size_t count = size_t(width) * size_t(height);
        // Coverage is the alpha byte of a colour glyph or the single byte of a grey one, read only
        // over the columns where glyph and box overlap.
        std::vector<uint8_t> coverage(count, 0);
        for (int y = 0; y < height; ++y) {
            uint8_t* cov = coverage.data() + size_t(y) * width;
            if (isLineRow(y)) {
                std::memset(cov, 255, size_t(width));
                continue;
            }
            const int gy = y - box.glyphY;
            if (!glyph.bits || gy < 0 || gy >= glyph.height) continue;
            const uint8_t* in = glyph.bits + int64_t(gy) * glyph.pitch;
            const int x0 = std::max(0, box.glyphX);
            const int x1 = std::min(width, box.glyphX + glyph.width);
            for (int x = x0; x < x1; ++x)
                cov[x] = colourGlyph ? in[(x - box.glyphX) * 4 + 3] : in[x - box.glyphX];
        }
        // Each pixel first takes the largest coverage within r columns either side, then the
        // column pass takes the largest of those within r rows, giving the maximum over a
        // (2r+1)-square; for r = 1 a single covered pixel spreads into a 3 x 3 block.
        const int r = box.outline;
        // Both passes run over whole rows per offset, which the compiler turns into vector maxima.
        std::vector<uint8_t> rowMax(coverage);
        for (int y = 0; y < height; ++y) {
            const uint8_t* cov = coverage.data() + size_t(y) * width;
            uint8_t* out = rowMax.data() + size_t(y) * width;
            for (int d = -r; d <= r; ++d) {
                // from and to keep x + d inside the row: for d = -2 the first two columns are
                // skipped, and for d = 2 the last two.
                const int from = std::max(0, -d);
                const int to = std::min(width, width - d);
                for (int x = from; x < to; ++x) out[x] = std::max(out[x], cov[x + d]);
            }
        }
        std::vector<uint8_t> squareMax(rowMax);
        for (int y = 0; y < height; ++y) {
            uint8_t* out = squareMax.data() + size_t(y) * width;
            const int from = std::max(0, y - r);
            const int to = std::min(height - 1, y + r);
            for (int i = from; i <= to; ++i) {
                const uint8_t* in = rowMax.data() + size_t(i) * width;
                for (int x = 0; x < width; ++x) out[x] = std::max(out[x], in[x]);
            }
        }
        for (int y = 0; y < height; ++y) {
            uint8_t* row = rows[y];
            const bool line = isLineRow(y);
            const uint8_t* cov = coverage.data() + size_t(y) * width;
            const uint8_t* around = squareMax.data() + size_t(y) * width;
            for (int x = 0; x < width; ++x) {
                uint8_t* out = row + x * 4;
                if (line) {
                    putPixel(out, box.color, 255);
                    continue;
                }
                // Pixels the glyph does not touch show the outline colour with the spread coverage
                // as alpha, so the outline fades where the spread coverage does.
                const uint32_t c = cov[x];
                if (c == 0) {
                    putPixel(out, box.outlineColor, around[x]);
                    continue;
                }
                uint32_t text = box.color;
                if (colourGlyph) {
                    const uint8_t* in = glyphPixel(x, y);
                    text = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16;
                }
                if (c == 255) {
                    putPixel(out, text, 255);
                    continue;
                }
                for (int channel = 0; channel < 3; ++channel) {
                    const uint32_t t = (text >> (8 * channel)) & 0xFF;
                    const uint32_t o = (box.outlineColor >> (8 * channel)) & 0xFF;
                    // Partial coverage blends text over outline and stays opaque; for t = 255, o =
                    // 0 and c = 128 the channel is divide255(32640) = 128.
                    out[channel] = uint8_t(divide255(t * c + o * (255 - c)));
                }
                out[3] = 255;
            }
        }
    }

    // The shadow is the finished box shifted s pixels right and down, laid under whatever is
    // already there.
    const int s = box.shadow;
    if (s <= 0) return;
    const uint32_t shadow[3] = {box.shadowColor & 0xFF, (box.shadowColor >> 8) & 0xFF,
                                (box.shadowColor >> 16) & 0xFF};
    // Bottom rows first: a row receives its shadow only after it has cast its own, so shadows are cast by
    // the glyph and outline alone.
    for (int y = height - s - 1; y >= 0; --y) {
        const uint8_t* source = rows[y];
        uint8_t* target = rows[y + s];
        for (int x = 0; x + s < width; ++x) {
            const uint32_t a = source[x * 4 + 3];
            if (a == 0) continue;
            uint8_t* out = target + (x + s) * 4;
            // An opaque pixel hides the shadow entirely, and an empty one simply takes the shadow
            // colour with the caster's alpha.
            const uint32_t d = out[3];
            if (d == 255) continue;
            if (d == 0) {
                putPixel(out, box.shadowColor, uint8_t(a));
                continue;
            }
            // o = t (1 - d) + d in units of 255 x 255; each channel is the weighted mean of shadow and
            // destination with weights t (1 - d) and d.
            const uint32_t shadowWeight = a * (255 - d);
            const uint32_t targetWeight = d * 255;
            const uint32_t total = shadowWeight + targetWeight;
            for (int channel = 0; channel < 3; ++channel)
                out[channel] =
                    uint8_t((shadow[channel] * shadowWeight + out[channel] * targetWeight) / total);
            // Worked: a = 255 under d = 128 gives weights 32385 and 32640, total 65025, so alpha
            // 255 and channels weighted about evenly between shadow and destination.
            out[3] = uint8_t(total / 255);
        }
    }
}

// codeKind starts from CharCodeKind; setCodeKind changes it afterwards.
CFontRenderer::CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts,
                             std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CFontCache> cache)
    : fonts(std::move(fonts)), renderer(std::move(renderer)), cache(std::move(cache)),
      codeKind(CharCodeKind) {}

CFontRenderer::~CFontRenderer() = default;

// Returns false on success, as load does; the fonts are tried in order and the first that loads
// the face becomes current. Underline and strikeout bits survive, while bold and italic are set
// anew and the monochrome bit is cleared.
bool CFontRenderer::setFont(const std::string& face, int requestedSize, bool bold, bool italic) {
    const int wantedSize = int(clampWithLog(cache.get(), requestedSize, kMinFontSize, kMaxFontSize, "size"));
    for (const std::shared_ptr<CFont>& font : fonts) {
        if (font && !font->load(face, 128, wantedSize, bold, italic, false)) {
            currentFont = font;
            faceName = face;
            size = wantedSize;
            style = uint8_t((style & ~(kStyleBold | kStyleItalic | kStyleMonochrome)) |
                            (bold ? kStyleBold : 0) | (italic ? kStyleItalic : 0));
            return false;
        }
    }
    // The name, size and style stay those of the font still current: text in the failed face must try it
    // again (and draw nothing), never pass for the current font, and the glyph cache keys on them.
    return true;
}

// Shadow and outline are pixel widths kept within their limits, so the glyph box sums in
// getCharSurface stay small.
void CFontRenderer::setShadow(int64_t value) {
    shadow = int(clampWithLog(cache.get(), value, 0, kMaxGlyphShadow, "shadow"));
}

void CFontRenderer::setOutline(int64_t value) {
    outline = int(clampWithLog(cache.get(), value, 0, kMaxGlyphOutline, "outline"));
}

void CFontRenderer::setUnderline(bool on) {
    style = uint8_t(on ? (style | kStyleUnderline) : (style & ~kStyleUnderline));
}

void CFontRenderer::setStrikeout(bool on) {
    style = uint8_t(on ? (style | kStyleStrikeout) : (style & ~kStyleStrikeout));
}

// Each font gets the same kind so that its own reading of text agrees with toCharCode.
void CFontRenderer::setCodeKind(int kind) {
    codeKind = kind;
    for (const auto& font : fonts) font->setCodeKind(kind);
}

// Reads only the first character of text. For Shift JIS, bytes 0x82 0xA0 give 0x82A0; a lead byte
// followed by the terminating zero is returned alone, so the read never passes the end.
int CFontRenderer::toCharCode(const char* text) const {
    if (!text) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const int b = bytes[0];
    switch (codeKind) {
    case kCharCodeShiftJis:
        if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && bytes[1] != 0)
            return b * 256 + bytes[1];
        return b;
    case kCharCodeEucJp:
        if (((b >= 0xA1 && b <= 0xF4) || b == 0x8E) && bytes[1] != 0) return b * 256 + bytes[1];
        return b;
    case kCharCodeUtf8: {
        // A well-formed character is decoded here: layout asks for every character of a page, and the
        // conversion kit costs more than the rest of the layout. Anything else takes the kit's reading.
        if (b < 0x80) return b;
        // Lead bytes 0x80 to 0xC1 get no trail count and go to the converter, as do leads above
        // 0xF4.
        const int trail = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : 0;
        if (trail > 0 && b <= 0xF4) {
            // The lead keeps its low 5, 4 or 3 bits; for E3 81 82 the code builds 0x03, then 0xC1,
            // then 0x3042.
            int code = b & (0x3F >> trail);
            bool wellFormed = true;
            // The loop stops at the first byte that is no continuation, so a terminating zero ends
            // it before any further read.
            for (int i = 1; i <= trail && wellFormed; ++i) {
                wellFormed = (bytes[i] & 0xC0) == 0x80;
                code = code << 6 | (bytes[i] & 0x3F);
            }
            const int least[] = {0, 0x80, 0x800, 0x10000};
            // least refuses overlong forms, such as C0 80 never reaching here or E0 80 80 decoding
            // to 0 below 0x800.
            if (wellFormed && code >= least[trail] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
                return code;
        }
        const std::u16string units = convertUtf8ToUtf16(text);
        if (units.empty()) return 0;
        if (units.size() >= 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 &&
            units[1] <= 0xDFFF)
            return int(units[0]) * 1024 + int(units[1]) - 0x35FDC00;
        return units[0];
    }
    default:
        return 0;
    }
}

// Sets cacheable to false when the box gets a surface of its own; rect receives where the box lies
// on the returned surface.
std::shared_ptr<ISurface> CFontRenderer::placeBox(int width, int height, TRect<float>& rect,
                                                  bool& cacheable) {
    cacheable = true;
    // With a limit set, fewer than 0x100000 bytes left below it sends every new glyph to its own
    // surface.
    const bool overLimit =
        cache->fontCacheLimit > 0 && cache->fontCacheLimit - cache->atlasPageBytes < kAtlasHeadroomBytes;
    if (!overLimit && width <= CAtlas::kPageSize && height <= CAtlas::kPageSize) {
        // Sizes share an atlas by size >> 3, so sizes 24 to 31 all draw into class 3.
        std::shared_ptr<CAtlas>& atlas = cache->atlasMap[size >> 3];
        if (!atlas) atlas = std::make_shared<CAtlas>(renderer, cache->atlasPageBytes);
        return atlas->allocate(width, height, rect);
    }
    // A box no page can hold, or no room left under the limit: a surface of its own, not cached, so that it
    // is freed with the last character that shows it.
    cacheable = false;
    std::shared_ptr<ISurface> surface = renderer ? renderer->createSurface() : nullptr;
    // create reports failure with true, which leaves the glyph without a surface.
    if (!surface || surface->create(width, height, kSurfaceFormatAlpha, kSurfaceFlagNone)) return nullptr;
    surface->lock();
    surface->clear();
    // The own surface holds only this box, so its rectangle is the whole surface.
    rect = TRect<float>(0, 0, float(width), float(height), true);
    return surface;
}

CFontRenderer::CCharSurface CFontRenderer::getCharSurface(int code, uint32_t color, uint32_t shadowColor,
                                                          uint32_t outlineColor) {
    CCharSurface result;
    // Code 0 is what toCharCode returns for empty or unreadable text, so it draws nothing.
    if (!currentFont || code == 0 || !cache) return result;
    GlyphKey key;
    key.faceName = faceName;
    key.size = size;
    key.shadow = shadow;
    key.outline = outline;
    key.color = color;
    key.shadowColor = shadowColor;
    key.outlineColor = outlineColor;
    key.style = style;
    key.code = uint32_t(code);
    const auto hit = cache->glyphCache.find(key);
    // A hit returns the stored entry, so colour or style changes only reach glyphs through a new
    // key.
    if (hit != cache->glyphCache.end()) return hit->second;

    SGlyphBits glyph;
    // renderGlyph reports failure with true.
    if (currentFont->renderGlyph(code, glyph)) return result;
    const bool lines = (style & (kStyleUnderline | kStyleStrikeout)) != 0;
    if (glyph.bytesPerPixel != 1 && glyph.bytesPerPixel != 4) glyph.bits = nullptr;
    if (!glyph.bits || glyph.width <= 0 || glyph.height <= 0 ||
        glyph.pitch < glyph.width * glyph.bytesPerPixel) {
        // A glyph without bits but with an advance is a space: without lines it only moves the
        // pen, and with lines it becomes an empty glyph whose box still carries them.
        if (glyph.advance <= 0) return result;
        if (!lines) {
            result.advance = float(glyph.advance + 2 * outline + shadow);
            return result;
        }
        glyph.bits = nullptr;
        glyph.width = glyph.height = glyph.left = 0;
    }

    int64_t width = int64_t(shadow) + 2 * outline + glyph.width;
    int64_t height = int64_t(shadow) + 2 * outline + glyph.height;
    SGlyphBox box;
    box.glyphX = outline;
    box.glyphY = outline;
    float xOffset = float(glyph.left);
    int64_t top = glyph.top;
    // With lines the box must span the whole advance; for advance 10, left 2 and width 6 it grows
    // by 2, then by the bearing 2 with the glyph moved right, so the lines start at the pen
    // position.
    if (lines) {
        if (glyph.width < int64_t(glyph.advance) - glyph.left)
            width += int64_t(glyph.advance) - glyph.left - glyph.width;
        if (glyph.left > 0) {
            width += glyph.left;
            box.glyphX = glyph.left + outline;
            xOffset = 0;
        }
    }
    int64_t underlineRow = 0, underlineRows = 0, strikeoutRow = 0, strikeoutRows = 0;
    if (style & kStyleUnderline) {
        const int64_t lineSize = std::max(0, currentFont->getUnderlineSize());
        const int64_t position = currentFont->getUnderlinePosition();
        if (glyph.height < lineSize + position - top) height += lineSize + position - top - glyph.height;
        // Line rows count from the glyph's top; a line above it grows the box upward, moves the
        // glyph down and makes the line's position the new top, so top 5 with position 3 adds 2
        // rows.
        underlineRow = position - top;
        underlineRows = lineSize;
        if (underlineRow < 0) {
            height -= underlineRow;
            box.glyphY += int(-underlineRow);
            top = position;
            underlineRow = 0;
        }
    }
    if (style & kStyleStrikeout) {
        const int64_t lineSize = std::max(0, currentFont->getStrikeoutSize());
        const int64_t position = currentFont->getStrikeoutPosition();
        if (glyph.height < lineSize + position - top) height += lineSize + position - top - glyph.height;
        strikeoutRow = position - top;
        strikeoutRows = lineSize;
        if (strikeoutRow < 0) {
            height -= strikeoutRow;
            box.glyphY += int(-strikeoutRow);
            // Shifting the glyph down for the strikeout also moves an underline set earlier,
            // keeping it in place against the glyph.
            underlineRow -= strikeoutRow;
            top = position;
            strikeoutRow = 0;
        }
    }
    // Whatever the metrics say, the box holds the glyph with its outline and shadow, and the lines.
    height = std::max({height, int64_t(box.glyphY) + glyph.height + outline + shadow,
                       underlineRow + underlineRows, strikeoutRow + strikeoutRows});
    width = std::max(width, int64_t(box.glyphX) + glyph.width + outline + shadow);
    // A box past these sides or of no area is logged and skipped, which also keeps the int
    // conversions below exact.
    if (width <= 0 || height <= 0 || width > kMaxGlyphBoxSide || height > kMaxGlyphBoxSide) {
        cache->log("font: glyph " + std::to_string(code) + " would need a box of " + std::to_string(width) +
                   " x " + std::to_string(height) + " pixels and is not drawn");
        return result;
    }
    box.width = int(width);
    box.height = int(height);
    box.underlineRow = int(underlineRow);
    box.underlineRows = int(underlineRows);
    box.strikeoutRow = int(strikeoutRow);
    box.strikeoutRows = int(strikeoutRows);
    box.outline = outline;
    box.shadow = shadow;
    box.color = color;
    box.shadowColor = shadowColor;
    box.outlineColor = outlineColor;

    TRect<float> rect;
    bool cacheable = true;
    std::shared_ptr<ISurface> surface = placeBox(box.width, box.height, rect, cacheable);
    if (!surface) {
        cache->log("font: no surface for a glyph box of " + std::to_string(box.width) + " x " +
                   std::to_string(box.height) + " pixels");
        return result;
    }
    surface->lock();
    std::vector<uint8_t*> rows(size_t(box.height));
    const int left = int(rect.getLeft());
    const int boxTop = int(rect.getTop());
    // Row pointers start at the box's place on the page, so drawGlyphBox writes only inside the
    // rectangle placeBox gave.
    for (int y = 0; y < box.height; ++y) {
        uint8_t* row = surface->getRow(boxTop + y);
        if (!row) return result;
        rows[size_t(y)] = row + int64_t(left) * 4;
    }
    drawGlyphBox(box, glyph, rows.data());
    surface->unlock();
    ++cache->rasterisedGlyphs;

    result.surface = surface;
    result.rect = rect;
    result.xOffset = xOffset;
    // yOffset is the top after any line shift, so a box grown upward is drawn higher by the same
    // number of rows.
    result.yOffset = float(top);
    // The advance adds the outline on both sides and the shadow, as the advance-only case above
    // does.
    result.advance = float(int64_t(shadow) + 2 * outline + glyph.advance);
    // Only atlas boxes are cached; an own surface lives as long as the characters that hold the
    // result.
    if (cacheable) cache->glyphCache.emplace(key, result);
    return result;
}

} // namespace tolvane
