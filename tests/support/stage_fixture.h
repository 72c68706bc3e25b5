// CStageFixture: engine scenarios over a real stage of 64 x 48 game pixels that draws into the harness's
// recording window, for tests that check the layer tree, its pixels or what tags read from it.
#pragma once

#include <gtest/gtest.h>

#include "display/stage.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "tests/support/engine_harness.h"

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

// A real stage of 64 x 48 game pixels over the harness's recording window, which the harness's engine takes
// when it is made. With no power saving a draw presents whenever anything changed since the last one.
inline std::shared_ptr<CStage> attachStage(CEngineHarness& harness, int powerSaving = 0) {
    SStageSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.powerSaving = powerSaving;
    harness.nativeWindow.resize(settings.width, settings.height);
    auto stage = std::make_shared<CStage>(&harness.nativeWindow, settings);
    harness.stageOverride = stage;
    return stage;
}

// Writes a PNG of one colour (0xAARRGGBB) into the game folder.
inline void writeColourPicture(CEngineHarness& harness, const std::string& name, int width, int height,
                               uint32_t colour) {
    auto picture = makeSurface();
    ASSERT_FALSE(picture->create(width, height, kSurfaceFormatAlpha, kSurfaceFlagNone));
    picture->fill(colour);
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4 + 4096);
    SPngBuffer buffer;
    buffer.data = bytes.data();
    buffer.capacity = uint32_t(bytes.size());
    ASSERT_FALSE(CPng().save(picture, buffer, -1));
    harness.writeFile(name, std::string(reinterpret_cast<char*>(buffer.data), buffer.size));
}

class CStageFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    CEngineHarness harness;
    std::shared_ptr<CStage> stage;

    void SetUp() override { stage = attachStage(harness); }

    void writeColourPicture(const std::string& name, int width, int height, uint32_t colour) {
        tolvane::writeColourPicture(harness, name, width, height, colour);
    }

    // The colour (0xRRGGBB) at (x, y) of the frame the stage draws now.
    uint32_t drawnPixel(int x, int y) {
        stage->draw();
        return harness.nativeWindow.getScreen().pixel(x, y) & 0xFFFFFF;
    }

    // How many pixels of the frame the stage draws now are not black.
    int litPixels() {
        stage->draw();
        int lit = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                lit += (harness.nativeWindow.getScreen().pixel(x, y) & 0xFFFFFF) != 0;
        return lit;
    }
};

} // namespace tolvane
