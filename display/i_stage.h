// IStage: the whole stage as the composition root sees it (the app's main window, the engine tests'
// harness), which hands each module only the seam it uses: the interpreter IEngineStage, the layer tags
// ILayerStage, the message text IMessageLayerStage, the widgets IWidgetStage, the event tags ILayerEvents.
// CStage and the tests' fake stage implement it.
#pragma once

#include "display/i_layer_stage.h"
#include "display/i_message_layer_stage.h"
#include "display/i_widget_stage.h"
#include "script/i_engine_stage.h"

namespace tolvane {

class IStage : public ILayerStage, public IMessageLayerStage, public IWidgetStage, public IEngineStage {};

} // namespace tolvane
