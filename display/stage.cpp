#include "display/stage.h"

#include "core/char_code.h"
#include "core/file_system.h"
#include "core/pack_context.h"
#include "core/tolvane_pack_file_factory.h"
#include "display/draw_into.h"
#include "display/gpu_layer.h"
#include "display/i_window_video.h"
#include "display/layer.h"
#include "display/layer_properties.h"
#include "display/screen_fit.h"
#include "display/tolvane_layer.h"
#include "display/tween.h"
#include "display/tween_registry.h"
#include "graphics/blend.h"
#include "graphics/gpu_renderer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/image_loaders.h"
#include "graphics/jpg.h"
#include "graphics/png.h"
#include "graphics/psd_loader.h"
#include "graphics/software_renderer.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "platform/native_window.h"
#include "script/i_message_layer.h"
#include "script/variables.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tolvane {
namespace {

void drawAndClear(const std::shared_ptr<IDisplayObject>& object, const CMatrix2D& matrix) {
    if (!object) return;
    object->draw(matrix, 1.0f);
    object->clearDrawnFlags();
}

} // namespace

CStage::CStage(INativeWindow* window, const SStageSettings& settings, TRendererMaker makeGpuRenderer,
               std::shared_ptr<CPackContext> packs)
    : tweens(std::make_shared<CTweenRegistry>()), window(window) {
    if (!settings.forceSoftware && makeGpuRenderer) {
        renderer = makeGpuRenderer();
        if (renderer && renderer->initialize(window)) renderer.reset();
    }
    if (!renderer) {
        std::shared_ptr<CSoftwareRenderer> software = makeSoftwareRenderer(makeSoftwareLayer);
        software->initialize(window);
        renderer = software;
        softwareRenderer = software;
    }

    screenWidth = settings.width;
    screenHeight = settings.height;
    sideCut = settings.sideCut;
    if (screenWidth == 0) screenWidth = renderer->getWidth();
    if (screenHeight == 0) screenHeight = renderer->getHeight();

    captureSurface = renderer->createSurface();
    captureSurface->create(screenWidth, screenHeight, kSurfaceFormatOpaque, kSurfaceFlagRenderTarget);

    // The upscaling pass needs the GPU at feature level 11_0.
    // A device made again after a loss shows nothing until the next frame is drawn, changed or not.
    renderer->registerDeviceListener(reinterpret_cast<uintptr_t>(this), [this](bool restored) {
        if (restored) redrawRequested.store(true);
    });
    if (renderer->getFeatureLevel() == CGpuRenderer::kFeatureLevel11_0) {
        upscaleSource = renderer->createSurface();
        upscaleSource->create(screenWidth, screenHeight, kSurfaceFormatOpaque,
                              ESurfaceFlags(kSurfaceFlagRenderTarget | kSurfaceFlagComputeOutput));
        upscaleLayer = renderer->createLayer();
        if (upscaleLayer) upscaleLayer->setSurface(renderer->createSurface());
        std::weak_ptr<IGraphicsRenderer> weakGpu = renderer;
        auto cache = std::make_shared<TUpscalerCache>();
        upscaler = [weakGpu, cache](const std::shared_ptr<ISurface>& output,
                                    const std::shared_ptr<ISurface>& input, float sharpness) {
            const auto owner = weakGpu.lock();
            if (!owner || owner->initUpscaler()) return;
            owner->runUpscaler(output, input, *cache, sharpness);
        };
    }

    fileFactory = std::make_shared<CTolvanePackFileFactory>(std::move(packs));
    imageLoaders = std::make_shared<CImageLoaders>(fileFactory);
    imageLoaders->addLoader(std::make_shared<CPng>());
    imageLoaders->addLoader(std::make_shared<CJpg>());
    imageLoaders->addLoader(std::make_shared<CPsdLoader>());

    std::weak_ptr<IGraphicsRenderer> weakRenderer = renderer;
    surfaceManager = std::make_shared<CSurfaceManager>(
        [weakRenderer]() -> std::shared_ptr<ISurface> {
            const auto owner = weakRenderer.lock();
            return owner ? owner->createSurface() : makeSurface();
        },
        imageLoaders, settings.surfaceCacheSize,
        [log = fileFactory->getContext()->getLogPointer()](const std::string& line) { log->write(line); });

    rootLayer = makeRootLayer();

    transitionLayer = renderer->createLayer();
    ruleSurface = renderer->createSurface();
    const std::shared_ptr<ISurface> transitionSurface = renderer->createSurface();
    transitionLayer->setSurface(transitionSurface);
    transitionSurface->create(screenWidth, screenHeight, kSurfaceFormatOpaque, kSurfaceFlagRenderTarget);

    sideLayerA = renderer->createLayer();
    sideLayerB = renderer->createLayer();
    sideSurface = renderer->createSurface();
    sideLayerA->setSurface(sideSurface);
    sideLayerB->setSurface(sideSurface);

    if (!settings.sidePicture.empty()) {
        sidePicture = makeSurface();
        if (imageLoaders->loadFile(sidePicture, settings.sidePicture)) sidePicture.reset();
    }

    relayoutScreen();
    selectMessageLayer(std::string(), 0);
    powerSaving = settings.powerSaving != 0;
    if (settings.powerSaving == 2) redrawRequested.store(true);
}

