// What keeping the save data's layer records costs as a game makes many layers: every layer-making tag
// replaces its layer's record and drops those of the layers below it, so a scene of n layers must cost about
// n times one of them, not n times n. Reported with the fitted growth over the layer counts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "script/script_block.h"
#include "script/tag_registry.h"

namespace {

void BM_MakeLayers(benchmark::State& state) {
    const int64_t count = state.range(0);
    std::vector<tolvane::CScriptBlock> blocks;
    blocks.reserve((size_t)count);
    for (int64_t i = 0; i < count; ++i) {
        tolvane::CScriptBlock block("lyc");
        // Groups of ten under a parent each, as a scene's layers are named.
        block.parameters = {{"id", "scene." + std::to_string(i / 10) + "." + std::to_string(i % 10)},
                            {"file", "picture.png"}};
        blocks.push_back(block);
    }
    for (auto _ : state) {
        tolvane::ISaveData::TLayerRecords records;
        for (const tolvane::CScriptBlock& block : blocks)
            tolvane::keepTagRecord(records, tolvane::ETagRecord::kReplaceLayer, block);
        benchmark::DoNotOptimize(records.size());
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_MakeLayers)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

} // namespace

BENCHMARK_MAIN();
