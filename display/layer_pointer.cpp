// The pointer side of CLayer: hit testing on the CPU copy of the pixels, the six pointer events and
// dragging.
#include "display/layer.h"
#include "display/pointer_input.h"
#include "graphics/surface.h"

#include <algorithm>
#include <cmath>

namespace tolvane {
namespace {

// The alpha that the hit test compares. The fourth byte of an opaque surface means nothing, and a gray
// surface holds its coverage in its one byte. A surface that keeps no CPU pixels reads as 0xFFFFFFFF and so
// counts as opaque: its rectangle decides.
uint32_t hitAlpha(ISurface& surface, int u, int v) {
    const uint32_t pixel = surface.getPixel(TPoint<int>(u, v));
    switch (surface.getFormat()) {
    case kSurfaceFormatOpaque:
        return 255;
    case kSurfaceFormatGray:
        return pixel == 0xFFFFFFFFu ? 255 : (pixel & 0xFF);
    default:
        return pixel >> 24;
    }
}

// Truncation toward zero that a NaN or a huge coordinate cannot turn into undefined behaviour.
bool truncateToInt(float value, int& out) {
    if (!(std::fabs(value) < 2147483520.0f)) return false;
    out = int(value);
    return true;
}

} // namespace

bool CLayer::hitTest() {
    return hitTestThrough(inverseWorldMatrix);
}

bool CLayer::isUnderPointerNow() {
    if (!placed) return false;
    CMatrix2D matrix = parentMatrix;
    applyLocalTransform(matrix);
    return hitTestThrough(CMatrix2D::inverse(matrix));
}

bool CLayer::hitTestThrough(const CMatrix2D& inverse) {
    if (!surface || !input) return false;
    const TPoint<float> point = input->getPointerInPicture();
    const float x = point.getX(), y = point.getY();
    const float lx = inverse.mapX(x, y), ly = inverse.mapY(x, y);
    if (lx < 0.0f || ly < 0.0f) return false;
    if (lx >= getWidth() || ly >= getHeight()) return false;
    int u = 0, v = 0;
    if (!truncateToInt(lx + clip.getLeft(), u) || !truncateToInt(ly + clip.getTop(), v)) return false;
    if (u < 0 || v < 0 || u >= surface->getWidth() || v >= surface->getHeight()) return false;
    if (clickableThreshold == 0) return true;
    surface->lock();
    return hitAlpha(*surface, u, v) >= uint32_t(clickableThreshold);
}

void CLayer::beginDrag() {
    if (!draggable) return;
    runHandler(kEventDragIn);
    dragStartPointer = input ? input->getPointer() : TPoint<float>(-1.0f, -1.0f);
    dragStartPosition = TPoint<float>(getLeft(), getTop());
}

void CLayer::processPointer(const CMatrix2D&, float, uint32_t) {
    if (!draggable && !handlerActive(kEventClick) && !handlerActive(kEventRollover) &&
        !handlerActive(kEventRollout))
        return;
    const bool inside = hitTest();

    if (input && inside && !draggable && handlerActive(kEventClick) && input->isDecide(kKeyLeftButton))
        runHandler(kEventClick);
    if (inside && !pointerInside) runHandler(kEventRollover);
    if (!inside && pointerInside) runHandler(kEventRollout);

    if (draggable && input) {
        const bool dragging = dragStartPointer.getX() != -1.0f || dragStartPointer.getY() != -1.0f;
        if (dragging) {
            const TPoint<float> p = input->getPointer();
            float newX = p.getX() - dragStartPointer.getX() + dragStartPosition.getX();
            float newY = p.getY() - dragStartPointer.getY() + dragStartPosition.getY();
            if (dragArea.getLeft() != 0.0f || dragArea.getTop() != 0.0f || dragArea.getRight() != 0.0f ||
                dragArea.getBottom() != 0.0f) {
                newX = std::min(dragArea.getRight(), std::max(dragArea.getLeft(), newX));
                newY = std::min(dragArea.getBottom(), std::max(dragArea.getTop(), newY));
            }
            // The layer shows at its new place in this frame already. The inverse follows at once too, so
            // that hit tests agree with the picture even when the clean-up of this pass drops the new
            // position bit.
            worldMatrix.translate(newX - getLeft(), newY - getTop());
            inverseWorldMatrix = CMatrix2D::inverse(worldMatrix);
            matrixChanged = true;
            setLeft(newX);
            setTop(newY);
            if (input->isDown(kKeyLeftButton)) {
                runHandler(kEventDrag);
            } else {
                runHandler(kEventDragOut);
                dragStartPointer = TPoint<float>(-1.0f, -1.0f);
            }
        } else if (inside && input->isDownEdge(kKeyLeftButton)) {
            beginDrag();
        }
    }
    pointerInside = inside;
}

} // namespace tolvane