CStage::~CStage() {
    renderer->unregisterDeviceListener(reinterpret_cast<uintptr_t>(this));
    stopMessageLayerTweens();
}

std::shared_ptr<CTolvaneLayer> CStage::makeRootLayer() {
    return std::make_shared<CTolvaneLayer>(renderer, surfaceManager);
}

std::shared_ptr<ILayer> CStage::makeMessageLayer() {
    // Until the text module binds its maker, a message layer is a plain layer of the renderer that has its
    // place in the tree, its name and its properties.
    if (!messageLayerMaker) return renderer->createLayer();
    SMessageLayerParts parts;
    parts.renderer = renderer;
    parts.files = fileFactory;
    parts.images = imageLoaders;
    parts.tweens = tweens;
    std::shared_ptr<ILayer> layer = messageLayerMaker(parts);
    return layer ? layer : renderer->createLayer();
}

void CStage::setMessageLayerMaker(TMessageLayerMaker maker) {
    messageLayerMaker = std::move(maker);
    const std::string current = currentMessageLayerName;
    for (auto& entry : messageLayers) {
        const bool inTree = entry.second.inTree;
        if (inTree) removeMessageHost(entry.second.layer);
        entry.second.layer = makeMessageLayer();
        if (inTree) hostSinglePage(entry.first, entry.second.layer);
    }
    selectMessageLayer(current, 0);
    changeSinceDraw = true;
}

std::shared_ptr<ILayer> CStage::getMessageLayer(const std::string& name) {
    const auto found = messageLayers.find(name);
    return found == messageLayers.end() ? nullptr : found->second.layer;
}

void CStage::removeMessageHost(const std::shared_ptr<ILayer>& layer) {
    removeFromBothSides([&](CLayerSet& child) { return child.getFrontPage() == layer; });
}

void CStage::removeFromBothSides(const std::function<bool(CLayerSet&)>& match) {
    walkBothSides([&](const std::shared_ptr<CLayerSet>& child) { return match(*child); });
}

void CStage::walkBothSides(const std::function<bool(const std::shared_ptr<CLayerSet>&)>& visit) {
    std::function<void(CLayerSet&)> walk = [&](CLayerSet& set) {
        for (CLayerSet::TChildMap* children : {&set.getFrontChildren(), &set.getEditChildren()}) {
            for (auto it = children->begin(); it != children->end();) {
                const std::shared_ptr<CLayerSet> child = it->second;
                if (child && visit(child)) {
                    it = children->erase(it);
                    continue;
                }
                if (child && child->getKind() == CLayerSet::kKindGroup) walk(*child);
                ++it;
            }
        }
    };
    walk(*rootLayer);
}

void CStage::handMessageHostsTo(const std::shared_ptr<ILayer>& layer, const std::shared_ptr<ILayer>& copy) {
    walkBothSides([&](const std::shared_ptr<CLayerSet>& child) {
        if (child->getFrontPage() == layer)
            if (auto host = std::dynamic_pointer_cast<CTolvaneLayer>(child)) host->replacePage(layer, copy);
        return false;
    });
}

std::shared_ptr<CLayerSet> CStage::takeLayer(const std::string& path) {
    const std::shared_ptr<CLayerSet> layer = rootLayer->findLayer(path);
    if (!layer) return nullptr;
    removeFromBothSides([&](CLayerSet& child) { return &child == layer.get(); });
    changeSinceDraw = true;
    return layer;
}

void CStage::putLayer(const std::string& path, std::shared_ptr<CLayerSet> layer) {
    rootLayer->restoreLayer(path, std::move(layer));
}

void CStage::stopMessageLayerTweens() {
    for (const auto& entry : messageLayers) {
        const auto tweens = messageLayerTweens.find(entry.first);
        if (tweens == messageLayerTweens.end()) continue;
        for (const int32_t id : tweens->second) this->tweens->endTween(id, false);
    }
}

void CStage::resetLayers() {
    rootLayer = makeRootLayer();
    stopMessageLayerTweens();
    messageLayers.clear();
    messageLayerTweens.clear();
    uiObjects.clear();
    currentMessageLayer.reset();
    selectMessageLayer("backlog", 0);
    selectMessageLayer(std::string(), 0);
    // What went (message layers and widgets drawn over the tree) leaves no dirty layer behind to show it.
    changeSinceDraw = true;
}

IMessageLayer* CStage::getCurrentMessageLayer() {
    return dynamic_cast<IMessageLayer*>(currentMessageLayer.get());
}

