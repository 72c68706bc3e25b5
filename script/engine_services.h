// SEngineServices: the subsystem objects an engine is built over. The main window fills it with the real
// ones; engine tests fill it with fakes. Every member may be empty: the engine then does without that
// subsystem.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/tag_registry.h"

namespace tolvane {

class CPackContext;
class IEngineInput;
class IEngineWindow;
class IMessageText;
class IEngineStage;
class ILuaHost;
class ISaveData;
class IBacklog;
class IEngineSound;
class IHttpRequest;
class ILayerEvents;
class IScreenTransition;
class ITextDialog;
class IDebugServer;
class IDebugChannel;
class CTolvane;

struct SEngineServices {
    std::shared_ptr<IEngineInput> input;
    std::shared_ptr<IEngineWindow> window;
    std::shared_ptr<IEngineStage> stage;
    // Where the event tags attach pointer and media-end handlers to layers: the stage.
    std::shared_ptr<ILayerEvents> layerEvents;
    std::shared_ptr<ILuaHost> lua;
    std::shared_ptr<ISaveData> saveData;
    std::shared_ptr<IHttpRequest> http;
    // The modal text-input dialog of the dialog tag; without one the tag reports that it cannot ask.
    std::shared_ptr<ITextDialog> dialog;
    // The page tags' transition, through which a restore brings its screen in as the load tag describes;
    // without one the restored screen shows at once.
    std::shared_ptr<IScreenTransition> transition;
    // The game's packs, shared with the stage's file factory; its log carries the core services' lines
    // into this engine's debug log. The engine makes a context of its own when this is empty.
    std::shared_ptr<CPackContext> packs;
    // The sound module: music, effects and their slots (sound/sound_tags.h makes the standard one).
    std::shared_ptr<IEngineSound> sound;
    // The backlog of read pages (text/backlog_tags.h makes the standard one).
    std::shared_ptr<IBacklog> backlog;
    // The subsystems' tag modules, added after the interpreter's own tags; app/engine_builder.cpp lists the
    // standard ones.
    std::vector<TTagModule> tagModules;
    // The text module's glyph, layer choice and saved fields; without one no glyph is shown.
    std::shared_ptr<IMessageText> messageText;
    // Where debug mode 1 writes its lines, already converted to UTF-8; standard output when empty.
    std::function<void(const std::string& utf8Line)> console;
    // The "debug" tag's debug server for a port and document root, and the debugger channel of debug mode 2
    // (net/debug_server.h makes the real ones); without them the tag starts neither.
    std::function<std::shared_ptr<IDebugServer>(CTolvane& engine, uint16_t port, const std::string& root)>
        makeDebugServer;
    std::function<std::shared_ptr<IDebugChannel>(CTolvane& engine)> makeDebugChannel;
    // Fills the glyph cache again from a font-cache folder (the Lua host's restoreFontCache); set by whoever
    // owns the engine's font cache. True when the folder's index is missing or damaged.
    std::function<bool(const std::string& folder)> restoreFontCache;
};

} // namespace tolvane
