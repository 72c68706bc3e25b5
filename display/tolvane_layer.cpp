#include "display/tolvane_layer.h"

#include "display/animation_layer.h"
#include "display/layer_properties.h"
#include "display/tween_registry.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"

#include <vector>

namespace tolvane {
namespace {

// The surface and mask of a page, or of every frame of an animation page, each surface once.
void collectPageSurfaces(ILayer* page, std::vector<std::shared_ptr<ISurface>>& surfaces) {
    if (!page) return;
    auto add = [&](const std::shared_ptr<ISurface>& surface) {
        if (!surface) return;
        for (const auto& known : surfaces)
            if (known == surface) return;
        surfaces.push_back(surface);
    };
    if (auto* animation = dynamic_cast<CAnimationLayer*>(page)) {
        for (auto& frame : animation->getFrames()) {
            auto* frameLayer = dynamic_cast<ILayer*>(frame.second.get());
            if (!frameLayer) continue;
            add(frameLayer->getSurface());
            add(frameLayer->getMaskSurface());
        }
        return;
    }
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

CTolvaneLayer::~CTolvaneLayer() {
    endTweens(false);
    if (!surfaceManager || kind != kKindWrapper) return;
    // Both pages usually share one surface, and the layer took one hold on it: it is given back once.
    std::vector<std::shared_ptr<ISurface>> surfaces;
    collectPageSurfaces(pages[size_t(frontPage)].get(), surfaces);
    if (backPage != frontPage) collectPageSurfaces(pages[size_t(backPage)].get(), surfaces);
    for (const auto& surface : surfaces) surfaceManager->release(surface);
}

void CTolvaneLayer::addTweenId(const std::shared_ptr<CTweenRegistry>& registry, int32_t id) {
    tweens = registry;
    tweenIds.insert(id);
}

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

void CTolvaneLayer::advanceSource(ILayer* page) {
    if (!source || !page) return;
    if (!page->getVisible() || !(page->getXScale() > 0.0f) || !(page->getYScale() > 0.0f)) return;
    source->update();
    addDirtyFlags(kDirtyContent);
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

bool CTolvaneLayer::childrenNeedRedraw(bool back) {
    if (source) return true;
    return CLayerSet::childrenNeedRedraw(back);
}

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
