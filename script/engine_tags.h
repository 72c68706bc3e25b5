// The interpreter's own tag modules, which the engine makes and registers first: flow (script/flow_tags.cpp),
// wait, file and macros (script/wait_tags.cpp) and var (script/var_tag_engine.cpp). Each reaches the engine
// through the context it runs over and IEngineTagHost, and the subsystems through the engine's services.
#pragma once

#include "core/charset.h"
#include "script/i_engine_tag_host.h"

namespace tolvane {

class CScriptBlock;
class CTagRegistry;
class IMessageLayer;
class ITagContext;
struct SEngineServices;

// The stage's current message layer; null without a stage.
IMessageLayer* currentMessageLayer(const SEngineServices& services);
// The page's new text shows: the current message layer plays its text's entry tweens, at once when skipping.
void showNewText(ITagContext& context, const SEngineServices& services);

// What the three modules share: the engine's side of its own tags, its services and the scripts' character
// set.
class CEngineTagModule {
public:
    CEngineTagModule(IEngineTagHost& host, const SEngineServices& services, int scriptEncoding)
        : host(host), services(services), scriptEncoding(scriptEncoding) {}

protected:
    // An error of the engine's own, written in UTF-8 here and logged in the script's character set.
    void logError(const CScriptBlock& block, const char* utf8) {
        host.logBlockLine(1, block, utf8ToCharCode(utf8, scriptEncoding));
    }

    IEngineTagHost& host;
    const SEngineServices& services; // the engine's, which outlives its registry
    int scriptEncoding;
};

// goto (hidden), if, elseif, loop, tag, stop, jump, call, return, exit, calllua, callnative; scriptEncoding
// is the character set of the scripts' texts, for all three.
void addFlowTags(CTagRegistry& registry, IEngineTagHost& host, const SEngineServices& services,
                 int scriptEncoding);
// wait, file, macroadd, macrodel.
void addWaitTags(CTagRegistry& registry, IEngineTagHost& host, const SEngineServices& services,
                 int scriptEncoding);
// var.
void addVarTag(CTagRegistry& registry, IEngineTagHost& host, const SEngineServices& services,
               int scriptEncoding);

} // namespace tolvane
