/*
 * Tests CFontCache's folder of drawn glyphs: saving writes PNG pages and an index.dat under
 * _font_cache in GameDataPath, and loading fills a fresh cache so the renderer draws those glyphs
 * without rasterising. Damaged indexes are refused, or have single entries skipped, with a log
 * line, and a save that fails part-way leaves the old folder as it was. The fixture points
 * GameDataPath at a temporary folder through a settings scope and gives a synthetic font two solid
 * glyphs. saveThree fills and saves a cache that the other tests compare against or damage. A last
 * test checks the order in which CFontRenderer tries its fonts.
 */
#include "core/byte_order.h"
#include "core/char_code.h"
#include "graphics/image_loaders.h"
#include "graphics/png.h"
#include "platform/system_font_config.h"
#include "tests/support/process_settings_scope.h"
#include "text/font_cache.h"
#include "text/font_renderer.h"
#include "text/free_type_font.h"
#include "text/rendered_font.h"
#include "text/system_font.h"
#include "text_fixture.h"
#include "tools/rft_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace tolvane {
namespace {

using texttest::CLogCapture;
using texttest::CSyntheticFont;
using texttest::solidGlyph;

// A file that cannot be opened reads as an empty string, which the checks for pages that were not
// written depend on.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

class FontCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string game = testing_images::makeTempFolder("fontcache");
        // The cache is written into the game folder only.
        settings.setString("GameDataPath", game);
        folder = game + "/_font_cache/";
        renderer = std::make_shared<CMemoryRenderer>();
        auto registry = std::make_shared<CImageLoaders>(std::make_shared<CFileFactory>());
        registry->addLoader(std::make_shared<CPng>());
        loaders = registry;
        font = std::make_shared<CSyntheticFont>();
        font->glyphs['a'] = solidGlyph(3, 4, 200, 4, 1, 2);
        font->glyphs['b'] = solidGlyph(5, 2, 255, 6);
    }
    // Draws 'a' and 'b' at 24 px and 'a' at 8 px (another size class, so another page) and saves.
    std::shared_ptr<CFontCache> saveThree() {
        auto cache = std::make_shared<CFontCache>();
        CFontRenderer glyphs({font}, renderer, cache);
        glyphs.setFont("synthetic", 24, false, false);
        glyphs.setOutline(1);
        glyphs.getCharSurface('a', 0x102030, 0, 0x405060);
        glyphs.getCharSurface('b', 0x102030, 0, 0x405060);
        glyphs.setFont("synthetic", 8, false, false);
        glyphs.getCharSurface('a', 0x102030, 0, 0x405060);
        // saveFontCache returns false on success.
        EXPECT_FALSE(cache->saveFontCache(folder, kCharCodeUtf8));
        return cache;
    }
    // False means the folder loaded; true with nothing logged is what a folder without an index
    // gives.
    bool load(const std::shared_ptr<CFontCache>& cache) {
        return cache->loadFontCache(std::make_shared<CFile>(), renderer, loaders, folder);
    }

    CProcessSettingsScope settings;
    std::string folder;
    std::shared_ptr<CMemoryRenderer> renderer;
    std::shared_ptr<IImageLoader> loaders;
    std::shared_ptr<CSyntheticFont> font;
};

