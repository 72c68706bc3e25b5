// Replies parsed one step per frame as the script requests parse them: endless one-byte chunks (the time of a
// step, and of the longest one: the step that meets the memory cap and releases what was received among
// them), and a large body (the longest step, among them those that put the body together). A frame should
// never wait much on a request: the goal is under 100 ms for the longest step on a loaded machine, a few
// milliseconds on a quiet one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "net/http_socket.h"

namespace {

using namespace tolvane;

// The server's bytes without a network: the head, then "1\r\nx\r\n" for ever, in pieces of 64 KB.
class CChunkFlood : public CHttpSocket {
public:
    CChunkFlood() : CHttpSocket("flood.invalid", 80) {}

protected:
    bool receivePiece(char** piece, int* length, bool* closed) override {
        static const char kChunk[] = "1\r\nx\r\n";
        *closed = false;
        while (pending.size() < kPieceBytes) pending += kChunk;
        char* bytes = new char[kPieceBytes + 1];
        memcpy(bytes, pending.data(), kPieceBytes);
        bytes[kPieceBytes] = '\0';
        pending.erase(0, kPieceBytes);
        *piece = bytes;
        *length = (int)kPieceBytes;
        return false;
    }

private:
    static constexpr size_t kPieceBytes = 64 * 1024;
    std::string pending = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
};

void BM_OneByteChunkSteps(benchmark::State& state) {
    auto socket = std::make_unique<CChunkFlood>();
    double longestMs = 0;
    int failures = 0;
    for (auto _ : state) {
        std::optional<std::string> body;
        int length = 0;
        const auto start = std::chrono::steady_clock::now();
        const bool failed = socket->parseResponse(body, &length);
        if (failed) socket.reset(); // the release belongs to the step that failed
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longestMs = std::max(longestMs, ms);
        if (failed) {
            ++failures;
            state.PauseTiming();
            socket = std::make_unique<CChunkFlood>();
            state.ResumeTiming();
        }
    }
    state.counters["longest_step_ms"] = longestMs;
    state.counters["replies_failed"] = failures;
}
// Enough steps for a reply to reach the memory cap and fail.
BENCHMARK(BM_OneByteChunkSteps)->Iterations(2500)->Unit(benchmark::kMillisecond);

// A 60 MB body announced by its length, arriving in pieces of a megabyte as fast as the steps take them.
class CLargeReply : public CHttpSocket {
public:
    CLargeReply() : CHttpSocket("large.invalid", 80) {}
    static constexpr size_t kBodyBytes = 60u << 20;

protected:
    bool receivePiece(char** piece, int* length, bool* closed) override {
        *closed = false;
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodyBytes) + "\r\n\r\n";
        const size_t size = sent == 0 ? head.size() : std::min(kPieceBytes, kBodyBytes + head.size() - sent);
        char* bytes = new char[size + 1];
        if (sent == 0)
            memcpy(bytes, head.data(), size);
        else
            memset(bytes, 'x', size);
        bytes[size] = '\0';
        sent += size;
        *piece = bytes;
        *length = (int)size;
        return false;
    }

private:
    static constexpr size_t kPieceBytes = 1u << 20;
    size_t sent = 0;
};

void BM_LargeReplySteps(benchmark::State& state) {
    double longestMs = 0;
    size_t steps = 0;
    for (auto _ : state) {
        CLargeReply socket;
        std::optional<std::string> body;
        int length = 0;
        while (!body) {
            const auto start = std::chrono::steady_clock::now();
            if (socket.parseResponse(body, &length)) {
                state.SkipWithError("the reply failed");
                return;
            }
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            longestMs = std::max(longestMs, ms);
            ++steps;
        }
        benchmark::DoNotOptimize(body->data());
    }
    state.counters["longest_step_ms"] = longestMs;
    state.counters["steps_per_reply"] = (double)steps / (double)state.iterations();
}
BENCHMARK(BM_LargeReplySteps)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
