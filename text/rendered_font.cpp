/*
 * Loads a pre-rendered ".rft" font and hands out its glyph images as coverage or 32-bit colour
 * pixels. load checks the face and size, reads the font's metrics from an "rft3" header or probes
 * an older file with 'A', and remembers the file name and size. renderGlyph opens a fresh
 * CRenderedFontFile view on one glyph, lets the image loaders decode it into the shared surface,
 * and converts the pixels to the font's kind when the image differs. Both methods return true on
 * failure and false on success.
 */
#include "text/rendered_font.h"

#include "core/char_code.h"
#include "core/charset.h"
#include "core/ini.h"
#include "graphics/image_loader.h"
#include "graphics/surface.h"
#include "text/font_cache.h"
#include "text/rendered_font_file.h"

namespace tolvane {

CRenderedFont::CRenderedFont(std::shared_ptr<IImageLoader> imageLoaders,
                             std::shared_ptr<CFileFactory> fileFactory, std::shared_ptr<CFontCache> cache)
    : imageLoaders(std::move(imageLoaders)), fileFactory(std::move(fileFactory)), cache(std::move(cache)),
      surface(makeSurface()) {}

CRenderedFont::~CRenderedFont() = default;

bool CRenderedFont::load(const std::string& face, int /*charset*/, int newSize, bool /*bold*/,
                         bool /*italic*/, bool /*monochrome*/) {
    // A size outside kMinFontSize to kMaxFontSize is refused before any file is touched.
    if (newSize < kMinFontSize || newSize > kMaxFontSize) return true;
    // The file name is built from face and size, so "gothic" at 24 opens "gothic_24.rft".
    const std::string name = face + "_" + std::to_string(newSize) + ".rft";
    // The same file is already loaded and its metrics are still valid, so this counts as success.
    if (name == fileName) return false;
    auto view = std::make_shared<CRenderedFontFile>(fileFactory, cache);
    view->setCharCodeKind(codeKind);
    // Code 0 is in the glyph table of "rft3" files only, and its entry is the header text, so this
    // open succeeds only for that version and the view then reads the header ini.
    if (!view->openGlyph(name, 0)) {
        const int64_t length = view->getSize();
        std::string text(size_t(length > 0 ? length : 0), '\0');
        // A short read parses as empty text rather than as a partial header.
        if (length > 0 && view->read(&text[0], text.size()) != text.size()) text.clear();
        view->close();
        CIni ini(codeKind);
        ini.parse(text);
        fileName.clear();
        strikeoutSize = ini.getFontValue("STRIKEOUT_SIZE");
        strikeoutPosition = ini.getFontValue("STRIKEOUT_POSITION");
        underlineSize = ini.getFontValue("UNDERSCORE_SIZE");
        underlinePosition = ini.getFontValue("UNDERSCORE_POSITION");
        color = ini.isColor32();
    } else {
        // Older versions have no header: opening 'A' proves the file opens and holds a glyph, and
        // their line metrics stay zero.
        if (view->openGlyph(name, 'A')) return true;
        fileName.clear();
        strikeoutSize = strikeoutPosition = underlineSize = underlinePosition = 0;
        color = view->isColorFormat();
    }
    // These are set only after a successful open, so a failed load keeps the previous file usable.
    fileName = name;
    renderedSize = newSize;
    return false;
}

bool CRenderedFont::renderGlyph(int code, SGlyphBits& glyph) {
    glyph = SGlyphBits();
    if (fileName.empty()) return true;
    auto view = std::make_shared<CRenderedFontFile>(fileFactory, cache);
    view->setCharCodeKind(codeKind);
    if (view->openGlyph(fileName, code)) {
        // A space has no image in the file, so its advance is half the size rounded up, so 15
        // gives 8.
        if (code == 32) {
            glyph.advance = (renderedSize + 1) / 2;
            return false;
        }
        // The ideographic space (0x3000, or 0x8140 in Shift-JIS) advances a full cell.
        if (code == 0x3000 || (code == 0x8140 && codeKind == kCharCodeShiftJis)) {
            glyph.advance = renderedSize;
            return false;
        }
        return true;
    }
    // The loaders return true when they cannot decode the view as an image.
    if (!imageLoaders || imageLoaders->load(surface, view)) {
        logFontLine(cache.get(), "font: glyph " + std::to_string(code) + " of " +
                                     charCodeToUtf8(fileName, codeKind) + " is no image the loaders read");
        return true;
    }
    const int width = surface->getWidth();
    const int height = surface->getHeight();
    const int bytesPerPixel = color ? 4 : 1;
    const uint8_t* bits = surface->getRow(0);
    int pitch = surface->getRowBytes();
    if (surface->getBytesPerPixel() != bytesPerPixel && bits) {
        // An image of the other kind (an RGB JPEG in a coverage font, a gray PNG in a colour one) is brought
        // to the font's kind rather than read with the wrong pixel size.
        converted.assign(size_t(width) * size_t(height) * size_t(bytesPerPixel), 0);
        const bool hasAlpha = surface->getFormat() == kSurfaceFormatAlpha;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = surface->getRow(y);
            uint8_t* out = converted.data() + size_t(y) * width * bytesPerPixel;
            for (int x = 0; x < width; ++x) {
                if (bytesPerPixel == 1) {
                    // For a coverage font, a 4-byte image gives its alpha byte, or its second
                    // (green) byte when the format has no alpha.
                    out[x] = hasAlpha ? row[x * 4 + 3] : row[x * 4 + 1];
                } else {
                    // For a colour font, a 1-byte coverage image becomes white pixels with that
                    // coverage as alpha.
                    out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = 255;
                    out[x * 4 + 3] = row[x];
                }
            }
        }
        bits = converted.data();
        pitch = width * bytesPerPixel;
    } else if (bytesPerPixel == 4 && surface->getFormat() == kSurfaceFormatOpaque && bits) {
        converted.assign(size_t(width) * size_t(height) * 4, 0);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = surface->getRow(y);
            uint8_t* out = converted.data() + size_t(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                out[x * 4] = row[x * 4];
                out[x * 4 + 1] = row[x * 4 + 1];
                out[x * 4 + 2] = row[x * 4 + 2];
                out[x * 4 + 3] = 255;
            }
        }
        bits = converted.data();
        pitch = width * 4;
    }
    // bits points into this object's surface or converted buffer, and the next renderGlyph reuses
    // both, so the caller must copy the pixels before rendering another glyph.
    glyph.bits = bits;
    glyph.width = width;
    glyph.height = height;
    // A pre-rendered glyph's image width is its pen advance.
    glyph.advance = width;
    glyph.bytesPerPixel = bytesPerPixel;
    glyph.pitch = pitch;
    return false;
}

} // namespace tolvane
