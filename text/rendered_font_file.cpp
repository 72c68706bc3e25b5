/*
 * Presents one glyph image inside a ".rft" file as a file of its own, so image loaders can read it
 * through the CFile interface. openGlyph opens the real file through the factory and reads the
 * four-byte magic to pick the version. For "rft3" it reads the charset from the header entry, then
 * maps the code to a glyph-table index through the version's code ranges, reads that 8-byte entry
 * and bounds every offset by the file length. After that, read, seek, tell and getSize work only
 * inside the glyph's bytes of the inner file. Damage is logged once per file name through the
 * shared cache, which also remembers each "rft3" file's charset.
 */
#include "text/rendered_font_file.h"

#include "core/byte_order.h"
#include "core/charset.h"
#include "core/file_factory.h"
#include "core/ini.h"
#include "text/font_cache.h"

#include <cstring>
#include <vector>

namespace tolvane {

namespace {

// Each table lists code runs in file order, and each code of a run takes the next 8-byte entry of
// the glyph table. A code outside every run has no entry.
constexpr SRftCodeRange kRanges0[] = {
    {0x21, 0x7E}, {0xA1, 0xDF}, {0x8141, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
constexpr SRftCodeRange kRanges1[] = {
    {0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
// The leading {0, 0} run gives "rft3" files entry 0 for code 0, which holds the header text rather
// than a glyph.
constexpr SRftCodeRange kRanges3[] = {{0x0, 0x0},       {0x21, 0x7E},     {0xA1, 0xDF},
                                      {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
// Used for "rft3" files whose header says CHARSET=UTF-8, where codes are Unicode code points.
constexpr SRftCodeRange kRanges3Utf8[] = {{0x0, 0x0}, {0x21, 0x7E}, {0x80, 0xD7FF}, {0xE000, 0xFFFF}};

// The count comes from the array's own length, so a table can grow without a separate count to
// update.
template <size_t N> const SRftCodeRange* rangesOf(const SRftCodeRange (&ranges)[N], size_t& count) {
    count = N;
    return ranges;
}

} // namespace

CRenderedFontFile::CRenderedFontFile(std::shared_ptr<CFileFactory> fileFactory,
                                     std::shared_ptr<CFontCache> cache)
    : fileFactory(std::move(fileFactory)), cache(std::move(cache)) {}

CRenderedFontFile::~CRenderedFontFile() = default;

const SRftCodeRange* CRenderedFontFile::getCodeRanges(int version, bool utf8, size_t& rangeCount) {
    if (version == kVersion0) return rangesOf(kRanges0, rangeCount);
    if (version == kVersion3)
        return utf8 ? rangesOf(kRanges3Utf8, rangeCount) : rangesOf(kRanges3, rangeCount);
    // Every version other than 0 and 3 uses kRanges1, including "rft2", which openGlyph records as
    // kVersion1.
    return rangesOf(kRanges1, rangeCount);
}

int64_t CRenderedFontFile::findCodeIndex(int version, bool utf8, uint32_t code) {
    size_t count = 0;
    const SRftCodeRange* ranges = getCodeRanges(version, utf8, count);
    int64_t before = 0;
    for (size_t i = 0; i < count; ++i) {
        // The index is the number of codes in all earlier runs plus the offset in this run. With
        // kRanges1, code 0xA1 gives 94 (0x21 to 0x7E) plus 0, so 94.
        if (code >= ranges[i].first && code <= ranges[i].last) return before + (code - ranges[i].first);
        before += int64_t(ranges[i].last - ranges[i].first) + 1;
    }
    return -1;
}

// A copy with state shares the same inner file object, so a seek or read through one view moves
// the other's position too.
std::shared_ptr<CFile> CRenderedFontFile::clone(bool copyState) const {
    auto copy = std::make_shared<CRenderedFontFile>(fileFactory, cache);
    if (copyState) {
        copy->charCodeKind = charCodeKind;
        copy->path = path;
        copy->name = name;
        copy->inner = inner;
        copy->glyphOffset = glyphOffset;
        copy->glyphSize = glyphSize;
        copy->formatVersion = formatVersion;
        copy->colorFormat = colorFormat;
    }
    return copy;
}

bool CRenderedFontFile::open(const std::string& /*path*/) {
    return true;
}

size_t CRenderedFontFile::read(void* buffer, size_t count) {
    const int64_t position = tell();
    if (!inner || position < 0) return 0;
    // The count is clamped to the bytes left in the glyph. With glyphSize 50 at position 40, a
    // request for 100 reads 10.
    const uint64_t left = uint64_t(glyphSize) - uint64_t(position);
    if (count > left) count = size_t(left);
    return count == 0 ? 0 : inner->read(buffer, count);
}

int CRenderedFontFile::seek(int64_t offset, int origin) {
    if (!inner) return -1;
    int64_t target = 0;
    switch (origin) {
    // Origin 0 counts from the glyph's first byte, 1 from the inner file's current absolute
    // position, and 2 from the glyph's end. With glyphOffset 100 and glyphSize 50, seek(-10, 2)
    // targets 140.
    case 0:
        target = int64_t(glyphOffset) + offset;
        break;
    case 1: {
        const int64_t position = inner->tell();
        if (position < 0) return -1;
        target = position + offset;
        break;
    }
    case 2:
        target = int64_t(glyphOffset) + int64_t(glyphSize) + offset;
        break;
    default:
        return -1;
    }
    // The end position itself is allowed (offset + size), so seeking to the end succeeds and the
    // next read returns 0.
    if (target < int64_t(glyphOffset) || target > int64_t(glyphOffset) + int64_t(glyphSize)) return -1;
    return inner->seek(target, 0);
}

int64_t CRenderedFontFile::tell() {
    if (!inner) return -1;
    const int64_t position = inner->tell();
    // A position outside the glyph is reported as -1, and read then returns 0.
    if (position < int64_t(glyphOffset) || position > int64_t(glyphOffset) + int64_t(glyphSize)) return -1;
    return position - int64_t(glyphOffset);
}

int64_t CRenderedFontFile::getSize() {
    return inner ? int64_t(glyphSize) : -1;
}

int CRenderedFontFile::close() {
    return 0;
}

// Always returns true, so callers can fail with "return damaged(...)". It drops the inner file so
// getSize then reports -1.
bool CRenderedFontFile::damaged(const std::string& fileName, const std::string& why) {
    // One line per damaged file, not one per character drawn from it.
    if (!cache || cache->damagedFontFiles.insert(fileName).second)
        logFontLine(cache.get(), "font: " + charCodeToUtf8(fileName, charCodeKind) + " is damaged: " + why);
    inner.reset();
    return true;
}

bool CRenderedFontFile::readHeaderCharset(const std::string& fileName, int64_t fileSize, bool& utf8) {
    // A charset read once for a file name is reused by every later view on the same cache, and the
    // header is not read again.
    if (cache) {
        const auto found = cache->rftCharsetRegistry.find(fileName);
        if (found != cache->rftCharsetRegistry.end()) {
            utf8 = found->second;
            return false;
        }
    }
    uint8_t entry[8];
    // The magic has already moved the inner position to 4, where the header entry is. 12 bytes is
    // the magic plus that one 8-byte entry.
    if (fileSize < 12 || inner->read(entry, 8) != 8) return damaged(fileName, "its header entry is cut off");
    const uint32_t offset = loadU32(entry);
    const uint32_t length = loadU32(entry + 4);
    // The sum is taken in 64 bits so that a large offset plus length cannot wrap past the file
    // size check.
    if (length > kMaxRftHeaderBytes || int64_t(offset) + int64_t(length) > fileSize)
        return damaged(fileName, "its header entry points outside the file");
    std::string text(length, '\0');
    if (inner->seek(int64_t(offset), 0) != 0 || (length > 0 && inner->read(&text[0], length) != length))
        return damaged(fileName, "its header cannot be read");
    CIni ini(charCodeKind);
    ini.parse(text);
    utf8 = ini.getString("FONT", "CHARSET") == "UTF-8";
    if (cache) cache->rftCharsetRegistry[fileName] = utf8;
    return false;
}

bool CRenderedFontFile::openGlyph(const std::string& fileName, int code) {
    // State is reset first so that every failure below leaves a view whose getSize is -1.
    inner.reset();
    glyphOffset = 0;
    glyphSize = 0;
    if (!fileFactory || code < 0) return true;
    std::shared_ptr<CFile> file = fileFactory->create();
    if (!file) return true;
    file->setCharCodeKind(charCodeKind);
    // open returns true on failure, so this gives up only when both the plain name and name +
    // ".rft" fail.
    if (file->open(fileName) && file->open(fileName + ".rft")) return true;
    inner = file;
    const int64_t fileSize = inner->getSize();
    char magic[4];
    if (fileSize < 4 || inner->read(magic, 4) != 4) return damaged(fileName, "it is shorter than its magic");
    bool utf8 = false;
    colorFormat = false;
    // "rft2" shares the version-1 code table and differs only in holding colour images.
    if (std::memcmp(magic, "rft0", 4) == 0) {
        formatVersion = kVersion0;
    } else if (std::memcmp(magic, "rft1", 4) == 0) {
        formatVersion = kVersion1;
    } else if (std::memcmp(magic, "rft2", 4) == 0) {
        formatVersion = kVersion1;
        colorFormat = true;
    } else if (std::memcmp(magic, "rft3", 4) == 0) {
        formatVersion = kVersion3;
        // For "rft3" the charset decides between the Shift-JIS-style table and the Unicode table
        // before the code is looked up.
        if (readHeaderCharset(fileName, fileSize, utf8)) return true;
    } else {
        // A file under a font's name that is no font at all is as broken as a cut one, and says so.
        return damaged(fileName, "its magic is none of rft0, rft1, rft2 and rft3");
    }
    const int64_t index = findCodeIndex(formatVersion, utf8, uint32_t(code));
    // A code outside the version's table is an ordinary miss, not damage, so it is not logged.
    if (index < 0) {
        inner.reset();
        return true;
    }
    // The table of 8-byte entries (offset, size) starts right after the 4-byte magic, so index 94
    // is read at 4 + 752 = 756.
    const int64_t entryPosition = 4 + 8 * index;
    uint8_t entry[8];
    if (entryPosition + 8 > fileSize) return damaged(fileName, "its glyph table is cut off");
    if (inner->seek(entryPosition, 0) != 0 || inner->read(entry, 8) != 8)
        return damaged(fileName, "its glyph table cannot be read");
    const uint32_t offset = loadU32(entry);
    const uint32_t size = loadU32(entry + 4);
    if (int64_t(offset) + int64_t(size) > fileSize)
        return damaged(fileName, "the entry of code " + std::to_string(code) + " points outside the file");
    // An empty entry is a character the file has no image for.
    if (size == 0) {
        inner.reset();
        return true;
    }
    glyphOffset = offset;
    glyphSize = size;
    path = fileName;
    name = fileName;
    // Leaves the inner file at the glyph's first byte, where the image loaders start reading.
    if (seek(0, 0) != 0) return damaged(fileName, "its glyph image cannot be reached");
    return false;
}

} // namespace tolvane
