// The text-entry tag module: ime lets the player type a text into a variable, through an edit field over
// the game or through the input method into the current message layer (app/ime_tags.cpp).
#pragma once

#include "text/text_layer_finder.h"

#include <memory>

namespace tolvane {

class CTagRegistry;
class IEngineStage;
class IMessageLayerStage;
class IWidgetStage;

// The field and the entry layer go over stage; an entry goes into the current message layer of screen when
// textLayers finds it a text layer, and follows that layer through the renames and deletions of messages.
void registerImeTags(CTagRegistry& registry, std::shared_ptr<IWidgetStage> stage,
                     std::shared_ptr<IEngineStage> screen, TTextLayerFinder textLayers,
                     const std::shared_ptr<IMessageLayerStage>& messages);

} // namespace tolvane
