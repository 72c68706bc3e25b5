// The display subsystem's tag modules: each adds its tags to a registry, bound to the seams of the stage
// they drive.
#pragma once

#include <memory>
#include <string>

namespace tolvane {

class CScriptBlock;
class CTagRegistry;
class IEngineStage;
class ILayerStage;
class IScreenTransition;
class IWidgetStage;

// lyc, lydel, animedel, lyrename (display/layer_tags.cpp).
void registerLayerTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage);
// flip, trans (display/page_tags.cpp).
void registerPageTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage,
                      std::shared_ptr<IEngineStage> pages);
// The trans tag's transition for the load tag (SEngineServices::transition).
std::shared_ptr<IScreenTransition> makePageTransition(std::shared_ptr<ILayerStage> stage,
                                                      std::shared_ptr<IEngineStage> pages);
// takess, savess (display/screenshot_tags.cpp).
void registerScreenshotTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage,
                            std::shared_ptr<IEngineStage> screen);
// lyprop, lyshader (display/layer_property_tags.cpp).
void registerLayerPropertyTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage);
// An empty lyprop record of the layer at id: what a module that changes a layer's properties (a tween's end
// value) merges into the layer's records, for a load to replay.
CScriptBlock makeLayerPropertyRecord(const std::string& id);
// lyevent, lydrag (display/layer_event_tags.cpp).
void registerLayerEventTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage);
// lyedit, lysave (display/layer_edit_tags.cpp).
void registerLayerEditTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage);
// anime (display/anime_tags.cpp).
void registerAnimeTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage);
// lytween, lytweendel, tweenset, /tweenset (display/tween_tags.cpp).
void registerTweenTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage);
// slider, uidel (display/slider_tags.cpp).
void registerSliderTags(CTagRegistry& registry, std::shared_ptr<IWidgetStage> stage);

} // namespace tolvane
