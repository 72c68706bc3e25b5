// The tags accepted and ignored on this platform: scripts written for devices with a status bar, a vibrator
// or trophies run on without a log line for each.
#include "script/ignored_tags.h"

#include "script/tag_context.h"
#include "script/tag_registry.h"

namespace tolvane {
namespace {

// Accepted for the scripts' sake; nothing on this platform answers them.
const char* const kIgnoredTags[] = {"lua", "statusbar", "vibrate", "trophy"};

bool tagIgnored(ITagContext&, CScriptBlock&, bool) {
    return false;
}

} // namespace

void registerIgnoredTags(CTagRegistry& registry) {
    for (const char* name : kIgnoredTags) registry.add(name, tagIgnored);
}

} // namespace tolvane
