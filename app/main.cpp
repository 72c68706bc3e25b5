// The executable: SDL's window system under the shell, then the game.
#include "app/main_window.h"
#include "app/start_up.h"
#include "display/stage.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "platform/sdl/sdl_audio_device.h"
#include "platform/sdl/sdl_input_device.h"
#include "platform/sdl/sdl_window_system.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

int64_t probeClock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000LL + int64_t(now.tv_nsec);
}

// The benchmark reads these lines and takes the times from its own clock reading before the spawn.
void printProbeStep(const char* step, int64_t at) {
    std::printf("%s at %lld ns\n", step, (long long)at);
    std::fflush(stdout);
}

// Whether the frame just presented holds any pixel that is not black.
bool showsScene(tolvane::CMainWindow& window) {
    tolvane::CStage* stage = window.getStage();
    if (!stage || !stage->getRenderer()) return false;
    auto picture = tolvane::makeSurface();
    stage->getRenderer()->captureScreen(picture);
    for (int y = 0; y < picture->getHeight(); ++y) {
        const uint8_t* row = picture->readRow(y);
        for (int x = 0; row && x < picture->getWidth(); ++x)
            if (row[x * 4] | row[x * 4 + 1] | row[x * 4 + 2]) return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tolvane;
    const int64_t startedAt = probeClock();
    SDL_SetMainReady();
    CSdlWindowSystem windowSystem;
    if (windowSystem.initialize()) {
        windowSystem.showMessageBox("起動エラー", std::string("no display: ") + SDL_GetError(), true);
        return kExitStartFailed;
    }
    setWindowSystem(&windowSystem);
    CSdlInputDevice inputDevice;
    inputDevice.initialize();

    SStartOptions options;
    options.devices.input = &inputDevice;
    options.devices.makeAudioDevice = [] { return std::make_shared<CSdlAudioDevice>(); };
    for (int i = 1; i < argc; ++i) options.arguments.push_back(argv[i]);
    // The start-up probe (the start-up benchmark): print the monotonic clock at each step of the start, up to
    // the first frame that shows any of the scene's pixels (the opening frames may be black), then end.
    const char* probe = std::getenv("TOLVANE_EXIT_AFTER_FIRST_FRAME");
    if (probe && *probe && std::string(probe) != "0") {
        printProbeStep("main entered", startedAt);
        printProbeStep("window system ready", probeClock());
        options.onStartStep = [](const char* step) { printProbeStep(step, probeClock()); };
        options.onWindowCreated = [&windowSystem](CMainWindow& window) {
            window.setFrameHandler([&windowSystem, &window](uint32_t frames) {
                const int64_t now = probeClock();
                if (frames == 1) printProbeStep("first frame presented", now);
                const bool scene = showsScene(window);
                // A game that never shows anything but black still ends the probe.
                if (!scene && frames < 600) return false;
                printProbeStep(scene ? "scene frame presented" : "no scene frame", now);
                std::printf("frames until the scene: %u\n", frames);
                std::fflush(stdout);
                TWindowMessage quit;
                quit.message = kMsgQuit;
                windowSystem.postMessage(quit);
                return true;
            });
        };
    }
    const int status = runGame(options);
    setWindowSystem(nullptr);
    return status;
}
