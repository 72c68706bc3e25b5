// The text layer fixture: layers over a pre-rendered font of fixed advances, so that positions are exact, in
// any of the three character sets.
#pragma once

#include "core/char_code.h"
#include "core/charset.h"
#include "graphics/image_loaders.h"
#include "graphics/png.h"
#include "tests/support/process_settings_scope.h"
#include "text/font_cache.h"
#include "text/font_renderer.h"
#include "text/linkable_text_layer.h"
#include "text/rendered_font.h"
#include "text/text_layer.h"
#include "text_fixture.h"
#include "tools/rft_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvane {
namespace texttest {

// Glyph layers of plain memory surfaces.
class CLayerRenderer : public CMemoryRenderer {
public:
    CLayerRenderer() : CMemoryRenderer(0, 0, true) {}
};

// Every character the tests print, written in UTF-8 and converted to the game's character set.
inline const char* const kRepertoire = "あいうえおかきくけこさしすせそ「」。、（）ＡＢ";

inline std::string inKind(const std::string& utf8, int kind) {
    return kind == kCharCodeUtf8 ? utf8 : convertCharset(utf8, Charset::Utf8, charsetOfCharCode(kind));
}

// Text layers over a pre-rendered font of fixed advances: base glyphs 10 x 20 ("fix" at 20), ruby glyphs
// 5 x 10 ("fix" at 10). The font's table is looked up by the plain code number, so one Unicode-table file
// holds the Shift-JIS, EUC-JP and UTF-8 codes of the repertoire side by side.
class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testing_images::makeTempFolder("layout");
        factory = std::make_shared<CFolderFileFactory>(folder);
        auto registry = std::make_shared<CImageLoaders>(factory);
        registry->addLoader(std::make_shared<CPng>());
        loaders = registry;
        cache = std::make_shared<CFontCache>();
        renderer = std::make_shared<CLayerRenderer>();
        std::vector<uint32_t> codes = rftbuilder::asciiCodes();
        for (int kind : {kCharCodeShiftJis, kCharCodeEucJp, kCharCodeUtf8}) {
            CFontRenderer coder({}, renderer, cache);
            coder.setCodeKind(kind);
            const std::string text = inKind(kRepertoire, kind);
            for (size_t pos = 0; pos < text.size();) {
                int trail = 0;
                const size_t length =
                    isLeadByte((unsigned char)text[pos], &trail, kind) ? size_t(trail) + 1 : 1;
                codes.push_back(uint32_t(coder.toCharCode(text.substr(pos, length).c_str())));
                pos += length;
            }
        }
        rftbuilder::Options options;
        options.magic = "rft3";
        options.header = rftbuilder::makeHeader(true, false);
        writeFile(folder, "fix_20.rft", rftbuilder::fixedAdvanceFont(options, 10, 20, codes));
        writeFile(folder, "fix_10.rft", rftbuilder::fixedAdvanceFont(options, 5, 10, codes));
    }

    // glyphs: the renderer that makes the glyph layers, by default one of plain memory.
    std::shared_ptr<CTextLayer> makeLayer(int kind = kCharCodeShiftJis, float width = 100.0f,
                                          std::shared_ptr<IGraphicsRenderer> glyphs = nullptr) {
        return makeLayerOf<CTextLayer>(kind, width, std::move(glyphs));
    }
    // A message layer's text, whose characters can belong to links.
    std::shared_ptr<CLinkableTextLayer> makeLinkableLayer(float width = 100.0f) {
        return makeLayerOf<CLinkableTextLayer>(kCharCodeShiftJis, width, nullptr,
                                               std::weak_ptr<CTweenRegistry>());
    }
    template <typename TLayer, typename... TMore>
    std::shared_ptr<TLayer> makeLayerOf(int kind, float width, std::shared_ptr<IGraphicsRenderer> glyphs,
                                        TMore&&... more) {
        CCharCodeScope scope(kind);
        if (!glyphs) glyphs = renderer;
        auto font = std::make_shared<CRenderedFont>(loaders, factory, cache);
        auto fontRenderer =
            std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font}, glyphs, cache);
        auto layer = std::make_shared<TLayer>(fontRenderer, glyphs, std::forward<TMore>(more)...);
        layer->property.face = layer->property.rubyface = "fix";
        layer->property.size = 20;
        layer->property.rubysize = 0;
        layer->property.width = width;
        layer->property.height = 1000.0f;
        return layer;
    }

    // Each line as its blocks' texts joined by "|", the characters counted by their advances.
    static std::vector<std::vector<size_t>> blockSizes(const CTextLayer& layer) {
        std::vector<std::vector<size_t>> result;
        for (const auto& line : layer.getLines()) {
            result.emplace_back();
            for (const auto& block : line->blocks) result.back().push_back(block->chars.size());
        }
        return result;
    }
    static std::vector<size_t> lineCounts(const CTextLayer& layer) {
        std::vector<size_t> counts;
        for (const auto& line : layer.getLines()) counts.push_back(size_t(line->charCount));
        return counts;
    }

    std::string folder;
    std::shared_ptr<CFolderFileFactory> factory;
    std::shared_ptr<IImageLoader> loaders;
    std::shared_ptr<CFontCache> cache;
    std::shared_ptr<CLayerRenderer> renderer;
};

} // namespace texttest
} // namespace tolvane
