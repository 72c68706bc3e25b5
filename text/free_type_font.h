// CFreeTypeFont: the back end for outline fonts (TrueType, OpenType and whatever else FreeType reads) whose
// face is a file of the game data named by the face name, read through the file layer so packs work. Faces
// are read once per engine and shared by every font of any size.
#pragma once

#include "core/memory.h"
#include "text/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFile;
class CFileFactory;
class CFontCache;

// A face file larger than this is refused: it is read whole into memory, and the largest CJK families
// stay well below it.
constexpr int64_t kMaxFontFileBytes = int64_t(256) << 20;

class CFreeTypeFont : public CFont {
public:
    // One face in memory with a FreeType library of its own.
    class COneFont {
    public:
        explicit COneFont(std::shared_ptr<CByteArray> bytes);
        COneFont(const COneFont&) = delete;
        COneFont& operator=(const COneFont&) = delete;
        virtual ~COneFont();
        // True on failure, with a message; the object then holds no face.
        bool open(std::string& error);

        std::shared_ptr<CByteArray> bytes; // must outlive the face
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        int requestedSize = 0; // pixel size last requested on the face, 0 at first
        int strikeSize = 0;    // for bitmap-only faces: the strike chosen for requestedSize (0: exact)
        int useCount = 1;
    };

    CFreeTypeFont(const std::shared_ptr<CFileFactory>& fileFactory, std::shared_ptr<CFontCache> cache);
    ~CFreeTypeFont() override;

    bool load(const std::string& face, int charset, int size, bool bold, bool italic,
              bool monochrome) override;
    bool renderGlyph(int code, SGlyphBits& glyph) override;

private:
    bool requestSize(COneFont& face, int pixelSize);

    std::shared_ptr<CFile> file;
    std::shared_ptr<CFontCache> cache;
    std::string faceName;
    uint8_t bold = 0;
    uint8_t italic = 0;
    std::shared_ptr<COneFont> current;
    int ascent = 0;
    std::vector<uint8_t> buffer; // converted glyph pixels handed out by renderGlyph
};

} // namespace tolvane
