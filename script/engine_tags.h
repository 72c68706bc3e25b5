// The interpreter's own tag modules, which the engine makes and registers first: flow (script/flow_tags.cpp),
// wait, file and macros (script/wait_tags.cpp) and var (script/var_tag_engine.cpp). Each reaches the engine
// through the context it runs over and IEngineTagHost, and the subsystems through the engine's services.
#pragma once

namespace tolvane {

class CTagRegistry;
class IEngineTagHost;
struct SEngineServices;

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
