#include "app/widget_drawing.h"

#include "core/char_code.h"
#include "core/charset.h"
#include "display/layer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "text/font.h"
#include "text/font_renderer.h"
#include "text/system_font.h"
#include "text/text_layer.h"

#include <algorithm>

namespace tolvane {

void CWidgetGroup::onUpdate(const CMatrix2D& worldMatrix, float alpha, uint32_t) {
    for (const auto& child : children) child->update(worldMatrix, alpha);
}

void CWidgetGroup::onDraw(const CMatrix2D& worldMatrix, float alpha, uint32_t) {
    for (const auto& child : children) child->draw(worldMatrix, alpha);
}

bool CWidgetGroup::collectPartFlags(uint32_t& flags, bool firstOnly) {
    for (const auto& child : children)
        if (addPartFlags(*child, flags, firstOnly)) return true;
    return false;
}

void CWidgetGroup::clearDrawnFlags() {
    CDisplayObject::clearDrawnFlags();
    for (const auto& child : children) child->clearDrawnFlags();
}

std::shared_ptr<ILayer> makeBoxLayer(IGraphicsRenderer& renderer, int x, int y, int width, int height,
                                     uint32_t fill, uint32_t border) {
    if (width <= 0 || height <= 0) return nullptr;
    std::shared_ptr<ISurface> surface = renderer.createSurface();
    std::shared_ptr<ILayer> layer = renderer.createLayer();
    if (!surface || !layer || surface->create(width, height, kSurfaceFormatAlpha, kSurfaceFlagNone))
        return nullptr;
    surface->lock();
    for (int row = 0; row < height; ++row) {
        uint8_t* pixel = surface->getRow(row);
        for (int column = 0; column < width; ++column, pixel += 4) {
            const bool edge =
                border != 0 && (row == 0 || column == 0 || row == height - 1 || column == width - 1);
            const uint32_t colour = edge ? border : fill;
            pixel[0] = uint8_t(colour);
            pixel[1] = uint8_t(colour >> 8);
            pixel[2] = uint8_t(colour >> 16);
            pixel[3] = uint8_t(colour >> 24);
        }
    }
    surface->unlock();
    layer->setSurface(surface);
    layer->setLeft(float(x));
    layer->setTop(float(y));
    return layer;
}

std::shared_ptr<CTextLayer> makeWidgetTextLayer(const std::shared_ptr<IGraphicsRenderer>& renderer,
                                                const std::shared_ptr<CFontCache>& fonts, int x, int y,
                                                int width, int height, int size, uint32_t colour) {
    std::vector<std::shared_ptr<CFont>> chain{std::make_shared<CSystemFont>(fonts)};
    auto fontRenderer = std::make_shared<CFontRenderer>(std::move(chain), renderer, fonts);
    auto layer = std::make_shared<CTextLayer>(fontRenderer, renderer);
    fontRenderer->setCodeKind(layer->getCodeKind());
    layer->property.width = float(width);
    layer->property.height = float(height);
    layer->property.size = uint32_t(size > 0 ? size : 1);
    layer->property.rubysize = 0;
    layer->property.color = colour & 0xFFFFFF;
    layer->setLeft(float(x));
    layer->setTop(float(y));
    return layer;
}

void printUtf8(CTextLayer& layer, const std::string& utf8) {
    if (utf8.empty()) return;
    layer.printText(layer.getCodeKind() == kCharCodeUtf8 ? utf8 : utf8ToCharCode(utf8, layer.getCodeKind()));
}

float measureUtf8(CTextLayer& layer, const std::string& utf8) {
    const auto scratch = std::dynamic_pointer_cast<CTextLayer>(layer.clone(true));
    if (!scratch) return 0.0f;
    // One line, however long, in an area that never refuses it: the layer measured may be a scratch one of
    // no size at all.
    scratch->property.width = 1.0e6f;
    scratch->property.height = 1.0e6f;
    scratch->clear();
    printUtf8(*scratch, utf8);
    return scratch->getTextWidth();
}

namespace {

// How many bytes of utf8, whole characters taken from its start or from its end, fit in room; width is what
// they measure. Each character is measured once and only until one does not fit, so a long line costs no
// more than what shows of it.
size_t fittingBytes(CTextLayer& layer, const std::string& utf8, float room, bool fromEnd, float& width) {
    auto isContinuation = [&](size_t at) { return (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80; };
    size_t taken = 0;
    width = 0.0f;
    while (taken < utf8.size()) {
        size_t next = taken + 1;
        if (fromEnd)
            while (next < utf8.size() && isContinuation(utf8.size() - next)) ++next;
        else
            while (next < utf8.size() && isContinuation(next)) ++next;
        const size_t at = fromEnd ? utf8.size() - next : taken;
        const float advance = measureUtf8(layer, utf8.substr(at, next - taken));
        if (width + advance > room) break;
        width += advance;
        taken = next;
    }
    return taken;
}

} // namespace

std::string fittingStart(CTextLayer& layer, const std::string& utf8, float room) {
    float width = 0.0f;
    return utf8.substr(0, fittingBytes(layer, utf8, room, false, width));
}

SEditLine printEditLine(CTextLayer& layer, const std::string& typed, const std::string& composition,
                        float caretRoom) {
    SEditLine line;
    layer.clear(); // measuring copies the layer
    const std::string whole = typed + composition;
    float width = 0.0f;
    const size_t start =
        whole.size() - fittingBytes(layer, whole, layer.property.width - caretRoom, true, width);
    line.shown = whole.substr(start);
    const size_t typedLength = line.shown.size() - std::min(line.shown.size(), composition.size());
    printUtf8(layer, line.shown.substr(0, typedLength));
    const int style = layer.property.style;
    layer.property.style |= CTextProperty::kStyleUnderline;
    printUtf8(layer, line.shown.substr(typedLength));
    layer.property.style = style;
    line.caretX = width;
    return line;
}

} // namespace tolvane
