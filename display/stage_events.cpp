// The stage's side of the event tags beyond the pointer events: the end of a layer's media source.
#include "display/stage.h"
#include "display/tolvane_layer.h"

namespace tolvane {

bool CStage::setSourceFinishHandler(const std::string& path, TLayerHandler handler) {
    auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(rootLayer->findLayer(path));
    std::shared_ptr<ILayerSource> source = layer ? layer->getSource() : nullptr;
    if (!source) return false;
    source->setFinishHandler(followPath(layer, path, std::move(handler)));
    return true;
}

} // namespace tolvane
