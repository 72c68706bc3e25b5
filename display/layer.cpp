/*
 * The software layer: it keeps a layer's picture properties and pointer handlers, and turns each
 * change into dirty bits for the draw passes. Most setters compare with the current value and mark
 * nothing when it is unchanged; setShaderTextures always marks. Writes made straight to the
 * surface or the mask are caught by comparing content versions at each traverse and each
 * ownDirtyFlags call. The update pass goes to processPointer and the draw pass to drawSoftware.
 */
#include "display/layer.h"

#include "display/pointer_input.h"
#include "graphics/surface.h"

namespace tolvane {
namespace {

// Kinds run from 0 to kEventTypeCount - 1; the public event accessors ignore, or answer empty or
// false to, anything outside that range.
bool validKind(int kind) {
    return kind >= 0 && kind < ILayer::kEventTypeCount;
}

// Exact comparison of all four edges, so setting the same clip again leaves the content clean.
bool sameEdges(const TRect<float>& x, const TRect<float>& y) {
    return x.getLeft() == y.getLeft() && x.getTop() == y.getTop() && x.getRight() == y.getRight() &&
           x.getBottom() == y.getBottom();
}

} // namespace

std::shared_ptr<ILayer> makeSoftwareLayer(const std::shared_ptr<IGraphicsRenderer>& renderer) {
    return std::make_shared<CLayer>(renderer);
}

// The pointer input is the one current when the layer is made, and clones share it through
// copyFrom.
CLayer::CLayer(std::shared_ptr<IGraphicsRenderer> renderer)
    : renderer(std::move(renderer)), input(currentPointerInput()) {
    // Every draw pass deals with opacity and layer mode, whether or not the layer really drew.
    passMask = kDirtyAlpha | kDirtyLayerMode;
}

CLayer::~CLayer() = default;

// Without copyState the clone has only the renderer and default state; with it, copyFrom copies
// every field listed there.
std::shared_ptr<IDisplayObject> CLayer::clone(bool copyState) {
    auto layer = std::make_shared<CLayer>(renderer);
    if (copyState) layer->copyFrom(*this);
    return layer;
}

// The shared_ptr copies make both layers show the same surfaces and masks, and the handler
// functions are copied too. The cached transform and version fields come along so the clone sees
// the same content as already shown.
void CLayer::copyFrom(const CLayer& other) {
    CDisplayObject::copyFrom(other);
    renderer = other.renderer;
    input = other.input;
    surface = other.surface;
    maskSurface = other.maskSurface;
    transitionMask = other.transitionMask;
    clip = other.clip;
    layerMode = other.layerMode;
    colorKey = other.colorKey;
    negative = other.negative;
    grayscale = other.grayscale;
    colorMultiply = other.colorMultiply;
    shader = other.shader;
    shaderConstants = other.shaderConstants;
    shaderTextures = other.shaderTextures;
    vague = other.vague;
    step = other.step;
    clickableThreshold = other.clickableThreshold;
    draggable = other.draggable;
    dragArea = other.dragArea;
    handlers = other.handlers;
    eventEnabled = other.eventEnabled;
    pointerInside = other.pointerInside;
    dragStartPointer = other.dragStartPointer;
    dragStartPosition = other.dragStartPosition;
    inverseWorldMatrix = other.inverseWorldMatrix;
    placed = other.placed;
    transformedRect = other.transformedRect;
    transformedSurface = other.transformedSurface;
    matrixChanged = other.matrixChanged;
    transformInvalid = other.transformInvalid;
    resampledMatrix = other.resampledMatrix;
    resampledSource = other.resampledSource;
    resampledSourceVersion = other.resampledSourceVersion;
    drawnDirect = other.drawnDirect;
    shownSurfaceVersion = other.shownSurfaceVersion;
    shownMaskVersion = other.shownMaskVersion;
}

// A direct write to a surface raises its content version. For example, shown 3 and now 4 marks
// content dirty and stores 4, and the next call finds nothing new. In colour-key mode the key has
// to be worked out again as well.
void CLayer::noteSurfaceWrites() {
    if (surface && surface->getContentVersion() != shownSurfaceVersion) {
        shownSurfaceVersion = surface->getContentVersion();
        dirty |= kDirtyContent;
        if (layerMode == kLayerModeColorKey) dirty |= kDirtyColorKey;
    }
    if (maskSurface && maskSurface->getContentVersion() != shownMaskVersion) {
        shownMaskVersion = maskSurface->getContentVersion();
        dirty |= kDirtyContent;
    }
}

// Takes the surface's current version as already seen, so a write the layer made itself is not
// counted as new content.
void CLayer::forgetOwnSurfaceRoundTrip() {
    if (surface) shownSurfaceVersion = surface->getContentVersion();
}

// Refreshes first, so the flags also cover writes made to the surfaces since the last pass.
uint32_t CLayer::ownDirtyFlags() {
    noteSurfaceWrites();
    return dirty;
}

void CLayer::traverse(const CMatrix2D& matrix, float parentAlpha, bool isDrawPass) {
    noteSurfaceWrites();
    CDisplayObject::traverse(matrix, parentAlpha, isDrawPass);
}

// A non-zero clip width replaces the surface's width, but without a surface the answer is 0 even
// when a clip is set.
float CLayer::getWidth() {
    if (!surface) return 0.0f;
    if (clip.getWidth() != 0.0f) return clip.getWidth();
    return float(surface->getWidth());
}

float CLayer::getHeight() {
    if (!surface) return 0.0f;
    if (clip.getHeight() != 0.0f) return clip.getHeight();
    return float(surface->getHeight());
}

// The edge is inclusive: left 10 with width 100 gives 109.
float CLayer::getRight() {
    if (!surface) return 0.0f;
    return left + getWidth() - 1.0f;
}

float CLayer::getBottom() {
    if (!surface) return 0.0f;
    return top + getHeight() - 1.0f;
}

void CLayer::setVisible(bool value) {
    // A layer that appears under the pointer does not count as entered, but does report leaving.
    if (value && !visible && hasHandler(kEventRollout)) pointerInside = isUnderPointerNow();
    CDisplayObject::setVisible(value);
}

ILayer::TEventHandler CLayer::getEventHandler(int kind) {
    if (!validKind(kind)) return {};
    return handlers[size_t(kind)];
}

bool CLayer::isEventEnabled(int kind) {
    if (!validKind(kind)) return false;
    return eventEnabled[size_t(kind)];
}

// The mask goes because it must match the old surface. Recording the version keeps
// noteSurfaceWrites from counting the new surface as written again.
void CLayer::setSurface(std::shared_ptr<ISurface> value) {
    surface = std::move(value);
    maskSurface.reset();
    transformedSurface.reset();
    if (surface) shownSurfaceVersion = surface->getContentVersion();
    dirty |= kDirtyContent;
    if (layerMode == kLayerModeColorKey) dirty |= kDirtyColorKey;
}

// A null mask always clears. A mask is taken only over an opaque or alpha surface, must be gray,
// and must be the surface's exact size (a 640x479 mask on 640x480 is refused). A refused mask
// leaves the old one in place and marks nothing.
void CLayer::setMaskSurface(std::shared_ptr<ISurface> mask) {
    if (mask) {
        if (!surface) return;
        const ESurfaceFormat format = surface->getFormat();
        if (format != kSurfaceFormatOpaque && format != kSurfaceFormatAlpha) return;
        if (mask->getFormat() != kSurfaceFormatGray) return;
        if (mask->getWidth() != surface->getWidth() || mask->getHeight() != surface->getHeight()) return;
    }
    maskSurface = std::move(mask);
    if (maskSurface) shownMaskVersion = maskSurface->getContentVersion();
    dirty |= kDirtyContent;
}

void CLayer::setClip(const TRect<float>& value) {
    if (sameEdges(clip, value)) return;
    clip = value;
    dirty |= kDirtyContent;
}

// Entering colour-key mode also marks the key, since the keyed data may be stale from before.
void CLayer::setLayerMode(int mode) {
    if (mode == layerMode) return;
    layerMode = mode;
    dirty |= kDirtyLayerMode;
    if (mode == kLayerModeColorKey) dirty |= kDirtyColorKey;
}

void CLayer::setColorKey(int key) {
    if (key == colorKey) return;
    colorKey = key;
    dirty |= kDirtyColorKey;
}

void CLayer::setNegative(bool value) {
    if (value == negative) return;
    negative = value;
    dirty |= kDirtyContent;
}

void CLayer::setGrayscale(bool value) {
    if (value == grayscale) return;
    grayscale = value;
    dirty |= kDirtyContent;
}

void CLayer::setColorMultiply(int color) {
    if (color == colorMultiply) return;
    colorMultiply = color;
    dirty |= kDirtyContent;
}

void CLayer::setShader(const std::string& name) {
    if (name == shader) return;
    shader = name;
    dirty |= kDirtyContent;
}

void CLayer::setShaderConstants(const TShaderConstants& constants) {
    if (constants == shaderConstants) return;
    shaderConstants = constants;
    dirty |= kDirtyContent;
}

// Textures are not compared, so each call marks the content dirty.
void CLayer::setShaderTextures(const TShaderTextures& textures) {
    shaderTextures = textures;
    dirty |= kDirtyContent;
}

void CLayer::setMaskThreshold(int newVague, int newStep) {
    if (newVague == vague && newStep == step) return;
    vague = newVague;
    step = newStep;
    dirty |= kDirtyContent;
}

bool CLayer::hasHandler(int kind) const {
    return bool(handlers[size_t(kind)]);
}

// A handler runs only when it is set and its event is switched on.
bool CLayer::handlerActive(int kind) const {
    return hasHandler(kind) && eventEnabled[size_t(kind)];
}

void CLayer::runHandler(int kind) {
    if (!handlerActive(kind)) return;
    // A handler may replace itself (or delete the layer's other handlers) while it runs.
    TEventHandler handler = handlers[size_t(kind)];
    handler();
}

// Only a rollout handler, set on a visible layer that is not draggable and has no handlers yet,
// looks at the pointer.
void CLayer::setEventHandler(int kind, TEventHandler handler) {
    if (!validKind(kind)) return;
    if (kind == kEventRollout && visible && !draggable) {
        bool any = false;
        for (int k = 0; k < kEventTypeCount; ++k) any = any || hasHandler(k);
        // A pointer already over the layer is not a fresh entry, but leaving must still be reported.
        if (!any) pointerInside = isUnderPointerNow();
    }
    handlers[size_t(kind)] = std::move(handler);
}

void CLayer::setRolloutHandler(TEventHandler handler) {
    setEventHandler(kEventRollout, std::move(handler));
}

void CLayer::setEventEnabled(int kind, bool enabled) {
    if (!validKind(kind)) return;
    eventEnabled[size_t(kind)] = enabled;
}

// Both sizes must be non-zero here, while getWidth and getHeight each use whichever clip size is
// non-zero on its own.
bool CLayer::hasClip() const {
    return clip.getWidth() != 0.0f && clip.getHeight() != 0.0f;
}

// With no mask the answer is null whatever vague is; a vague of 0 or more picks transitionMask
// instead of the mask itself.
std::shared_ptr<ISurface> CLayer::activeMask() const {
    if (!maskSurface) return nullptr;
    return vague >= 0 ? transitionMask : maskSurface;
}

// The inverse is kept next to the world matrix, and the flags tell later passes that the matrix
// changed and that the layer has been placed.
void CLayer::updateWorldMatrix() {
    CDisplayObject::updateWorldMatrix();
    inverseWorldMatrix = CMatrix2D::inverse(worldMatrix);
    matrixChanged = true;
    placed = true;
}

void CLayer::onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) {
    processPointer(matrix, passAlpha, passDirty);
}

void CLayer::onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) {
    drawSoftware(matrix, passAlpha, passDirty);
}

} // namespace tolvane
