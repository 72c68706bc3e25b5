// A process killed with SIGKILL in the middle of its saves leaves, for every file, the old save or the new
// one, never a broken one: tests/helpers/save_loop is started and killed at random moments a hundred times,
// and after each kill every file must load and hold one whole generation.
#include <gtest/gtest.h>

#include "core/char_code.h"
#include "core/dynamic_variables.h"
#include "save/save_data.h"

#include "tests/helpers/save_loop_state.h"
#include "tests/support/fake_save_host.h"
#include "tests/support/image_fixtures.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {
namespace {

constexpr int kTrials = 100;
// A generation (three files, each flushed to disk) takes some tens of milliseconds: kills land before the
// first save ends, inside it, and after a few. A slower build (sanitizers) or a loaded machine stretches the
// window to a few times what the first run took, so that kills still come after a save has finished.
constexpr int kLongestRunMicroseconds = 150000;
constexpr int kRunsOfTheFirstSaveInTheWindow = 4;

pid_t startSaveLoop(const std::string& folder, int first, int count = -1) {
    const std::string firstText = std::to_string(first);
    const std::string countText = std::to_string(count);
    const std::string program = std::string(TOLVANE_BINARY_ROOT) + "/tests/helpers/save_loop";
    const pid_t child = fork();
    if (child == 0) {
        execl(program.c_str(), program.c_str(), folder.c_str(), firstText.c_str(),
              count < 0 ? nullptr : countText.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

int generationOf(const std::string& state) {
    const size_t colon = state.find(':');
    if (state.compare(0, 11, "generation ") != 0 || colon == std::string::npos) return -1;
    return std::atoi(state.c_str() + 11);
}

TEST(SaveCrashTest, KilledSavesLeaveTheOldOrTheNewFileNeverABrokenOne) {
    const int savedKind = CharCodeKind;
    CharCodeKind = kCharCodeUtf8;
    const std::string folder = testing_images::makeTempFolder("save_crash");
    CDynamicVariables::getInstance()->setString("SaveDataPath", folder);

    // A first whole generation, so that every later kill has an old save to keep.
    const auto firstStart = std::chrono::steady_clock::now();
    const pid_t first = startSaveLoop(folder, 1, 1);
    ASSERT_GT(first, 0);
    int status = 0;
    waitpid(first, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save loop runs";
    const auto firstRun =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - firstStart);

    std::mt19937 random(12345);
    const int longest = std::max<int>(kLongestRunMicroseconds,
                                      static_cast<int>(firstRun.count()) * kRunsOfTheFirstSaveInTheWindow);
    std::uniform_int_distribution<int> delay(0, longest);
    int killedWhileRunning = 0;
    int changed = 0;
    int previous = 1;
    for (int trial = 0; trial < kTrials; ++trial) {
        // Each run starts at generations of its own, so a file shows which run wrote it.
        const pid_t child = startSaveLoop(folder, (trial + 1) * 1000);
        ASSERT_GT(child, 0);
        usleep(static_cast<useconds_t>(delay(random)));
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) ++killedWhileRunning;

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
        ASSERT_TRUE(generation == previous || generation / 1000 == trial + 1) << "trial " << trial;
        if (generation != previous) ++changed;
        previous = generation;
    }
    EXPECT_EQ(killedWhileRunning, kTrials);
    EXPECT_GT(changed, 0) << "some kills came after a save had finished";
    EXPECT_LT(changed, kTrials) << "some kills came before the first save of their run had finished";
    CharCodeKind = savedKind;
    CDynamicVariables::getInstance()->setString("SaveDataPath", "");
}

} // namespace
} // namespace tolvane
