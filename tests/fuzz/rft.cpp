// Arbitrary bytes as a ".rft" pre-rendered font: loading under each character-code kind, drawing a fixed
// set of codes and codes taken from the data, and moving a glyph view around its window.
#include "core/char_code.h"
#include "core/file.h"
#include "core/file_factory.h"
#include "graphics/image_loaders.h"
#include "graphics/png.h"
#include "text/font_cache.h"
#include "text/rendered_font.h"
#include "text/rendered_font_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace tolvane;

// One file in memory under one name.
class CMemoryFile : public CFile {
public:
    explicit CMemoryFile(std::shared_ptr<const std::string> bytes) : bytes(std::move(bytes)) {}
    std::shared_ptr<CFile> clone(bool copyState) const override {
        auto copy = std::make_shared<CMemoryFile>(bytes);
        if (copyState) copy->position = position, copy->opened = opened;
        return copy;
    }
    bool open(const std::string& path) override {
        opened = path == "f_16.rft";
        position = 0;
        return !opened;
    }
    size_t read(void* buffer, size_t count) override {
        if (!opened || position >= int64_t(bytes->size())) return 0;
        count = std::min(count, size_t(int64_t(bytes->size()) - position));
        std::memcpy(buffer, bytes->data() + position, count);
        position += int64_t(count);
        return count;
    }
    int seek(int64_t offset, int origin) override {
        if (!opened) return -1;
        const int64_t base = origin == 0 ? 0 : origin == 1 ? position : int64_t(bytes->size());
        if (base + offset < 0) return -1;
        position = base + offset;
        return 0;
    }
    int64_t tell() override { return opened ? position : -1; }
    int64_t getSize() override { return opened ? int64_t(bytes->size()) : -1; }
    int close() override {
        opened = false;
        return 0;
    }

private:
    std::shared_ptr<const std::string> bytes;
    int64_t position = 0;
    bool opened = false;
};

class CMemoryFactory : public CFileFactory {
public:
    explicit CMemoryFactory(std::shared_ptr<const std::string> bytes) : bytes(std::move(bytes)) {}
    std::shared_ptr<CFile> create() override { return std::make_shared<CMemoryFile>(bytes); }
    std::shared_ptr<const std::string> bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    auto factory = std::make_shared<CMemoryFactory>(bytes);
    auto loaders = std::make_shared<CImageLoaders>(factory);
    loaders->addLoader(std::make_shared<CPng>());
    auto cache = std::make_shared<CFontCache>([](const std::string&) {});
    for (int kind : {kCharCodeShiftJis, kCharCodeUtf8}) {
        CRenderedFont font(loaders, factory, cache);
        font.setCodeKind(kind);
        if (font.load("f", 128, 16, false, false, false)) continue;
        int codes[] = {0, 32, 'A', 0x8140, 0x82A0, 0x3000, 0x3042, 0xFFFF, 0x10000, 0, 0};
        if (size >= 8) {
            codes[9] = int(data[4] | data[5] << 8);
            codes[10] = int(data[size - 1] | data[size - 2] << 8);
        }
        for (int code : codes) {
            SGlyphBits glyph;
            if (font.renderGlyph(code, glyph) || !glyph.bits) continue;
            if (glyph.width <= 0 || glyph.height <= 0 || glyph.pitch < glyph.width * glyph.bytesPerPixel)
                __builtin_trap();
            volatile uint8_t last = glyph.bits[int64_t(glyph.height - 1) * glyph.pitch +
                                               int64_t(glyph.width) * glyph.bytesPerPixel - 1];
            (void)last;
        }
    }
    CRenderedFontFile view(factory, cache);
    if (!view.openGlyph("f_16.rft", 'A')) {
        const int64_t length = view.getSize();
        const int64_t moves[] = {-1, 0, 1, length / 2, length, length + 1, INT64_MIN / 2};
        char buffer[64];
        for (int origin = 0; origin < 3; ++origin) {
            for (int64_t move : moves) {
                view.seek(move, origin);
                const int64_t position = view.tell();
                if (position < -1 || position > length) __builtin_trap();
                const size_t got = view.read(buffer, sizeof buffer);
                if (position >= 0 && int64_t(got) > length - position) __builtin_trap();
            }
        }
    }
    return 0;
}
