#include "display/layer_set.h"

#include "core/char_code.h"
#include "display/draw_into.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"

#include <algorithm>
#include <cmath>

namespace tolvane {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A name that has a value: isNumericLayerName with at least one digit. A lone "-" passes the name test but
// has no value, so it sorts among the other names rather than being equal to 0.
bool hasNumericValue(const std::string& name) {
    return isNumericLayerName(name) && name != "-";
}

// Three-way comparison of two decimal integers given as text (optional '-', digits), by value, of any
// length: 7 and 07 and -0 and 0 compare equal.
int compareDecimal(const std::string& a, const std::string& b) {
    const bool negativeA = a[0] == '-', negativeB = b[0] == '-';
    size_t startA = negativeA ? 1 : 0, startB = negativeB ? 1 : 0;
    while (startA < a.size() && a[startA] == '0') ++startA;
    while (startB < b.size() && b[startB] == '0') ++startB;
    const size_t lengthA = a.size() - startA, lengthB = b.size() - startB;
    const bool zeroA = lengthA == 0, zeroB = lengthB == 0;
    const int signA = zeroA ? 0 : (negativeA ? -1 : 1), signB = zeroB ? 0 : (negativeB ? -1 : 1);
    if (signA != signB) return signA < signB ? -1 : 1;
    if (signA == 0) return 0;
    // Without leading zeros a longer number is the larger one; equal lengths compare digit by digit.
    int magnitude = lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : 0;
    if (magnitude == 0) {
        const int digits = a.compare(startA, lengthA, b, startB, lengthB);
        magnitude = digits < 0 ? -1 : digits > 0 ? 1 : 0;
    }
    return signA < 0 ? -magnitude : magnitude;
}

// Splits path at its first '.' that is a character of its own under kind (never a trail byte).
bool splitLayerPath(const std::string& path, int kind, std::string& head, std::string& rest) {
    size_t pos = 0;
    while (pos < path.size()) {
        if (path[pos] == '.') {
            head = path.substr(0, pos);
            rest = path.substr(pos + 1);
            return true;
        }
        const size_t length = characterLength(path, pos, kind);
        pos += length ? length : 1;
    }
    head = path;
    rest.clear();
    return false;
}

} // namespace

bool isNumericLayerName(const std::string& name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (isDigit(name[i])) continue;
        if (i == 0 && name[i] == '-') continue;
        return false;
    }
    return true;
}

bool layerNameLess(const std::string& a, const std::string& b) {
    const bool numberA = hasNumericValue(a), numberB = hasNumericValue(b);
    if (numberA && numberB) return compareDecimal(a, b) < 0;
    // Numbers come before every other name. Comparing a number with a name as bytes would not be
    // transitive ("9" < "10" by value, "10" < "1a" < "9" as bytes), and a map needs a strict weak order.
    if (numberA != numberB) return numberA;
    // std::string compares as unsigned bytes (char_traits<char>::lt), a proper prefix first.
    return a < b;
}

// ---- CPropertyHolder ----

CLayerSet::CPropertyHolder::CPropertyHolder(std::shared_ptr<IGraphicsRenderer> renderer, CLayerSet* owner)
    : CLayer(std::move(renderer)), owner(owner) {}

CLayerSet::CPropertyHolder::~CPropertyHolder() = default;

std::shared_ptr<IDisplayObject> CLayerSet::CPropertyHolder::clone(bool copyState) {
    auto holder = std::make_shared<CPropertyHolder>(renderer, owner);
    if (copyState) holder->copyFrom(*this);
    return holder;
}

void CLayerSet::CPropertyHolder::onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    // No hit test of its own: a group is hit through its children.
    if (owner) owner->updateChildren(matrix, passAlpha);
}

void CLayerSet::CPropertyHolder::onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    if (owner) owner->drawChildren(matrix, passAlpha);
}

void CLayerSet::CPropertyHolder::extendBounds(TRect<float>& rect, const CMatrix2D& matrix,
                                              bool matrixIsFinal) {
    if (owner) owner->extendChildBounds(rect, boundsMatrix(matrix, matrixIsFinal));
}

void CLayerSet::CPropertyHolder::appendOutline(TOutlineList& list, const CMatrix2D& matrix,
                                               bool matrixIsFinal) {
    if (owner) owner->appendChildOutlines(list, boundsMatrix(matrix, matrixIsFinal));
}

