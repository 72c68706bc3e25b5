#include "net/process_communication.h"

#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "platform/clock.h"

namespace tolvane {

CProcessCommunication::CProcessCommunication(const std::string& name, TLogFunction log)
    : log(std::move(log)) {
    std::string reason;
    if (channel.open(name, reason) && this->log) this->log("debugger channel not opened: " + reason);
}

CProcessCommunication::~CProcessCommunication() {
    if (!isReady()) return;
    const uint32_t deadline = tickMs() + kFinalFlushMs;
    while (awaitingReply || !queue.empty()) {
        const int32_t left = tickDiff(deadline, tickMs());
        if (left <= 0) break;
        if (awaitingReply && !channel.waitReply(left)) break;
        awaitingReply = false;
        if (queue.empty()) break;
        sendFront();
    }
}

void CProcessCommunication::send(const char* bytes, size_t length) {
    sendMessage(bytes, length);
}

void CProcessCommunication::update() {
    step();
}

void CProcessCommunication::enqueue(std::string message) {
    queue.push_back(std::move(message));
    if (queue.size() <= kMaxQueuedMessages) return;
    queue.pop_front();
    if (!dropReported) {
        dropReported = true;
        if (log) log("debugger channel: the viewer does not answer; the oldest log messages are dropped");
    }
}

void CProcessCommunication::write(const std::string& message) {
    uint8_t* data = channel.getData();
    storeU32(data, (uint32_t)message.size());
    memcpy(data + 4, message.data(), message.size());
    awaitingReply = true;
    channel.postRequest();
}

bool CProcessCommunication::sendMessage(const char* bytes, size_t length) {
    if (!isReady()) return true;
    // The viewer chose the mapping's size; a longer message goes as several, each cut where it fits and
    // ended with a NUL like the log texts, so nothing is lost and the mapping is never overrun.
    const size_t room = channel.getSize() - 4;
    std::vector<std::string> pieces;
    if (length <= room) {
        pieces.emplace_back(bytes, length);
    } else {
        const bool terminated = length > 0 && bytes[length - 1] == '\0';
        const size_t text = terminated ? length - 1 : length;
        for (size_t pos = 0; pos < text; pos += room - 1) {
            std::string piece(bytes + pos, std::min(room - 1, text - pos));
            piece += '\0';
            pieces.push_back(std::move(piece));
        }
    }
    // Messages leave in the order they were sent: what already waits goes first, and a cut message's parts
    // stay together behind it (the engine's end notice too, which tells the viewer to stop reading).
    for (std::string& piece : pieces) enqueue(std::move(piece));
    if (!awaitingReply && !queue.empty()) sendFront();
    return false;
}

void CProcessCommunication::sendFront() {
    std::string message = std::move(queue.front());
    queue.pop_front();
    write(message);
}

bool CProcessCommunication::step() {
    if (!isReady()) return true;
    if (awaitingReply) {
        if (channel.takeReply()) {
            const uint8_t* data = channel.getData();
            uint32_t length = loadU32(data);
            if (length > channel.getSize() - 4) length = channel.getSize() - 4;
            onReply(reinterpret_cast<const char*>(data + 4), length);
            awaitingReply = false;
            dropReported = false;
        }
    } else if (!queue.empty()) {
        sendFront();
    }
    return false;
}

} // namespace tolvane
