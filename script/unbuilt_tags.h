// The tags without a subsystem yet (each logs that it cannot be used) and the ones accepted and ignored.
#pragma once

namespace tolvane {

class CTagRegistry;

void registerUnbuiltTags(CTagRegistry& registry);

} // namespace tolvane