// ---- CLayerSet ----

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer)
    : renderer(std::move(renderer)), kind(kKindGroup), charCodeKind(CharCodeKind) {
    pages[0] = std::make_shared<CPropertyHolder>(this->renderer, this);
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer)
    : renderer(std::move(renderer)), kind(kKindWrapper), charCodeKind(CharCodeKind) {
    pages[0] = std::move(layer);
}

CLayerSet::~CLayerSet() {
    for (auto& page : pages) {
        auto* holder = dynamic_cast<CPropertyHolder*>(page.get());
        if (holder && holder->getOwner() == this) holder->detachOwner();
    }
}

void CLayerSet::copySetFrom(const CLayerSet& other) {
    renderer = other.renderer;
    kind = other.kind;
    pages = other.pages;
    childMaps = other.childMaps;
    frontPage = other.frontPage;
    backPage = other.backPage;
    frontChildren = other.frontChildren;
    editChildren = other.editChildren;
    intermediateLayer = other.intermediateLayer;
    backIntermediateLayer = other.backIntermediateLayer;
    intermediateFormat = other.intermediateFormat;
    groupMask = other.groupMask;
    charCodeKind = other.charCodeKind;
    redrawBits = other.redrawBits;
    busyBack = other.busyBack;
}

std::shared_ptr<IDisplayObject> CLayerSet::clone(bool copyState) {
    auto set = std::make_shared<CLayerSet>(renderer);
    if (copyState) set->copySetFrom(*this);
    return set;
}

void CLayerSet::update(const CMatrix2D& matrix, float parentAlpha) {
    front()->update(matrix, parentAlpha);
}

void CLayerSet::draw(const CMatrix2D& matrix, float parentAlpha) {
    front()->draw(matrix, parentAlpha);
}

bool CLayerSet::showsChildren(ILayer& page) const {
    // A page that draws nothing below it shows no change there; its children's changes wait, undrawn, until
    // it shows them again, which its own dirt (visibility, opacity, scale) then reports.
    return kind == kKindGroup && isDrawnAtAll(page) && page.getAlpha() != 0.0f;
}

bool CLayerSet::collectChildFlags(uint32_t& flags, bool firstOnly) {
    for (auto& child : getFrontChildren())
        if (addPartFlags(*child.second, flags, firstOnly)) return true;
    return false;
}

uint32_t CLayerSet::getDirtyFlags() {
    ILayer* page = front();
    uint32_t flags = page->getDirtyFlags();
    if (changesByItself(*page)) flags |= kDirtyContent;
    if (!showsChildren(*page)) return flags;
    collectChildFlags(flags, false);
    if (intermediateLayer) flags |= intermediateLayer->getDirtyFlags();
    return flags;
}

bool CLayerSet::isDirty() {
    ILayer* page = front();
    if (page->isDirty() || changesByItself(*page)) return true;
    return showsChildren(*page) &&
           (childrenNeedRedraw(false) || (intermediateLayer && intermediateLayer->isDirty()));
}

uint32_t CLayerSet::getMsUntilNextFrame() {
    // The page keeps the rule of what the passes reach: a hidden page, or one scaled to nothing, has nothing
    // due, and neither have the children it would show.
    ILayer* page = front();
    uint32_t due = page->getMsUntilNextFrame();
    if (kind != kKindGroup || !isDrawnAtAll(*page)) return due;
    for (auto& child : getFrontChildren()) due = std::min(due, child.second->getMsUntilNextFrame());
    return due;
}