TEST_F(FontCacheTest, ASavedFolderDrawsInAFreshCacheWithoutRasterising) {
    auto saved = saveThree();
    // Two pages were drawn, so 0.png and 1.png exist and 2.png does not.
    EXPECT_FALSE(readFile(folder + "0.png").empty());
    EXPECT_FALSE(readFile(folder + "1.png").empty());
    EXPECT_TRUE(readFile(folder + "2.png").empty());

    auto loaded = std::make_shared<CFontCache>();
    ASSERT_FALSE(load(loaded));
    EXPECT_EQ(loaded->glyphCache.size(), 3u);
    EXPECT_EQ(loaded->atlasPageBytes, 0); // loaded pages join no atlas
    // Counting renders from here shows whether the next draw came from the folder or from the
    // font.
    font->renders = 0;
    CFontRenderer glyphs({font}, renderer, loaded);
    // Same size, outline and colours as in saveThree, so the lookup finds the loaded entry.
    glyphs.setFont("synthetic", 24, false, false);
    glyphs.setOutline(1);
    auto fromFolder = glyphs.getCharSurface('a', 0x102030, 0, 0x405060);
    EXPECT_EQ(font->renders, 0);
    ASSERT_TRUE(fromFolder.surface);
    const auto& original = saved->glyphCache.begin()->second; // any saved glyph's page has the same size
    EXPECT_EQ(fromFolder.surface->getWidth(), original.surface->getWidth());
    // Each loaded glyph must keep its placement numbers and the pixels inside its rect.
    for (const auto& [key, glyph] : saved->glyphCache) {
        const auto& copy = loaded->glyphCache.at(key);
        EXPECT_EQ(copy.xOffset, glyph.xOffset);
        EXPECT_EQ(copy.yOffset, glyph.yOffset);
        EXPECT_EQ(copy.advance, glyph.advance);
        EXPECT_EQ(copy.rect.getLeft(), glyph.rect.getLeft());
        EXPECT_EQ(copy.rect.getBottom(), glyph.rect.getBottom());
        for (int y = 0; y < int(glyph.rect.getHeight()); ++y)
            for (int x = 0; x < int(glyph.rect.getWidth()); ++x)
                ASSERT_EQ(texttest::pixelAt(copy.surface, int(copy.rect.getLeft()) + x,
                                            int(copy.rect.getTop()) + y),
                          texttest::pixelAt(glyph.surface, int(glyph.rect.getLeft()) + x,
                                            int(glyph.rect.getTop()) + y));
    }
    // New glyphs go to new pages.
    glyphs.getCharSurface('b', 0xFFFFFF, 0, 0);
    // One new 512 by 512 page at four bytes a pixel: 1048576 bytes.
    EXPECT_EQ(loaded->atlasPageBytes, 4 * 512 * 512);
}

