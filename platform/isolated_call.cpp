/*
 * Forks a child that runs the work and writes its text into a pipe. The parent reads the pipe
 * until end of file or a deadline, kills the child on timeout and reaps it. Only a zero exit
 * status with no timeout counts as success.
 */
#include "platform/isolated_call.h"

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tolvane {
namespace {

int64_t nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        size -= size_t(written);
    }
}

} // namespace

bool runIsolated(const std::function<std::string()>& work, int timeoutMs, std::string& result) {
    result.clear();
    int fds[2];
    if (pipe(fds) != 0) return true;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return true;
    }
    if (child == 0) {
        close(fds[0]);
        std::string text;
        try {
            text = work();
        } catch (...) {
            // A throwing work ends the child with status 2, which the parent reports as failure.
            _exit(2);
        }
        writeAll(fds[1], text.data(), text.size());
        close(fds[1]);
        // No destructor or exit handler of the parent's state may run in the copy.
        _exit(0);
    }
    close(fds[1]);
    bool timedOut = false;
    const int64_t deadline = nowMs() + timeoutMs;
    char buffer[4096];
    // Reading while the child runs keeps a result larger than the pipe's buffer from blocking the
    // child's write.
    for (;;) {
        const int64_t left = deadline - nowMs();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd entry{fds[0], POLLIN, 0};
        const int ready = poll(&entry, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        // Any poll error other than an interrupt is treated like the deadline, so the child is
        // killed.
        if (ready <= 0) {
            timedOut = ready == 0;
            if (ready < 0) timedOut = true;
            break;
        }
        const ssize_t got = read(fds[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        result.append(buffer, size_t(got));
    }
    close(fds[0]);
    if (timedOut) kill(child, SIGKILL);
    int status = 0;
    // Reaping runs after a kill too, so the child is always collected.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.clear();
        return true;
    }
    return false;
}

} // namespace tolvane
