// What the stage benchmarks build their frames from: a 1280x720 window that takes the software renderer's
// picture with one copy per frame, patterned surfaces and engine layers on a stage's root.
#pragma once

#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "platform/native_window.h"
#include "reference_picture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {
namespace benchstage {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A window that takes the frame the way a real one does: one copy of the whole picture per frame (the SDL
// window's own surface path is not what is measured).
class CCopyWindow : public INativeWindow {
public:
    void getClientSize(int& width, int& height) const override {
        width = kWidth;
        height = kHeight;
    }
    bool isMinimized() const override { return false; }
    void restore() override {}
    bool copyPixels(int left, int top, const uint8_t* pixels, int width, int height, int rowBytes) override {
        // Each band lands on its own rows, as on a real window: the copy touches the whole picture once.
        width = std::min(width, kWidth - left);
        for (int y = 0; y < height && top + y < kHeight; ++y)
            std::memcpy(screen.data() + size_t(top + y) * kWidth + size_t(left),
                        pixels + size_t(y) * size_t(rowBytes), size_t(std::max(width, 0)) * 4);
        return false;
    }
    void showFrame() override {}

    const uint32_t* pixels() const { return screen.data(); }

private:
    std::vector<uint32_t> screen = std::vector<uint32_t>(size_t(kWidth) * kHeight);
};

// A surface of the stage's renderer filled with the reference picture's pattern.
inline std::shared_ptr<ISurface> patterned(CStage& stage, int width, int height, ESurfaceFormat format,
                                           bool soft, int softEdge = 17) {
    auto surface = stage.getRenderer()->createSurface();
    surface->create(width, height, format, kSurfaceFlagNone);
    benchcheck::fillPattern(*surface, soft, softEdge);
    return surface;
}

inline std::shared_ptr<CTolvaneLayer> addLayer(CStage& stage, const std::string& name,
                                               std::shared_ptr<ISurface> surface, float left, float top,
                                               float alpha) {
    auto layer = stage.getRenderer()->createLayer();
    layer->setSurface(std::move(surface));
    auto engineLayer = std::make_shared<CTolvaneLayer>(stage.getRenderer(), layer, stage.getSurfaceManager());
    engineLayer->setLeft(left);
    engineLayer->setTop(top);
    engineLayer->setAlpha(alpha);
    stage.getRootLayer()->setLayer(name, engineLayer);
    return engineLayer;
}

// The opaque patterned background over the whole stage, as layer "0", in the stage and in the reference.
inline std::shared_ptr<CTolvaneLayer> addBackground(CStage& stage, benchcheck::CReferencePicture& reference) {
    reference.addPattern(kWidth, kHeight, false, false, 0, 0, 1.0f);
    return addLayer(stage, "0", patterned(stage, kWidth, kHeight, kSurfaceFormatOpaque, false), 0, 0, 1.0f);
}

// The scene over the background: three 400x700 alpha sprites and a translucent 1280x240 message window
// (layers "1" to "3" and "9"), in the stage and in the reference.
inline void addStandardScene(CStage& stage, benchcheck::CReferencePicture& reference) {
    const int lefts[] = {40, 440, 840};
    for (int i = 0; i < 3; ++i) {
        addLayer(stage, std::to_string(i + 1), patterned(stage, 400, 700, kSurfaceFormatAlpha, true),
                 float(lefts[i]), 20, 1.0f);
        reference.addPattern(400, 700, true, true, lefts[i], 20, 1.0f);
    }
    addLayer(stage, "9", patterned(stage, kWidth, 240, kSurfaceFormatAlpha, false), 0, 480, 0.75f);
    reference.addPattern(kWidth, 240, true, false, 0, 480, 0.75f);
}

} // namespace benchstage
} // namespace tolvane
