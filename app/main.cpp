// The executable: SDL's window system under the shell, then the game.
#include "app/main_window.h"
#include "app/start_up.h"
#include "platform/sdl/sdl_audio_device.h"
#include "platform/sdl/sdl_input_device.h"
#include "platform/sdl/sdl_window_system.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace tolvane;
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
    // The start-up probe: report when the first frame is on the screen and end (the start-up benchmark).
    const char* probe = std::getenv("TOLVANE_EXIT_AFTER_FIRST_FRAME");
    if (probe && *probe && std::string(probe) != "0") {
        options.onWindowCreated = [&windowSystem](CMainWindow& window) {
            window.setFirstFrameHandler([&windowSystem] {
                // The benchmark takes the time from its own clock reading at the start of the process.
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("first frame presented at %lld ns\n",
                            (long long)now.tv_sec * 1000000000LL + (long long)now.tv_nsec);
                std::fflush(stdout);
                TWindowMessage quit;
                quit.message = kMsgQuit;
                windowSystem.postMessage(quit);
            });
        };
    }
    const int status = runGame(options);
    setWindowSystem(nullptr);
    return status;
}
