#include "sound/sound_decoder.h"

#include <algorithm>

namespace tolvane {

CSoundDecoder::~CSoundDecoder() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
}

void CSoundDecoder::add(const std::shared_ptr<IJob>& job) {
    std::lock_guard<std::mutex> guard(lock);
    jobs.push_back(job);
    if (!thread.joinable()) thread = std::thread([this] { run(); });
}

void CSoundDecoder::remove(const std::shared_ptr<IJob>& job) {
    std::lock_guard<std::mutex> guard(lock);
    jobs.erase(std::remove(jobs.begin(), jobs.end(), job), jobs.end());
}

void CSoundDecoder::wake() {
    {
        std::lock_guard<std::mutex> guard(lock);
        requested = true;
    }
    changed.notify_all();
}

void CSoundDecoder::waitUntilIdle() {
    std::unique_lock<std::mutex> guard(lock);
    if (!thread.joinable()) return;
    requested = true;
    changed.notify_all();
    changed.wait(guard, [this] { return (!requested && !busy) || stopping; });
}

void CSoundDecoder::run() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return requested || stopping; });
        busy = true;
        // Rounds of one slice per job, the list taken again each round so that a sound just started never
        // waits behind a long one; until a round finds nothing to do and no wake came meanwhile.
        for (bool worked = true; (worked || requested) && !stopping;) {
            requested = false;
            std::vector<std::shared_ptr<IJob>> turn = jobs;
            guard.unlock();
            worked = false;
            for (const auto& job : turn) worked = job->decodeSlice() || worked;
            turn.clear(); // a removed job ends here, off the lock
            guard.lock();
        }
        busy = false;
        changed.notify_all();
        if (stopping) return;
    }
}

} // namespace tolvane
