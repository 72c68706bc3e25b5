// CMainWindow: the game window and the application in one. It owns the pacer and the engine, runs one frame
// of logic and drawing per loop turn, hands the window buttons to the script, saves when the window goes,
// and keeps frames coming from a second thread while the window system holds the main thread in a loop of
// its own (moving, sizing, a menu).
#pragma once

#include "app/application.h"
#include "app/game_window.h"
#include "app/platform_devices.h"
#include "core/geometry.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvane {

class CEngineSaveHost;
class CStage;

class CPackContext;
class CTolvane;

class CMainWindow : public CGameApplication, public CGameWindow {
public:
    // The engine and its stage open files through packs, the game's pack context; its input and sound use
    // devices.
    explicit CMainWindow(std::shared_ptr<CPackContext> packs = nullptr, SPlatformDevices devices = {});
    ~CMainWindow() override;

    // Creates the window, builds the engine over it and boots the start script. True on failure: the
    // window could not be made (getHandle() is then null), the software renderer would have had to shrink
    // it, or the start script cannot be loaded.
    bool create(int x, int y, int clientWidth, int clientHeight, int icon, const std::string& className,
                const std::string& title, uint32_t style, int showCommand, CWindow* parent) override;
    void update() override;
    void render() override;
    // The engine and its stage are idle, no frame thread runs and no key or button is held (a held one
    // may be growing into a long press).
    uint32_t getIdleWaitMs() override;
    bool onMessage(TWindowMessage& message, int64_t& result) override;
    // A hook for the text-input dialog's window: its loops of moving, scrolling and its context menu keep
    // frames running too. Always answers true.
    bool onModalLoopMessage(CWindow& window, TWindowMessage& message, int64_t& result);
    // Body of the frame thread: paced frames of drawing and of the debug server's poll (whose Lua console is
    // the only script it runs), never input or the scenario.
    void runModalFrames();

    // The message that started the frame thread; 0 when none runs.
    int getModalStartMessage() const { return modalStartMessage.load(); }
    bool isFrameThreadRunning() const { return frameThread.joinable(); }
    // The engine and its stage; null before create.
    CTolvane* getEngine() const { return engine.get(); }
    CStage* getStage() const { return stage.get(); }
    // create failed and has already told the player why: no second box is due.
    bool hasShownItsFailure() const { return failureShown; }
    // Frames drawn so far (by either thread).
    uint32_t getRenderedFrames() const { return renderedFrames.load(); }
    // Called after each presented frame, with the count of frames drawn so far, until it answers true.
    void setFrameHandler(std::function<bool(uint32_t frames)> handler) { frameHandler = std::move(handler); }
    // Called as create passes each step of the start (the start-up probe times them), before create.
    void setStartStepHandler(std::function<void(const char* step)> handler) {
        startStep = std::move(handler);
    }

private:
    void startFrameThread(int message);
    void endFrameThread();
    void post(uint32_t message);
    bool handleScreenSaverInput(const TWindowMessage& message);
    void drawFrame();

    // --- The engine's side. What the engine does not offer yet (window buttons, the full-screen switch,
    // the save at exit, the frame counter of the frame thread) is handled here by the shell alone.
    void buildEngine();
    bool engineIsExiting() const;
    bool engineConsumesWindowButton(int kind);
    void engineSetFullscreen(bool fromMaximize);
    void engineUpdateWindowMode();
    void engineSaveAtExit();
    void engineModalFrameStep(uint32_t now);

    std::shared_ptr<CPackContext> packs;
    SPlatformDevices devices;

    // Declared before the engine so that it outlives the save data the engine holds.
    std::shared_ptr<CEngineSaveHost> saveHost;
    std::shared_ptr<CTolvane> engine;
    std::shared_ptr<CStage> stage; // the engine's stage, which the window draws
    bool failureShown = false;
    std::thread frameThread;
    std::atomic<int> modalStartMessage{0};
    // Serialises the frame thread's frames with the main thread's handlers that touch the same state.
    std::mutex frameMutex;
    bool fullscreenSwitching = false;
    bool screenSaver = false;
    TPoint<int> screenSaverPointer;
    bool exiting = false;
    std::atomic<uint32_t> renderedFrames{0};
    std::function<bool(uint32_t frames)> frameHandler;
    std::function<void(const char* step)> startStep;
    void reachStartStep(const char* step) {
        if (startStep) startStep(step);
    }
};

} // namespace tolvane
