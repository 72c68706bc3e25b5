// The seton/delon tag family's module: it registers 40 of the tags (the sound module the sound-end pair) and
// owns the event records they keep. The interpreter fires the mode, direction, key and window-button events
// through IModeEvents; layer and media events are set on the layer or its source through ILayerEvents.
#pragma once

#include <memory>

namespace tolvane {

class CTagRegistry;
class ILayerEvents;
class IModeEvents;

// Adds the tags to registry (replacing earlier bindings of the names); layers may be empty.
std::shared_ptr<IModeEvents> addEventTags(CTagRegistry& registry, std::shared_ptr<ILayerEvents> layers);

} // namespace tolvane