void CLayerSet::setLeft(float value) {
    forPages([&](ILayer& page) { page.setLeft(value); });
}
void CLayerSet::setTop(float value) {
    forPages([&](ILayer& page) { page.setTop(value); });
}
void CLayerSet::setAlpha(float value) {
    forPages([&](ILayer& page) { page.setAlpha(value); });
}
void CLayerSet::setAnchorX(float value) {
    forPages([&](ILayer& page) { page.setAnchorX(value); });
}
void CLayerSet::setAnchorY(float value) {
    forPages([&](ILayer& page) { page.setAnchorY(value); });
}
void CLayerSet::setXScale(float value) {
    forPages([&](ILayer& page) { page.setXScale(value); });
}
void CLayerSet::setYScale(float value) {
    forPages([&](ILayer& page) { page.setYScale(value); });
}
void CLayerSet::setRotate(float value) {
    forPages([&](ILayer& page) { page.setRotate(value); });
}
void CLayerSet::setReverseX(bool value) {
    forPages([&](ILayer& page) { page.setReverseX(value); });
}
void CLayerSet::setReverseY(bool value) {
    forPages([&](ILayer& page) { page.setReverseY(value); });
}
void CLayerSet::setVisible(bool value) {
    forPages([&](ILayer& page) { page.setVisible(value); });
}
void CLayerSet::addDirtyFlags(uint32_t bits) {
    forPages([&](ILayer& page) { page.addDirtyFlags(bits); });
}

void CLayerSet::extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) {
    front()->extendBounds(rect, matrix, matrixIsFinal);
}

void CLayerSet::appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) {
    front()->appendOutline(list, matrix, matrixIsFinal);
}

void CLayerSet::clearDrawnFlags() {
    // A side that no draw reached (the group or one above it transparent, a transition's source left as it
    // was) has not shown what its children changed, and the update pass has dealt with part of it (a child
    // hidden or moved): the group keeps it as its own redraw bit before the children's bits go, so that its
    // surface is rendered again when it shows. The bit is no change of a frame: it waits, unreported.
    if (intermediateLayer) {
        if (!(decidedSides & 1u) && childrenNeedRedraw(false)) redrawBits |= 1u;
        if (!(decidedSides & 2u) && childrenNeedRedraw(true)) redrawBits |= 2u;
    }
    decidedSides = 0;
    forPages([](ILayer& page) { page.clearDrawnFlags(); });
    if (kind != kKindGroup) return;
    for (auto& child : getFrontChildren()) child.second->clearDrawnFlags();
    if (editChildren != frontChildren)
        for (auto& child : getEditChildren()) child.second->clearDrawnFlags();
    if (intermediateLayer) intermediateLayer->clearDrawnFlags();
    if (backIntermediateLayer && backIntermediateLayer != intermediateLayer)
        backIntermediateLayer->clearDrawnFlags();
}

std::shared_ptr<ISurface> CLayerSet::getSurface() {
    if (kind == kKindGroup && intermediateLayer) return intermediateLayer->getSurface();
    return front()->getSurface();
}

std::shared_ptr<ISurface> CLayerSet::getMaskSurface() {
    if (kind == kKindGroup) return groupMask;
    return front()->getMaskSurface();
}

void CLayerSet::setSurface(std::shared_ptr<ISurface> surface) {
    forPages([&](ILayer& page) { page.setSurface(surface); });
}

void CLayerSet::setMaskSurface(std::shared_ptr<ISurface> mask) {
    if (kind == kKindGroup) {
        groupMask = std::move(mask);
        addDirtyFlags(kDirtyContent);
        return;
    }
    forPages([&](ILayer& page) { page.setMaskSurface(mask); });
}

void CLayerSet::setClip(const TRect<float>& clip) {
    forPages([&](ILayer& page) { page.setClip(clip); });
}
void CLayerSet::setLayerMode(int mode) {
    forPages([&](ILayer& page) { page.setLayerMode(mode); });
}
void CLayerSet::setColorKey(int key) {
    forPages([&](ILayer& page) { page.setColorKey(key); });
}
void CLayerSet::setNegative(bool value) {
    forPages([&](ILayer& page) { page.setNegative(value); });
}
void CLayerSet::setGrayscale(bool value) {
    forPages([&](ILayer& page) { page.setGrayscale(value); });
}
void CLayerSet::setColorMultiply(int color) {
    forPages([&](ILayer& page) { page.setColorMultiply(color); });
}
void CLayerSet::setShader(const std::string& name) {
    forPages([&](ILayer& page) { page.setShader(name); });
}
void CLayerSet::setShaderConstants(const TShaderConstants& constants) {
    forPages([&](ILayer& page) { page.setShaderConstants(constants); });
}
void CLayerSet::setShaderTextures(const TShaderTextures& textures) {
    forPages([&](ILayer& page) { page.setShaderTextures(textures); });
}
void CLayerSet::setMaskThreshold(int vague, int step) {
    forPages([&](ILayer& page) { page.setMaskThreshold(vague, step); });
}
void CLayerSet::setClickableThreshold(int threshold) {
    forPages([&](ILayer& page) { page.setClickableThreshold(threshold); });
}
void CLayerSet::setDraggable(bool value) {
    forPages([&](ILayer& page) { page.setDraggable(value); });
}
void CLayerSet::setDragArea(const TRect<float>& area) {
    forPages([&](ILayer& page) { page.setDragArea(area); });
}
void CLayerSet::setEventHandler(int kind, TEventHandler handler) {
    forPages([&](ILayer& page) { page.setEventHandler(kind, handler); });
}
void CLayerSet::setEventEnabled(int kind, bool enabled) {
    forPages([&](ILayer& page) { page.setEventEnabled(kind, enabled); });
}
void CLayerSet::beginDrag() {
    forPages([](ILayer& page) { page.beginDrag(); });
}

