// The tag names whose subsystem is not built yet, in one list, and the tags accepted and ignored on this
// platform. An unbuilt tag reports itself each time instead of falling through to a macro or pretending to
// work; the module that builds its subsystem registers the real handler under the same name (a later
// binding replaces this one) and takes the name off this list.
#include "script/unbuilt_tags.h"

#include "script/tag_context.h"
#include "script/tag_registry.h"

namespace tolvane {
namespace {

const char* const kUnbuiltTags[] = {
    // Widgets
    "slider",
    "uidel",
    "ime",
    // Video
    "video",
};

// Accepted for the scripts' sake; nothing on this platform answers them.
const char* const kIgnoredTags[] = {"lua", "statusbar", "vibrate", "trophy"};

bool tagNotAvailable(ITagContext& context, CScriptBlock& block, bool) {
    context.logBlockText(1, block, "このタグはまだ使用できません。");
    return true;
}

bool tagIgnored(ITagContext&, CScriptBlock&, bool) {
    return false;
}

} // namespace

void registerUnbuiltTags(CTagRegistry& registry) {
    for (const char* name : kUnbuiltTags) registry.add(name, tagNotAvailable);
    for (const char* name : kIgnoredTags) registry.add(name, tagIgnored);
}

} // namespace tolvane
