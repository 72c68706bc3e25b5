// Frame pacing of a slow game: pictures drawn against frames of logic run, per second of the clock, when a
// frame's logic takes 10, 17, 20 or 30 ms (a Lua onEnterFrame that works that long, or any game on a slow
// machine) and its drawing 2 ms more. The pacer runs over a clock that moves only by the work and the sleeps,
// so the figures are those of the pacing rule alone, the same on any machine: at 10 ms every frame is drawn
// on its slot; past a slot at least every second frame still is ("drawn" no less than half of "logic").
#include "app/fps.h"
#include "platform/clock.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace tolvane;

constexpr uint32_t kDrawMs = 2;
constexpr uint32_t kSeconds = 10;

void BM_SlowFrames(benchmark::State& state) {
    const uint32_t workMs = uint32_t(state.range(0));
    int64_t logic = 0, drawn = 0;
    for (auto _ : state) {
        CManualClock clock{5000};
        setTickSource(&clock);
        CFps fps{60};
        while (clock.now() - 5000 < kSeconds * 1000) {
            fps.waitFrame();
            clock.advance(workMs);
            ++logic;
            if (fps.isLate()) continue;
            clock.advance(kDrawMs);
            ++drawn;
        }
        setTickSource(nullptr);
    }
    const double seconds = double(kSeconds) * double(state.iterations());
    state.counters["logic"] = double(logic) / seconds;
    state.counters["drawn"] = double(drawn) / seconds;
}
BENCHMARK(BM_SlowFrames)->Arg(10)->Arg(17)->Arg(20)->Arg(30);

} // namespace

BENCHMARK_MAIN();
