// CSharedChannel: the POSIX objects of a named channel between two processes of one user: a shared-memory
// mapping (name + "_map") and two named semaphores that stand for auto-reset events (name + "_server",
// posted by the side that wrote a message, and name + "_client", posted by the side that answered). The
// viewer creates them for its user alone; the engine opens them only when that user owns them.
#pragma once

#include <cstdint>
#include <semaphore.h>
#include <string>

namespace tolvane {

class CSharedChannel {
public:
    CSharedChannel() = default;
    ~CSharedChannel();
    CSharedChannel(const CSharedChannel&) = delete;
    CSharedChannel& operator=(const CSharedChannel&) = delete;

    // The engine's side: opens the objects a peer made. True on failure, with the reason; objects of
    // another user, or open to other users, are refused.
    bool open(const std::string& name, std::string& reason);
    // The viewer's side: makes the three objects with mode 0600, failing when any of them exists already.
    bool create(const std::string& name, uint32_t size, std::string& reason);
    // Removes the names (the viewer, when it ends); open objects live on until closed.
    static void unlink(const std::string& name);

    bool isOpen() const { return data != nullptr; }
    uint8_t* getData() const { return data; }
    uint32_t getSize() const { return size; }

    // Signals that a message is in the mapping (request) or that it was answered (reply).
    void postRequest();
    void postReply();
    // Takes a pending signal without waiting; true when there was one.
    bool takeRequest();
    bool takeReply();
    // Wait up to ms for a signal; true when one came.
    bool waitRequest(int ms);
    bool waitReply(int ms);

    // A mapping larger than this is refused: the engine maps all of it.
    static constexpr uint32_t kMaxSize = 64u << 20;
    // Room for the length and at least a few bytes.
    static constexpr uint32_t kMinSize = 16;

private:
    void closeAll();
    static bool waitFor(sem_t* semaphore, int ms);

    uint8_t* data = nullptr;
    uint32_t size = 0;
    sem_t* request = SEM_FAILED;
    sem_t* reply = SEM_FAILED;
};

} // namespace tolvane
