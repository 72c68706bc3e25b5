// The text subsystem's tag module: message text ("print", "@", "rt", "rp", ruby, fonts, line breaking, text
// tween lists) and message layers, links and the click-wait glyph ("chgmsg", "link", "glyph" ...).
#pragma once

#include "script/tag_registry.h"

#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CFontCache;
class CPackContext;
class IBacklogModule;
class ILayerStage;
class IMessageText;

// registration adds the tags; messageText goes into SEngineServices::messageText, so that the frame step
// shows the click-wait glyph and a load picks the layer of each page it replays. Making the module also
// makes the stage's message layers text layers, with a glyph cache of their own that logs through packs.
struct STextTagModule {
    std::shared_ptr<IMessageText> messageText;
    TTagModule registration;
    // The glyph cache of the module's layers, for the debug server's pages.
    std::shared_ptr<CFontCache> fontCache;
    // Goes into SEngineServices::restoreFontCache: fills fontCache from a font-cache folder of the game's
    // files. True when the folder's index is missing or damaged (with a log line).
    std::function<bool(const std::string& folder)> restoreFontCache;
};
// backlog (when given) receives each page that "rp" turns and holds the page-turning lists "scetween" fills;
// without it those types of "scetween" do nothing.
STextTagModule makeTextTagModule(std::shared_ptr<ILayerStage> stage, std::shared_ptr<CPackContext> packs,
                                 std::shared_ptr<IBacklogModule> backlog = nullptr);

} // namespace tolvane
