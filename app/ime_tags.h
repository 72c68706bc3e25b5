// The text-entry tag module: ime lets the player type a text into a variable, through an edit field over
// the game or through the input method into the current message layer (app/ime_tags.cpp).
#pragma once

#include <memory>

namespace tolvane {

class CTagRegistry;
class ILayerStage;

void registerImeTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage);

} // namespace tolvane
