// The text benchmarks' font and page: every character a filled square of the asked size, and a page of 200
// characters with ruby, openers, closers and stops, so that the forbidden-character rules have work to do.
#pragma once

#include "text/font.h"
#include "text/text_layer.h"

#include <string>
#include <vector>

namespace tolvane {
namespace benchtext {

// Every character a filled square of the asked size with that advance; a space is half as wide and blank.
class CSquareFont : public CFont {
public:
    bool load(const std::string&, int, int newSize, bool, bool, bool) override {
        size = newSize;
        pixels.assign(size_t(size) * size_t(size), 255);
        return false;
    }
    bool renderGlyph(int code, SGlyphBits& glyph) override {
        glyph = SGlyphBits();
        glyph.advance = code == ' ' ? size / 2 : size;
        if (code == ' ') return false;
        glyph.bits = pixels.data();
        glyph.width = glyph.height = glyph.pitch = size;
        glyph.bytesPerPixel = 1;
        return false;
    }

private:
    std::vector<uint8_t> pixels;
};

// 20 ruby groups of two base characters and 160 characters of UTF-8 text.
inline void printPage(CTextLayer& layer) {
    const std::string run = "「あいうえお、かきくけこ。」さしすせそたちつて";
    for (int i = 0; i < 20; ++i) {
        layer.addText("漢字", "かんじ");
        layer.printText(run.substr(size_t(i % 16) * 3, 8 * 3)); // 8 three-byte characters
    }
}

} // namespace benchtext
} // namespace tolvane
