// CFont: one font back end (outline file, pre-rendered file or installed family) that turns a character
// code into a coverage or colour bitmap with its offsets and advance, plus the underline and strikeout
// metrics of the face. The glyph renderer tries a chain of them in order.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// Pixel sizes a face may be asked for. Scripts hand sizes over in unsigned fields; anything outside this
// range is either a typo or a wrapped negative number, and would overflow box sizes and FreeType requests.
constexpr int kMinFontSize = 1;
constexpr int kMaxFontSize = 2048;

// One rasterised glyph as a back end hands it out. The bits belong to the font and stay valid until its
// next call.
struct SGlyphBits {
    const uint8_t* bits = nullptr; // first (top) row; null for a glyph without pixels
    int left = 0;                  // x of the bitmap relative to the pen position
    int top = 0;                   // y of the first row relative to the top of the character cell
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0; // 1: coverage 0..255; 4: bytes blue, green, red, alpha (straight alpha)
    int pitch = 0;         // bytes from one row to the next
    int advance = 0;       // pen advance in pixels
};

class CFont {
public:
    CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;
    virtual ~CFont();

    // True on failure. charset is the Windows character-set number (the renderer always passes 128).
    virtual bool load(const std::string& face, int charset, int size, bool bold, bool italic,
                      bool monochrome) = 0;
    virtual int getCodeKind() const { return codeKind; }
    virtual void setCodeKind(int kind) { codeKind = kind; }
    // True on failure. code is a character code as CFontRenderer::toCharCode makes it.
    virtual bool renderGlyph(int code, SGlyphBits& glyph) = 0;
    virtual uint8_t getSizeLowByte() const { return uint8_t(size & 0xFF); }
    virtual int getStrikeoutSize() const { return strikeoutSize; }
    virtual int getStrikeoutPosition() const { return strikeoutPosition; }
    virtual int getUnderlineSize() const { return underlineSize; }
    virtual int getUnderlinePosition() const { return underlinePosition; }

    // The Unicode code point of a character code under kind: Shift-JIS and EUC-JP codes (one byte, or lead
    // x 256 + trail) through their code pages, UTF-8 codes as they are. 0 when the code maps to nothing.
    static uint32_t toUnicode(int code, int kind);

protected:
    int codeKind;
    int size = 0;
    int strikeoutSize = 0;
    int strikeoutPosition = 0; // rows down from the top of the character cell
    int underlineSize = 0;
    int underlinePosition = 0;
};

} // namespace tolvane
