// IDebugModule: the debug tag's debugger channel and debug server as the engine reaches them: the log lines
// of debug mode 2 for the channel, the per-frame exchange, the server's poll (also from the main window's
// frame thread while a modal loop holds the main thread), and the end notice when the engine goes.
#pragma once

#include <memory>
#include <string>

namespace tolvane {

class IDebugChannel;
class IDebugServer;

class IDebugModule {
public:
    virtual ~IDebugModule() = default;
    // Debug mode 2 was asked for, by the debug tag or by the settings at boot: the channel to the viewer is
    // made, once per run (switching away from mode 2 keeps it for the next switch back).
    virtual void openChannel() = 0;
    // A log line of debug mode 2, sent with the others of its frame; without a channel it is dropped.
    virtual void addChannelText(const std::string& line) = 0;
    // Each frame: in debug mode 2 the frame's lines go to the channel, which then exchanges its messages;
    // then the server is polled.
    virtual void update(int debugMode) = 0;
    // One poll of the debug server, if there is one. A lock keeps the polls, and the debug tag replacing
    // the server, from ever overlapping.
    virtual void pollServer() = 0;
    // True while a channel or a server is open: either may bring work in any frame.
    virtual bool isActive() const = 0;
    // Puts a server or channel in place of the tag's (tests, and whoever builds its own).
    virtual void setServer(std::shared_ptr<IDebugServer> server) = 0;
    virtual void setChannel(std::shared_ptr<IDebugChannel> channel) = 0;
    // The engine goes: the last lines (in debug mode 2), then the end notice to the channel.
    virtual void finish(int debugMode) = 0;
};

} // namespace tolvane