void CLayerSet::updateBackPage(const CMatrix2D& matrix, float parentAlpha) {
    onBackSide([&] { pages[size_t(backPage)]->update(matrix, parentAlpha); });
}

void CLayerSet::drawBackPage(const CMatrix2D& matrix, float parentAlpha) {
    onBackSide([&] { pages[size_t(backPage)]->draw(matrix, parentAlpha); });
}

void CLayerSet::extendBackBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) {
    onBackSide([&] { pages[size_t(backPage)]->extendBounds(rect, matrix, matrixIsFinal); });
}

void CLayerSet::appendBackOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) {
    onBackSide([&] { pages[size_t(backPage)]->appendOutline(list, matrix, matrixIsFinal); });
}

std::shared_ptr<ILayer> CLayerSet::getBackPage() {
    if (frontPage == backPage) {
        const int32_t other = 1 - frontPage;
        pages[size_t(other)] = std::dynamic_pointer_cast<ILayer>(pages[size_t(frontPage)]->clone(true));
        // A page class whose clone is no layer leaves the set without a back page rather than with none.
        if (pages[size_t(other)]) backPage = other;
    }
    return pages[size_t(backPage)];
}

std::shared_ptr<CLayerSet> CLayerSet::findLayer(const std::string& path) {
    std::string head, rest;
    const bool hasRest = splitLayerPath(path, charCodeKind, head, rest);
    TChildMap& children = getEditChildren();
    const auto found = children.find(head);
    if (found == children.end()) return nullptr;
    if (!hasRest) return found->second;
    if (found->second->getKind() != kKindGroup) return nullptr;
    return found->second->findLayer(rest);
}

bool CLayerSet::hasPlaceFor(const std::string& path, const CLayerSet* leaving) {
    std::string head, rest;
    if (!splitLayerPath(path, charCodeKind, head, rest)) return true;
    const TChildMap& children = getEditChildren();
    const auto found = children.find(head);
    // A group missing on the way is made by setLayer.
    if (found == children.end() || found->second.get() == leaving) return true;
    return found->second->getKind() == kKindGroup && found->second->hasPlaceFor(rest, leaving);
}

void CLayerSet::setLayer(const std::string& path, std::shared_ptr<CLayerSet> layer) {
    std::string head, rest;
    const bool hasRest = splitLayerPath(path, charCodeKind, head, rest);
    auto separateEditMap = [this] {
        if (editChildren != frontChildren) return;
        editChildren = 1 - frontChildren;
        childMaps[size_t(editChildren)] = childMaps[size_t(frontChildren)];
    };

    if (hasRest) {
        const auto found = getEditChildren().find(head);
        if (found != getEditChildren().end()) {
            if (found->second->getKind() != kKindGroup) return;
            found->second->setLayer(rest, std::move(layer));
        } else {
            if (!layer) return;
            separateEditMap();
            auto group = std::dynamic_pointer_cast<CLayerSet>(clone(false));
            if (!group) return;
            getEditChildren()[head] = group;
            group->setLayer(rest, std::move(layer));
        }
    } else {
        separateEditMap();
        TChildMap& children = getEditChildren();
        // Erased first so that the key keeps the spelling of the newest name (07 replacing 7).
        children.erase(head);
        if (layer) children.emplace(head, std::move(layer));
    }
    if (intermediateLayer) redrawBits |= 2;
}

