// Start-up removes the system variables of other platforms from a store that holds whatever global data the
// game saved, up to the variable bound: the cost must grow with the number of variables, not with that
// number times the names removed. Reported with the fitted growth over the store sizes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "script/system_variables.h"
#include "script/variables.h"

namespace {

void BM_EraseOtherPlatformVariables(benchmark::State& state) {
    const int64_t count = state.range(0);
    tolvane::CVariables filled;
    for (int64_t i = 0; i < count; ++i) filled.setString("g.flag" + std::to_string(i), "1");
    filled.setString("s.lp64", "1");
    filled.setString("s.iphonemodel.name", "x");
    for (auto _ : state) {
        state.PauseTiming();
        auto variables = std::make_unique<tolvane::CVariables>(filled);
        state.ResumeTiming();
        tolvane::eraseOtherPlatformVariables(*variables);
        state.PauseTiming();
        if (variables->size() != (size_t)count) state.SkipWithError("the wrong variables went");
        variables.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_EraseOtherPlatformVariables)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity();

} // namespace

BENCHMARK_MAIN();
