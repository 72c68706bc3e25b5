/*
 * Two helpers for the engine's own tag modules: find the stage's current message layer, and have
 * that layer play its new text's entry tweens.
 */
#include "script/engine_tags.h"

#include "script/engine_services.h"
#include "script/i_engine_stage.h"
#include "script/i_message_layer.h"
#include "script/tag_context.h"

namespace tolvane {

IMessageLayer* currentMessageLayer(const SEngineServices& services) {
    return services.stage ? services.stage->getCurrentMessageLayer() : nullptr;
}

void showNewText(ITagContext& context, const SEngineServices& services) {
    // Without a stage or a current layer, nothing plays and no error is raised.
    if (IMessageLayer* layer = currentMessageLayer(services)) layer->playInTweens(context.isSkipping());
}

} // namespace tolvane
