// CProcessCommunication: the engine's end of the debugger channel. Messages go into the shared mapping one
// at a time, in the order they were sent; while the viewer has not answered the last one, later messages wait
// in a bounded queue.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/shared_channel.h"
#include "script/i_debug_channel.h"

namespace tolvane {

class CProcessCommunication : public IDebugChannel {
public:
    using TLogFunction = std::function<void(const std::string&)>;

    // Opens the objects the viewer made under name; without them (or when another user owns them) the
    // channel stays not ready for its whole life. log receives the reason and the queue's drop notice.
    CProcessCommunication(const std::string& name, TLogFunction log);
    // Gives the viewer a short while to take what is still waiting, the engine's "EXIT" last of all.
    ~CProcessCommunication() override;

    void send(const char* bytes, size_t length) override;
    void update() override;
    // True on failure (not ready), as the two operations above report it to a caller that asks.
    bool sendMessage(const char* bytes, size_t length);
    bool step();

    bool isReady() const { return channel.isOpen(); }
    bool isAwaitingReply() const { return awaitingReply; }
    size_t getQueueLength() const { return queue.size(); }

    // Frames logged while the viewer does not answer wait here; beyond this the oldest go, so a viewer that
    // hangs cannot make the engine's memory grow without end.
    static constexpr size_t kMaxQueuedMessages = 1024;
    // How long the engine waits for a viewer at its end: long enough for a live one, short for a hung one.
    static constexpr int kFinalFlushMs = 2000;

protected:
    // The viewer's answers free the channel; their content means nothing to the engine.
    virtual void onReply(const char*, size_t) {}

private:
    // Writes one message that fits the mapping and signals the viewer.
    void write(const std::string& message);
    void enqueue(std::string message);
    // Writes the oldest waiting message; the queue must not be empty.
    void sendFront();

    CSharedChannel channel;
    TLogFunction log;
    bool awaitingReply = false;
    bool dropReported = false;
    std::deque<std::string> queue;
};

} // namespace tolvane
