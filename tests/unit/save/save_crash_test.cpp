// A process killed with SIGKILL in the middle of its saves leaves, for every file, the old save or the new
// one, never a broken one: a writer forked from the test saves generation after generation through the real
// save path (a temporary file, fsync, rename) and is killed at a random moment a hundred times; after each
// kill every file must load and hold one whole generation.
#include <gtest/gtest.h>

#include "core/char_code.h"
#include "core/dynamic_variables.h"
#include "save/save_data.h"

#include "tests/support/fake_save_host.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/process_settings_scope.h"
#include "tests/support/save_loop_state.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {
namespace {

constexpr int kTrials = 100;
// Kills wait for this many generations of their writer at most, then for a part of one more.
constexpr int kMostGenerationsBeforeAKill = 2;

void prepareGeneration(CFakeSaveHost& host, int generation) {
    host.state = saveLoopState(generation);
    host.variables.setInt("g.generation", generation);
    host.variables.setInt("s.generation", generation);
}

// Forks a writer that saves generations first, first + 1, ... until it is killed, and writes a byte into
// finished after each whole generation. The child never returns into the test.
pid_t startWriter(int first, int finished) {
    const pid_t child = fork();
    if (child != 0) return child;
    CFakeSaveHost host;
    CSaveData saveData(host);
    for (int generation = first;; ++generation) {
        prepareGeneration(host, generation);
        if (saveData.save(false, true, "slot.dat")) _exit(1);
        const char done = 1;
        if (write(finished, &done, 1) != 1) _exit(2);
    }
}

int generationOf(const std::string& state) {
    const size_t colon = state.find(':');
    if (state.compare(0, 11, "generation ") != 0 || colon == std::string::npos) return -1;
    return std::atoi(state.c_str() + 11);
}

TEST(SaveCrashTest, KilledSavesLeaveTheOldOrTheNewFileNeverABrokenOne) {
    CProcessSettingsScope processSettings;
    processSettings.setCharCodeKind(kCharCodeUtf8);
    const std::string folder = testing_images::makeTempFolder("save_crash");
    processSettings.setString("SaveDataPath", folder);

    // A first whole generation, so that every later kill has an old save to keep; its length sets the
    // window the kills are spread over, whatever the build and the machine's load.
    auto window = std::chrono::microseconds(0);
    {
        CFakeSaveHost host;
        CSaveData saveData(host);
        const auto start = std::chrono::steady_clock::now();
        prepareGeneration(host, 1);
        ASSERT_FALSE(saveData.save(false, true, "slot.dat")) << host.log.front();
        window =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    }
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> generations(0, kMostGenerationsBeforeAKill);
    std::uniform_int_distribution<int64_t> delay(0, std::max<int64_t>(window.count(), 1000));
    int changed = 0;
    int previous = 1;
    for (int trial = 0; trial < kTrials; ++trial) {
        // Each writer starts at generations of its own, so a file shows which writer wrote it.
        const int first = (trial + 1) * 1000;
        int finished[2];
        ASSERT_EQ(pipe(finished), 0);
        const pid_t child = startWriter(first, finished[1]);
        ASSERT_GT(child, 0);
        close(finished[1]);
        // Every tenth writer dies at once, before its first save can end; the others after some whole
        // generations and a random part of the next.
        const int waited = trial % 10 == 0 ? 0 : generations(random);
        for (int i = 0; i < waited; ++i) {
            char done = 0;
            ASSERT_EQ(read(finished[0], &done, 1), 1) << "trial " << trial << ": the writer failed";
        }
        if (trial % 10 != 0) usleep(static_cast<useconds_t>(delay(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(finished[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "trial " << trial << ": the writer stopped by itself";

        CFakeSaveHost host;
        CSaveData saveData(host);
        ASSERT_FALSE(saveData.load("slot.dat", false)) << "trial " << trial << ": " << host.log.front();
        const int generation = generationOf(host.state);
        ASSERT_GE(generation, 1) << "trial " << trial;
        ASSERT_EQ(host.state, saveLoopState(generation)) << "trial " << trial << ": a whole generation";
        ASSERT_FALSE(saveData.load("saveg.dat", false)) << "trial " << trial << ": " << host.log.front();
        ASSERT_FALSE(saveData.load("system.dat", false)) << "trial " << trial << ": " << host.log.front();
        ASSERT_GE(host.variables.getInt("g.generation"), 1) << "trial " << trial;
        ASSERT_GE(host.variables.getInt("s.generation"), 1) << "trial " << trial;
        if (waited > 0)
            ASSERT_GE(generation, first + waited - 1) << "trial " << trial << ": a finished save was lost";
        else
            ASSERT_TRUE(generation == previous || generation / 1000 == trial + 1) << "trial " << trial;
        if (generation != previous) ++changed;
        previous = generation;
    }
    EXPECT_LT(changed, kTrials) << "some kills came before the first save of their writer had finished";
}

} // namespace
} // namespace tolvane
