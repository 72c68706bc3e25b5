// IDebugChannel: the client side of the inter-process debugger channel that receives the debug log in debug
// mode 2.
#pragma once

#include <cstddef>

namespace tolvane {

class IDebugChannel {
public:
    virtual ~IDebugChannel() = default;
    // One message into the channel (queued while a reply is awaited).
    virtual void send(const char* bytes, size_t length) = 0;
    // The per-frame message exchange, called after the send.
    virtual void update() = 0;
};

} // namespace tolvane