bool CStage::finishTransitionTween() {
    const int32_t id = transitionTweenId;
    transitionTweenId = 0;
    ITween* tween = id != 0 ? tweens->findTween(id) : nullptr;
    if (!tween) return false;
    tween->finish();
    return true;
}

bool CStage::isLayerPlayingVideo(const std::string& path) {
    auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(rootLayer->findLayer(path));
    return layer && layer->isSourcePlaying();
}

void CStage::drawFrameInto(const std::shared_ptr<ISurface>& target) {
    if (!target) return;
    drawInto(*renderer, target, [&] { drawFrame(screenMatrix); });
    if (target == captureSurface) captureTaken = true;
    // This pass took the dirty bits that the window's next frame must still show.
    changeSinceDraw = true;
}

void CStage::requestRedraw() {
    // May come from the main thread while the frame thread draws: both writes are atomic.
    redrawRequested.store(true);
}

bool CStage::hasPendingChange() {
    if (transitionMode != kTransitionNone) return true;
    // Outside a transition only the front side is shown: a back page edited and not yet flipped stays
    // dirty until it is, and changes nothing on screen meanwhile.
    if (rootLayer->isDirty()) return true;
    for (const auto& object : uiObjects)
        if (object.second && object.second->isDirty()) return true;
    for (const auto& overlay : windowOverlays)
        if (overlay.second->isDirty()) return true;
    for (const auto& entry : messageLayers)
        if (!entry.second.inTree && entry.second.layer && entry.second.layer->isDirty()) return true;
    return avoidLayer && avoidLayer->isDirty();
}

bool CStage::isStill() {
    if (drawEveryFrame || changeSinceDraw || redrawRequested.load()) return false;
    if (video && video->isPlaying()) return false;
    if (tweens->countTweens() != 0 || surfaceManager->isLoadingAny()) return false;
    // The window asks right after a frame: when its draw found nothing to show, nothing has changed since,
    // and the tree need not be asked again.
    return unchangedAtDraw || !hasPendingChange();
}

uint32_t CStage::getMsUntilNextFrame() {
    // Only the shown side counts: a still stage is in no transition. What is drawn over the tree moves on as
    // the tree does (a message layer there, with the click-wait glyph behind its text).
    uint32_t due = rootLayer->getMsUntilNextFrame();
    const auto sooner = [&due](const std::shared_ptr<IDisplayObject>& object) {
        if (object) due = std::min(due, object->getMsUntilNextFrame());
    };
    for (const auto& object : uiObjects) sooner(object.second);
    for (const auto& overlay : windowOverlays) sooner(overlay.second);
    for (const auto& entry : messageLayers)
        if (!entry.second.inTree) sooner(entry.second.layer);
    sooner(avoidLayer);
    return due;
}

void CStage::updateLayers() {
    unchangedAtDraw = false;
    if (transitionMode != kTransitionNone) return;
    // What the update pass deals with (a position, a visibility) stays dirty until the draw after it clears
    // it, so that the draw still finds the change to show.
    rootLayer->update(stageMatrix, 1.0f);
    for (const auto& object : uiObjects)
        if (object.second) object.second->update(stageMatrix, 1.0f);
    for (const auto& entry : messageLayers)
        if (!entry.second.inTree && entry.second.layer) entry.second.layer->update(stageMatrix, 1.0f);
    for (const auto& overlay : windowOverlays) overlay.second->update(screenMatrix, 1.0f);
}

void CStage::setUiObject(const std::string& id, std::shared_ptr<IDisplayObject> object) {
    if (object)
        uiObjects[id] = std::move(object);
    else
        uiObjects.erase(id);
    changeSinceDraw = true;
}

void CStage::setWindowOverlay(const std::string& name, std::shared_ptr<IDisplayObject> object) {
    if (object)
        windowOverlays[name] = std::move(object);
    else
        windowOverlays.erase(name);
    changeSinceDraw = true;
}

