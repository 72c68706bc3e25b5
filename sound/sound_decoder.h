// CSoundDecoder: the mixer's decode thread. Every player hands it a job that writes the player's buffer ahead
// of its cursor, a slice at a time; the thread runs the jobs by turns until none has anything to write, then
// sleeps until a player starts or the audio thread frees a half of a ring. So no engine frame decodes, and a
// slow frame (a long script, a large picture loading) never leaves the device without the sound's data.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane {

class CSoundDecoder {
public:
    class IJob {
    public:
        virtual ~IJob() = default;
        // Decodes at most one slice into the job's buffer; false when there was nothing to decode.
        virtual bool decodeSlice() = 0;
    };

    CSoundDecoder() = default;
    ~CSoundDecoder();
    CSoundDecoder(const CSoundDecoder&) = delete;
    CSoundDecoder& operator=(const CSoundDecoder&) = delete;

    // The thread starts with the first job. A removed job may still be running its last slice; it finds
    // itself stopped and writes nothing.
    void add(const std::shared_ptr<IJob>& job);
    void remove(const std::shared_ptr<IJob>& job);
    // A job may have something to decode now. Any thread, the audio thread included: the lock is held only
    // to note it.
    void wake();
    // Returns once every job has decoded all it can: for tests and benchmarks, which pull the device on
    // their own thread and want the output the same on every run.
    void waitUntilIdle();

private:
    void run();

    std::mutex lock; // guards every member below
    std::condition_variable changed;
    std::vector<std::shared_ptr<IJob>> jobs;
    bool requested = false; // a pass over the jobs is due
    bool busy = false;      // the thread is making passes
    bool stopping = false;
    std::thread thread;
};

} // namespace tolvane
