/*
 * Wraps a layer set with the engine's bookkeeping: pool holds on surfaces and masks, an optional
 * frame source, tween ids in a shared registry, per-page drag suspension and single-page editing.
 * draw and drawBackPage step the source on the page about to be drawn before the set draws it.
 * Property edits go to getBackPage, which for a single-page layer is the front page. The
 * destructor stops the layer's tweens, gives back any pooled group mask and, for wrapper layers,
 * the holds of the front and back pages. Group layers pass event switches and drag suspension down
 * to their children.
 */
#include "display/tolvane_layer.h"

#include "display/animation_layer.h"
#include "display/layer_properties.h"
#include "display/tween_registry.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"

#include <algorithm>
#include <vector>

namespace tolvane {
namespace {

// The pool holds a page took: its surface and mask once, however many pages share them; for an animation
// page the surface and mask of each frame, since every frame took holds of its own, even of one image.
void collectPageSurfaces(ILayer* page, std::vector<const IDisplayObject*>& frames,
                         std::vector<std::shared_ptr<ISurface>>& surfaces) {
    if (!page) return;
    // Frame objects are deduplicated, but their surfaces are not. Two frames of one image each add
    // that surface once, matching the two holds they took.
    if (auto* animation = dynamic_cast<CAnimationLayer*>(page)) {
        // The pages of one layer share their frame objects.
        for (auto& frame : animation->getFrames()) {
            auto* frameLayer = dynamic_cast<ILayer*>(frame.second.get());
            if (!frameLayer || std::find(frames.begin(), frames.end(), frame.second.get()) != frames.end())
                continue;
            frames.push_back(frame.second.get());
            if (auto surface = frameLayer->getSurface()) surfaces.push_back(surface);
            if (auto mask = frameLayer->getMaskSurface()) surfaces.push_back(mask);
        }
        return;
    }
    // The surface of a plain page is counted once even if front and back share it.
    auto add = [&](const std::shared_ptr<ISurface>& surface) {
        if (surface && std::find(surfaces.begin(), surfaces.end(), surface) == surfaces.end())
            surfaces.push_back(surface);
    };
    add(page->getSurface());
    add(page->getMaskSurface());
}

} // namespace

CTolvaneLayer::CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer,
                             std::shared_ptr<CSurfaceManager> surfaceManager)
    : CLayerSet(std::move(renderer)), surfaceManager(std::move(surfaceManager)) {}

CTolvaneLayer::CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer,
                             std::shared_ptr<CSurfaceManager> surfaceManager)
    : CLayerSet(std::move(renderer), std::move(layer)), surfaceManager(std::move(surfaceManager)) {}

CTolvaneLayer::CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer,
                             std::shared_ptr<CSurfaceManager> surfaceManager, bool singlePage)
    : CLayerSet(std::move(renderer), std::move(layer)), surfaceManager(std::move(surfaceManager)),
      singlePage(singlePage) {}

CTolvaneLayer::CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer,
                             std::shared_ptr<CSurfaceManager> surfaceManager,
                             std::shared_ptr<ILayerSource> source)
    : CLayerSet(std::move(renderer), std::move(layer)), surfaceManager(std::move(surfaceManager)),
      source(std::move(source)) {}

// Tweens are stopped, not finished, so none jumps to its end value on a dying layer. Without a
// surface manager, nothing is given back.
CTolvaneLayer::~CTolvaneLayer() {
    endTweens(false);
    if (!surfaceManager) return;
    if (pooledGroupMask) surfaceManager->release(pooledGroupMask);
    if (kind != kKindWrapper) return;
    std::vector<const IDisplayObject*> frames;
    std::vector<std::shared_ptr<ISurface>> surfaces;
    collectPageSurfaces(pages[size_t(frontPage)].get(), frames, surfaces);
    if (backPage != frontPage) collectPageSurfaces(pages[size_t(backPage)].get(), frames, surfaces);
    for (const auto& surface : surfaces) surfaceManager->release(surface);
}

// A group's mask is pooled on its own: the previous pooled mask goes back and the new one is kept.
// For other kinds, exactly one hold goes back. That is the new mask's hold if the page refused it,
// otherwise the old mask's hold; passing null gives back the old one.
void CTolvaneLayer::setPooledMask(const std::shared_ptr<ISurface>& mask) {
    if (kind == kKindGroup) {
        setMaskSurface(mask);
        if (surfaceManager && pooledGroupMask) surfaceManager->release(pooledGroupMask);
        pooledGroupMask = mask;
        return;
    }
    const std::shared_ptr<ISurface> old = getMaskSurface();
    setMaskSurface(mask);
    if (!surfaceManager) return;
    // A page refuses a mask that does not fit its surface; then the old one stays.
    if (mask && getMaskSurface() != mask)
        surfaceManager->release(mask);
    else if (old)
        surfaceManager->release(old);
}

// Every slot holding from is swapped, so a page shared by front and back is replaced in both. Only
// wrapper layers are affected.
void CTolvaneLayer::replacePage(const std::shared_ptr<ILayer>& from, const std::shared_ptr<ILayer>& to) {
    if (kind != kKindWrapper || !from || !to) return;
    for (std::shared_ptr<ILayer>& page : pages)
        if (page == from) page = to;
}

