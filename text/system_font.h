// CSystemFont: the back end for installed font families, over fontconfig (which family, which file) and
// FreeType (the pixels). It gives the metrics games expect of a system font: a cell of the requested
// height split into ascent and descent by the face's Windows metrics, the average character width for
// spaces, and the underline and strikeout of the face's own tables.
#pragma once

#include "text/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFontCache;

class CSystemFont : public CFont {
public:
    // The cache's installed-family list is filled at the first load of any of its system fonts, in the
    // code kind the first such font had when it was made.
    explicit CSystemFont(std::shared_ptr<CFontCache> cache);
    ~CSystemFont() override;

    bool load(const std::string& face, int charset, int size, bool bold, bool italic,
              bool monochrome) override;
    bool renderGlyph(int code, SGlyphBits& glyph) override;

    int getAscent() const { return ascent; }
    int getDescent() const { return size - ascent; }
    int getAverageWidth() const { return averageWidth; }
    // The file that answered the last load (for the debug log and tests).
    const std::string& getFilePath() const { return filePath; }

private:
    void release();

    std::shared_ptr<CFontCache> cache;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string filePath;
    bool monochrome = false;
    bool syntheticBold = false;   // the family has no bold file: embolden as the system would
    bool syntheticItalic = false; // ... no italic file: slant
    int strikeSize = 0;
    int ascent = 0;
    int averageWidth = 0;
    int wideWidth = 0;
    std::vector<uint8_t> buffer;
    int familiesCodeKind = 0;
};

} // namespace tolvane
