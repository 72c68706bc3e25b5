// What the engine draws its own input widgets with (the text field, the text-input dialog, the input
// method's text when no message layer can show it): a group of display objects, plain boxes and text
// layers in the system fonts. Nothing here is a message layer or is saved.
#pragma once

#include "display/display_object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFontCache;
class CTextLayer;
class IGraphicsRenderer;
class ILayer;

// Children drawn in order at the group's place.
class CWidgetGroup : public CDisplayObject {
public:
    void add(std::shared_ptr<IDisplayObject> child) { children.push_back(std::move(child)); }
    void clearChildren() { children.clear(); }
    const std::vector<std::shared_ptr<IDisplayObject>>& getChildren() const { return children; }

    void onUpdate(const CMatrix2D& worldMatrix, float alpha, uint32_t passDirty) override;
    void onDraw(const CMatrix2D& worldMatrix, float alpha, uint32_t passDirty) override;
    void clearDrawnFlags() override;

protected:
    bool collectPartFlags(uint32_t& flags, bool firstOnly) override;

private:
    std::vector<std::shared_ptr<IDisplayObject>> children;
};

// A layer of width x height at (x, y) filled with fill (AARRGGBB), with a one-pixel border of border
// colour when border is not 0. Null when the renderer cannot make it or the size is empty.
std::shared_ptr<ILayer> makeBoxLayer(IGraphicsRenderer& renderer, int x, int y, int width, int height,
                                     uint32_t fill, uint32_t border);

// The way an arrow of makeArrowLayer points.
enum class EArrow { kUp, kDown, kLeft, kRight };
// A layer of size x size at (x, y), transparent but for a small filled triangle of colour (AARRGGBB) in its
// middle pointing the given way, as on a scroll bar's arrow button. Null when the renderer cannot make it.
std::shared_ptr<ILayer> makeArrowLayer(IGraphicsRenderer& renderer, int x, int y, int size, EArrow direction,
                                       uint32_t colour);

// A text layer of the system fonts in the default face at size pixels, colour RRGGBB, whose text area is
// width x height at (x, y). Text printed into it is in the game's character set.
std::shared_ptr<CTextLayer> makeWidgetTextLayer(const std::shared_ptr<IGraphicsRenderer>& renderer,
                                                const std::shared_ptr<CFontCache>& fonts, int x, int y,
                                                int width, int height, int size, uint32_t colour);

// Prints UTF-8 text into a text layer in the layer's character set.
void printUtf8(CTextLayer& layer, const std::string& utf8);

// The width in pixels that utf8 takes in layer's current font, measured in a scratch copy of the layer.
float measureUtf8(CTextLayer& layer, const std::string& utf8);

// Where each character of utf8 starts in layer's current font, measured one by one: the byte offset and the
// x of every character, then the end (the text's length and width) as the last entry.
struct SCharacterStarts {
    std::vector<size_t> offsets;
    std::vector<float> xs;
};
SCharacterStarts measureCharacterStarts(CTextLayer& layer, const std::string& utf8);

// What printEditLine showed: the text in view, where the caret stands in it, and where the view starts.
struct SEditLine {
    std::string shown; // UTF-8: the part of the typed text and the composition in view
    float caretX = 0.0f;
    size_t firstShown = 0; // the byte offset into the typed text of the view's start: hand it back next time
};
// Prints an edit line into layer (cleared first): typed with the composition standing at caret (a byte
// offset of typed), as an edit control scrolls its line: the view starts at firstShown (the previous
// SEditLine's) and moves only as far as the caret, after the composition, needs to stay within the layer's
// width less caretRoom, or back while the end leaves room unused. The composition is underlined.
SEditLine printEditLine(CTextLayer& layer, const std::string& typed, size_t caret,
                        const std::string& composition, float caretRoom, size_t firstShown);

} // namespace tolvane
