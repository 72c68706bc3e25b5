/*
 * Saves and loads the glyph cache. saveFontCache writes every distinct page the cached glyphs use
 * as a numbered PNG, plus an untagged "index.dat" that lists each glyph key with its page number
 * and seven floats. Both go into a temporary folder that takes the cache folder's place only at
 * the end. loadFontCache reads pages 0, 1, 2 and so on until one is missing or does not decode. It
 * then reads the index with reads that stop at the data's end, and it takes only entries whose
 * numbers and rectangles pass its checks. The file also holds the glyph key's equality and hash,
 * the system font config and installed family list that are made on first use, and the logging
 * helpers.
 */
#include "text/font_cache.h"

#include "core/byte_order.h"
#include "core/char_code.h"
#include "core/charset.h"
#include "core/file.h"
#include "core/file_system.h"
#include "core/serializer.h"
#include "core/writable_places.h"
#include "graphics/graphics_renderer.h"
#include "graphics/image_loader.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "platform/system_font_config.h"

#include <boost/functional/hash.hpp>

#include <cmath>
#include <cstring>
#include <vector>

namespace tolvane {

namespace {

// The PNG writer's first buffer; a page rarely needs more.
constexpr uint32_t kPagePngBufferBytes = 102400;

// A file of the cache folder being written (a native path), written only inside the game and save folders
// (judged where it leads as the file is made) and whole or not at all.
bool writeWholeFile(const std::string& path, const void* bytes, size_t size, std::string& reason) {
    CFileReplacement replacement;
    const EWritableStart start = beginWritableReplacement(replacement, path, reason);
    if (start == EWritableStart::kOutside) reason = "it leads out of the game and save folders";
    // Any start but kStarted fails (true): outside the folders the reason becomes a fixed text,
    // otherwise it keeps what the start reported.
    if (start != EWritableStart::kStarted) return true;
    // The commit runs only after the write succeeded; either failure returns true.
    return replacement.write(bytes, size) || replacement.commit(reason);
}

// Reads the values of "index.dat" in order, each only when it lies wholly before the end of the data.
class CIndexReader {
public:
    CIndexReader(CSerializer& serializer, uint32_t end) : serializer(serializer), end(end) {}
    // The position is widened to 64 bits so the sum cannot wrap: a position of 0xFFFFFFF0 plus 16
    // bytes compares as 0x100000000 against end instead of wrapping to 0.
    bool fits(uint32_t bytes) const {
        const uint64_t position = serializer.getStream().getPosition();
        return position + bytes <= end;
    }
    // Each read returns true and reads nothing when the value would cross end, so a cut-off file
    // never reads past the index data.
    bool readU32(uint32_t& value) {
        if (!fits(4)) return true;
        serializer.readInt(value, 0);
        return false;
    }
    bool readI32(int32_t& value) {
        if (!fits(4)) return true;
        serializer.readInt(value, 0);
        return false;
    }
    bool readF32(float& value) {
        if (!fits(4)) return true;
        serializer.readFloat(value, 0);
        return false;
    }
    bool readBytes(std::string& text, uint32_t count) {
        if (!fits(count)) return true;
        CBinaryStream& stream = serializer.getStream();
        // Copies straight out of the stream's memory and then steps past the bytes; fits has
        // already proved all count bytes lie before end.
        text.assign(reinterpret_cast<const char*>(stream.getMemory()->getData() + stream.getPosition()),
                    count);
        stream.setPosition(stream.getPosition() + count);
        return false;
    }
    // 0 once the position is at or past end, so the entry-count check can never underflow.
    uint32_t remaining() const {
        const uint32_t position = serializer.getStream().getPosition();
        return position < end ? end - position : 0;
    }

private:
    CSerializer& serializer;
    uint32_t end;
};

// One index entry as parsed, before any check; page -1 means a glyph with no pixels on any page.
struct SLoadedEntry {
    GlyphKey key;
    int32_t page = -1;
    float values[7] = {}; // x offset, y offset, advance, left, top, right, bottom
};

} // namespace

// All nine fields take part here, and the hash below combines the same nine, so equal keys always
// hash alike.
bool GlyphKey::operator==(const GlyphKey& other) const {
    return faceName == other.faceName && size == other.size && shadow == other.shadow &&
           outline == other.outline && color == other.color && shadowColor == other.shadowColor &&
           outlineColor == other.outlineColor && style == other.style && code == other.code;
}

size_t GlyphKeyHash::operator()(const GlyphKey& key) const {
    size_t seed = boost::hash<std::string>()(key.faceName);
    boost::hash_combine(seed, key.size);
    boost::hash_combine(seed, key.shadow);
    boost::hash_combine(seed, key.outline);
    boost::hash_combine(seed, key.color);
    boost::hash_combine(seed, key.shadowColor);
    boost::hash_combine(seed, key.outlineColor);
    boost::hash_combine(seed, key.style);
    boost::hash_combine(seed, key.code);
    return seed;
}

CFontCache::CFontCache(TLogFunction log) : logFunction(std::move(log)) {}

// Made on first use; its log lines go through this cache's log.
CSystemFontConfig& CFontCache::getSystemFontConfig() {
    if (!systemFontConfig)
        systemFontConfig =
            std::make_shared<CSystemFontConfig>([this](const std::string& line) { log(line); });
    return *systemFontConfig;
}

// Filled only on the first call, for that call's codeKind; later calls return the same set
// whatever kind they pass. Under EUC-JP the set stays empty, and under Shift-JIS the UTF-8 family
// names are converted.
const std::set<std::string>& CFontCache::getInstalledFontFamilies(int codeKind) {
    if (installedFontFamiliesFilled) return installedFontFamilies;
    installedFontFamiliesFilled = true;
    if (codeKind == kCharCodeEucJp) return installedFontFamilies;
    std::set<std::string> names;
    getSystemFontConfig().listFamilies(names, false);
    for (const std::string& name : names)
        installedFontFamilies.insert(codeKind == kCharCodeShiftJis ? utf8ToSjis(name) : name);
    return installedFontFamilies;
}

// Without a log function, lines go to standard error.
void CFontCache::log(const std::string& line) const {
    if (logFunction)
        logFunction(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// The same as log, but it also works with a null cache.
void logFontLine(const CFontCache* cache, const std::string& line) {
    if (cache)
        cache->log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

CFontCache::~CFontCache() = default;

bool CFontCache::saveFontCache(const std::string& folder, int codeKind) {
    // Pages are numbered in the order they are first met in glyphCache, and glyphs without a
    // surface are skipped. For example, glyphs on pages A, B, A give A the number 0 and B the
    // number 1, and the second A adds nothing.
    std::map<const ISurface*, int32_t> numbers;
    std::vector<std::shared_ptr<ISurface>> pages;
    for (const auto& [key, glyph] : glyphCache) {
        if (!glyph.surface || numbers.count(glyph.surface.get())) continue;
        numbers.emplace(glyph.surface.get(), int32_t(pages.size()));
        pages.push_back(glyph.surface);
    }
    // Pages and index are written into a folder of their own that takes the cache folder's place only when
    // all of them are: pages of one run beside the index of another would give glyphs the wrong pixels.
    CFolderReplacement replacement;
    std::string reason;
    const EWritableStart start =
        beginWritableFolderReplacement(replacement, toNativePath(folder, codeKind), reason);
    if (start != EWritableStart::kStarted) {
        log("font cache: cannot write " + folder + ": " +
            (start == EWritableStart::kOutside ? std::string("it leads out of the game and save folders")
                                               : reason));
        return true;
    }
    const std::string into = replacement.getTemporaryFolder() + "/";
    CPng png;
    for (size_t n = 0; n < pages.size(); ++n) {
        SPngBuffer buffer;
        buffer.data = new uint8_t[kPagePngBufferBytes];
        buffer.capacity = kPagePngBufferBytes;
        pages[n]->lock();
        const bool failed =
            png.save(pages[n], buffer, -1) ||
            writeWholeFile(into + std::to_string(n) + ".png", buffer.data, buffer.size, reason);
        // The buffer is freed whether or not the page was written.
        delete[] buffer.data;
        // Returns before the replacement is committed, so no part of this run takes the cache
        // folder's place.
        if (failed) {
            log("font cache: cannot write page " + std::to_string(n) + " into " + folder +
                (reason.empty() ? std::string() : ": " + reason));
            return true;
        }
    }

    CSerializer serializer;
    // The index is raw values with no tags. loadFontCache reads them in exactly this order: the
    // count, then for each entry the face name, eight integers, the page number and seven floats.
    // The colours and the code go out as int32 and come back as uint32.
    serializer.setUntagged(true);
    serializer.writeRawInt(int32_t(glyphCache.size()));
    for (const auto& [key, glyph] : glyphCache) {
        serializer.writeRawString(key.faceName);
        serializer.writeRawInt(key.size);
        serializer.writeRawInt(key.shadow);
        serializer.writeRawInt(key.outline);
        serializer.writeRawInt(int32_t(key.color));
        serializer.writeRawInt(int32_t(key.shadowColor));
        serializer.writeRawInt(int32_t(key.outlineColor));
        serializer.writeRawInt(key.style);
        serializer.writeRawInt(int32_t(key.code));
        const auto number = glyph.surface ? numbers.find(glyph.surface.get()) : numbers.end();
        // -1 marks a glyph without a surface; loading then skips its rectangle.
        serializer.writeRawInt(number != numbers.end() ? number->second : -1);
        serializer.writeFloat(glyph.xOffset, 0);
        serializer.writeFloat(glyph.yOffset, 0);
        serializer.writeFloat(glyph.advance, 0);
        serializer.writeFloat(glyph.rect.getLeft(), 0);
        serializer.writeFloat(glyph.rect.getTop(), 0);
        serializer.writeFloat(glyph.rect.getRight(), 0);
        serializer.writeFloat(glyph.rect.getBottom(), 0);
    }
    const std::shared_ptr<CMemory> index = serializer.finish();
    if (!index || writeWholeFile(into + "index.dat", index->getData(), index->getSize(), reason)) {
        log("font cache: cannot write " + folder + "index.dat" +
            (reason.empty() ? std::string() : ": " + reason));
        return true;
    }
    if (replacement.commit(reason)) {
        log("font cache: cannot put the written folder in place of " + folder + ": " + reason);
        return true;
    }
    return false;
}

bool CFontCache::loadFontCache(const std::shared_ptr<CFile>& file,
                               const std::shared_ptr<IGraphicsRenderer>& renderer,
                               const std::shared_ptr<IImageLoader>& imageLoaders, const std::string& folder) {
    // With no file nothing is loaded, and the call reports failure.
    if (!file) return true;
    std::vector<std::shared_ptr<ISurface>> pages;
    // The first missing page stops the scan silently, and the first page that does not decode
    // stops it with a log line. Index entries that name any later page are refused below.
    for (int n = 0; n < kMaxCachePages; ++n) {
        if (file->open(folder + std::to_string(n) + ".png")) break;
        std::shared_ptr<ISurface> page = renderer ? renderer->createSurface() : nullptr;
        const bool failed = !page || !imageLoaders || imageLoaders->load(page, file);
        file->close();
        if (failed) {
            log("font cache: page " + folder + std::to_string(n) +
                ".png does not decode; later pages are not read");
            break;
        }
        pages.push_back(page);
    }

    // A missing index is a failure without a log line.
    if (file->open(folder + "index.dat")) return true;
    std::vector<uint8_t> bytes;
    const bool unreadable = readWholeFile(*file, bytes);
    file->close();
    // Sizes beyond 32 bits are refused because the reader's positions and end are 32-bit.
    if (unreadable || bytes.size() > UINT32_MAX) {
        log("font cache: " + folder + "index.dat cannot be read");
        return true;
    }
    const uint32_t size = uint32_t(bytes.size());
    // The data ends where the serializer's closing directory begins; the directory's position is the last
    // value of the file.
    uint32_t end = size;
    // For a 100-byte file whose last four bytes hold 80, the data ends at 80. A stored value above
    // 96 is ignored, and then the whole file counts as data.
    if (size >= 4) {
        const uint32_t directory = loadU32(bytes.data() + size - 4);
        if (directory <= size - 4) end = directory;
    }
    CSerializer serializer;
    serializer.setUntagged(true);
    serializer.beginRead(std::make_shared<CMemory>(CByteArray(bytes.begin(), bytes.end())));
    CIndexReader reader(serializer, end);

    const auto damaged = [&](const std::string& why) {
        log("font cache: " + folder + "index.dat is damaged (" + why + "); no glyph is taken from it");
        return true;
    };
    uint32_t count = 0;
    if (reader.readU32(count)) return damaged("no entry count");
    // The count is checked against the bytes left before the entry vector is sized, so a damaged
    // count cannot make it allocate far more than the file could hold.
    if (count > reader.remaining() / kCacheEntryMinBytes) return damaged("more entries than the file holds");
    std::vector<SLoadedEntry> entries(count);
    // Entries reach glyphCache only after every entry has parsed, so a single damaged entry leaves
    // the cache unchanged.
    for (uint32_t i = 0; i < count; ++i) {
        SLoadedEntry& entry = entries[i];
        uint32_t nameLength = 0;
        int32_t color = 0;
        int32_t shadowColor = 0;
        int32_t outlineColor = 0;
        int32_t code = 0;
        if (reader.readU32(nameLength)) return damaged("entry " + std::to_string(i) + " is cut off");
        // The length limit is tested before any bytes are read.
        if (nameLength > kMaxCachedFaceNameBytes || reader.readBytes(entry.key.faceName, nameLength))
            return damaged("entry " + std::to_string(i) + " has a face name of " +
                           std::to_string(nameLength) + " bytes");
        // The reads short-circuit: after the first one that fails, the rest are skipped and cut
        // stays true.
        bool cut = reader.readI32(entry.key.size) || reader.readI32(entry.key.shadow) ||
                   reader.readI32(entry.key.outline) || reader.readI32(color) ||
                   reader.readI32(shadowColor) || reader.readI32(outlineColor) ||
                   reader.readI32(entry.key.style) || reader.readI32(code) || reader.readI32(entry.page);
        for (float& value : entry.values) cut = cut || reader.readF32(value);
        if (cut) return damaged("entry " + std::to_string(i) + " is cut off");
        entry.key.color = uint32_t(color);
        entry.key.shadowColor = uint32_t(shadowColor);
        entry.key.outlineColor = uint32_t(outlineColor);
        entry.key.code = uint32_t(code);
    }

    // Second pass: each parsed entry is checked on its own, and a refused entry is only counted.
    uint32_t refused = 0;
    for (const SLoadedEntry& entry : entries) {
        bool sane = true;
        // The x offset, y offset and advance must be finite and no larger in magnitude than
        // kMaxCachedGlyphOffset. A NaN fails isfinite and is refused.
        for (int v = 0; v < 3; ++v)
            sane =
                sane && std::isfinite(entry.values[v]) && std::fabs(entry.values[v]) <= kMaxCachedGlyphOffset;
        CFontRenderer::CCharSurface glyph;
        // A glyph of a page that was not read would draw as nothing for the rest of the run; left out, it is
        // drawn again when it is needed.
        if (entry.page >= 0 && size_t(entry.page) >= pages.size()) sane = false;
        if (sane && entry.page >= 0) {
            const std::shared_ptr<ISurface>& page = pages[size_t(entry.page)];
            const float left = entry.values[3], top = entry.values[4];
            const float right = entry.values[5], bottom = entry.values[6];
            // The rectangle is sampled by the text layers: it must lie on its page.
            sane = left >= 0 && top >= 0 && right >= left && bottom >= top &&
                   right < float(page->getWidth()) && bottom < float(page->getHeight()) &&
                   left == std::floor(left) && top == std::floor(top) && right == std::floor(right) &&
                   bottom == std::floor(bottom);
            glyph.surface = page;
        }
        if (!sane) {
            ++refused;
            continue;
        }
        glyph.xOffset = entry.values[0];
        glyph.yOffset = entry.values[1];
        glyph.advance = entry.values[2];
        // The rectangle is rebuilt from the four saved edges, and only for glyphs that have a
        // page.
        if (glyph.surface)
            glyph.rect =
                TRect<float>(entry.values[3], entry.values[4], entry.values[5], entry.values[6], false);
        // A key already cached, or repeated later in the index, is overwritten, so the last entry
        // wins.
        glyphCache[entry.key] = glyph;
    }
    // Refused entries are only logged; the load still succeeds with the entries that passed.
    if (refused > 0)
        log("font cache: " + std::to_string(refused) + " entries of " + folder +
            "index.dat lie outside their page, name a page that was not read or hold impossible values "
            "and were skipped");
    return false;
}

} // namespace tolvane
