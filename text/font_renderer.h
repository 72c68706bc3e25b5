// CFontRenderer: the glyph renderer of one message layer. It selects a face on its font chain, draws a
// character with the text colour, outline, shadow and lines into a box, packs the box onto a shared atlas
// page and remembers it in the engine's glyph cache, so each distinct glyph is rasterised once.
#pragma once

#include "core/geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFont;
class CFontCache;
class IGraphicsRenderer;
class ISurface;
struct SGlyphBits;

// Outline radius and shadow offset a glyph may ask for: the box grows by both, and scripts hand them over in
// unsigned fields where a negative number turns into billions.
constexpr int kMaxGlyphOutline = 255;
constexpr int kMaxGlyphShadow = 255;

class CFontRenderer {
public:
    // One glyph as drawn: a rectangle of an atlas page (or of a surface of its own) with its placement.
    class CCharSurface {
    public:
        virtual ~CCharSurface() = default;
        std::shared_ptr<ISurface> surface; // empty for a glyph without pixels
        float xOffset = 0;                 // image's top-left corner relative to the pen position
        float yOffset = 0;                 // ... and to the top of the character cell
        float advance = 0;
        TRect<float> rect; // the image on the surface
    };
    class CAtlas;

    // Style flag bits.
    enum : int {
        kStyleBold = 0x01,
        kStyleItalic = 0x02,
        kStyleMonochrome = 0x04,
        kStyleUnderline = 0x08,
        kStyleStrikeout = 0x10,
    };

    CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts, std::shared_ptr<IGraphicsRenderer> renderer,
                  std::shared_ptr<CFontCache> cache);
    CFontRenderer(const CFontRenderer&) = delete;
    CFontRenderer& operator=(const CFontRenderer&) = delete;
    virtual ~CFontRenderer();

    // Loads the face on the first font of the chain that has it; true when none does (the current font then
    // stays, with its face name, size and style). A size outside 1..2048 is clamped with a log line.
    bool setFont(const std::string& face, int size, bool bold, bool italic);
    // Clamped to 0..255 with a log line.
    void setShadow(int64_t shadow);
    void setOutline(int64_t outline);
    void setUnderline(bool on);
    void setStrikeout(bool on);
    // Also sets the kind of every font of the chain.
    void setCodeKind(int kind);
    int getCodeKind() const { return codeKind; }

    // The character code of the one character at text under the code kind (see CFont).
    int toCharCode(const char* text) const;
    // The glyph of code in the current style; an empty result (no surface, all values 0) when there is no
    // current font, for code 0 and for a character that does not render.
    CCharSurface getCharSurface(int code, uint32_t color, uint32_t shadowColor, uint32_t outlineColor);

    const std::shared_ptr<CFont>& getCurrentFont() const { return currentFont; }
    const std::string& getFaceName() const { return faceName; }
    int getSize() const { return size; }
    int getShadow() const { return shadow; }
    int getOutline() const { return outline; }
    int getStyle() const { return style; }

private:
    std::shared_ptr<ISurface> placeBox(int width, int height, TRect<float>& rect, bool& cacheable);

    std::vector<std::shared_ptr<CFont>> fonts;
    std::shared_ptr<IGraphicsRenderer> renderer;
    std::shared_ptr<CFontCache> cache;
    std::shared_ptr<CFont> currentFont;
    int codeKind;
    std::string faceName;
    int size = 0;
    int shadow = 0;
    int outline = 0;
    uint8_t style = 0;
};

// Draws one glyph box of width x height into pixels (4 bytes per pixel, rows rowBytes apart, cleared or
// not): the glyph's bits at (glyphX, glyphY), lines over [underlineRow, +underlineRows) and
// [strikeoutRow, +strikeoutRows) (0 rows: none), the outline of radius outline and the shadow offset by
// shadow. Colours are 0xRRGGBB.
struct SGlyphBox {
    int width = 0;
    int height = 0;
    int glyphX = 0;
    int glyphY = 0;
    int underlineRow = 0;
    int underlineRows = 0;
    int strikeoutRow = 0;
    int strikeoutRows = 0;
    int outline = 0;
    int shadow = 0;
    uint32_t color = 0;
    uint32_t shadowColor = 0;
    uint32_t outlineColor = 0;
};
void drawGlyphBox(const SGlyphBox& box, const SGlyphBits& glyph, uint8_t* const* rows);

} // namespace tolvane