void CStage::draw() {
    unchangedAtDraw = false;
    if (video && video->isPlaying()) {
        drawWindowVideo();
        windowVideoShown = true;
        return;
    }
    // The window still shows the video's last frame: the tree is drawn again whatever changed.
    if (windowVideoShown) {
        windowVideoShown = false;
        changeSinceDraw = true;
    }
    if (redrawRequested.exchange(false)) changeSinceDraw = true;
    // A frame in which nothing changed would present the picture the window already shows: it is neither
    // drawn nor presented, whatever the power-saving setting.
    if (!drawEveryFrame && !changeSinceDraw && !hasPendingChange()) {
        unchangedAtDraw = true;
        return;
    }
    changeSinceDraw = false;

    if (renderer->applyDefaultState()) relayoutScreen();
    const bool upscaling = screenScale > 1.0f && upscaleSharpness >= 0.0f && upscaleSource && upscaleLayer;
    if (upscaling) renderer->setRenderTarget(upscaleSource);
    // Every drawn frame starts clear: a part of the screen that no layer covers must not show an older
    // frame (a layer that moved or went away).
    renderer->clear();
    if (clearFrames > 0) --clearFrames;
    drawFrame(drawMatrix);
    if (upscaling) {
        renderer->setRenderTarget(nullptr);
        if (upscaler) upscaler(upscaleLayer->getSurface(), upscaleSource, upscaleSharpness);
        upscaleLayer->addDirtyFlags(kDirtyContent);
        drawAndClear(upscaleLayer, upscaleMatrix);
    }
    // The bands and the overlays are drawn at window pixels: a software picture fitted into a larger
    // window is scaled into it first, so that they are not scaled with it.
    if (softwareRenderer) softwareRenderer->beginWindowPass();
    drawAndClear(sideLayerA, screenMatrix);
    drawAndClear(sideLayerB, screenMatrix);
    for (const auto& overlay : windowOverlays) drawAndClear(overlay.second, screenMatrix);
    renderer->present();
}

void CStage::drawFrame(const CMatrix2D& matrix) {
    rootLayer->draw(matrix, 1.0f);
    if (transitionMode == kTransitionNone) {
        rootLayer->clearDrawnFlags();
    } else {
        const bool renderSource = transitionSourceDirty || rootLayer->getEditPage()->isDirty() ||
                                  rootLayer->childrenNeedRedraw(true);
        const std::shared_ptr<ISurface> transitionSurface = transitionLayer->getSurface();
        if (renderSource && transitionSurface) {
            transitionSourceDirty = false;
            drawInto(*renderer, transitionSurface, [&] { rootLayer->drawBackPage(screenMatrix, 1.0f); });
            // The layer keeps a resampled copy when the screen is scaled; its pixels changed under it.
            transitionLayer->addDirtyFlags(kDirtyContent);
        }
        rootLayer->clearDrawnFlags();
        if (transitionMode == kTransitionRule) {
            transitionLayer->setMaskSurface(ruleSurface);
            transitionLayer->setMaskThreshold(wipeVague, wipeStep);
        }
        drawAndClear(transitionLayer, matrix);
    }
    for (const auto& object : uiObjects) drawAndClear(object.second, matrix);
    for (const auto& entry : messageLayers)
        if (!entry.second.inTree) drawAndClear(entry.second.layer, matrix);
    if (avoidLayer) drawAndClear(avoidLayer, matrix);
}

void CStage::endTransition() {
    if (transitionMode == kTransitionRule) {
        transitionLayer->setMaskSurface(nullptr);
        transitionLayer->setMaskThreshold(-1, 0);
    }
    transitionMode = kTransitionNone;
    transitionSourceDirty = true;
    rootLayer->flip();
    redrawRequested.store(true);
}

std::shared_ptr<CSurface> CStage::captureScreen(int width, int height) {
    // Before any capture the surface holds no picture of the game.
    if (!captureTaken || !captureSurface || captureSurface->getWidth() <= 0 ||
        captureSurface->getHeight() <= 0)
        return nullptr;
    std::shared_ptr<CSurface> picture = makeSurface();
    if (picture->create(width, height, kSurfaceFormatOpaque, kSurfaceFlagNone)) return nullptr;
    captureSurface->lock();
    if (width == captureSurface->getWidth() && height == captureSurface->getHeight()) {
        // At its own size the picture is the capture as it stands: the stretch's 16-bit steps would pull
        // every pixel a little towards its upper-left neighbour.
        copyPixelRect(*picture, *captureSurface, SBlitRect{0, 0, 0, 0, width, height, true});
    } else {
        stretchBilinear(width, height, 0.0f, 0.0f, float(captureSurface->getWidth()),
                        float(captureSurface->getHeight()), 0.0f, 0.0f, *captureSurface, *picture);
    }
    picture->unlock();
    return picture;
}

void CStage::setInputTransform(float scale) {
    inputScale = scale;
    // In software the presented picture may itself be fitted into the window: the pointer goes through both.
    if (applyInputTransform)
        applyInputTransform(inputScale * presentFit.inputScale,
                            presentFit.offsetX + screenOffsetX * presentFit.scale,
                            presentFit.offsetY + screenOffsetY * presentFit.scale, presentFit);
}

void CStage::placeSoftwarePicture() {
    if (!softwareRenderer) return;
    // The software renderer draws at the size its buffer was made; a client area that differs since (full
    // screen) shows that picture fitted, as the GPU renderer fits the game screen into its buffer.
    int clientWidth = 0, clientHeight = 0;
    if (window) window->getClientSize(clientWidth, clientHeight);
    presentFit = fitScreen(clientWidth, clientHeight, renderer->getWidth(), renderer->getHeight(), sideCut);
    softwareRenderer->setPresentPlacement(presentPlacement());
}

