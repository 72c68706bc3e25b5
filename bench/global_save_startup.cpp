// Start-up with a global data file: a new engine boots, reading "saveg.dat" (and "system.dat") from the save
// folder through the save data and putting its variables and already-read marks in place. The file is the
// engine's own, written by a first engine that held that many "g." variables and marks, up to the bound a
// file holds. The cost must grow with the file, not faster: reported with the fitted growth over the sizes.
// Past a few tens of thousands of variables the tables outgrow the processor's caches and every look-up
// waits for memory, so the time per variable rises three- to fourfold from the smallest size to the bound
// (filling a bare hash table with the same names does the same): the fit can read that as faster growth
// where the work per variable is constant.
#include <benchmark/benchmark.h>

#include "core/dynamic_variables.h"
#include "save/engine_save_host.h"
#include "save/save_data.h"
#include "script/engine_services.h"
#include "script/read_marks.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace tolvane {
namespace {

// Most variables a global data file holds.
constexpr int64_t kVariableBound = int64_t(1) << 18;
// A global file holds, beside each variable, a few already-read marks: one script of blocks per this many
// variables, read in separate runs (every other block), as a game read out of order leaves them.
constexpr int64_t kVariablesPerScript = 64;
constexpr int32_t kBlocksPerScript = 32;

// An engine over the real save data and nothing else, as far as boot needs.
struct SGame {
    SGame() {
        host = std::make_shared<CEngineSaveHost>(nullptr, nullptr);
        saveData = std::make_shared<CSaveData>(*host);
        SEngineServices services;
        services.saveData = saveData;
        engine = std::make_unique<CTolvane>(services);
        host->attach(engine.get());
    }

    std::shared_ptr<CEngineSaveHost> host;
    std::shared_ptr<CSaveData> saveData;
    std::unique_ptr<CTolvane> engine;
};

// Writes the global and system files of count "g." variables into folder, through the engine's writer.
bool writeGlobalFile(int64_t count) {
    SGame game;
    CTolvaneVariables& variables = game.engine->getVariables();
    for (int64_t i = 0; i < count; ++i)
        variables.setString("g.cg.seen" + std::to_string(i),
                            i % 3 ? "1" : "a longer text " + std::to_string(i));
    auto& marks = game.engine->getReadMarks();
    for (int64_t script = 0; script < count / kVariablesPerScript; ++script) {
        CReadMarks& set = marks["scene" + std::to_string(script) + ".iet"];
        for (int32_t block = 0; block < kBlocksPerScript; block += 2) set.insert(block);
    }
    return game.saveData->save(false, true, std::string());
}

void BM_StartupWithGlobalFile(benchmark::State& state) {
    const int64_t count = state.range(0);
    char folder[] = "/tmp/tolvane_bench_globals_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    const std::string savedFolder = settings->getString("SaveDataPath");
    settings->setString("SaveDataPath", folder);
    if (writeGlobalFile(count)) state.SkipWithError("the global file could not be written");

    for (auto _ : state) {
        state.PauseTiming();
        auto game = std::make_unique<SGame>();
        state.ResumeTiming();
        game->engine->boot(false);
        state.PauseTiming();
        // The variables the file held, the engine's own "s." ones beside them.
        const auto& all = game->engine->getVariables().all();
        if (all.size() < size_t(count) ||
            game->engine->getReadMarks().size() < size_t(count / kVariablesPerScript))
            state.SkipWithError("the start did not bring the file's variables and marks back");
        game.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
    settings->setString("SaveDataPath", savedFolder);
    for (const char* name : {"/saveg.dat", "/system.dat"}) unlink((std::string(folder) + name).c_str());
    rmdir(folder);
}
BENCHMARK(BM_StartupWithGlobalFile)
    ->RangeMultiplier(4)
    ->Range(1 << 12, kVariableBound)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace
} // namespace tolvane

BENCHMARK_MAIN();
