// The tags accepted and ignored on this platform.
#pragma once

namespace tolvane {

class CTagRegistry;

void registerIgnoredTags(CTagRegistry& registry);

} // namespace tolvane
