// The debug tags' module (script/debug_tags.cpp): the debug mode and level, the debugger channel and the
// debug server ("debug"), the script's own log lines ("debugprint") and reloading edited scripts
// ("debugreload").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CTagRegistry;
class IDebugChannel;
class IDebugModule;
class IDebugServer;
class IGameControl;

// How the debug tag makes its server for a port and document root, and its channel; either may be empty
// (the tag then starts none).
struct SDebugMakers {
    std::function<std::shared_ptr<IDebugServer>(uint16_t port, const std::string& root)> server;
    std::function<std::shared_ptr<IDebugChannel>()> channel;
};

// Adds the debug tags to registry (replacing earlier bindings) over the engine's control.
std::shared_ptr<IDebugModule> addDebugTags(CTagRegistry& registry, IGameControl& control,
                                           SDebugMakers makers);

} // namespace tolvane