TEST_F(FontCacheTest, DamagedIndexesAreRefusedWithALogLine) {
    saveThree();
    const std::string good = readFile(folder + "index.dat");
    // The entries: count, then per entry a 4-byte name length, "synthetic" and sixteen 4-byte values.
    const size_t entry = 4;
    // Offsets into the first entry: its name length at 4, then after 4 + 9 bytes of name and eight
    // 4-byte values the page field at 49, and the floats from 53.
    const size_t page = entry + 4 + 9 + 8 * 4;
    const size_t floats = page + 4;
    // Copies the good index with one 4-byte value replaced at the given offset.
    auto with = [&](size_t at, uint32_t value) {
        std::string bytes = good;
        storeU32(reinterpret_cast<uint8_t*>(&bytes[at]), value);
        return bytes;
    };
    float nan = std::nanf("");
    uint32_t nanBits;
    std::memcpy(&nanBits, &nan, 4);
    struct SCase {
        const char* name;
        std::string bytes;
        size_t glyphs; // what the cache holds afterwards
        const char* line;
    } cases[] = {
        {"cut in an entry", good.substr(0, 60), 0, "damaged"},
        {"huge count", with(0, 0x10000000), 0, "damaged"},
        {"huge name", with(entry, 0xFFFFFFF0), 0, "damaged"},
        {"rect outside its page", with(floats + 5 * 4, 0x44800000 /* 1024.0 */), 2, "skipped"},
        {"NaN advance", with(floats + 2 * 4, nanBits), 2, "skipped"},
        {"missing page", with(page, 7), 2, "skipped"},
        {"empty", "", 0, "damaged"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        texttest::writeFile(folder, "index.dat", c.bytes);
        auto cache = std::make_shared<CFontCache>();
        // Captures what this cache logs, so each case checks its own line.
        CLogCapture log(cache);
        load(cache);
        EXPECT_EQ(cache->glyphCache.size(), c.glyphs);
        EXPECT_TRUE(log.contains(c.line));
        // Whatever loaded must have a rect inside its page.
        for (const auto& [key, glyph] : cache->glyphCache) {
            if (!glyph.surface) continue;
            EXPECT_LT(glyph.rect.getRight(), glyph.surface->getWidth());
            EXPECT_LT(glyph.rect.getBottom(), glyph.surface->getHeight());
        }
    }
    // Without an index nothing happens and nothing is logged.
    std::remove((folder + "index.dat").c_str());
    auto cache = std::make_shared<CFontCache>();
    CLogCapture log(cache);
    EXPECT_TRUE(load(cache));
    EXPECT_EQ(log.count(), 0u);
}

// A page that gives its rows only while fewer than `allowed` pages of its group have: saving a cache of
// them fails after some pages are written, as a full disk would.
class CFailingPage : public CSurface {
public:
    struct SGroup {
        size_t allowed = 0;
        std::set<const ISurface*> given;
    };
    CFailingPage(const std::shared_ptr<SGroup>& group) : group(group) {}
    uint8_t* getRow(int y) override {
        if (!group->given.count(this)) {
            if (group->given.size() >= group->allowed) return nullptr;
            group->given.insert(this);
        }
        return CSurface::getRow(y);
    }

private:
    std::shared_ptr<SGroup> group;
};

// Every file of a folder (hidden ones included) with its bytes.
std::map<std::string, std::string> folderContents(const std::string& folder) {
    std::map<std::string, std::string> files;
    // A folder that cannot be opened gives an empty map.
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") files[name] = readFile(folder + "/" + name);
        }
        closedir(listing);
    }
    return files;
}

// The folder is replaced whole or not at all: a write that fails part-way leaves the old pages and index
// together, and one that succeeds leaves no page of the old folder beside the new index.
TEST_F(FontCacheTest, AFailedWriteLeavesTheOldFolderWhole) {
    auto saved = saveThree();
    // An extra page from an older run, which a successful save must remove and a failed one must
    // keep.
    texttest::writeFile(folder, "5.png", "a page of some older run");
    const auto old = folderContents(folder);
    // The game folder, to check that no other entry is left beside the cache folder.
    const std::string game = folder.substr(0, folder.size() - std::string("_font_cache/").size());

    // The same glyphs on pages of other pixels, which the second page to be encoded refuses.
    auto group = std::make_shared<CFailingPage::SGroup>();
    group->allowed = 2;
    auto other = std::make_shared<CFontCache>();
    std::map<const ISurface*, std::shared_ptr<ISurface>> copies;
    // Glyphs sharing a page share one copy, keyed by the original page, so the two saved pages
    // become two failing pages filled with another colour.
    for (const auto& [key, glyph] : saved->glyphCache) {
        auto& copy = copies[glyph.surface.get()];
        if (!copy) {
            copy = std::make_shared<CFailingPage>(group);
            ASSERT_FALSE(copy->create(glyph.surface->getWidth(), glyph.surface->getHeight(),
                                      glyph.surface->getFormat(), kSurfaceFlagNone));
            copy->fill(0x80402010);
        }
        auto moved = glyph;
        moved.surface = copy;
        other->glyphCache[key] = moved;
    }
    ASSERT_EQ(copies.size(), 2u);
    // Clearing the set discards any admission made while creating and filling the pages, so with
    // one allowed the second page encoded is the one refused.
    group->given.clear();
    group->allowed = 1;
    {
        CLogCapture log(other);
        // True reports the failure.
        EXPECT_TRUE(other->saveFontCache(folder, kCharCodeUtf8));
        EXPECT_TRUE(log.contains("cannot write page"));
    }
    EXPECT_EQ(group->given.size(), 1u); // one page was written before the failure
    // The old pages, the old index and 5.png are all still there, unchanged.
    EXPECT_EQ(folderContents(folder), old);
    EXPECT_EQ(folderContents(game).size(), 1u) << "something was left beside the cache folder";

    group->allowed = 2;
    group->given.clear();
    // With both pages allowed the save succeeds and replaces the folder.
    EXPECT_FALSE(other->saveFontCache(folder, kCharCodeUtf8));
    const auto written = folderContents(folder);
    // Two pages and the index; 5.png is gone.
    EXPECT_EQ(written.size(), 3u);
    EXPECT_FALSE(written.count("5.png"));
    EXPECT_NE(written.at("0.png"), old.at("0.png"));
    EXPECT_EQ(folderContents(game).size(), 1u);
    auto loaded = std::make_shared<CFontCache>();
    ASSERT_FALSE(load(loaded));
    EXPECT_EQ(loaded->glyphCache.size(), 3u);
}

