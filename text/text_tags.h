// The text subsystem's tag module: message text ("print", "@", "rt", "rp", ruby, fonts, line breaking, text
// tween lists) and message layers, links and the click-wait glyph ("chgmsg", "link", "glyph" ...).
#pragma once

#include "script/tag_registry.h"
#include "text/text_layer_finder.h"

#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CFontCache;
class CPackContext;
class IBacklogModule;
class IEngineStage;
class ILayerStage;
class IMessageLayerStage;
class IMessageText;
class IStage;
class IWidgetStage;

// The seams of the stage the text module works through.
struct STextStage {
    std::shared_ptr<IMessageLayerStage> messages; // the message layers; the backlog's place in the tree
    std::shared_ptr<ILayerStage> layers;          // the click-wait glyphs' layers; the backlog's removal
    std::shared_ptr<IWidgetStage> widgets;        // the renderer and loaders a font cache is restored onto
    std::shared_ptr<IEngineStage> engine;         // which message layer is current
};
// All of them from the one stage of the composition root.
STextStage makeTextStage(const std::shared_ptr<IStage>& stage);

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
    // The text layer behind each message layer the module made (for the input method's entry).
    TTextLayerFinder textLayers;
};
// backlog (when given) receives each page that "rp" turns and holds the page-turning lists "scetween" fills,
// and finds the module's text layers through textLayers; without it those types of "scetween" do nothing.
STextTagModule makeTextTagModule(STextStage stage, std::shared_ptr<CPackContext> packs,
                                 std::shared_ptr<IBacklogModule> backlog = nullptr);

} // namespace tolvane