void CLayerSet::restoreLayer(const std::string& path, std::shared_ptr<CLayerSet> layer) {
    if (!layer) return;
    setLayer(path, layer);
    CLayerSet* set = this;
    std::string remaining = path;
    for (;;) {
        std::string head, rest;
        const bool hasRest = splitLayerPath(remaining, set->charCodeKind, head, rest);
        TChildMap& shown = set->getFrontChildren();
        if (set->intermediateLayer) set->redrawBits |= 1;
        if (!hasRest) {
            shown.erase(head);
            shown.emplace(head, std::move(layer));
            return;
        }
        // A group that the page on screen does not have yet comes with the next flip, and the layer in it.
        const auto found = shown.find(head);
        if (found == shown.end() || found->second->getKind() != kKindGroup) return;
        set = found->second.get();
        remaining = rest;
    }
}

void CLayerSet::flip() {
    for (auto& child : getEditChildren()) child.second->flip();
    if (backPage != frontPage) pages[size_t(frontPage)].reset();
    if (editChildren != frontChildren) getFrontChildren().clear();
    frontPage = backPage;
    frontChildren = editChildren;
    intermediateLayer = backIntermediateLayer;
    if (redrawBits != 0) redrawBits = 1;
}

bool CLayerSet::backSideChanged() {
    ILayer* page = getEditPage().get();
    return page->isDirty() || changesByItself(*page) || childrenNeedRedraw(true);
}

bool CLayerSet::childrenNeedRedraw(bool back) {
    if (kind != kKindGroup) return false;
    if (back) {
        for (auto& child : getEditChildren())
            if (child.second->backSideChanged()) return true;
        return false;
    }
    // A child's dirty query reaches all the way down.
    uint32_t flags = 0;
    return collectChildFlags(flags, true);
}

void CLayerSet::setCharCodeKind(int value) {
    charCodeKind = value;
}

void CLayerSet::setIntermediateRender(bool on) {
    if (kind != kKindGroup) return;
    if (on) {
        if (!intermediateLayer && renderer) {
            intermediateLayer = renderer->createLayer();
            backIntermediateLayer = intermediateLayer;
        }
    } else {
        intermediateLayer.reset();
        backIntermediateLayer.reset();
    }
    addDirtyFlags(kDirtyContent);
}

void CLayerSet::setIntermediateFormat(int format) {
    if (format == intermediateFormat) return;
    intermediateFormat = format;
    if (intermediateLayer) intermediateLayer->setSurface(nullptr);
    if (backIntermediateLayer && backIntermediateLayer != intermediateLayer)
        backIntermediateLayer->setSurface(nullptr);
    addDirtyFlags(kDirtyContent);
}

void CLayerSet::updateChildren(const CMatrix2D& matrix, float parentAlpha) {
    // Whether the intermediate surface must be rendered again is the draw's to decide: what the children's
    // update dealt with stays dirty until the draw after it has been cleared.
    if (intermediateLayer) {
        if (!busyBack)
            intermediateLayer->update(matrix, parentAlpha);
        else if (backIntermediateLayer)
            backIntermediateLayer->update(matrix, parentAlpha);
    }
    // The child drawn on top is updated first, so it has the first chance at the pointer.
    if (busyBack) {
        TChildMap& children = getEditChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            it->second->updateBackPage(matrix, parentAlpha);
    } else {
        TChildMap& children = getFrontChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            it->second->update(matrix, parentAlpha);
    }
}

