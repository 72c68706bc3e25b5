// SEngineServices: the subsystem objects an engine is built over. The main window fills it with the real
// ones; engine tests fill it with fakes. Every member may be empty: the engine then does without that
// subsystem.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CPackContext;
class IEngineInput;
class IEngineWindow;
class IEngineStage;
class ILuaHost;
class ISaveData;
class ISoundManager;
class IHttpRequest;

struct SEngineServices {
    std::shared_ptr<IEngineInput> input;
    std::shared_ptr<IEngineWindow> window;
    std::shared_ptr<IEngineStage> stage;
    std::shared_ptr<ILuaHost> lua;
    std::shared_ptr<ISaveData> saveData;
    std::shared_ptr<IHttpRequest> http;
    // The game's packs, shared with the stage's file factory; its log carries the core services' lines
    // into this engine's debug log. The engine makes a context of its own when this is empty.
    std::shared_ptr<CPackContext> packs;
    // Makes a music or effect manager; boot calls it again to drop every playing sound.
    std::function<std::shared_ptr<ISoundManager>()> makeSoundManager;
    // Where debug mode 1 writes its lines, already converted to UTF-8; standard output when empty.
    std::function<void(const std::string& utf8Line)> console;
};

} // namespace tolvane
