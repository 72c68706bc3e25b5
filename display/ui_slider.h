// CUISlider: a slider bound to an integer: a track picture and a handle picture that the player drags along
// it with the left button; while the handle moves the slider hands the value under it to its sink. It is a
// UI object of the stage, drawn over the layer tree, and never saved with the game.
#pragma once

#include "display/display_object.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tolvane {

class CImageLoaders;
class IGraphicsRenderer;
class ILayer;

class CUISlider : public CDisplayObject {
public:
    // "width" or "height" (int; which is present picks the axis), "x", "y" (float), "background_path",
    // "controller_path" (std::string), "var_min", "var_max", "var_now" (int32_t), "onslide"
    // (std::function<void(int32_t)>).
    using TProperties = std::map<std::string, std::any>;

    CUISlider(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders);
    ~CUISlider() override;

    std::shared_ptr<IDisplayObject> clone(bool copyState) override;
    void onUpdate(const CMatrix2D& worldMatrix, float alpha, uint32_t passDirty) override;
    void onDraw(const CMatrix2D& worldMatrix, float alpha, uint32_t passDirty) override;
    void clearDrawnFlags() override;

    // True on failure: no axis, a missing or mistyped property, or a picture that cannot be loaded.
    virtual bool buildFromProperties(const TProperties& properties);

    const std::shared_ptr<ILayer>& getBackgroundLayer() const { return backgroundLayer; }
    const std::shared_ptr<ILayer>& getHandleLayer() const { return handleLayer; }
    float getTrackLength() const { return trackLength; }
    bool isVertical() const { return vertical; }
    bool isDragging() const { return dragging; }

protected:
    bool collectPartFlags(uint32_t& flags, bool firstOnly) override;

private:
    // The handle at the start of the track plus offset, along the slider's axis.
    void placeHandle(float offset);

    std::shared_ptr<IGraphicsRenderer> renderer;
    std::shared_ptr<CImageLoaders> imageLoaders;
    bool vertical = false;
    std::shared_ptr<ILayer> backgroundLayer; // its position is the slider's origin
    std::shared_ptr<ILayer> handleLayer;
    float trackLength = 0.0f; // background minus handle along the axis, pixels
    int32_t valueMin = 0;
    int32_t valueRange = 0;
    std::function<void(int32_t)> onSlide;
    bool dragging = false;
    float lastPointer = 0.0f; // the coordinate along the axis handled last while dragging
};

} // namespace tolvane