void CLayerSet::drawChildren(const CMatrix2D& matrix, float parentAlpha) {
    if (!intermediateLayer) {
        if (busyBack) {
            for (auto& child : getEditChildren()) child.second->drawBackPage(matrix, parentAlpha);
        } else {
            for (auto& child : getFrontChildren()) child.second->draw(matrix, parentAlpha);
        }
        return;
    }

    const bool back = busyBack;
    const std::shared_ptr<ILayer>& page = pages[size_t(back ? backPage : frontPage)];
    std::shared_ptr<ILayer> target = back ? backIntermediateLayer : intermediateLayer;
    const uint32_t bit = back ? 2u : 1u;
    // As for the bits below: the front side's decision holds for both while they share their children.
    decidedSides |= (!back && frontChildren == editChildren) ? 3u : bit;
    const bool rerender = (redrawBits & bit) || (page->getDirtyFlags() & kDirtyContent) ||
                          (target && target->isDirty()) || childrenNeedRedraw(back) ||
                          (target && showsAnotherPart(*target, back, matrix));
    if (rerender) {
        if (!back && frontChildren == editChildren)
            redrawBits &= ~3u;
        else
            redrawBits &= ~bit;
        if (back && backIntermediateLayer == intermediateLayer && renderer) {
            backIntermediateLayer = renderer->createLayer();
        }
        target = back ? backIntermediateLayer : intermediateLayer;
        if (target) renderIntermediate(target, back, matrix);
    }
    if (!target) return;
    target->setLayerMode(page->getLayerMode());
    target->setNegative(page->getNegative());
    target->setGrayscale(page->getGrayscale());
    target->setColorMultiply(page->getColorMultiply());
    target->setShader(page->getShader());
    target->setShaderConstants(page->getShaderConstants());
    target->setShaderTextures(page->getShaderTextures());
    target->draw(matrix, parentAlpha);
}

CLayerSet::SIntermediateArea CLayerSet::intermediateArea(bool back, const CMatrix2D& matrix) {
    const std::shared_ptr<ILayer>& page = pages[size_t(back ? backPage : frontPage)];
    const TRect<float>& clip = page->getClip();
    SIntermediateArea area;
    if (groupMask) {
        area.width = groupMask->getWidth();
        area.height = groupMask->getHeight();
        return area;
    }
    if (clip.getWidth() > 0.0f && clip.getHeight() > 0.0f) {
        area.originX = clip.getLeft();
        area.originY = clip.getTop();
        area.width = int(std::ceil(clip.getWidth()));
        area.height = int(std::ceil(clip.getHeight()));
        return area;
    }
    TRect<float> bounds;
    const CMatrix2D identity;
    if (back)
        extendBackBounds(bounds, identity, true);
    else
        extendBounds(bounds, identity, true);
    area.originX = bounds.getLeft();
    area.originY = bounds.getTop();
    // Bounds beyond any surface size are cut below or refused by create; the cast must stay defined.
    area.width = int(std::fmin(std::ceil(bounds.getWidth()), 1073741824.0f));
    area.height = int(std::fmin(std::ceil(bounds.getHeight()), 1073741824.0f));
    const int largest = renderer ? renderer->getMaxSurfaceSize() : 0;
    const bool fits = area.width <= largest && area.height <= largest &&
                      int64_t(area.width) * int64_t(area.height) * 4 <= kMaxSurfaceBytes;
    if (fits || !renderer || area.width <= 0 || area.height <= 0) return area;

    // The target's corners mapped back into the group's plane.
    int targetWidth = renderer->getWidth(), targetHeight = renderer->getHeight();
    if (const std::shared_ptr<ISurface> target = renderer->getRenderTarget()) {
        targetWidth = target->getWidth();
        targetHeight = target->getHeight();
    }
    const CMatrix2D inverse = CMatrix2D::inverse(matrix);
    float shownLeft = INFINITY, shownTop = INFINITY, shownRight = -INFINITY, shownBottom = -INFINITY;
    for (const float x : {0.0f, float(targetWidth)})
        for (const float y : {0.0f, float(targetHeight)}) {
            shownLeft = std::fmin(shownLeft, inverse.mapX(x, y));
            shownRight = std::fmax(shownRight, inverse.mapX(x, y));
            shownTop = std::fmin(shownTop, inverse.mapY(x, y));
            shownBottom = std::fmax(shownBottom, inverse.mapY(x, y));
        }
    // Cut along each axis in whole pixels from the bounds' edge, so that the pixels stay where the uncut
    // surface would have them; at least one pixel (of a group shown nowhere), at most the largest surface.
    const auto cut = [largest](float origin, int size, float shownFrom, float shownTo, float& cutOrigin,
                               int& cutSize) {
        const float skipped = std::floor(std::fmax(0.0f, std::fmin(float(size), shownFrom - origin)));
        const float end = std::fmin(origin + float(size), shownTo);
        cutOrigin = origin + skipped;
        cutSize = int(std::fmin(std::fmax(1.0f, std::ceil(end - cutOrigin)), float(largest)));
    };
    cut(area.originX, area.width, shownLeft, shownRight, area.originX, area.width);
    cut(area.originY, area.height, shownTop, shownBottom, area.originY, area.height);
    // Two large axes together may still pass the byte limit: the rows beyond it are left out.
    const int64_t rows = kMaxSurfaceBytes / (int64_t(area.width) * 4);
    if (area.height > rows) area.height = int(rows);
    area.clipped = true;
    return area;
}

