#include "display/display_object.h"

#include <cmath>
#include <utility>

namespace tolvane {
namespace {

// Stores value in field and reports whether that was a change; NaN is never equal, so it always is.
template <typename T> bool store(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}

bool entryChanged(float given, float kept) {
    return std::fabs(given - kept) >= kMatrixEpsilon;
}

// v - 360 * (trunc(v) / 360) with both steps truncating toward zero. fmod is exact, so this is exact for
// every finite float, also beyond the int range.
float reduceAngle(float value) {
    if (!std::isfinite(value)) return value - value; // NaN: always a change, never a valid angle
    const double whole = std::trunc(double(value));
    const double turns = whole - std::fmod(whole, 360.0);
    return float(double(value) - turns);
}

} // namespace

std::shared_ptr<IDisplayObject> CDisplayObject::clone(bool copyState) {
    auto object = std::make_shared<CDisplayObject>();
    if (copyState) object->copyFrom(*this);
    return object;
}

void CDisplayObject::copyFrom(const CDisplayObject& other) {
    left = other.left;
    top = other.top;
    alpha = other.alpha;
    anchorX = other.anchorX;
    anchorY = other.anchorY;
    xScale = other.xScale;
    yScale = other.yScale;
    rotate = other.rotate;
    reverseX = other.reverseX;
    reverseY = other.reverseY;
    visible = other.visible;
    dirty = other.dirty;
    drawnMask = other.drawnMask;
    passMask = other.passMask;
    consumed = other.consumed;
    worldMatrix = other.worldMatrix;
    parentMatrix = other.parentMatrix;
}

void CDisplayObject::update(const CMatrix2D& matrix, float parentAlpha) {
    traverse(matrix, parentAlpha, false);
}

void CDisplayObject::draw(const CMatrix2D& matrix, float parentAlpha) {
    traverse(matrix, parentAlpha, true);
}

// Narrows own, the object's own bits, to what a frame can show of them; false when nothing drawn through the
// object can show.
bool CDisplayObject::showsParts(uint32_t& own) const {
    // A hidden object shows no change but its going or coming.
    if (!visible) {
        own &= kDirtyVisible;
        return false;
    }
    // Scaled to nothing (or to NaN), it draws nothing: its own change shows once, as it goes, until a pass
    // has gone by it.
    if (!(xScale > 0.0f) || !(yScale > 0.0f)) return false;
    // Fully transparent, a change of its shape or content alone shows nothing.
    if (alpha == 0.0f) {
        if ((own & ~uint32_t(kDirtyContent)) == 0) own = 0;
        return false;
    }
    return true;
}

uint32_t CDisplayObject::getDirtyFlags() {
    uint32_t flags = ownDirtyFlags();
    if (showsParts(flags)) collectPartFlags(flags, false);
    return flags;
}

bool CDisplayObject::isDirty() {
    uint32_t flags = ownDirtyFlags();
    const bool parts = showsParts(flags);
    return flags != 0 || (parts && collectPartFlags(flags, true));
}

uint32_t CDisplayObject::getMsUntilNextFrame() {
    return isDrawnAtAll(*this) ? partsMsUntilNextFrame() : kNoFrameDue;
}

void CDisplayObject::setLeft(float value) {
    if (store(left, value)) markChanged(kDirtyPosition);
}
void CDisplayObject::setTop(float value) {
    if (store(top, value)) markChanged(kDirtyPosition);
}
void CDisplayObject::setAlpha(float value) {
    if (store(alpha, value)) markChanged(kDirtyAlpha);
}
void CDisplayObject::setAnchorX(float value) {
    if (store(anchorX, value)) markChanged(kDirtyPosition);
}
void CDisplayObject::setAnchorY(float value) {
    if (store(anchorY, value)) markChanged(kDirtyPosition);
}
void CDisplayObject::setXScale(float value) {
    if (store(xScale, value)) markChanged(kDirtyPosition | kDirtyContent);
}
void CDisplayObject::setYScale(float value) {
    if (store(yScale, value)) markChanged(kDirtyPosition | kDirtyContent);
}
void CDisplayObject::setRotate(float value) {
    if (store(rotate, reduceAngle(value))) markChanged(kDirtyPosition | kDirtyContent);
}
void CDisplayObject::setReverseX(bool value) {
    if (store(reverseX, value)) markChanged(kDirtyPosition | kDirtyContent);
}
void CDisplayObject::setReverseY(bool value) {
    if (store(reverseY, value)) markChanged(kDirtyPosition | kDirtyContent);
}
void CDisplayObject::setVisible(bool value) {
    if (store(visible, value)) markChanged(kDirtyVisible);
}

void CDisplayObject::clearDrawnFlags() {
    dirty &= ~consumed;
    consumed = 0;
}

CMatrix2D CDisplayObject::boundsMatrix(const CMatrix2D& matrix, bool matrixIsFinal) {
    CMatrix2D m = matrix;
    if (!matrixIsFinal) applyLocalTransform(m);
    return m;
}

void CDisplayObject::extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) {
    const float w = getWidth(), h = getHeight();
    if (w == 0.0f || h == 0.0f) return;
    const CMatrix2D m = boundsMatrix(matrix, matrixIsFinal);
    const float xs[4] = {0.0f, w - 1.0f, w - 1.0f, 0.0f};
    const float ys[4] = {0.0f, 0.0f, h - 1.0f, h - 1.0f};
    for (int i = 0; i < 4; ++i) {
        const float x = m.mapX(xs[i], ys[i]), y = m.mapY(xs[i], ys[i]);
        if (x < rect.getLeft()) rect.setLeft(x, false);
        if (x > rect.getRight()) rect.setRight(x, false);
        if (y < rect.getTop()) rect.setTop(y, false);
        if (y > rect.getBottom()) rect.setBottom(y, false);
    }
}

