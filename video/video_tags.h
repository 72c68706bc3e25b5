// The video subsystem's tag module: "video" plays a frame animation or Ogg Theora video in a layer, or any
// other video full-window through the stage's player.
#pragma once

#include <memory>

namespace tolvane {

class CTagRegistry;
class ILayerStage;

// video (video/video_tags.cpp).
void registerVideoTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage);

} // namespace tolvane
