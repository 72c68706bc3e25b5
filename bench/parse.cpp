// Parse throughput of the scenario parser over a generated scenario of a few megabytes that mixes
// text lines, tags with parameters, labels, comments and if blocks, as real scenarios do.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

#include "core/char_code.h"
#include "script/tolvane_parser.h"

namespace {

std::string makeScenario(size_t targetBytes) {
    std::string text;
    text.reserve(targetBytes + 1024);
    int scene = 0;
    while (text.size() < targetBytes) {
        ++scene;
        const std::string n = std::to_string(scene);
        text += "*scene" + n + "\n";
        text += "; scene " + n + " starts here\n";
        text += "[bg storage=\"bg/room" + n + ".png\" time=500 method=crossfade]\n";
        text += "[chara name=sakura face=smile pos=left layer=fg." + n + "]\n";
        text += u8"「今日はいい天気ですね。散歩にでも行きましょうか」[l][r]\n";
        text += u8"　そう言って彼女は窓の外を見た。空は青く、雲ひとつない。[p]\n";
        text += "[if exp=\"f.count" + n + " > 3\"]\n";
        text += u8"\t「もう何度目かしら」[l]\n";
        text += "[elseif exp=\"f.count" + n + " == 0\"]\n";
        text += u8"\t「初めてね」[l]\n";
        text += "[else]\n";
        text += u8"\t「またね」[l]\n";
        text += "[/if]\n";
        text += "[var name=f.count" + n + " value=\"$f.count" + n + " + 1\"]\n";
        text += "[wait time=300]@\n";
        text += u8"Short line of plain text, then a tag.[r]\n";
        text += "\n";
        text += "[jump target=*scene" + std::to_string(scene + 1) + "]\n";
    }
    return text;
}

void BM_ParseScenario(benchmark::State& state) {
    const std::string text = makeScenario((size_t)state.range(0));
    size_t blocks = 0;
    for (auto _ : state) {
        tolvane::ScriptBlockList list;
        {
            tolvane::CTolvaneParser parser;
            parser.setCharCodeKind(tolvane::kCharCodeUtf8);
            parser.setText(text.c_str());
            parser.parse();
            // Taken out as the loader takes it; the cache keeps the blocks, so freeing them is no part
            // of parsing.
            list.swap(parser.getBlocks());
        }
        blocks = list.size();
        benchmark::DoNotOptimize(blocks);
        state.PauseTiming();
        tolvane::ScriptBlockList().swap(list);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    state.counters["blocks"] = (double)blocks;
}

BENCHMARK(BM_ParseScenario)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the process between rounds: otherwise every round pays the kernel for
    // zeroing tens of megabytes of fresh pages, which measures the machine rather than the parser.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