void CDisplayObject::appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) {
    const float w = getWidth(), h = getHeight();
    if (w == 0.0f || h == 0.0f) return;
    const CMatrix2D m = boundsMatrix(matrix, matrixIsFinal);
    list.push_back(transformRectToQuad(m, TRect<float>(0.0f, 0.0f, w, h, true)));
}

void CDisplayObject::applyLocalTransform(CMatrix2D& matrix) {
    matrix.translate(left, top);
    matrix.translate(anchorX, anchorY);
    matrix.rotate(rotate);
    matrix.scale(xScale, yScale);
    matrix.mirror(reverseX, reverseY);
    matrix.translate(-anchorX, -anchorY);
}

void CDisplayObject::updateWorldMatrix() {
    worldMatrix = parentMatrix;
    applyLocalTransform(worldMatrix);
    consumed |= kDirtyPosition;
}

void CDisplayObject::traverse(const CMatrix2D& matrix, float parentAlpha, bool isDrawPass) {
    // Not only "> 0": a NaN scale takes no part either. Whatever changed of the object, nothing of it shows:
    // the pass has dealt with it. Its scale coming back marks it moved and changed again.
    if (!(xScale > 0.0f) || !(yScale > 0.0f)) {
        consumed |= dirty;
        return;
    }

    uint32_t passDirty = dirty;
    const bool linearChanged =
        entryChanged(matrix.a, parentMatrix.a) || entryChanged(matrix.b, parentMatrix.b) ||
        entryChanged(matrix.d, parentMatrix.d) || entryChanged(matrix.e, parentMatrix.e);
    const bool moved = entryChanged(matrix.c, parentMatrix.c) || entryChanged(matrix.f, parentMatrix.f);
    if (linearChanged || moved) {
        passDirty |= linearChanged ? (kDirtyPosition | kDirtyContent) : kDirtyPosition;
        parentMatrix = matrix;
    }
    if (passDirty & kDirtyPosition) updateWorldMatrix();
    consumed |= kDirtyVisible;
    if (!visible) return;

    const float passAlpha = parentAlpha * alpha;
    if (!isDrawPass) {
        onUpdate(worldMatrix, passAlpha, passDirty);
    } else if (passAlpha >= kMatrixEpsilon) {
        onDraw(worldMatrix, passAlpha, passDirty);
        consumed |= drawnMask | passMask;
    } else {
        consumed |= passMask;
    }
}

void CDisplayObject::onUpdate(const CMatrix2D&, float, uint32_t) {}
void CDisplayObject::onDraw(const CMatrix2D&, float, uint32_t) {}

} // namespace tolvane