SPresentPlacement CStage::presentPlacement() const {
    SPresentPlacement placement;
    if (presentFit.layout == SScreenFit::kFitNone) return placement;
    placement.width = renderer->getWidth();
    placement.height = renderer->getHeight();
    placement.scale = presentFit.scale;
    placement.offsetX = presentFit.offsetX;
    placement.offsetY = presentFit.offsetY;
    return placement;
}

void CStage::placeSideBands(const SScreenFit& fit, int areaWidth, int areaHeight) {
    const bool vertical = fit.layout == SScreenFit::kFitVertical;
    const bool horizontal = fit.layout == SScreenFit::kFitHorizontal;
    const float offset = vertical ? fit.offsetY : horizontal ? fit.offsetX : 0.0f;
    if (sideCut || !(vertical || horizontal) || offset < 0.5f) {
        sideLayerA->setVisible(false);
        sideLayerB->setVisible(false);
        return;
    }
    const int band = int(std::floor(offset + 0.5f));
    if (sideSurface->create(vertical ? areaWidth : band, vertical ? band : areaHeight, kSurfaceFormatOpaque,
                            kSurfaceFlagNone)) {
        sideLayerA->setVisible(false);
        sideLayerB->setVisible(false);
        return;
    }
    sideSurface->lock();
    // Black first: a picture that cannot be tiled (none of its pixels) must not leave the fresh pixels shown.
    sideSurface->fill(0xFF000000u);
    if (sidePicture) tileCopy(*sideSurface, *sidePicture);
    sideSurface->unlock();
    // The layers keep what they made of the old size.
    sideLayerA->setSurface(sideSurface);
    sideLayerB->setSurface(sideSurface);
    sideLayerB->setLeft(vertical ? 0.0f : float(areaWidth - sideSurface->getWidth()));
    sideLayerB->setTop(vertical ? float(areaHeight - sideSurface->getHeight()) : 0.0f);
    sideLayerA->setVisible(true);
    sideLayerB->setVisible(true);
}

void CStage::relayoutScreen() {
    const int rendererWidth = renderer->getWidth(), rendererHeight = renderer->getHeight();
    stageMatrix = CMatrix2D();
    drawMatrix = CMatrix2D();
    screenScale = 1.0f;
    screenOffsetX = 0.0f;
    screenOffsetY = 0.0f;
    placeSoftwarePicture();
    const SScreenFit fit = fitScreen(rendererWidth, rendererHeight, screenWidth, screenHeight, sideCut);
    if (fit.layout == SScreenFit::kFitNone) {
        // A software picture fitted into a larger window has its bands in the window's pixels.
        int clientWidth = 0, clientHeight = 0;
        if (softwareRenderer && window) window->getClientSize(clientWidth, clientHeight);
        placeSideBands(presentFit, clientWidth, clientHeight);
        setInputTransform(1.0f);
        return;
    }

    switch (fit.layout) {
    case SScreenFit::kFitVertical:
        screenOffsetY = fit.offsetY;
        stageMatrix.translate(0.0f, fit.offsetY);
        break;
    case SScreenFit::kFitHorizontal:
        screenOffsetX = fit.offsetX;
        stageMatrix.translate(fit.offsetX, 0.0f);
        break;
    default:
        break;
    }
    const float offset = fit.layout == SScreenFit::kFitVertical ? fit.offsetY : fit.offsetX;
    screenScale = fit.scale;
    stageMatrix.scale(fit.scale, fit.scale);
    drawMatrix = stageMatrix;
    placeSideBands(fit, rendererWidth, rendererHeight);
    setInputTransform(fit.inputScale);

    if (screenScale > 1.0f && upscaleLayer) {
        if (const std::shared_ptr<ISurface> output = upscaleLayer->getSurface())
            output->create(int(std::ceil(float(screenWidth) * screenScale)),
                           int(std::ceil(float(screenHeight) * screenScale)), kSurfaceFormatOpaque,
                           ESurfaceFlags(kSurfaceFlagRenderTarget | kSurfaceFlagComputeOutput));
        if (upscaleSharpness >= 0.0f) drawMatrix = screenMatrix;
        upscaleMatrix = CMatrix2D();
        if (fit.layout == SScreenFit::kFitVertical) upscaleMatrix.translate(0.0f, offset);
        if (fit.layout == SScreenFit::kFitHorizontal) upscaleMatrix.translate(offset, 0.0f);
    }
}

void CStage::removeLayerTree(const std::string& path, std::vector<std::string>* names) {
    CTolvaneLayer::TLayerMap removed;
    rootLayer->collectLayers(path, removed);
    if (names)
        for (const auto& entry : removed) names->push_back(entry.first);
    rootLayer->setLayer(path, nullptr);
}

