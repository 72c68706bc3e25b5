// The widget tags: slider puts a slider bound to a variable over the layer tree, uidel takes one away.
// Sliders belong to the stage's UI objects and are not saved with the game.
#include "display/display_tags.h"
#include "display/i_widget_stage.h"
#include "display/ui_slider.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"
#include "script/tolvane_variables.h"

#include <cstdlib>
#include <memory>

namespace tolvane {
namespace {

class CSliderTags : public std::enable_shared_from_this<CSliderTags> {
public:
    explicit CSliderTags(std::shared_ptr<IWidgetStage> stage) : stage(std::move(stage)) {}

    bool tagSlider(ITagContext& context, CScriptBlock& block, bool) {
        engine = &context;
        auto slider = std::make_shared<CUISlider>(stage->getWidgetRenderer(), stage->getWidgetImageLoaders());
        CUISlider::TProperties properties;
        properties["x"] = float(std::atof(block.getParameter("x").c_str()));
        properties["y"] = float(std::atof(block.getParameter("y").c_str()));
        if (block.hasParameter("width")) properties["width"] = intParameter(block, "width");
        if (block.hasParameter("height")) properties["height"] = intParameter(block, "height");
        properties["background_path"] = block.getParameter("background_path");
        properties["controller_path"] = block.getParameter("controller_path");
        properties["var_min"] = int32_t(intParameter(block, "var_min"));
        properties["var_max"] = int32_t(intParameter(block, "var_max"));
        const std::string name = block.getParameter("var_name");
        properties["var_now"] = context.getVariables().getInt(name);
        // The slider may outlive this module (the stage goes after the engine): it writes only while the
        // module, and so the engine it was made for, is alive.
        std::weak_ptr<CSliderTags> module = weak_from_this();
        properties["onslide"] = std::function<void(int32_t)>([module, name](int32_t value) {
            const auto alive = module.lock();
            if (alive && alive->engine) alive->engine->getVariables().setInt(name, value);
        });
        if (slider->buildFromProperties(properties)) {
            context.logBlockText(1, block, "パラメータが不足しているか、間違っています。");
            return true;
        }
        stage->setUiObject(block.getParameter("id"), slider);
        return false;
    }

    bool tagUidel(ITagContext&, CScriptBlock& block, bool) {
        const std::string& id = block.getParameter("id");
        if (stage->hasUiObject(id)) stage->setUiObject(id, nullptr);
        return false;
    }

private:
    std::shared_ptr<IWidgetStage> stage;
    ITagContext* engine = nullptr; // the engine whose tags made the sliders
};

} // namespace

void registerSliderTags(CTagRegistry& registry, std::shared_ptr<IWidgetStage> stage) {
    using T = CSliderTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"slider", "background_path controller_path height id var_max var_min var_name width x y",
         &T::tagSlider, ETagRecord::kNone},
        {"uidel", "id", &T::tagUidel, ETagRecord::kNone},
    };
    registry.addTable(std::make_shared<T>(std::move(stage)), kTable);
}

} // namespace tolvane
