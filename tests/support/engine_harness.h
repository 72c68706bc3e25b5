// CEngineHarness: an engine over the fake platform, for tests that run a scenario given as text. Script files
// are written into a fresh temporary game folder that becomes the working folder; time moves only through
// frame(); the debug log is collected as UTF-8 lines.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/engine_builder.h"
#include "graphics/surface.h"
#include "platform/clock.h"
#include "script/i_text_dialog.h"
#include "script/tolvane.h"
#include "tests/support/fake_engine_input.h"
#include "tests/support/fake_engine_stage.h"
#include "tests/support/fake_engine_window.h"
#include "tests/support/fake_native_window.h"
#include "tests/support/fake_subsystems.h"

namespace tolvane {

class CEngineHarness {
public:
    // Fakes shared with the engine; tests set them up and inspect them.
    std::shared_ptr<CFakeEngineInput> input = std::make_shared<CFakeEngineInput>();
    std::shared_ptr<CFakeEngineWindow> window = std::make_shared<CFakeEngineWindow>();
    std::shared_ptr<CFakeEngineStage> stage = std::make_shared<CFakeEngineStage>();
    // When set before the engine is made, the engine gets this stage instead of the fake one.
    std::shared_ptr<IStage> stageOverride;
    std::shared_ptr<CFakeSaveData> saveData = std::make_shared<CFakeSaveData>();
    // When set before the engine is made, the engine gets this save data instead of the fake one.
    std::shared_ptr<ISaveData> saveDataOverride;
    std::shared_ptr<CFakeLuaHost> lua = std::make_shared<CFakeLuaHost>();
    // The dialog tag's dialog; none unless a test sets one before the engine is made.
    std::shared_ptr<ITextDialog> dialog;
    // When set before the engine is made, the engine gets this Lua host instead of the fake one.
    std::shared_ptr<ILuaHost> luaOverride;
    // When set before the engine is made, it may change the services the engine is built over.
    std::function<void(SEngineServices&)> adjustServices;
    // What the standard modules gave out when the engine was made (adjustServices may use it).
    SStandardModules modules;
    std::vector<std::shared_ptr<CFakeSoundManager>> soundManagers; // every manager the engine made, in order
    // When set before the engine is made, it makes the engine's sound managers instead of the fakes.
    std::function<std::shared_ptr<ISoundManager>()> makeSoundManager;
    // The recording native window, for tests that put the stage over the harness.
    CFakeNativeWindow nativeWindow{640, 480};
    CManualClock clock{1000};
    // Log lines in UTF-8, without their line feed.
    std::vector<std::string> log;

    // withLua false builds the engine without a Lua host.
    explicit CEngineHarness(bool withLua = true);
    ~CEngineHarness();
    CEngineHarness(const CEngineHarness&) = delete;
    CEngineHarness& operator=(const CEngineHarness&) = delete;

    // Writes a file of the game folder (folders are created); text is stored byte for byte.
    void writeFile(const std::string& name, const std::string& text);
    // Writes a picture of the game folder as PNG (compression 0 to 9, -1 zlib's default); true on failure.
    bool writePicture(const std::string& name, const std::shared_ptr<ISurface>& surface, int compression = 1);
    const std::string& getFolder() const { return folder; }

    // Makes the engine (once) and boots it with "ini.Boot" = startScript, debug mode 1 at the given level.
    bool boot(const std::string& startScript = "main.iet", int debugLevel = 3);
    CTolvane& engine();

    // Advances the clock by ms, then runs one frame step at the new tick.
    void frame(uint32_t ms = 16);
    void frames(int count, uint32_t ms = 16);
    // Frames until the engine exits or count frames ran; true when it exited.
    bool runToExit(int count = 100);

    // The most recent music and effect managers.
    CFakeSoundManager& music();
    CFakeSoundManager& effects();

    std::string var(const std::string& name);
    int intVar(const std::string& name);
    // Log lines that contain text.
    std::vector<std::string> logLinesWith(const std::string& text) const;
    std::string logText() const;

private:
    bool withLua;
    std::string folder;
    std::string previousFolder;
    std::unique_ptr<CTolvane> theEngine;
};

} // namespace tolvane