void CStage::selectMessageLayer(const std::string& name, int placement) {
    currentMessageLayerName = name;
    // A message layer moved into the tree or out of it changes the picture without a dirty layer.
    if (placement != 0) changeSinceDraw = true;
    const auto found = messageLayers.find(name);
    if (found != messageLayers.end()) {
        SMessageLayer& entry = found->second;
        // The layer itself moves to its new place and goes on as it was: its tweens, its text tweens and
        // whatever else holds it keep driving what is shown.
        if (placement > 0 && entry.inTree) {
            // Hosted again: only the page being edited changes, so the page on screen keeps showing the old
            // host and its text until the next flip. That host shows a copy instead, so that the old place
            // and the new never share one layer.
            if (auto copy = std::dynamic_pointer_cast<ILayer>(entry.layer->clone(true))) {
                handMessageHostsTo(entry.layer, copy);
                auto& copies = entry.shownCopies;
                copies.erase(
                    std::remove_if(copies.begin(), copies.end(),
                                   [](const std::weak_ptr<ILayer>& shown) { return shown.expired(); }),
                    copies.end());
                copies.push_back(copy);
            }
            rootLayer->setLayer(name, nullptr);
        } else if (placement < 0 && entry.inTree) {
            // Moved over the tree: the stage draws it from now on, so its hosts leave both sides of the tree
            // at once lest the text be drawn twice, and so do the old hosts of its copies.
            removeFromBothSides([&](CLayerSet& child) {
                const std::shared_ptr<ILayer> page = child.getFrontPage();
                if (page == entry.layer) return true;
                for (const auto& shown : entry.shownCopies)
                    if (page && shown.lock() == page) return true;
                return false;
            });
            entry.shownCopies.clear();
        }
        if (placement > 0) {
            entry.inTree = true;
            hostSinglePage(name, entry.layer);
        } else if (placement < 0) {
            entry.inTree = false;
        }
        currentMessageLayer = entry.layer;
        return;
    }
    const std::shared_ptr<ILayer> layer = makeMessageLayer();
    if (placement > 0) hostSinglePage(name, layer);
    messageLayers[name] = SMessageLayer{layer, placement > 0, {}};
    currentMessageLayer = layer;
}

void CStage::stepTweens(uint32_t now) {
    unchangedAtDraw = false;
    tweens->updateTweens(now);
}

void CStage::dropTweens() {
    tweens->clearTweens();
}

bool CStage::writeLayerInfo(CVariables& target, const std::string& path, const std::string& prefix) {
    const std::shared_ptr<CLayerSet> layer = rootLayer->findLayer(path);
    if (!layer) return false;
    getLayerInfo(layer->getEditPage(), target, prefix);
    return true;
}

namespace {

// The same layers as CTolvaneLayer::collectChildren gathers, in tree order.
void listChildren(CLayerSet& parent, const std::string& prefix, std::vector<std::string>& paths) {
    for (auto& child : parent.getEditChildren()) {
        auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(child.second);
        if (!layer) continue;
        const std::string path = prefix + child.first;
        paths.push_back(path);
        if (layer->getKind() == CLayerSet::kKindGroup) listChildren(*layer, path + ".", paths);
    }
}

} // namespace

void CStage::listLayerPaths(std::vector<std::string>& paths) {
    // Depth first in name order, a group before its children, so that the numbering follows the tree and
    // is the same on every run.
    listChildren(*rootLayer, std::string(), paths);
}

void CStage::bindSurface(const std::string& name, bool queued) {
    surfaceManager->bind(name, queued ? 1 : 0);
}

void CStage::unbindSurface(const std::string& name) {
    surfaceManager->unbind(name);
}

void CStage::clearSurfaceLoadQueue() {
    surfaceManager->clearLoadQueue();
}

bool CStage::isLoadingSurface(const std::string& name) {
    return name.empty() ? surfaceManager->isLoadingAny() : surfaceManager->isLoading(name);
}

bool CStage::selectUpscaler(float sharpness) {
    if (sharpness >= 0.0f) {
        if (!upscaleSource || !upscaleLayer || renderer->initUpscaler()) return true;
    }
    // A negative sharpness switches the pass off; the draw step uses it only while the screen is scaled up.
    upscaleSharpness = sharpness >= 0.0f ? sharpness : -1.0f;
    // The pass takes the tree drawn at game size, the window the tree drawn scaled: the layout chooses the
    // draw matrix for the pass now selected.
    relayoutScreen();
    changeSinceDraw = true;
    return false;
}

