// CFakeWidgetStage: the fake stage with what the engine's own widgets need: a renderer of memory layers, the
// window overlays and UI objects kept by name, a game screen placed in the window at a scale and offset the
// test chooses, and the part of the window overlays reach.
#pragma once

#include "tests/support/fake_engine_stage.h"
#include "tests/support/memory_renderer.h"

#include <map>
#include <memory>
#include <string>

namespace tolvane {

class CFakeWidgetStage : public CFakeEngineStage {
public:
    std::shared_ptr<IGraphicsRenderer> getWidgetRenderer() override { return renderer; }
    void setWindowOverlay(const std::string& name, std::shared_ptr<IDisplayObject> object) override {
        if (object)
            overlays[name] = std::move(object);
        else
            overlays.erase(name);
    }
    void setUiObject(const std::string& id, std::shared_ptr<IDisplayObject> object) override {
        if (object)
            uiObjects[id] = std::move(object);
        else
            uiObjects.erase(id);
    }
    bool hasUiObject(const std::string& id) override { return uiObjects.count(id) != 0; }
    void getScreenPlacement(float& scale, float& offsetX, float& offsetY) override {
        scale = screenScale;
        offsetX = screenOffsetX;
        offsetY = screenOffsetY;
    }

    std::shared_ptr<IGraphicsRenderer> renderer = std::make_shared<CMemoryRenderer>(0, 0, true);
    std::map<std::string, std::shared_ptr<IDisplayObject>> overlays;
    std::map<std::string, std::shared_ptr<IDisplayObject>> uiObjects;
    float screenScale = 1.0f;
    float screenOffsetX = 0.0f;
    float screenOffsetY = 0.0f;
};

} // namespace tolvane
