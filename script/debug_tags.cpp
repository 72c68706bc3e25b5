// The debug tags: the debug mode and level, the debugger channel and the debug server ("debug"), the
// script's own log lines ("debugprint") and reloading edited scripts ("debugreload"). The module owns the
// channel, the server and the log text waiting for the channel.
#include "script/debug_tags.h"

#include <cstdio>
#include <mutex>

#include "script/i_debug_channel.h"
#include "script/i_debug_module.h"
#include "script/i_debug_server.h"
#include "script/i_game_control.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"

namespace tolvane {

namespace {

// Below them the system keeps its own services, above them the ports the system hands out by itself.
constexpr int kLowestServerPort = 1024;
constexpr int kHighestServerPort = 49151;

class CDebugTags : public IDebugModule {
public:
    CDebugTags(IGameControl& control, SDebugMakers makers) : control(control), makers(std::move(makers)) {}

    bool tagDebug(ITagContext&, CScriptBlock& block, bool) {
        const int mode = block.hasParameter("mode") ? intParameter(block, "mode") : control.getDebugMode();
        const int level =
            block.hasParameter("level") ? intParameter(block, "level") : control.getDebugLevel();
        control.setDebugMode(mode, level);
        if (mode == 2) openChannel();
        if (!block.hasParameter("server")) return false;
        const int port = (uint16_t)intParameter(block, "server");
        if (port < kLowestServerPort || port > kHighestServerPort || !makers.server) return false;
        std::lock_guard<std::recursive_mutex> lock(serverMutex);
        // The old server closes its port and connections as it goes, before the new one opens.
        server.reset();
        server = makers.server((uint16_t)port, block.getParameter("server_root"));
        announced = false;
        announceWhenListening();
        return false;
    }

    bool tagDebugprint(ITagContext& context, CScriptBlock& block, bool) {
        control.logLine(intParameter(block, "level"), context.getScriptFile() + "(" +
                                                          std::to_string((int)block.line) +
                                                          "): " + block.getParameter("data"));
        return false;
    }

    bool tagDebugreload(ITagContext&, CScriptBlock& block, bool) {
        control.reloadScripts(block.getParameter("dialog") != "0");
        return false;
    }

    void openChannel() override {
        if (!channel && makers.channel) channel = makers.channel();
    }

    void addChannelText(const std::string& line) override {
        // Sent once per frame; with no channel yet the text would only pile up.
        if (channel) channelText += line;
    }

    void update(int debugMode) override {
        if (debugMode == 2 && channel) {
            if (!channelText.empty()) {
                channel->send(channelText.c_str(), channelText.size() + 1);
                channelText.clear();
            }
            channel->update();
        }
        pollServer();
    }

    void pollServer() override {
        std::lock_guard<std::recursive_mutex> lock(serverMutex);
        // A request may replace the server (Lua running the debug tag): the one being polled lives to the end
        // of its poll.
        const std::shared_ptr<IDebugServer> polled = server;
        if (!polled) return;
        // A port another program held may come free later: the server keeps trying, and says where it is
        // once it listens.
        announceWhenListening();
        polled->update();
    }

    bool isActive() const override { return channel || server; }

    void setServer(std::shared_ptr<IDebugServer> replacement) override {
        std::lock_guard<std::recursive_mutex> lock(serverMutex);
        server = std::move(replacement);
        announced = true; // whoever puts a server in place knows where it is
    }

    void setChannel(std::shared_ptr<IDebugChannel> replacement) override { channel = std::move(replacement); }

    void finish(int debugMode) override {
        if (!channel) return;
        // The last frame's log has had no frame step to carry it; it goes ahead of the end notice.
        if (debugMode == 2 && !channelText.empty())
            channel->send(channelText.c_str(), channelText.size() + 1);
        channel->send("EXIT", 5);
    }

private:
    // The one line an author needs to open the pages; the token in it is new at every start. It also goes to
    // standard error, so that a game without a debug log still shows where its server is. Only a server that
    // listens is announced: while another program holds the port, the token would go to that program.
    void announceWhenListening() {
        if (!server || announced || server->listen()) return;
        announced = true;
        const std::string url = server->getUrl();
        control.logLine(0, url);
        std::fprintf(stderr, "tolvane: debug server at %s\n", url.c_str());
    }

    IGameControl& control;
    SDebugMakers makers;
    std::shared_ptr<IDebugChannel> channel;
    std::string channelText; // the log lines of this frame, for the channel
    std::shared_ptr<IDebugServer> server;
    bool announced = false; // the server's address has been given out
    // Guards server and announced. Recursive: a request's Lua may run the debug tag inside the poll.
    std::recursive_mutex serverMutex;
};

} // namespace

std::shared_ptr<IDebugModule> addDebugTags(CTagRegistry& registry, IGameControl& control,
                                           SDebugMakers makers) {
    using T = CDebugTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"debug",
         "level mode server server_root",
         &T::tagDebug,
         ETagRecord::kNone,
         {},
         {},
         ELayerMaking::kUsesLayer,
         ERestoredBlock::kRefused},
        {"debugprint", "data level", &T::tagDebugprint, ETagRecord::kNone},
        {"debugreload", "dialog", &T::tagDebugreload, ETagRecord::kNone},
    };
    auto module = std::make_shared<T>(control, std::move(makers));
    registry.addTable(module, kTable);
    return module;
}

} // namespace tolvane