TEST(FontChain, OutlineThenPreRenderedThenInstalledFonts) {
    // The test's font names are UTF-8.
    CCharCodeScope utf8(kCharCodeUtf8);
    const std::string folder = testing_images::makeTempFolder("chain");
    auto factory = std::make_shared<texttest::CFolderFileFactory>(folder);
    auto registry = std::make_shared<CImageLoaders>(factory);
    registry->addLoader(std::make_shared<CPng>());
    auto cache = std::make_shared<CFontCache>();
    auto freeType = std::make_shared<CFreeTypeFont>(factory, cache);
    auto rendered = std::make_shared<CRenderedFont>(registry, factory, cache);
    auto system = std::make_shared<CSystemFont>(cache);
    // Fonts are tried in this order: outline files, then pre-rendered fonts, then installed
    // families.
    CFontRenderer glyphs({freeType, rendered, system}, std::make_shared<CMemoryRenderer>(), cache);

    SSystemFontMatch match;
    // match returns false on success; the font file is copied only when the installed match has
    // exactly that family.
    const bool haveSans = !cache->getSystemFontConfig().match("DejaVu Sans", false, false, match) &&
                          match.family == "DejaVu Sans";
    if (haveSans) {
        texttest::writeFile(folder, "sans.ttf", readFile(match.path));
        EXPECT_FALSE(glyphs.setFont("sans.ttf", 24, false, false));
        EXPECT_EQ(glyphs.getCurrentFont(), freeType);
    }
    rftbuilder::Options options;
    // A 12-pixel advance at 24 pixels, found under the face fixed at size 24.
    texttest::writeFile(folder, "fixed_24.rft",
                        rftbuilder::fixedAdvanceFont(options, 12, 24, rftbuilder::asciiCodes()));
    EXPECT_FALSE(glyphs.setFont("fixed", 24, false, false));
    EXPECT_EQ(glyphs.getCurrentFont(), rendered);
    EXPECT_EQ(glyphs.getCharSurface('W', 0xFFFFFF, 0, 0).advance, 12);
    // Runs only where this family is installed, since the folder holds neither a file nor a
    // pre-rendered font of it.
    if (cache->getInstalledFontFamilies(kCharCodeUtf8).count("ＭＳ ゴシック")) {
        // No file and no pre-rendered font of this face: the installed stand-in draws it.
        EXPECT_FALSE(glyphs.setFont("ＭＳ ゴシック", 24, false, false));
        EXPECT_EQ(glyphs.getCurrentFont(), system);
        EXPECT_TRUE(glyphs.getCharSurface(0x3042, 0xFFFFFF, 0, 0).surface);
        // A name no font answers makes setFont return true, while the installed-font source stays
        // the current font.
        EXPECT_TRUE(glyphs.setFont("Nothing Answers To This", 24, false, false));
        EXPECT_EQ(glyphs.getCurrentFont(), system);
    }
}

} // namespace
} // namespace tolvane
