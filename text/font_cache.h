// CFontCache: everything the fonts and glyph renderers of one engine share, with the stage as its one
// owner: the glyph cache and its atlas pages, the outline faces read so far, the charsets of ".rft" files,
// the installed families, and the writing and reading of the font-cache folder. Main thread only.
#pragma once

#include "text/font_renderer.h"
#include "text/free_type_font.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

namespace tolvane {

class CFile;
class IImageLoader;
class CSystemFontConfig;

// The glyph cache's key: every value that changes a glyph's pixels.
struct GlyphKey {
    std::string faceName;
    int32_t size = 0;
    int32_t shadow = 0;
    int32_t outline = 0;
    uint32_t color = 0; // 0xRRGGBB
    uint32_t shadowColor = 0;
    uint32_t outlineColor = 0;
    int32_t style = 0;
    uint32_t code = 0;

    bool operator==(const GlyphKey& other) const;
};

struct GlyphKeyHash {
    size_t operator()(const GlyphKey& key) const;
};

// Limits on "index.dat", which comes from a folder anybody can edit.
// Longer face names than this exist in no font; a larger value is damage.
constexpr uint32_t kMaxCachedFaceNameBytes = 4096;
// Least bytes an entry takes: the name length and sixteen 4-byte values.
constexpr uint32_t kCacheEntryMinBytes = 4 + 16 * 4;
// Pages are numbered densely from 0; a folder with more is not one we wrote.
constexpr int kMaxCachePages = 65536;
// Glyph offsets and advances beyond this many pixels cannot come from a font size we allow.
constexpr float kMaxCachedGlyphOffset = 65536.0f;

class CFontCache {
public:
    using TGlyphCache = std::unordered_map<GlyphKey, CFontRenderer::CCharSurface, GlyphKeyHash>;
    using TLogFunction = std::function<void(const std::string&)>;

    // Lines about damaged fonts and font-cache folders go to log (the owner passes its engine's log); without
    // one they go to standard error.
    explicit CFontCache(TLogFunction log = TLogFunction());
    CFontCache(const CFontCache&) = delete;
    CFontCache& operator=(const CFontCache&) = delete;
    virtual ~CFontCache();

    // Writes every cached glyph's page as folder + n + ".png" and the index as folder + "index.dat", each
    // only inside the game and save folders. True on failure (with a log line).
    bool saveFontCache(const std::string& folder, int codeKind);
    // Reads a folder written by saveFontCache back into the cache through file (a closed file object) and
    // the image loaders. A missing index ends quietly; a damaged one is refused with a log line and adds
    // nothing. True when the index was missing or damaged.
    bool loadFontCache(const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& renderer,
                       const std::shared_ptr<IImageLoader>& imageLoaders, const std::string& folder);

    void log(const std::string& line) const;
    void setLog(TLogFunction function) { logFunction = std::move(function); }

    TGlyphCache glyphCache;
    // Size class (size >> 3) -> the atlas its glyphs go to.
    std::unordered_map<int, std::shared_ptr<CFontRenderer::CAtlas>> atlasMap;
    // Bytes of every atlas page made.
    int64_t atlasPageBytes = 0;
    // Byte limit for atlas pages; 0 means none. Close to the limit glyphs get surfaces of their own.
    int64_t fontCacheLimit = 0;
    // Glyphs drawn into boxes since the cache was made (cache misses that produced pixels).
    uint64_t rasterisedGlyphs = 0;

    // Outline faces by face name, shared by every CFreeTypeFont of any size.
    std::map<std::string, std::shared_ptr<CFreeTypeFont::COneFont>> faceRegistry;
    // ".rft" files already reported as damaged: one log line each.
    std::set<std::string> damagedFontFiles;
    // Face names whose file opened but is no font: tried once, not read again on every selection.
    std::set<std::string> brokenFaces;
    // ".rft" file name -> its CHARSET is "UTF-8"; one header read per file.
    std::map<std::string, bool> rftCharsetRegistry;
    // fontconfig with our aliases, set up on the first call: reading the system's font configuration takes
    // milliseconds, which a game whose first screens use no installed font should not wait for.
    CSystemFontConfig& getSystemFontConfig();
    // Names of the installed families (our Windows aliases included) in codeKind, the character set of the
    // first call's system font (EUC-JP lists none); made on the first call.
    const std::set<std::string>& getInstalledFontFamilies(int codeKind);

private:
    TLogFunction logFunction;
    std::shared_ptr<CSystemFontConfig> systemFontConfig;
    std::set<std::string> installedFontFamilies;
    bool installedFontFamiliesFilled = false;
};

// Writes line to the cache's log, or to standard error without a cache.
void logFontLine(const CFontCache* cache, const std::string& line);

} // namespace tolvane
