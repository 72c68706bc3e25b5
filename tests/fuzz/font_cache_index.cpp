// Arbitrary bytes as the "index.dat" of a font-cache folder whose page 0 is a small picture: whatever is
// taken into the cache must lie on its page.
#include "core/file.h"
#include "core/file_factory.h"
#include "graphics/graphics_renderer.h"
#include "graphics/image_loaders.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "tests/fuzz/memory_file.h"
#include "tests/support/memory_renderer.h"
#include "text/font_cache.h"
#include "tools/rft_builder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

using namespace tolvane;
using fuzz::CMemoryFile;
using TFiles = fuzz::TMemoryFiles;

// Puts two files in a memory folder, 0.png and index.dat, loads the cache from the "c/" prefix,
// then checks every cached entry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once per run: a 16 by 8 picture at 4 bytes a pixel, so the vector holds 512 bytes, all
    // 0x80.
    static const std::string page = rftbuilder::encodePng(16, 8, 4, std::vector<uint8_t>(16 * 8 * 4, 0x80));
    auto files = std::make_shared<TFiles>();
    (*files)["c/0.png"] = page;
    (*files)["c/index.dat"] = std::string(reinterpret_cast<const char*>(data), size);
    auto loaders = std::make_shared<CImageLoaders>(std::make_shared<CFileFactory>());
    // PNG is the only loader added, so the page is read as PNG.
    loaders->addLoader(std::make_shared<CPng>());
    CFontCache cache([](const std::string&) {});
    cache.loadFontCache(std::make_shared<CMemoryFile>(files), std::make_shared<CMemoryRenderer>(), loaders,
                        "c/");
    // Glyphs without a surface skip the bounds test; the rest must start at 0 or more, have
    // getRight() below 16 and getBottom() below 8, and be at least one pixel wide and high.
    for (const auto& [key, glyph] : cache.glyphCache) {
        if (key.faceName.size() > kMaxCachedFaceNameBytes) __builtin_trap();
        if (!glyph.surface) continue;
        if (glyph.rect.getLeft() < 0 || glyph.rect.getTop() < 0 || glyph.rect.getRight() >= 16 ||
            glyph.rect.getBottom() >= 8 || glyph.rect.getWidth() < 1 || glyph.rect.getHeight() < 1)
            __builtin_trap();
    }
    return 0;
}
