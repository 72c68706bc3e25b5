// Start-up time: from starting the executable to the first presented frame that shows the scene (the demo
// opens on black frames), on the bundled demo, headless. With TOLVANE_EXIT_AFTER_FIRST_FRAME the executable
// prints the monotonic clock at each step of its start and ends at that frame; the time counted is from just
// before the spawn to that reading (the tear-down is not counted), and the counters say where it goes, each
// step's milliseconds since the one before: "exec" to main, "sdl" the window system, "window" the native
// window, "renderer" the stage and its renderer (the OpenGL context and driver), "engine" the tag modules,
// sound, Lua and the engine, "boot" the boot script up to its first wait, "first" the first update and
// frame presented, "scene" the frames after it up to the scene's.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The steps the executable prints, in order, and the counter of the time up to each.
struct SStep {
    const char* line;
    const char* counter;
};
constexpr SStep kSteps[] = {{"main entered", "exec"},           {"window system ready", "sdl"},
                            {"window made", "window"},          {"renderer made", "renderer"},
                            {"engine built", "engine"},         {"boot script run", "boot"},
                            {"first frame presented", "first"}, {"scene frame presented", "scene"}};

std::string executable() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    std::string self(path, size_t(length));
    // build/bench/bench_startup -> build/tolvane
    self.erase(self.rfind('/'));
    return self.substr(0, self.rfind('/')) + "/tolvane";
}

void BM_StartupToSceneFrame(benchmark::State& state) {
    const std::string program = executable();
    const std::string game = std::string(TOLVANE_SOURCE_ROOT) + "/examples/demo";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
    for (const char* setting : {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                "TOLVANE_NO_MESSAGE_BOX=1", "TOLVANE_EXIT_AFTER_FIRST_FRAME=1"})
        environment.push_back(setting);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string arg0 = program, arg1 = game;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};

    double spent[std::size(kSteps)] = {};
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int64_t started = monotonicNs();
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        if (spawned != 0) {
            close(pipeEnds[0]);
            state.SkipWithError("cannot start the executable");
            break;
        }
        std::string output;
        char buffer[256];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
        close(pipeEnds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        long long steps[std::size(kSteps)] = {};
        bool complete = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        for (size_t i = 0; complete && i < std::size(kSteps); ++i) {
            const std::string line = std::string(kSteps[i].line) + " at ";
            const size_t at = output.find(line);
            complete = at != std::string::npos &&
                       std::sscanf(output.c_str() + at + line.size(), "%lld", &steps[i]) == 1;
        }
        if (!complete) {
            state.SkipWithError("the executable reported no frame showing the scene");
            break;
        }
        long long before = started;
        for (size_t i = 0; i < std::size(kSteps); ++i) {
            spent[i] += double(steps[i] - before) / 1e6;
            before = steps[i];
        }
        state.SetIterationTime(double(before - started) / 1e9);
    }
    for (size_t i = 0; i < std::size(kSteps); ++i)
        state.counters[kSteps[i].counter] = benchmark::Counter(spent[i], benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartupToSceneFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace

BENCHMARK_MAIN();
