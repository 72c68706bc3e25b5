// The debug tags: the debug mode and level, the debugger channel and the debug server ("debug"), the
// script's own log lines ("debugprint") and reloading edited scripts ("debugreload").
#include "script/caret.h"
#include "script/i_debug_channel.h"
#include "script/i_debug_server.h"
#include "script/tag_parameters.h"
#include "script/tolvane.h"

#include <cstdio>

namespace tolvane {

namespace {

// Below them the system keeps its own services, above them the ports the system hands out by itself.
constexpr int kLowestServerPort = 1024;
constexpr int kHighestServerPort = 49151;

} // namespace

void CTolvane::tagDebug(CScriptBlock& block, bool) {
    if (block.hasParameter("mode")) debugMode = intParameter(block, "mode");
    if (block.hasParameter("level")) debugLevel = intParameter(block, "level");
    // Made once per run: switching away from mode 2 keeps it for the next switch back.
    if (debugMode == 2 && !debugChannel && services.makeDebugChannel)
        debugChannel = services.makeDebugChannel(*this);
    if (!block.hasParameter("server")) return;
    const int port = (uint16_t)intParameter(block, "server");
    if (port < kLowestServerPort || port > kHighestServerPort || !services.makeDebugServer) return;
    std::lock_guard<std::recursive_mutex> lock(debugServerMutex);
    // The old server closes its port and connections as it goes, before the new one opens.
    debugServer.reset();
    debugServer = services.makeDebugServer(*this, (uint16_t)port, block.getParameter("server_root"));
    // The one line an author needs to open the pages; the token in it is new at every start. It also goes to
    // standard error, so that a game without a debug log still shows where its server is.
    if (!debugServer) return;
    const std::string url = debugServer->getUrl();
    logMessage(0, "%s", url.c_str());
    std::fprintf(stderr, "tolvane: debug server at %s\n", url.c_str());
}

void CTolvane::setDebugServer(std::shared_ptr<IDebugServer> server) {
    std::lock_guard<std::recursive_mutex> lock(debugServerMutex);
    debugServer = std::move(server);
}

void CTolvane::pollDebugServer() {
    std::lock_guard<std::recursive_mutex> lock(debugServerMutex);
    // A request may replace the server (Lua running the debug tag): the one being polled lives to the end
    // of its poll.
    const std::shared_ptr<IDebugServer> server = debugServer;
    if (server) server->update();
}

void CTolvane::tagDebugprint(CScriptBlock& block, bool) {
    logMessage(intParameter(block, "level"), "%s(%d): %s", caret->file.c_str(), (int)block.line,
               block.getParameter("data").c_str());
}

void CTolvane::tagDebugreload(CScriptBlock& block, bool) {
    debugReload(block.getParameter("dialog") != "0");
}

void CTolvane::registerDebugTags() {
    static const SEngineTag kTable[] = {
        {"debug", &CTolvane::tagDebug},
        {"debugprint", &CTolvane::tagDebugprint},
        {"debugreload", &CTolvane::tagDebugreload},
    };
    addEngineTags(kTable);
}

} // namespace tolvane
