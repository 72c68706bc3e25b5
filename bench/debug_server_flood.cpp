// The debug server's answer time under a flood of connections from a hostile local process: a thousand a
// second, half of them holding a slow head and half asking without the token (the connection_flood tool),
// while the server is polled once a frame as the engine polls it. Each iteration is one request with the
// token, timed from its connect to the last byte of its answer. The goal is every answer within a second
// (the cost of a connect tried again after the listen queue overflowed) with the flood at its full pace; a
// quiet machine answers in tens of milliseconds. The counters say the longest answer and the pace the flood
// kept, which is the machine's: a figure met beside a flood well below a thousand a second proves little.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "net/debug_server.h"
#include "tests/support/debug_client.h"

extern char** environ;

namespace {

using namespace tolvane;
using Clock = std::chrono::steady_clock;

constexpr int kFloodPerSecond = 1000;
constexpr auto kFramePause = std::chrono::milliseconds(16);

// The flood's first and last notes ("WALL_MS STARTED"): the connections it started a second.
double floodPace(const std::string& notes) {
    FILE* file = fopen(notes.c_str(), "r");
    if (!file) return 0;
    long long firstMs = -1, lastMs = 0, ms = 0;
    long started = 0, lastStarted = 0;
    while (fscanf(file, "%lld %ld", &ms, &started) == 2) {
        if (firstMs < 0) firstMs = ms;
        lastMs = ms;
        lastStarted = started;
    }
    fclose(file);
    return lastMs > firstMs ? lastStarted * 1000.0 / double(lastMs - firstMs) : 0;
}

void BM_AnswerUnderFlood(benchmark::State& state) {
    auto inspection = std::make_shared<SDebugInspection>();
    inspection->atlasBytes = [] { return int64_t(7); };
    const uint16_t port = freeDebugPort();
    if (port == 0) {
        state.SkipWithError("no free port");
        return;
    }
    CDebugServer server(nullptr, port, "", inspection);
    const std::string token = server.getToken();
    std::atomic<bool> stopping{false};
    // The engine polls its server once a frame; the server is the frame loop's alone from here on.
    std::thread frames([&] {
        while (!stopping) {
            server.update();
            std::this_thread::sleep_for(kFramePause);
        }
    });

    char notes[] = "/tmp/tolvane-flood-XXXXXX";
    const int notesFd = mkstemp(notes);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (notesFd >= 0) posix_spawn_file_actions_adddup2(&actions, notesFd, STDOUT_FILENO);
    const std::string portText = std::to_string(port), paceText = std::to_string(kFloodPerSecond);
    char* argv[] = {const_cast<char*>(TOLVANE_CONNECTION_FLOOD), const_cast<char*>(portText.c_str()),
                    const_cast<char*>(paceText.c_str()), const_cast<char*>("600"), nullptr};
    pid_t flood = 0;
    const bool spawned =
        notesFd >= 0 && posix_spawn(&flood, TOLVANE_CONNECTION_FLOOD, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (notesFd >= 0) close(notesFd);
    if (!spawned) {
        state.SkipWithError("the flood could not be started");
    } else {
        // A second for the flood to fill the server's places and its listen queue.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        double longestMs = 0;
        int unanswered = 0;
        for (auto _ : state) {
            const auto start = Clock::now();
            const SDebugReply reply = debugGet(port, token, "/memory_layer", nullptr, 30000);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(seconds);
            longestMs = std::max(longestMs, seconds * 1000);
            if (reply.status != "200" || reply.body != "0\n0\n7\n") ++unanswered;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        kill(flood, SIGTERM);
        waitpid(flood, nullptr, 0);
        state.counters["longest_answer_ms"] = longestMs;
        state.counters["unanswered"] = unanswered;
        state.counters["flood_per_second"] = floodPace(notes);
    }
    unlink(notes);
    stopping = true;
    frames.join();
}
BENCHMARK(BM_AnswerUnderFlood)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