bool CStage::createLayer(const std::string& path, const SLayerPicture& picture, SRemovedBranch* replaced) {
    std::shared_ptr<ISurface> surface;
    if (!picture.file.empty()) surface = surfaceManager->get(picture.file);
    if (!surface) {
        if (!picture.hasColour) return true;
        surface = renderer->createSurface();
        if (!surface) return true;
        // A size that cannot be made leaves a surface without pixels: the layer then shows nothing.
        surface->create(picture.width, picture.height,
                        picture.opaque ? kSurfaceFormatOpaque : kSurfaceFormatAlpha, kSurfaceFlagNone);
        surface->lock();
        surface->fill(picture.colour);
        surface->unlock();
    }

    std::shared_ptr<ISurface> mask;
    if (picture.hasMask) {
        mask = surfaceManager->get(picture.mask);
        if (!mask || mask->getFormat() != kSurfaceFormatGray) {
            surfaceManager->release(surface);
            if (mask) surfaceManager->release(mask);
            return true;
        }
    }

    std::shared_ptr<ILayer> layer = renderer->createLayer();
    layer->setSurface(surface);
    if (mask) layer->setMaskSurface(mask);
    // Scaling and rotation turn about the picture's centre.
    layer->setAnchorX(layer->getWidth() * 0.5f);
    layer->setAnchorY(layer->getHeight() * 0.5f);

    removeBranch(path, std::string(), replaced);
    rootLayer->setLayer(path, std::make_shared<CTolvaneLayer>(renderer, layer, surfaceManager));
    return false;
}

void CStage::createPlaceholderLayer(const std::string& path, SRemovedBranch* replaced) {
    removeBranch(path, std::string(), replaced);
    rootLayer->setLayer(path,
                        std::make_shared<CTolvaneLayer>(renderer, renderer->createLayer(), surfaceManager));
}

void CStage::placeLayer(const std::string& path, std::shared_ptr<ILayer> layer) {
    removeLayerTree(path, nullptr);
    hostSinglePage(path, std::move(layer));
}

void CStage::hostSinglePage(const std::string& path, std::shared_ptr<ILayer> layer) {
    rootLayer->setLayer(path,
                        std::make_shared<CTolvaneLayer>(renderer, std::move(layer), surfaceManager, true));
}

TRect<float> CStage::getPictureArea() {
    const float width = float(renderer->getWidth()) - 2.0f * screenOffsetX;
    const float height = float(renderer->getHeight()) - 2.0f * screenOffsetY;
    return TRect<float>(screenOffsetX, screenOffsetY, width, height, true);
}

namespace {

bool isAtOrBelow(const std::string& name, const std::string& path) {
    return name == path ||
           (name.size() > path.size() && name.compare(0, path.size(), path) == 0 && name[path.size()] == '.');
}

} // namespace

bool findPathInTree(CLayerSet& root, const IDisplayObject* object, std::string& path) {
    if (!object) return false;
    std::function<bool(CLayerSet&, const std::string&)> walk = [&](CLayerSet& set,
                                                                   const std::string& prefix) {
        for (auto& child : set.getEditChildren()) {
            if (!child.second) continue;
            const std::string childPath = prefix + child.first;
            if (static_cast<const IDisplayObject*>(child.second.get()) == object) {
                path = childPath;
                return true;
            }
            if (child.second->getKind() == CLayerSet::kKindGroup && walk(*child.second, childPath + "."))
                return true;
        }
        return false;
    };
    return walk(root, std::string());
}

void CStage::dropHostedMessageLayers(const std::string& path, const std::string& kept,
                                     std::vector<std::string>& dropped) {
    const size_t first = dropped.size();
    for (auto entry = messageLayers.begin(); entry != messageLayers.end();) {
        const std::string& name = entry->first;
        if (!entry->second.inTree || !isAtOrBelow(name, path) || (!kept.empty() && isAtOrBelow(name, kept))) {
            ++entry;
            continue;
        }
        // Its hosts left with the branch; a copy shown on the front page goes at the flip with them.
        const auto tweenIds = messageLayerTweens.find(name);
        if (tweenIds != messageLayerTweens.end()) {
            const std::set<int32_t> ids = tweenIds->second;
            messageLayerTweens.erase(tweenIds);
            for (const int32_t id : ids) tweens->endTween(id, false);
        }
        dropped.push_back(name);
        entry = messageLayers.erase(entry);
    }
    for (size_t i = first; i < dropped.size(); ++i) {
        // The current layer's text left the screen with its branch, and a load, which has no place in the
        // tree for it, makes it again empty and over the tree: so does the running game, and the text after
        // this goes there in both.
        if (dropped[i] == currentMessageLayerName) selectMessageLayer(dropped[i], 0);
        for (const auto& listener : messageLayerRenamed) listener(dropped[i], std::string());
    }
}

void CStage::removeBranch(const std::string& path, const std::string& kept, SRemovedBranch* removed) {
    if (!removed) {
        removeLayerTree(path, nullptr);
        return;
    }
    removeLayerTree(path, &removed->layers);
    dropHostedMessageLayers(path, kept, removed->messageLayers);
}

bool CStage::hasLayerPlace(const std::string& path, const std::string& leaving) {
    const std::shared_ptr<CLayerSet> moving = leaving.empty() ? nullptr : rootLayer->findLayer(leaving);
    return rootLayer->hasPlaceFor(path, moving.get());
}

