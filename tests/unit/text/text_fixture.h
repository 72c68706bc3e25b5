// Shared pieces of the text tests: a renderer whose surfaces are plain memory, a file factory rooted in a
// temporary game folder, a log capture and a font of synthetic glyphs.
#pragma once

#include "core/file.h"
#include "core/file_factory.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/memory_renderer.h"
#include "text/font.h"
#include "text/font_cache.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {
namespace texttest {

// Opens names inside one folder, as the game folder would.
class CFolderFileFactory : public CFileFactory {
public:
    explicit CFolderFileFactory(std::string folder) : folder(std::move(folder)) {}
    std::shared_ptr<CFile> create() override {
        auto file = std::make_shared<CFile>();
        file->setBaseFolder(folder);
        return file;
    }
    std::string folder;
};

// Collects the lines a font cache logs while the capture lives.
class CLogCapture {
public:
    explicit CLogCapture(const std::shared_ptr<CFontCache>& cache) : cache(cache) {
        cache->setLog([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        });
    }
    ~CLogCapture() {
        if (auto alive = cache.lock()) alive->setLog(nullptr);
    }
    bool contains(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
    std::vector<std::string> lines;

private:
    std::weak_ptr<CFontCache> cache;
    std::mutex mutex;
};

// A font whose glyphs the test writes: code -> bitmap, plus fixed line metrics.
class CSyntheticFont : public CFont {
public:
    struct SGlyph {
        int left = 0, top = 0, width = 0, height = 0, advance = 0, bytesPerPixel = 1;
        std::vector<uint8_t> pixels; // rows of width x bytesPerPixel
    };
    bool load(const std::string& face, int, int newSize, bool, bool, bool) override {
        if (face != faceName) return true;
        size = newSize;
        ++loads;
        return false;
    }
    bool renderGlyph(int code, SGlyphBits& out) override {
        ++renders;
        out = SGlyphBits();
        const auto found = glyphs.find(code);
        if (found == glyphs.end()) return true;
        const SGlyph& glyph = found->second;
        out.bits = glyph.pixels.empty() ? nullptr : glyph.pixels.data();
        out.left = glyph.left;
        out.top = glyph.top;
        out.width = glyph.width;
        out.height = glyph.height;
        out.bytesPerPixel = glyph.bytesPerPixel;
        out.pitch = glyph.width * glyph.bytesPerPixel;
        out.advance = glyph.advance;
        return false;
    }
    void setLines(int underSize, int underPosition, int strikeSize, int strikePosition) {
        underlineSize = underSize;
        underlinePosition = underPosition;
        strikeoutSize = strikeSize;
        strikeoutPosition = strikePosition;
    }
    std::string faceName = "synthetic";
    std::map<int, SGlyph> glyphs;
    int loads = 0;
    int renders = 0;
};

// A 1-byte glyph of width x height with every pixel at value.
inline CSyntheticFont::SGlyph solidGlyph(int width, int height, uint8_t value, int advance, int left = 0,
                                         int top = 0) {
    CSyntheticFont::SGlyph glyph;
    glyph.width = width;
    glyph.height = height;
    glyph.advance = advance;
    glyph.left = left;
    glyph.top = top;
    glyph.pixels.assign(size_t(width) * size_t(height), value);
    return glyph;
}

inline std::string writeFile(const std::string& folder, const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    testing_images::writeBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return path;
}

// A bitmap-only font of one 6 x 8 strike holding "A" (a box with a bar), in the text format FreeType reads.
inline const char* kBitmapFont = "STARTFONT 2.1\n"
                                 "FONT -test-tiny-medium-r-normal--8-80-75-75-c-60-iso10646-1\n"
                                 "SIZE 8 75 75\n"
                                 "FONTBOUNDINGBOX 6 8 0 -1\n"
                                 "STARTPROPERTIES 4\n"
                                 "FONT_ASCENT 7\n"
                                 "FONT_DESCENT 1\n"
                                 "CHARSET_REGISTRY \"ISO10646\"\n"
                                 "CHARSET_ENCODING \"1\"\n"
                                 "ENDPROPERTIES\n"
                                 "CHARS 1\n"
                                 "STARTCHAR A\n"
                                 "ENCODING 65\n"
                                 "SWIDTH 750 0\n"
                                 "DWIDTH 6 0\n"
                                 "BBX 6 8 0 -1\n"
                                 "BITMAP\nFC\n84\n84\nFC\n84\n84\n84\n00\n"
                                 "ENDCHAR\n"
                                 "ENDFONT\n";

// The B, G, R, A bytes of a pixel as 0xAARRGGBB.
inline uint32_t pixelAt(const std::shared_ptr<ISurface>& surface, int x, int y) {
    const uint8_t* p = surface->getRow(y) + x * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace texttest
} // namespace tolvane
