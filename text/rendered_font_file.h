// CRenderedFontFile: a read-only view of one glyph image inside a ".rft" pre-rendered font file, so that
// the image loaders read the glyph as if it were a file of its own. Every offset and size of the file is
// checked against its length before it is used.
#pragma once

#include "core/file.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tolvane {

class CFileFactory;
class CFontCache;

// The header text of a "rft3" file is a short ini text; anything longer is damage.
constexpr uint32_t kMaxRftHeaderBytes = 64 * 1024;

// One run of character codes (first and last inclusive) of a ".rft" glyph table.
struct SRftCodeRange {
    uint32_t first;
    uint32_t last;
};

class CRenderedFontFile : public CFile {
public:
    enum : int { kVersion0 = 0, kVersion1 = 1, kVersion3 = 3 };

    // cache keeps the charset of each "rft3" file read; without it the header is read on every open.
    CRenderedFontFile(std::shared_ptr<CFileFactory> fileFactory, std::shared_ptr<CFontCache> cache);
    ~CRenderedFontFile() override;

    std::shared_ptr<CFile> clone(bool copyState) const override;
    // Always fails: a view is opened by openGlyph only.
    bool open(const std::string& path) override;
    size_t read(void* buffer, size_t count) override;
    // Positions outside the glyph's bytes fail with -1 and do not move.
    int seek(int64_t offset, int origin) override;
    int64_t tell() override;
    int64_t getSize() override;
    // The inner file is released with the view.
    int close() override;

    // Opens the glyph of code in the file called name (or name + ".rft"). True on failure: no such file, a
    // magic that is none of the four, a code outside the version's table, an empty entry, or an entry that
    // points outside the file (logged).
    bool openGlyph(const std::string& fileName, int code);
    int getFormatVersion() const { return formatVersion; }
    bool isColorFormat() const { return colorFormat; }

    // The code ranges of a version ("rft3" with utf8 selects the Unicode table) and their total count.
    static const SRftCodeRange* getCodeRanges(int version, bool utf8, size_t& rangeCount);
    // The glyph-table index of code, or -1 when no range holds it.
    static int64_t findCodeIndex(int version, bool utf8, uint32_t code);

private:
    bool damaged(const std::string& fileName, const std::string& why);
    bool readHeaderCharset(const std::string& fileName, int64_t fileSize, bool& utf8);

    std::shared_ptr<CFileFactory> fileFactory;
    std::shared_ptr<CFontCache> cache;
    std::shared_ptr<CFile> inner;
    uint32_t glyphOffset = 0;
    uint32_t glyphSize = 0;
    int formatVersion = 0;
    bool colorFormat = false;
};

} // namespace tolvane
