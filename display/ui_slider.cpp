/*
 * Builds a slider from a map of typed properties: buildFromProperties loads a track picture into
 * backgroundLayer and a handle picture into handleLayer, turns the starting value into a pixel
 * offset and places the handle. Each onUpdate updates both layers and then reads the pointer. A
 * left-button press on the track starts a drag, and while the button stays down the pointer's
 * position along the axis is clamped to the track, the handle is moved there and the matching
 * integer goes to onSlide. onDraw draws the two layers.
 */
#include "display/ui_slider.h"

#include "display/layer.h"
#include "display/matrix_2d.h"
#include "display/pointer_input.h"
#include "graphics/graphics_renderer.h"
#include "graphics/image_loaders.h"
#include "graphics/surface.h"

#include <cmath>

namespace tolvane {

namespace {

// Copies the stored value only when the std::any holds exactly type T; a missing key or a
// different type returns false and leaves value untouched.
template <typename T> bool readProperty(const CUISlider::TProperties& properties, const char* key, T& value) {
    const auto found = properties.find(key);
    if (found == properties.end()) return false;
    const T* typed = std::any_cast<T>(&found->second);
    if (!typed) return false;
    value = *typed;
    return true;
}

} // namespace

CUISlider::CUISlider(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders)
    : renderer(std::move(renderer)), imageLoaders(std::move(imageLoaders)) {
    // Without a renderer there are no layers, so buildFromProperties fails and onUpdate stops at
    // its null checks.
    if (this->renderer) {
        backgroundLayer = this->renderer->createLayer();
        handleLayer = this->renderer->createLayer();
    }
}

CUISlider::~CUISlider() = default;

// Without copyState the copy is a new slider with its own new layers. With it, the shared pointers
// are copied, so both sliders hold the very same background and handle layers, and a drag in
// progress carries over.
std::shared_ptr<IDisplayObject> CUISlider::clone(bool copyState) {
    auto copy = std::make_shared<CUISlider>(renderer, imageLoaders);
    if (!copyState) return copy;
    copy->copyFrom(*this);
    copy->vertical = vertical;
    copy->backgroundLayer = backgroundLayer;
    copy->handleLayer = handleLayer;
    copy->trackLength = trackLength;
    copy->valueMin = valueMin;
    copy->valueRange = valueRange;
    copy->onSlide = onSlide;
    copy->dragging = dragging;
    copy->lastPointer = lastPointer;
    return copy;
}

bool CUISlider::buildFromProperties(const TProperties& properties) {
    // Only the presence of "width" or "height" is read, not its value, and "width" wins when both
    // are given. Each of the eight further properties must be present with its exact type, or the
    // call fails before any member changes.
    if (properties.count("width"))
        vertical = false;
    else if (properties.count("height"))
        vertical = true;
    else
        return true;
    float x = 0.0f, y = 0.0f;
    std::string backgroundPath, controllerPath;
    int32_t varMin = 0, varMax = 0, varNow = 0;
    std::function<void(int32_t)> sink;
    if (!readProperty(properties, "x", x) || !readProperty(properties, "y", y) ||
        !readProperty(properties, "background_path", backgroundPath) ||
        !readProperty(properties, "controller_path", controllerPath) ||
        !readProperty(properties, "var_min", varMin) || !readProperty(properties, "var_max", varMax) ||
        !readProperty(properties, "var_now", varNow) || !readProperty(properties, "onslide", sink))
        return true;
    if (!renderer || !imageLoaders || !backgroundLayer || !handleLayer) return true;
    // From here valueMin, valueRange and onSlide are kept even if a picture then fails to load.
    valueMin = varMin;
    // Wide ranges wrap as the integers of the script do.
    valueRange = int32_t(uint32_t(varMax) - uint32_t(varMin));
    onSlide = std::move(sink);

    const std::shared_ptr<ISurface> background = renderer->createSurface();
    // A nonzero result from loadFile counts as failure; the track is positioned only after its
    // picture has loaded.
    if (!background || imageLoaders->loadFile(background, backgroundPath)) return true;
    backgroundLayer->setLeft(x);
    backgroundLayer->setTop(y);
    backgroundLayer->setSurface(background);
    const std::shared_ptr<ISurface> handle = renderer->createSurface();
    if (!handle || imageLoaders->loadFile(handle, controllerPath)) return true;
    handleLayer->setSurface(handle);

    trackLength = vertical ? backgroundLayer->getHeight() - handleLayer->getHeight()
                           : backgroundLayer->getWidth() - handleLayer->getWidth();
    // An empty range or a handle as long as the track has one place: the start (the value is the minimum).
    const float offset = valueRange == 0 || trackLength <= 0.0f
                             ? 0.0f
                             : float(int64_t(varNow) - valueMin) * trackLength / float(valueRange);
    placeHandle(offset);
    return false;
}

void CUISlider::placeHandle(float offset) {
    if (vertical) {
        handleLayer->setLeft(backgroundLayer->getLeft());
        handleLayer->setTop(offset + backgroundLayer->getTop());
    } else {
        handleLayer->setLeft(offset + backgroundLayer->getLeft());
        handleLayer->setTop(backgroundLayer->getTop());
    }
}

void CUISlider::onUpdate(const CMatrix2D& worldMatrix, float alpha, uint32_t) {
    if (backgroundLayer) backgroundLayer->update(worldMatrix, alpha);
    if (handleLayer) handleLayer->update(worldMatrix, alpha);
    IPointerInput* input = currentPointerInput();
    if (!input || !backgroundLayer || !handleLayer) return;
    if (!input->isDown(kKeyLeftButton)) {
        dragging = false;
        return;
    }
    const TPoint<float> point = input->getPointerInPicture();
    // The pointer is mapped into the slider's own space by the inverse world matrix and moved back
    // by half the handle, so the handle centres under it.
    const CMatrix2D inverse = CMatrix2D::inverse(worldMatrix);
    const float px = point.getX(), py = point.getY();
    float lx = inverse.mapX(px, py), ly = inverse.mapY(px, py);
    if (vertical)
        ly -= handleLayer->getHeight() * 0.5f;
    else
        lx -= handleLayer->getWidth() * 0.5f;

    // A drag begins only on the frame the button goes down with the pointer inside the track's
    // bounds; pressing elsewhere and then moving onto the track never starts one.
    if (!dragging) {
        if (input->isDownEdge(kKeyLeftButton) && backgroundLayer->getLeft() <= lx &&
            lx <= backgroundLayer->getRight() && backgroundLayer->getTop() <= ly &&
            ly <= backgroundLayer->getBottom())
            dragging = true;
        return;
    }
    const float p = vertical ? ly : lx;
    // An unchanged coordinate returns here, so onSlide is called only when the pointer moves along
    // the axis.
    if (p == lastPointer) return;
    lastPointer = p;
    const float start = vertical ? backgroundLayer->getTop() : backgroundLayer->getLeft();
    // Clamped to the track: with the track starting at 10 and 180 long, p = 5 gives 0, p = 100
    // gives 90 and p = 300 gives 180.
    float offset = trackLength;
    if (p < start)
        offset = 0.0f;
    else if (p < start + trackLength)
        offset = p - start;
    if (trackLength <= 0.0f) offset = 0.0f;
    placeHandle(offset);
    // The value is read back from where the handle now is. Example: range 100 with the handle
    // moved 90 of 180 pixels gives trunc(100 × 90 / 180) = 50, so valueMin + 50 is sent. With no
    // track length the value is valueMin.
    int32_t value = valueMin;
    if (trackLength > 0.0f) {
        const float moved = vertical ? handleLayer->getTop() - backgroundLayer->getTop()
                                     : handleLayer->getLeft() - backgroundLayer->getLeft();
        // moved never exceeds the track, so the step stays within the range (64 bits for float rounding).
        const int64_t step = int64_t(std::trunc(float(valueRange) * moved / trackLength));
        value = int32_t(uint32_t(valueMin) + uint32_t(step));
    }
    if (onSlide) onSlide(value);
}

void CUISlider::onDraw(const CMatrix2D& worldMatrix, float alpha, uint32_t) {
    if (backgroundLayer) backgroundLayer->draw(worldMatrix, alpha);
    if (handleLayer) handleLayer->draw(worldMatrix, alpha);
}

bool CUISlider::collectPartFlags(uint32_t& flags, bool firstOnly) {
    // Returns true as soon as addPartFlags does for the track, without visiting the handle.
    if (backgroundLayer && addPartFlags(*backgroundLayer, flags, firstOnly)) return true;
    return handleLayer && addPartFlags(*handleLayer, flags, firstOnly);
}

void CUISlider::clearDrawnFlags() {
    CDisplayObject::clearDrawnFlags();
    if (backgroundLayer) backgroundLayer->clearDrawnFlags();
    if (handleLayer) handleLayer->clearDrawnFlags();
}

} // namespace tolvane
