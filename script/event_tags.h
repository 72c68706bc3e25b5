// The seton/delon tag family's module: the event records those tags keep. The interpreter fires the mode,
// direction and key events through IModeEvents; the tags themselves register here once they are built.
#pragma once

#include <memory>

namespace tolvane {

class IModeEvents;

std::shared_ptr<IModeEvents> makeEventTags();

} // namespace tolvane