void CTolvaneLayer::addTweenId(const std::shared_ptr<CTweenRegistry>& registry, int32_t id) {
    tweens = registry;
    tweenIds.insert(id);
}

// Without copyState, the clone is an empty layer on the same renderer and pool.
std::shared_ptr<IDisplayObject> CTolvaneLayer::clone(bool copyState) {
    auto layer = std::make_shared<CTolvaneLayer>(renderer, surfaceManager);
    if (copyState) {
        layer->copySetFrom(*this);
        layer->source = source;
        layer->singlePage = singlePage;
        layer->tweenIds = tweenIds;
        layer->tweens = tweens;
        layer->dragSuspended = dragSuspended;
        layer->shownAlpha = shownAlpha;
    }
    return layer;
}

bool CTolvaneLayer::sourceAdvances(ILayer* page) const {
    return source && page && isDrawnAtAll(*page);
}

void CTolvaneLayer::advanceSource(ILayer* page) {
    if (!sourceAdvances(page)) return;
    source->update();
    addDirtyFlags(kDirtyContent);
}

// True only while the source would be advanced for this page and still has frames to show.
bool CTolvaneLayer::changesByItself(ILayer& page) {
    return sourceAdvances(&page) && source->hasFramesToShow();
}

void CTolvaneLayer::draw(const CMatrix2D& matrix, float parentAlpha) {
    advanceSource(pages[size_t(frontPage)].get());
    CLayerSet::draw(matrix, parentAlpha);
}

void CTolvaneLayer::drawBackPage(const CMatrix2D& matrix, float parentAlpha) {
    advanceSource(pages[size_t(backPage)].get());
    CLayerSet::drawBackPage(matrix, parentAlpha);
}

std::shared_ptr<ILayer> CTolvaneLayer::getBackPage() {
    if (singlePage) return pages[size_t(frontPage)];
    return CLayerSet::getBackPage();
}

// For a group, the edit children are visited only when they are a different set from the front
// children, so no child is switched twice.
void CTolvaneLayer::setEventEnabled(int eventKind, bool enabled) {
    if (kind != kKindGroup) {
        CLayerSet::setEventEnabled(eventKind, enabled);
        return;
    }
    // A group's own page is never hit: the switch goes to the layers that can be.
    for (auto& child : getFrontChildren()) child.second->setEventEnabled(eventKind, enabled);
    if (editChildren != frontChildren)
        for (auto& child : getEditChildren()) child.second->setEventEnabled(eventKind, enabled);
}

// Map keys are full paths. A group adds its whole subtree under "path.", so "menu" with child
// "btn" adds "menu" and "menu.btn".
void CTolvaneLayer::collectLayers(const std::string& path, TLayerMap& map) {
    auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(findLayer(path));
    if (!layer) return;
    map[path] = layer;
    if (layer->getKind() == kKindGroup) layer->collectChildren(map, path + ".");
}

void CTolvaneLayer::collectChildren(TLayerMap& map, const std::string& prefix) {
    for (auto& child : getEditChildren()) {
        auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(child.second);
        if (!layer) continue;
        const std::string path = prefix + child.first;
        map[path] = layer;
        if (layer->getKind() == kKindGroup) layer->collectChildren(map, path + ".");
    }
}

void CTolvaneLayer::applyProperties(const std::map<std::string, std::string>& parameters) {
    setLayerProperties(parameters, getBackPage());
}

// The set is emptied before any tween is ended. If the registry is gone, the ids are simply
// dropped.
void CTolvaneLayer::endTweens(bool finish) {
    // The set is taken first: ending a tween may call back into this layer.
    const std::set<int32_t> ids = std::move(tweenIds);
    tweenIds.clear();
    const std::shared_ptr<CTweenRegistry> registry = tweens.lock();
    if (!registry) return;
    for (const int32_t id : ids) registry->endTween(id, finish);
}

void CTolvaneLayer::stopTweens() {
    endTweens(false);
}

void CTolvaneLayer::finishTweens() {
    endTweens(true);
}

bool CTolvaneLayer::isSourcePlaying() {
    return source && source->isPlaying();
}

void CTolvaneLayer::suspendDrag(bool on) {
    if (kind == kKindGroup) {
        for (auto& child : getEditChildren())
            if (auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(child.second)) layer->suspendDrag(on);
        return;
    }
    // Each page remembers whether the suspension turned its dragging off, so resuming re-enables
    // only those pages. A page that was not draggable when suspended stays undraggable.
    for (const int32_t slot : {frontPage, backPage}) {
        ILayer* page = pages[size_t(slot)].get();
        if (!page) continue;
        bool& suspended = dragSuspended[size_t(slot)];
        if (on && page->getDraggable()) {
            suspended = true;
            page->setDraggable(false);
        } else if (!on && suspended) {
            suspended = false;
            page->setDraggable(true);
        }
    }
}

} // namespace tolvane
