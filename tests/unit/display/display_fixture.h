// Shared helpers of the display tests: surfaces made from pixel lists, a software renderer drawing into a
// RAM target, a scripted pointer and a container node that recurses into its children.
#pragma once

#include "display/display_object.h"
#include "display/layer.h"
#include "display/pointer_input.h"
#include "graphics/software_renderer.h"
#include "graphics/surface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tolvane {
namespace testing_display {

inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// A surface of width x height whose pixels are given row by row (one byte each for format 0).
inline std::shared_ptr<CSurface> surfaceOf(int width, int height, ESurfaceFormat format,
                                           const std::vector<uint32_t>& pixels) {
    auto surface = makeSurface();
    EXPECT_FALSE(surface->create(width, height, format, kSurfaceFlagNone));
    EXPECT_EQ(pixels.size(), size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = surface->getRow(y);
        for (int x = 0; x < width; ++x) {
            const uint32_t value = pixels[size_t(y) * size_t(width) + size_t(x)];
            if (format == kSurfaceFormatGray) {
                row[x] = uint8_t(value);
            } else {
                for (int b = 0; b < 4; ++b) row[x * 4 + b] = uint8_t(value >> (8 * b));
            }
        }
    }
    return surface;
}

inline std::shared_ptr<CSurface> filledSurface(int width, int height, ESurfaceFormat format, uint32_t value) {
    return surfaceOf(width, height, format, std::vector<uint32_t>(size_t(width) * size_t(height), value));
}

inline uint32_t pixelAt(ISurface& surface, int x, int y) {
    return surface.getPixel(TPoint<int>(x, y));
}

// The colour bytes only: the fourth byte of an opaque target means nothing.
inline uint32_t rgbAt(ISurface& surface, int x, int y) {
    return pixelAt(surface, x, y) & 0xFFFFFF;
}

// A software renderer whose current target is a RAM surface.
struct SRamTarget {
    std::shared_ptr<CSoftwareRenderer> renderer = makeSoftwareRenderer(makeSoftwareLayer);
    std::shared_ptr<CSurface> target;

    SRamTarget(int width, int height, ESurfaceFormat format, uint32_t fill) {
        target = filledSurface(width, height, format, fill);
        renderer->setRenderTarget(target);
    }
    std::shared_ptr<CLayer> layer(std::shared_ptr<ISurface> surface) {
        auto made = std::make_shared<CLayer>(renderer);
        made->setSurface(std::move(surface));
        return made;
    }
};

// A pointer that tests move and press frame by frame; it registers itself as the process's input.
class CFakePointer : public IPointerInput {
public:
    CFakePointer() { registerPointerInput(this); }
    ~CFakePointer() override { unregisterPointerInput(this); }

    bool isDown(int key) override { return key == kKeyLeftButton && down; }
    bool isDownEdge(int key) override { return key == kKeyLeftButton && pushed; }
    bool isDecide(int key) override { return key == kKeyLeftButton && click; }
    TPoint<float> getPointer() override { return pointer; }
    TPoint<int> getPointerPixel() override {
        ++pixelReads;
        return pixel;
    }

    // Places the pointer at a pixel; the game coordinate is the same point.
    void moveTo(int x, int y) {
        pixel = TPoint<int>(x, y);
        pointer = TPoint<float>(float(x), float(y));
    }
    void buttons(bool isDownNow, bool isPushed, bool isClick) {
        down = isDownNow;
        pushed = isPushed;
        click = isClick;
    }

    TPoint<int> pixel{-1, -1};
    TPoint<float> pointer{-1.0f, -1.0f};
    bool down = false;
    bool pushed = false;
    bool click = false;
    int pixelReads = 0;
};

// A node that gives its children the passes with its own world matrix and alpha (and the clean-up after
// them, and the dirty queries), and records what it saw.
class CTestContainer : public CDisplayObject {
public:
    std::vector<std::shared_ptr<IDisplayObject>> children;
    int updates = 0;
    int draws = 0;
    uint32_t lastPassDirty = 0;

    void onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override {
        ++updates;
        lastPassDirty = passDirty;
        for (auto& child : children) child->update(matrix, passAlpha);
    }
    void onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override {
        ++draws;
        lastPassDirty = passDirty;
        for (auto& child : children) child->draw(matrix, passAlpha);
    }
    void clearDrawnFlags() override {
        CDisplayObject::clearDrawnFlags();
        for (auto& child : children) child->clearDrawnFlags();
    }

protected:
    bool collectPartFlags(uint32_t& flags, bool firstOnly) override {
        for (auto& child : children)
            if (addPartFlags(*child, flags, firstOnly)) return true;
        return false;
    }
};

} // namespace testing_display
} // namespace tolvane
