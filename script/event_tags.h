// The seton/delon tag family's module: it registers the 42 tags and owns the event records they keep. The
// interpreter fires the mode, direction, key and window-button events through IModeEvents; layer, media and
// sound events are set on the layer, source or channel through their seams.
#pragma once

#include <memory>

namespace tolvane {

class CTagRegistry;
class IEngineSound;
class ILayerEvents;
class IModeEvents;

// Adds the tags to registry (replacing earlier bindings of the names); either seam may be empty.
std::shared_ptr<IModeEvents> addEventTags(CTagRegistry& registry, std::shared_ptr<ILayerEvents> layers,
                                          std::shared_ptr<IEngineSound> sound);

} // namespace tolvane
