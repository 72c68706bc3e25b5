// CHangGuard: ends the test process with a message when the code in its scope has not returned within a
// limit far beyond what it needs, so that an engine step that spins fails its test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tolvane {

class CHangGuard {
public:
    explicit CHangGuard(std::string what, std::chrono::seconds limit = std::chrono::seconds(60))
        : what(std::move(what)), watcher([this, limit] { watch(limit); }) {}
    ~CHangGuard() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_all();
        watcher.join();
    }
    CHangGuard(const CHangGuard&) = delete;
    CHangGuard& operator=(const CHangGuard&) = delete;

private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        if (finished.wait_for(lock, limit, [this] { return done; })) return;
        // The spinning thread cannot be stopped from here: the process ends, which fails the test.
        std::fprintf(stderr, "%s did not return within %lld s: it hangs\n", what.c_str(),
                     (long long)limit.count());
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::string what;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watcher; // last, so that it starts once the rest is made
};

} // namespace tolvane
