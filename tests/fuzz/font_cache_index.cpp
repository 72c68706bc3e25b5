// Arbitrary bytes as the "index.dat" of a font-cache folder whose page 0 is a small picture: whatever is
// taken into the cache must lie on its page.
#include "core/file.h"
#include "core/file_factory.h"
#include "graphics/graphics_renderer.h"
#include "graphics/image_loaders.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "tests/support/memory_renderer.h"
#include "text/font_cache.h"
#include "tools/rft_builder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace tolvane;

using TFiles = std::map<std::string, std::string>;

class CMemoryFile : public CFile {
public:
    explicit CMemoryFile(std::shared_ptr<const TFiles> files) : files(std::move(files)) {}
    bool open(const std::string& path) override {
        const auto found = files->find(path);
        current = found == files->end() ? nullptr : &found->second;
        position = 0;
        return !current;
    }
    size_t read(void* buffer, size_t count) override {
        if (!current || position >= int64_t(current->size())) return 0;
        count = std::min(count, size_t(int64_t(current->size()) - position));
        std::memcpy(buffer, current->data() + position, count);
        position += int64_t(count);
        return count;
    }
    int seek(int64_t offset, int origin) override {
        if (!current) return -1;
        const int64_t base = origin == 0 ? 0 : origin == 1 ? position : int64_t(current->size());
        if (base + offset < 0) return -1;
        position = base + offset;
        return 0;
    }
    int64_t tell() override { return current ? position : -1; }
    int64_t getSize() override { return current ? int64_t(current->size()) : -1; }
    int close() override {
        current = nullptr;
        return 0;
    }

private:
    std::shared_ptr<const TFiles> files;
    const std::string* current = nullptr;
    int64_t position = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string page = rftbuilder::encodePng(16, 8, 4, std::vector<uint8_t>(16 * 8 * 4, 0x80));
    auto files = std::make_shared<TFiles>();
    (*files)["c/0.png"] = page;
    (*files)["c/index.dat"] = std::string(reinterpret_cast<const char*>(data), size);
    auto loaders = std::make_shared<CImageLoaders>(std::make_shared<CFileFactory>());
    loaders->addLoader(std::make_shared<CPng>());
    CFontCache cache([](const std::string&) {});
    cache.loadFontCache(std::make_shared<CMemoryFile>(files), std::make_shared<CMemoryRenderer>(), loaders,
                        "c/");
    for (const auto& [key, glyph] : cache.glyphCache) {
        if (key.faceName.size() > kMaxCachedFaceNameBytes) __builtin_trap();
        if (!glyph.surface) continue;
        if (glyph.rect.getLeft() < 0 || glyph.rect.getTop() < 0 || glyph.rect.getRight() >= 16 ||
            glyph.rect.getBottom() >= 8 || glyph.rect.getWidth() < 1 || glyph.rect.getHeight() < 1)
            __builtin_trap();
    }
    return 0;
}
