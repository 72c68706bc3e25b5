// CStage's side of the tags that change existing layers: property keywords, pointer events, dragging,
// pixel edits, the surfaces that lysave writes, and frame animations.
#include "display/stage.h"

#include "core/char_code.h"
#include "core/file.h"
#include "core/tolvane_pack_file_factory.h"
#include "display/animation_layer.h"
#include "display/layer_properties.h"
#include "display/pixel_filter.h"
#include "display/tolvane_layer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"

#include <cstdlib>

namespace tolvane {
namespace {

const std::string* findParameter(const std::map<std::string, std::string>& parameters, const char* key) {
    const auto found = parameters.find(key);
    return found == parameters.end() ? nullptr : &found->second;
}

} // namespace

// Looks the id up in the tree first. "!" stands for the root only when no layer has that path. An
// id starting with '~' names a message layer by the rest of the id, so "~main" looks up "main".
// Properties go to the layer's back page before the tag keywords are read. kNone means no layer
// and no message layer matched.
ILayerStage::ETarget CStage::setLayerProperties(const std::string& id,
                                                const std::map<std::string, std::string>& parameters) {
    std::shared_ptr<CTolvaneLayer> layer = std::dynamic_pointer_cast<CTolvaneLayer>(rootLayer->findLayer(id));
    if (!layer && id == "!") layer = rootLayer;
    if (layer) {
        layer->applyProperties(parameters);
        applyLayerTagKeywords(*layer, parameters);
        return ETarget::kLayer;
    }
    if (id.empty() || id[0] != '~') return ETarget::kNone;
    SMessageLayer* message = findMessageLayer(id.substr(1));
    if (!message || !message->layer) return ETarget::kNone;
    tolvane::setLayerProperties(parameters, message->layer);
    return ETarget::kMessageLayer;
}

// Reads the keywords that the page property setter does not take. Keys that are absent leave their
// settings unchanged, so a tag touches only what it names.
void CStage::applyLayerTagKeywords(CTolvaneLayer& layer,
                                   const std::map<std::string, std::string>& parameters) {
    const int kind = layer.getCharCodeKind();
    // The value is a comma list of names, and each name is itself a parameter key whose value is a
    // layer path. For example, shadertexture="a,b" with a="bg.1" gives a texture called "a" from
    // the surface of layer bg.1. Names with no key, no layer or no surface are skipped.
    // setShaderTextures is still called, even with an empty list.
    if (const std::string* names = findParameter(parameters, "shadertexture")) {
        std::vector<std::string> parts;
        splitString(*names, parts, ",", kind);
        ILayer::TShaderTextures textures;
        for (const std::string& name : parts) {
            const std::string* path = findParameter(parameters, name.c_str());
            if (!path) continue;
            const std::shared_ptr<CLayerSet> source = rootLayer->findLayer(*path);
            if (!source) continue;
            if (std::shared_ptr<ISurface> surface = source->getSurface())
                textures.emplace_back(name, surface);
        }
        layer.setShaderTextures(textures);
    }
    if (const std::string* value = findParameter(parameters, "clickablethreshold"))
        layer.setClickableThreshold(std::atoi(value->c_str()));
    if (const std::string* value = findParameter(parameters, "draggable"))
        layer.setDraggable(readTagFlag(*value));
    // Only exactly four parts are used. The right and bottom edges are inclusive, so
    // "10,20,109,219" gives left 10, top 20, width 100 and height 200. Any other count of parts
    // leaves the drag area as it was.
    if (const std::string* value = findParameter(parameters, "dragarea")) {
        std::vector<std::string> parts;
        splitString(*value, parts, ",", "\\", kind);
        if (parts.size() == 4) {
            const float left = float(readTagNumber(parts[0])), top = float(readTagNumber(parts[1]));
            const float right = float(readTagNumber(parts[2])), bottom = float(readTagNumber(parts[3]));
            layer.setDragArea(TRect<float>(left, top, right - left + 1.0f, bottom - top + 1.0f, true));
        }
    }
    // The on/off switch comes from readTagFlag. The format is changed only for the exact strings
    // "1" (alpha) and "2" (opaque); any other value keeps the current format.
    if (const std::string* value = findParameter(parameters, "intermediate_render")) {
        layer.setIntermediateRender(readTagFlag(*value));
        if (*value == "1") layer.setIntermediateFormat(kSurfaceFormatAlpha);
        if (*value == "2") layer.setIntermediateFormat(kSurfaceFormatOpaque);
    }
    // An empty value clears the mask. Otherwise the surface manager takes a hold on the named
    // surface, and setPooledMask decides which hold goes back: the old mask's, or the new one's if
    // it is refused.
    if (const std::string* value = findParameter(parameters, "intermediate_render_mask"))
        layer.setPooledMask(value->empty() ? nullptr : surfaceManager->get(*value));
    // The value is on a 0–255 scale, so 128 becomes about 0.502. It sets the kept shown alpha, not
    // the current alpha; fadeListedLayer fades in to this value.
    if (const std::string* value = findParameter(parameters, "alpha"))
        layer.setShownAlpha(float(readTagNumber(*value) / 255.0));
}

std::string CStage::compileUserShader(const std::string& name, const std::string& source) {
    return renderer->compileUserShader(name, source);
}

// Returns true when the file cannot be made or opened, when its size is negative or above limit,
// or when the read comes up short. Returns false only when all of its bytes are in bytes. A file
// larger than limit is closed without being read.
bool CStage::readGameFile(const std::string& name, size_t limit, std::string& bytes) {
    const std::shared_ptr<CFile> file = fileFactory->create();
    if (!file || file->open(name)) return true;
    const int64_t size = file->getSize();
    if (size < 0 || uint64_t(size) > limit) {
        file->close();
        return true;
    }
    bytes.assign(size_t(size), '\0');
    const bool incomplete = file->read(&bytes[0], bytes.size()) != bytes.size();
    file->close();
    return incomplete;
}

// Wraps the handler so that each call passes the layer's current path. That path is found by
// searching the tree the layer was set in, and falls back to the path given here. An empty handler
// gives an empty function, so setting one clears the layer's reaction.
std::function<void()> CStage::followPath(const std::shared_ptr<CLayerSet>& layer, const std::string& path,
                                         TLayerHandler handler) {
    if (!handler) return nullptr;
    // The reaction outlives neither its layer nor the tree it was set in: both are held weakly, and a layer
    // that is no longer in that tree keeps the path it was set at.
    std::weak_ptr<CLayerSet> weakLayer = layer;
    std::weak_ptr<CLayerSet> weakRoot = rootLayer;
    return [weakLayer, weakRoot, path, handler = std::move(handler)] {
        std::string now;
        const std::shared_ptr<CLayerSet> held = weakLayer.lock();
        const std::shared_ptr<CLayerSet> root = weakRoot.lock();
        if (!held || !root || !findPathInTree(*root, held.get(), now)) now = path;
        handler(now);
    };
}

// Changes only the reaction, not the layer's enabled switch for this kind. Returns false when no
// layer has the path.
bool CStage::setLayerEventHandler(const std::string& path, int kind, TLayerHandler handler) {
    const std::shared_ptr<CLayerSet> layer = rootLayer->findLayer(path);
    if (!layer) return false;
    // The switch stays as it is: a button locked by lyevent stays locked when its reaction changes.
    layer->setEventHandler(kind, followPath(layer, path, std::move(handler)));
    return true;
}

// Unlike setLayerEventHandler, this also turns the kind on, but only for wrapper layers. A group
// keeps its children's switches as they are.
bool CStage::initLayerEvent(const std::string& path, int kind, TLayerHandler handler) {
    const std::shared_ptr<CLayerSet> layer = rootLayer->findLayer(path);
    if (!layer) return false;
    layer->setEventHandler(kind, followPath(layer, path, std::move(handler)));
    // A group's own page is never hit: its children's switches stay as they are.
    if (layer->getKind() == CLayerSet::kKindWrapper) layer->setEventEnabled(kind, true);
    return true;
}

// When descendants is given, it gets the full path of every engine layer below this one, including
// those in nested groups. For example, path "menu" with a child "btn" adds "menu.btn". Layers that
// are not engine layers add nothing.
bool CStage::setLayerEventEnabled(const std::string& path, int kind, bool enabled,
                                  std::vector<std::string>* descendants) {
    const std::shared_ptr<CLayerSet> layer = rootLayer->findLayer(path);
    if (!layer) return false;
    layer->setEventEnabled(kind, enabled);
    auto engineLayer = std::dynamic_pointer_cast<CTolvaneLayer>(layer);
    if (descendants && engineLayer) {
        CTolvaneLayer::TLayerMap below;
        engineLayer->collectChildren(below);
        for (const auto& entry : below) descendants->push_back(path + "." + entry.first);
    }
    return true;
}

bool CStage::beginLayerDrag(const std::string& path) {
    const std::shared_ptr<CLayerSet> layer = rootLayer->findLayer(path);
    if (!layer) return false;
    layer->beginDrag();
    return true;
}

bool CStage::editLayerPixels(const std::string& path, const std::map<std::string, std::string>& parameters,
                             std::string& message) {
    auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(rootLayer->findLayer(path));
    if (!layer) return false;
    message = tolvane::editLayerPixels(*layer, parameters);
    return true;
}

bool CStage::findLayerSurface(const std::string& path, std::shared_ptr<ISurface>& surface) {
    const std::shared_ptr<CLayerSet> layer = rootLayer->findLayer(path);
    if (!layer) return false;
    surface = layer->getSurface();
    return true;
}

// Holds the frame's surface and, if the frame has one, its mask, both from the surface manager. If
// the mask cannot be loaded, the surface's hold is given back so that a failed frame holds
// nothing.
std::shared_ptr<ILayer> CStage::makeAnimationFrame(const SAnimationFrame& frame) {
    const std::shared_ptr<ISurface> surface = surfaceManager->get(frame.file);
    if (!surface) return nullptr;
    std::shared_ptr<ISurface> mask;
    if (frame.hasMask) {
        mask = surfaceManager->get(frame.mask);
        if (!mask) {
            surfaceManager->release(surface);
            return nullptr;
        }
    }
    std::shared_ptr<ILayer> layer = renderer->createLayer();
    layer->setSurface(surface);
    if (mask) {
        layer->setMaskSurface(mask);
        // A mask the frame cannot use would otherwise stay held with nothing to give it back.
        if (layer->getMaskSurface() != mask) surfaceManager->release(mask);
    }
    // The anchor is set to the centre, so a frame 200 wide gets anchorX 100. Because the frame's
    // properties are applied after this, they can override the anchor.
    layer->setAnchorX(layer->getWidth() * 0.5f);
    layer->setAnchorY(layer->getHeight() * 0.5f);
    tolvane::setLayerProperties(frame.properties, layer);
    return layer;
}

// Gives back the surface and mask holds of a frame layer. Anything that is not an ILayer,
// including null, is ignored.
void CStage::releaseFrame(const std::shared_ptr<IDisplayObject>& frame) {
    auto* layer = dynamic_cast<ILayer*>(frame.get());
    if (!layer) return;
    if (auto surface = layer->getSurface()) surfaceManager->release(surface);
    if (auto mask = layer->getMaskSurface()) surfaceManager->release(mask);
}

// The first frame is made before the old branch is removed. An unreadable file therefore returns
// kUnreadable with the layer at path left untouched. Otherwise the branch at path is removed and
// reported through replaced, and a new engine layer wrapping the animation takes its place.
ILayerStage::EAnimationResult CStage::createAnimation(const std::string& path, const SAnimationFrame& frame,
                                                      int loopCount, SRemovedBranch* replaced) {
    std::shared_ptr<ILayer> first = makeAnimationFrame(frame);
    if (!first) return EAnimationResult::kUnreadable;
    auto animation = std::make_shared<CAnimationLayer>(renderer);
    animation->setFrame(first);
    animation->setLoopCount(loopCount);
    removeBranch(path, std::string(), replaced);
    rootLayer->setLayer(path, std::make_shared<CTolvaneLayer>(renderer, animation, surfaceManager));
    return EAnimationResult::kDone;
}

// A null frame loads nothing. The animation must be the layer's edit page; otherwise any loaded
// frame is given back and kNoAnimation is returned.
ILayerStage::EAnimationResult CStage::addAnimationFrame(const std::string& path, const SAnimationFrame* frame,
                                                        uint32_t timeMs) {
    std::shared_ptr<ILayer> frameLayer;
    if (frame) {
        frameLayer = makeAnimationFrame(*frame);
        if (!frameLayer) return EAnimationResult::kUnreadable;
    }
    const std::shared_ptr<CLayerSet> set = rootLayer->findLayer(path);
    auto* animation = set ? dynamic_cast<CAnimationLayer*>(set->getEditPage().get()) : nullptr;
    if (!animation) {
        releaseFrame(frameLayer);
        return EAnimationResult::kNoAnimation;
    }
    // Frame 0 belongs to init: a frame loaded for time 0 is not kept, so its holds go back now.
    if (timeMs == 0) {
        releaseFrame(frameLayer);
        return EAnimationResult::kDone;
    }
    CAnimationLayer::TFrameMap& frames = animation->getFrames();
    const auto replaced = frames.find(timeMs);
    // A frame already at this time is replaced. Its holds go back now unless a separate front page
    // holds the very same frame object at the same time.
    if (replaced != frames.end()) {
        // The front page may still show the frame until the next flip; then the layer's end gives it back.
        auto* front = dynamic_cast<CAnimationLayer*>(set->getFrontPage().get());
        bool shown = false;
        if (front && front != animation) {
            const auto onFront = front->getFrames().find(timeMs);
            shown = onFront != front->getFrames().end() && onFront->second == replaced->second;
        }
        if (!shown) releaseFrame(replaced->second);
    }
    animation->addFrame(frameLayer, timeMs);
    return EAnimationResult::kDone;
}

} // namespace tolvane
