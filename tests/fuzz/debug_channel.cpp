// The debugger channel's messages between the engine's end (CProcessCommunication) and a viewer in the same
// process that does what the data says: messages of any length and bytes from the engine, replies with any
// length field, replies nobody asked for, frames that step the engine. Byte 0 sizes the mapping the viewer
// makes. What the engine writes must always fit the mapping, and its queue must stay bounded.
#include "core/byte_order.h"
#include "net/process_communication.h"
#include "platform/shared_channel.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

namespace {

using namespace tolvane;

// Takes what the engine's last call signalled, while the mapping still holds its message, which must fit;
// pending counts the messages the viewer has yet to answer.
void takeMessages(CSharedChannel& viewer, size_t& pending) {
    while (viewer.takeRequest()) {
        if (loadU32(viewer.getData()) > viewer.getSize() - 4) __builtin_trap();
        ++pending;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 16) return 0;
    static const std::string name = "TolvaneFuzz_" + std::to_string(getpid());
    CSharedChannel::unlink(name);
    CSharedChannel viewer;
    std::string reason;
    if (viewer.create(name, CSharedChannel::kMinSize + uint32_t(data[0]) * 5, reason)) return 0;
    {
        CProcessCommunication engine(name, nullptr);
        if (!engine.isReady()) __builtin_trap();
        size_t pending = 0;
        size_t pos = 1;
        while (pos < size) {
            const uint8_t op = data[pos++];
            switch (op & 3) {
            case 0: {
                // A message of up to about 2 KiB, cut from the data (repeated when the data is shorter).
                const size_t length = size_t(op >> 2) * 32;
                std::string message;
                for (size_t i = 0; i < length; ++i) message += char(data[(pos + i) % size]);
                if (op == 4) message = std::string("EXIT", 5);
                engine.sendMessage(message.data(), message.size());
                takeMessages(viewer, pending);
                break;
            }
            case 1:
                if (pending > 0) {
                    --pending;
                    // The viewer's answer, with a length field of the data's choosing.
                    for (size_t i = 0; i < 8 && pos < size; ++i) viewer.getData()[i] = data[pos++];
                    viewer.postReply();
                }
                break;
            case 2:
                engine.step();
                takeMessages(viewer, pending);
                break;
            default:
                viewer.postReply();
                break;
            }
            if (engine.getQueueLength() > CProcessCommunication::kMaxQueuedMessages) __builtin_trap();
        }
        // The viewer answers whatever is left, so the engine's end has nothing to wait for.
        for (size_t i = 0; i < 4 * CProcessCommunication::kMaxQueuedMessages + 8; ++i) {
            if (!engine.isAwaitingReply() && engine.getQueueLength() == 0) break;
            if (engine.isAwaitingReply() && pending > 0) {
                --pending;
                viewer.postReply();
            }
            engine.step();
            takeMessages(viewer, pending);
        }
        if (engine.isAwaitingReply() || engine.getQueueLength() != 0) __builtin_trap();
    }
    CSharedChannel::unlink(name);
    return 0;
}
