// Evaluation speed of the "$" expressions that tag parameters and conditions run on every dispatch:
// a plain variable read, a typical condition, and text joining with a spliced name.
#include <benchmark/benchmark.h>

#include <string>

#include "script/tolvane_variables.h"

namespace {

void setUp(tolvane::CTolvaneVariables& v) {
    v.addQuoteChar('\'');
    for (int i = 0; i < 1000; ++i) v.setInt("f.count" + std::to_string(i), i);
    v.setInt("i", 7);
    v.setString("name.7", "sakura");
    v.pushLocalFrame();
    v.innermostFrame()->setString("face", "smile");
}

void evaluate(benchmark::State& state, const char* expression) {
    tolvane::CTolvaneVariables v;
    setUp(v);
    for (auto _ : state) benchmark::DoNotOptimize(v.evaluate(expression));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(evaluate, variable, "f.count500");
BENCHMARK_CAPTURE(evaluate, condition, "f.count12 > 3 && (f.count40 == 0 || i % 2 == 1)");
BENCHMARK_CAPTURE(evaluate, text, "'chara/' + name.(i) + '_' + face + '.png'");
BENCHMARK_MAIN();
