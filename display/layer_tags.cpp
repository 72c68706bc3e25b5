// The tags that create, delete and rename layers of the tree, keeping the save data's layer records in step.
#include "display/layer_properties.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "script/i_save_data.h"
#include "script/tag_parameters.h"
#include "script/tolvane.h"

namespace tolvane {
namespace {

// Six hex digits (with or without "0x") are an opaque colour; anything else is AARRGGBB as written.
bool isOpaqueColourText(const std::string& text) {
    if (text.size() == 6) return true;
    return text.size() == 8 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

std::shared_ptr<ISurface> makeColourSurface(IGraphicsRenderer& renderer, const CScriptBlock& block) {
    const std::string& colourText = block.getParameter("color");
    const bool opaque = isOpaqueColourText(colourText);
    uint32_t colour = readTagHex(colourText);
    if (opaque) colour |= 0xFF000000u;
    std::shared_ptr<ISurface> surface = renderer.createSurface();
    if (!surface) return nullptr;
    // A size that cannot be made leaves a surface without pixels: the layer then shows nothing.
    surface->create(intParameter(block, "width"), intParameter(block, "height"),
                    opaque ? kSurfaceFormatOpaque : kSurfaceFormatAlpha, kSurfaceFlagNone);
    surface->lock();
    surface->fill(colour);
    surface->unlock();
    return surface;
}

} // namespace

CStage* CTolvane::getStage() const {
    return dynamic_cast<CStage*>(services.stage.get());
}

void CTolvane::tagLyc(CScriptBlock& block, bool replay) {
    CStage* stage = getStage();
    if (!stage) return;
    const std::string& path = block.getParameter("id");
    ISaveData::TLayerRecords* records = layerRecords(replay);
    auto record = [&] {
        if (records) (*records)[path] = std::vector<CScriptBlock>{block};
    };

    if (debugSkipTarget != 0) {
        tagLydel(block, replay);
        auto placeholder = stage->renderer->createLayer();
        stage->rootLayer->setLayer(
            path, std::make_shared<CTolvaneLayer>(stage->renderer, placeholder, stage->surfaceManager));
        record();
        return;
    }

    const std::string& file = block.getParameter("file");
    std::shared_ptr<ISurface> surface;
    if (!file.empty()) surface = stage->surfaceManager->get(file);
    if (!surface) {
        if (!block.hasParameter("width") || !block.hasParameter("height") || !block.hasParameter("color")) {
            logBlockMessage(1, block, "指定されたファイルは見つからないか、非対応形式です。");
            return;
        }
        surface = makeColourSurface(*stage->renderer, block);
        if (!surface) return;
    }

    std::shared_ptr<ISurface> mask;
    if (block.hasParameter("mask")) {
        mask = stage->surfaceManager->get(block.getParameter("mask"));
        if (!mask || mask->getFormat() != kSurfaceFormatGray) {
            logBlockMessage(1, block, "指定されたファイルは見つからないか、非対応形式です。");
            stage->surfaceManager->release(surface);
            if (mask) stage->surfaceManager->release(mask);
            return;
        }
    }

    std::shared_ptr<ILayer> layer = stage->renderer->createLayer();
    layer->setSurface(surface);
    if (mask) layer->setMaskSurface(mask);
    // Scaling and rotation turn about the picture's centre.
    layer->setAnchorX(layer->getWidth() * 0.5f);
    layer->setAnchorY(layer->getHeight() * 0.5f);

    tagLydel(block, replay);
    stage->rootLayer->setLayer(
        path, std::make_shared<CTolvaneLayer>(stage->renderer, layer, stage->surfaceManager));
    record();
}

void CTolvane::tagLydel(CScriptBlock& block, bool replay) {
    CStage* stage = getStage();
    if (!stage) return;
    std::vector<std::string> removed;
    stage->getLayerNames(block.getParameter("id"), &removed);
    ISaveData::TLayerRecords* records = layerRecords(replay);
    if (!records) return;
    for (const std::string& path : removed) records->erase(path);
}

void CTolvane::tagLyrename(CScriptBlock& block, bool replay) {
    CStage* stage = getStage();
    if (!stage) return;
    const std::string& from = block.getParameter("id");
    const std::string& to = block.getParameter("to");
    const std::shared_ptr<CLayerSet> layer = stage->rootLayer->findLayer(from);
    if (!layer) {
        logBlockMessage(1, block, "指定されたレイヤーが見つかりません。");
        return;
    }
    std::vector<std::string> removed;
    stage->getLayerNames(from, &removed);
    stage->rootLayer->setLayer(to, layer);

    ISaveData::TLayerRecords* records = layerRecords(replay);
    if (!records) return;
    for (const std::string& oldPath : removed) {
        const auto found = records->find(oldPath);
        if (found == records->end()) continue;
        std::vector<CScriptBlock> list = std::move(found->second);
        records->erase(found);
        const std::string newPath = to + oldPath.substr(from.size());
        for (CScriptBlock& entry : list) entry.parameters["id"] = newPath;
        (*records)[newPath] = std::move(list);

        const auto message = stage->messageLayers.find(oldPath);
        if (message != stage->messageLayers.end() && message->second.layer) {
            stage->messageLayers[newPath] = message->second;
            stage->messageLayers.erase(oldPath);
        }
        const auto tweens = stage->messageLayerTweens.find(oldPath);
        if (tweens != stage->messageLayerTweens.end()) {
            stage->messageLayerTweens[newPath] = tweens->second;
            stage->messageLayerTweens.erase(oldPath);
        }
    }
}

} // namespace tolvane
