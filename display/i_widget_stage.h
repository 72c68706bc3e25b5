// IWidgetStage: what the engine's widgets (sliders, the text field, the dialog, the input method's entry)
// ask of the stage: the UI objects over the tree (game pixels) and the overlays over everything (window
// pixels), what they make their layers and surfaces with, and where the game screen sits in the window. A
// stage without widgets (a test's fake) keeps nothing.
#pragma once

#include <memory>
#include <string>

namespace tolvane {

class CImageLoaders;
class IDisplayObject;
class IGraphicsRenderer;
class ILayer;

class IWidgetStage {
public:
    virtual ~IWidgetStage() = default;

    // Stores object under id, replacing what was there; an empty object erases the entry.
    virtual void setUiObject(const std::string&, std::shared_ptr<IDisplayObject>) {}
    virtual bool hasUiObject(const std::string&) { return false; }
    virtual void setWindowOverlay(const std::string&, std::shared_ptr<IDisplayObject>) {}
    // What widgets make their layers and surfaces with and load their pictures through; empty in a fake.
    virtual std::shared_ptr<IGraphicsRenderer> getWidgetRenderer() { return nullptr; }
    virtual std::shared_ptr<CImageLoaders> getWidgetImageLoaders() { return nullptr; }
    // The current message layer as a display object, where a widget over it goes; null when none.
    virtual std::shared_ptr<ILayer> getCurrentMessageLayerLayer() { return nullptr; }
    // How the game screen sits in the window: window = game * scale + offset.
    virtual void getScreenPlacement(float& scale, float& offsetX, float& offsetY) {
        scale = 1.0f;
        offsetX = offsetY = 0.0f;
    }
};

} // namespace tolvane
