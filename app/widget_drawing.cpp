/*
 * Draws the engine's own input widgets. CWidgetGroup passes update, draw, part-flag collection and
 * drawn-flag clearing on to its children in order. makeBoxLayer and makeArrowLayer share one
 * painter that fills a new alpha surface pixel by pixel from a colour function.
 * makeWidgetTextLayer builds a text layer that uses only the system font. The UTF-8 helpers
 * convert text to the layer's character code when printing and measure text by printing it into a
 * cloned scratch layer. printEditLine uses per-character measurements to choose the slice of typed
 * text plus composition that fits, then prints that slice in three runs.
 */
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
#include <cstdlib>

namespace tolvane {

void CWidgetGroup::onUpdate(const CMatrix2D& worldMatrix, float alpha, uint32_t) {
    for (const auto& child : children) child->update(worldMatrix, alpha);
}

void CWidgetGroup::onDraw(const CMatrix2D& worldMatrix, float alpha, uint32_t) {
    for (const auto& child : children) child->draw(worldMatrix, alpha);
}

// Stops at the first child for which addPartFlags returns true and passes that true up; false
// comes back only after every child returned false.
bool CWidgetGroup::collectPartFlags(uint32_t& flags, bool firstOnly) {
    for (const auto& child : children)
        if (addPartFlags(*child, flags, firstOnly)) return true;
    return false;
}

void CWidgetGroup::clearDrawnFlags() {
    // The group's own flags are cleared first, then each child's, so the whole subtree is reset.
    CDisplayObject::clearDrawnFlags();
    for (const auto& child : children) child->clearDrawnFlags();
}

namespace {

// A layer of width x height at (x, y) whose pixel at (column, row) is colourAt(column, row) (AARRGGBB). Null
// when the renderer cannot make it or the size is empty.
template <class F>
std::shared_ptr<ILayer> makePaintedLayer(IGraphicsRenderer& renderer, int x, int y, int width, int height,
                                         F colourAt) {
    if (width <= 0 || height <= 0) return nullptr;
    std::shared_ptr<ISurface> surface = renderer.createSurface();
    std::shared_ptr<ILayer> layer = renderer.createLayer();
    // A true result from create is treated as failure, so a missing surface, a missing layer or a
    // failed create all give null.
    if (!surface || !layer || surface->create(width, height, kSurfaceFormatAlpha, kSurfaceFlagNone))
        return nullptr;
    // All pixel writes happen between lock and unlock.
    surface->lock();
    for (int row = 0; row < height; ++row) {
        uint8_t* pixel = surface->getRow(row);
        for (int column = 0; column < width; ++column, pixel += 4) {
            const uint32_t colour = colourAt(column, row);
            // Bytes are stored lowest first, so an AARRGGBB value of 0x80FF0000 lands as 00 00 FF
            // 80.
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

} // namespace

std::shared_ptr<ILayer> makeBoxLayer(IGraphicsRenderer& renderer, int x, int y, int width, int height,
                                     uint32_t fill, uint32_t border) {
    return makePaintedLayer(renderer, x, y, width, height, [&](int column, int row) {
        // For a 4x3 box with a border, rows 0 and 2 and columns 0 and 3 take the border colour,
        // which leaves two fill pixels in the middle row.
        const bool edge =
            border != 0 && (row == 0 || column == 0 || row == height - 1 || column == width - 1);
        return edge ? border : fill;
    });
}

std::shared_ptr<ILayer> makeArrowLayer(IGraphicsRenderer& renderer, int x, int y, int size, EArrow direction,
                                       uint32_t colour) {
    // Rows of 1, 3, 5 ... pixels from the point, a quarter of the button deep, centred.
    const int depth = std::max(1, size / 4);
    // For size 16: depth is 4, start is 6 and middle is 8, so the triangle covers rows or columns
    // 6 to 9 with widths 1, 3, 5 and 7.
    const int start = (size - depth) / 2, middle = size / 2;
    const bool pointsBack = direction == EArrow::kUp || direction == EArrow::kLeft;
    const bool vertical = direction == EArrow::kUp || direction == EArrow::kDown;
    return makePaintedLayer(renderer, x, y, size, size, [&](int column, int row) {
        const int along = vertical ? row : column, across = vertical ? column : row;
        // For up or left arrows, step grows away from start, so the tip is at the smaller
        // coordinate; for the other directions, step shrinks, so the tip is at start+depth-1.
        const int step = pointsBack ? along - start : start + depth - 1 - along;
        // A pixel outside the depth band, or farther from the middle than step allows, stays fully
        // transparent.
        const bool inside = step >= 0 && step < depth && std::abs(across - middle) <= step;
        return inside ? colour : 0u;
    });
}

std::shared_ptr<CTextLayer> makeWidgetTextLayer(const std::shared_ptr<IGraphicsRenderer>& renderer,
                                                const std::shared_ptr<CFontCache>& fonts, int x, int y,
                                                int width, int height, int size, uint32_t colour) {
    std::vector<std::shared_ptr<CFont>> chain{std::make_shared<CSystemFont>(fonts)};
    auto fontRenderer = std::make_shared<CFontRenderer>(std::move(chain), renderer, fonts);
    auto layer = std::make_shared<CTextLayer>(fontRenderer, renderer);
    // The font renderer takes the layer's code kind, so glyphs are read in the same character code
    // that printUtf8 produces.
    fontRenderer->setCodeKind(layer->getCodeKind());
    layer->property.width = float(width);
    layer->property.height = float(height);
    // A size of 0 or less is raised to 1.
    layer->property.size = uint32_t(size > 0 ? size : 1);
    layer->property.rubysize = 0;
    // The alpha byte is dropped because the text colour is RRGGBB.
    layer->property.color = colour & 0xFFFFFF;
    layer->setLeft(float(x));
    layer->setTop(float(y));
    return layer;
}

void printUtf8(CTextLayer& layer, const std::string& utf8) {
    if (utf8.empty()) return;
    // A UTF-8 layer gets the bytes unchanged; any other kind gets them converted by
    // utf8ToCharCode.
    layer.printText(layer.getCodeKind() == kCharCodeUtf8 ? utf8 : utf8ToCharCode(utf8, layer.getCodeKind()));
}

float measureUtf8(CTextLayer& layer, const std::string& utf8) {
    // Measuring in a clone leaves the caller's layer and its text untouched; if the clone is not a
    // CTextLayer, the width is 0.
    const auto scratch = std::dynamic_pointer_cast<CTextLayer>(layer.clone(true));
    if (!scratch) return 0.0f;
    // One line, however long, in an area that never refuses it: the layer measured may be a scratch one of
    // no size at all.
    scratch->property.width = 1.0e6f;
    scratch->property.height = 1.0e6f;
    // Cleared so that the width measured is this text's alone.
    scratch->clear();
    printUtf8(*scratch, utf8);
    return scratch->getTextWidth();
}

SCharacterStarts measureCharacterStarts(CTextLayer& layer, const std::string& utf8) {
    SCharacterStarts starts;
    float x = 0.0f;
    for (size_t pos = 0; pos < utf8.size();) {
        size_t next = pos + 1;
        while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
        starts.offsets.push_back(pos);
        starts.xs.push_back(x);
        // Each character is measured alone, so every x is a running sum of single-character
        // widths, not a measurement of the whole prefix.
        x += measureUtf8(layer, utf8.substr(pos, next - pos));
        pos = next;
    }
    // With the end entry, offsets holds one entry per character plus one, so index count stands
    // for the end of the text.
    starts.offsets.push_back(utf8.size());
    starts.xs.push_back(x);
    return starts;
}

SEditLine printEditLine(CTextLayer& layer, const std::string& typed, size_t caret,
                        const std::string& composition, float caretRoom, size_t firstShown) {
    SEditLine line;
    layer.clear(); // measuring copies the layer
    // A caret past the end of typed is clamped to its length.
    caret = std::min(caret, typed.size());
    const std::string whole = typed.substr(0, caret) + composition + typed.substr(caret);
    // caretEnd is the byte offset in whole just after the composition, where the caret is drawn.
    const size_t caretEnd = caret + composition.size();
    const SCharacterStarts starts = measureCharacterStarts(layer, whole);
    const size_t count = starts.offsets.size() - 1;
    // Maps a byte offset to the index of the first character that starts at or after it.
    auto indexOf = [&](size_t offset) {
        return size_t(std::lower_bound(starts.offsets.begin(), starts.offsets.end(), offset) -
                      starts.offsets.begin());
    };
    auto span = [&](size_t from, size_t to) { return starts.xs[to] - starts.xs[from]; };
    const float room = layer.property.width - caretRoom;
    const size_t caretIndex = indexOf(caretEnd);
    // The view never starts after the caret, whatever firstShown was handed back.
    size_t first = std::min(indexOf(std::min(firstShown, caret)), caretIndex);
    while (first < caretIndex && span(first, caretIndex) > room) ++first;
    while (first > 0 && span(first - 1, count) <= room) --first;
    // Example: a width of 100 with caretRoom 4 gives room 96. With twenty 10-pixel characters and
    // the caret at the end, first moves to 11 (span 90). Stepping back to 10 would need 100, so
    // first stays at 11, and last reaches 20.
    size_t last = first;
    while (last < count && span(first, last + 1) <= room) ++last;
    // Whatever the loop stopped at, the caret's character stays inside the shown range.
    last = std::max(last, caretIndex);

    const size_t from = starts.offsets[first], to = starts.offsets[last];
    line.shown = whole.substr(from, to - from);
    line.caretX = span(first, caretIndex);
    // Clamped to caret so that the value is an offset into typed: composition bytes after the
    // caret never count.
    line.firstShown = std::min(from, caret);
    // Typed text before the composition, the composition underlined, typed text after it; each cut to the
    // view.
    auto part = [&](size_t begin, size_t end) {
        // Cuts each range to the shown bytes [from, to); a range wholly outside the view prints
        // nothing.
        begin = std::max(begin, from);
        end = std::min(end, to);
        return begin < end ? whole.substr(begin, end - begin) : std::string();
    };
    printUtf8(layer, part(0, caret));
    // The style is saved and restored so that the underline covers only the composition.
    const int style = layer.property.style;
    layer.property.style |= CTextProperty::kStyleUnderline;
    printUtf8(layer, part(caret, caretEnd));
    layer.property.style = style;
    printUtf8(layer, part(caretEnd, whole.size()));
    return line;
}

} // namespace tolvane