void CStage::deleteLayerBranch(const std::string& path, SRemovedBranch& removed) {
    removeBranch(path, std::string(), &removed);
}

bool CStage::renameLayer(const std::string& from, const std::string& to, std::vector<std::string>* moved,
                         SRemovedBranch* replaced) {
    const std::shared_ptr<CLayerSet> layer = rootLayer->findLayer(from);
    if (!layer) return true;
    std::vector<std::string> removed;
    removeLayerTree(from, &removed);
    // What was at to goes, as a deletion takes it; the message layers of the moving branch are not its own.
    SRemovedBranch gone;
    removeBranch(to, from, &gone);
    if (replaced) *replaced = std::move(gone);
    rootLayer->setLayer(to, layer);
    // A layered message layer belongs to its path even where the tree could not host it (inside a
    // picture, which holds no layers) or no longer does: it goes with the branch all the same, so that its
    // name, its text state and its records keep naming the same place as the layers around it.
    const std::string below = from + ".";
    for (const auto& entry : messageLayers)
        if (entry.second.inTree && entry.second.layer && entry.first.compare(0, below.size(), below) == 0 &&
            std::find(removed.begin(), removed.end(), entry.first) == removed.end())
            removed.push_back(entry.first);
    for (const std::string& oldPath : removed) {
        const std::string newPath = to + oldPath.substr(from.size());
        const auto message = messageLayers.find(oldPath);
        if (message != messageLayers.end() && message->second.layer) {
            messageLayers[newPath] = message->second;
            messageLayers.erase(oldPath);
            if (currentMessageLayerName == oldPath) currentMessageLayerName = newPath;
            for (const auto& listener : messageLayerRenamed) listener(oldPath, newPath);
        }
        const auto tweenIds = messageLayerTweens.find(oldPath);
        if (tweenIds != messageLayerTweens.end()) {
            messageLayerTweens[newPath] = tweenIds->second;
            messageLayerTweens.erase(oldPath);
        }
    }
    if (moved) moved->insert(moved->end(), removed.begin(), removed.end());
    return false;
}

bool CStage::findLayerPath(const IDisplayObject* object, std::string& path) {
    return findPathInTree(*rootLayer, object, path);
}

std::shared_ptr<IDisplayObject> CStage::findTweenTarget(const std::string& id) {
    std::shared_ptr<CLayerSet> layer = rootLayer->findLayer(id);
    if (!layer && id == "!") layer = rootLayer;
    if (layer) return layer;
    if (id.empty() || id[0] != '~') return nullptr;
    const auto message = messageLayers.find(id.substr(1));
    if (message == messageLayers.end() || !message->second.layer) return nullptr;
    return message->second.layer;
}

void CStage::attachTween(const std::string& id, int32_t tweenId) {
    std::shared_ptr<CLayerSet> layer = rootLayer->findLayer(id);
    if (!layer && id == "!") layer = rootLayer;
    if (layer) {
        if (auto engineLayer = std::dynamic_pointer_cast<CTolvaneLayer>(layer))
            engineLayer->addTweenId(tweens, tweenId);
        return;
    }
    if (id.empty() || id[0] != '~') return;
    const auto message = messageLayers.find(id.substr(1));
    if (message != messageLayers.end() && message->second.layer)
        messageLayerTweens[message->first].insert(tweenId);
}

void CStage::finishTweensOf(const std::string& id) {
    std::shared_ptr<CLayerSet> layer = rootLayer->findLayer(id);
    if (!layer && id == "!") layer = rootLayer;
    if (auto engineLayer = std::dynamic_pointer_cast<CTolvaneLayer>(layer)) {
        engineLayer->finishTweens();
    } else if (!layer && !id.empty() && id[0] == '~') {
        const auto found = messageLayerTweens.find(id.substr(1));
        if (found == messageLayerTweens.end()) return;
        // Copied: a completion may start tweens on the same message layer.
        const std::set<int32_t> ids = found->second;
        for (const int32_t tweenId : ids) tweens->endTween(tweenId, true);
    }
}

std::shared_ptr<CPackContext> CStage::getPackContext() const {
    return fileFactory->getContext();
}

CStage::SMessageLayer* CStage::findMessageLayer(const std::string& name) {
    const auto found = messageLayers.find(name);
    return found == messageLayers.end() ? nullptr : &found->second;
}

int CStage::getFeatureLevel() const {
    return renderer->getFeatureLevel();
}

std::shared_ptr<CStage> makeStage(INativeWindow* window, const SStageSettings& settings,
                                  std::shared_ptr<CPackContext> packs, TGlContextFactory glContexts) {
    CStage::TRendererMaker gpu;
    if (glContexts)
        gpu = [glContexts]() -> std::shared_ptr<IGraphicsRenderer> {
            return makeGpuRendererWithLayers(glContexts);
        };
    return std::make_shared<CStage>(window, settings, std::move(gpu), std::move(packs));
}

} // namespace tolvane