bool CLayerSet::showsAnotherPart(ILayer& target, bool back, const CMatrix2D& matrix) {
    // Only a surface cut to what showed is marked by a clip of its own (see renderIntermediate).
    const TRect<float>& held = target.getClip();
    if (held.getWidth() <= 0.0f || held.getHeight() <= 0.0f || groupMask) return false;
    const TRect<float>& pageClip = pages[size_t(back ? backPage : frontPage)]->getClip();
    if (pageClip.getWidth() > 0.0f && pageClip.getHeight() > 0.0f) return false;
    const SIntermediateArea area = intermediateArea(back, matrix);
    return !area.clipped || area.originX != target.getLeft() || area.originY != target.getTop() ||
           float(area.width) != held.getWidth() || float(area.height) != held.getHeight();
}

void CLayerSet::renderIntermediate(const std::shared_ptr<ILayer>& target, bool back,
                                   const CMatrix2D& matrix) {
    const std::shared_ptr<ILayer>& page = pages[size_t(back ? backPage : frontPage)];
    const TRect<float>& clip = page->getClip();
    const bool pageHasClip = clip.getWidth() > 0.0f && clip.getHeight() > 0.0f;
    const SIntermediateArea area = intermediateArea(back, matrix);
    const float originX = area.originX, originY = area.originY;
    const int width = area.width, height = area.height;

    std::shared_ptr<ISurface> surface = target->getSurface();
    if (!surface && renderer) surface = renderer->createSurface();
    if (!surface) return;
    const bool fits = groupMask ? (surface->getWidth() == width && surface->getHeight() == height)
                                : (surface->getWidth() >= width && surface->getHeight() >= height);
    if (!fits) {
        const ESurfaceFormat format = ESurfaceFormat(intermediateFormat);
        if (surface->create(width, height, format, kSurfaceFlagRenderTarget) &&
            surface->create(width, height, format, kSurfaceFlagNone))
            return;
    }
    target->setSurface(surface);

    CMatrix2D placement;
    placement.translate(-originX, -originY);
    drawInto(*renderer, surface, [&] {
        if (back) {
            for (auto& child : getEditChildren()) child.second->drawBackPage(placement, 1.0f);
        } else {
            for (auto& child : getFrontChildren()) child.second->draw(placement, 1.0f);
        }
    });
    surface->lock();
    surface->unlock();

    if (!pageHasClip) {
        target->setLeft(originX);
        target->setTop(originY);
        // A surface kept from a larger part holds more than was rendered now.
        target->setClip(area.clipped ? TRect<float>(0.0f, 0.0f, float(width), float(height), true)
                                     : TRect<float>());
    } else {
        target->setLeft(0.0f);
        target->setTop(0.0f);
        target->setClip(groupMask ? clip : TRect<float>(0.0f, 0.0f, clip.getWidth(), clip.getHeight(), true));
    }
    if (groupMask || target->getMaskSurface()) target->setMaskSurface(groupMask);
}

void CLayerSet::extendChildBounds(TRect<float>& rect, const CMatrix2D& matrix) {
    if (busyBack) {
        for (auto& child : getEditChildren()) child.second->extendBackBounds(rect, matrix, false);
    } else {
        for (auto& child : getFrontChildren()) child.second->extendBounds(rect, matrix, false);
    }
}

void CLayerSet::appendChildOutlines(TOutlineList& list, const CMatrix2D& matrix) {
    if (busyBack) {
        for (auto& child : getEditChildren()) child.second->appendBackOutline(list, matrix, false);
    } else {
        for (auto& child : getFrontChildren()) child.second->appendOutline(list, matrix, false);
    }
}

} // namespace tolvane
