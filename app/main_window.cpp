#include "app/main_window.h"

#include "app/dialog.h"
#include "app/engine_builder.h"
#include "app/engine_input.h"
#include "core/char_code.h"
#include "core/charset.h"
#include "core/dynamic_variables.h"
#include "core/pack_context.h"
#include "core/tolvane_pack_file_factory.h"
#include "display/stage.h"
#include "display/tween_registry.h"
#include "platform/native_window.h"
#include "save/engine_save_host.h"
#include "save/save_data.h"
#include "script/engine_services.h"
#include "script/i_debug_module.h"
#include "script/i_engine_window.h"
#include "script/tolvane.h"
#include "sound/sound_system.h"
#include "sound/sound_tags.h"
#include "text/font_cache.h"
#include "video/video.h"

namespace tolvane {

namespace {
const char kDesktopTooSmallText[] = "デスクトップ解像度が不足しているため起動できません。";

// The window as the engine sees it. The engine goes before the window, so the reference stays good.
class CEngineWindowView : public IEngineWindow {
public:
    explicit CEngineWindowView(CMainWindow& window) : window(window) {}
    bool isFullscreen() const override { return window.isFullscreen(); }
    bool isMinimized() const override {
        IPlatformWindow* handle = window.getHandle();
        return handle && handle->isMinimized();
    }
    void showMessageBox(const std::string& caption, const std::string& text) override {
        if (IWindowSystem* system = getWindowSystem())
            system->showMessageBox(charCodeToUtf8(caption, CharCodeKind), charCodeToUtf8(text, CharCodeKind),
                                   false);
    }
    void setTitle(const std::string& utf8Title) override {
        if (IPlatformWindow* handle = window.getHandle()) handle->setTitle(utf8Title);
    }
    void setCursorVisible(bool visible) override {
        if (IWindowSystem* system = getWindowSystem()) system->showCursor(visible);
    }
    void toggleFullscreen() override { window.toggleFullscreen(); }
    void setClipboardText(const std::string& utf8Text) override {
        if (IWindowSystem* system = getWindowSystem()) system->setClipboardText(utf8Text);
    }
    void toggleMinimized() override {
        IPlatformWindow* handle = window.getHandle();
        if (handle) handle->show(handle->isMinimized() ? kShowNormal : kShowMinimized);
    }

private:
    CMainWindow& window;
};
} // namespace

CMainWindow::CMainWindow(std::shared_ptr<CPackContext> packs, SPlatformDevices devices)
    : packs(std::move(packs)), devices(std::move(devices)) {}

CMainWindow::~CMainWindow() {
    // A frame thread left running would draw into a window that is going away: end it first.
    if (frameThread.joinable()) endFrameThread();
    engine.reset();
    stage.reset();
    destroy();
}

bool CMainWindow::create(int newX, int newY, int width, int height, int icon, const std::string& name,
                         const std::string& title, uint32_t newStyle, int newShowCommand,
                         CWindow* newParent) {
    if (CGameWindow::create(newX, newY, width, height, icon, name, title, newStyle, newShowCommand,
                            newParent))
        return true;
    CDynamicVariables& settings = *CDynamicVariables::getInstance();
    setFixedAspectRatio(settings.getBool("ini.FixedAspectRatio"));
    screenSaver = settings.getBool("ini.ScreenSaver");
    reachStartStep("window made");

    buildEngine();
    if (!stage || stage->isSoftwareRendering()) {
        // The software renderer draws at the window's client size, so a window shrunk to fit the screen
        // would show a cut game screen, and a window the player sizes would too.
        if (getClientWidth() != width || getClientHeight() != height) {
            if (IWindowSystem* system = getWindowSystem())
                system->showMessageBox("", kDesktopTooSmallText, false);
            failureShown = true;
            return true;
        }
        const uint32_t fixedFrame = getStyle() & ~(kStyleThickFrame | kStyleMaximizeBox);
        resize(getX(), getY(), width, height, fixedFrame);
        // Leaving full screen puts back the style of creation, which must be this one now: a sizable frame
        // would come back with it.
        style = fixedFrame;
    }
    // The GPU renderer scales the game screen into whatever client area the window got (buildEngine laid
    // the stage out over it): shrunk to fit the desktop, or sized by the player when the style allows it.
    const bool failed = engine->boot(false);
    reachStartStep("boot script run");
    return failed;
}

void CMainWindow::update() {
    if (modalStartMessage.load() != 0) endFrameThread();
    if (engine) engine->update(fps->getNow());
    if (engineIsExiting()) post(kMsgDestroy);
    // Our presentation does not wait for the display, so the pacer always keeps the schedule itself: with
    // measuring only, the loop would spin at full speed on one core.
    fps->setNoWait(false);
    // Only a minimised window shows nothing: a full-window video is drawn by the stage as any frame is, so
    // while one plays late frames keep their bound.
    fps->setUnseen(getHandle() && getHandle()->isMinimized());
}

void CMainWindow::render() {
    drawFrame();
}

uint32_t CMainWindow::getIdleWaitMs() {
    if (!engine || !stage || exiting || modalStartMessage.load() != 0) return 0;
    return engine->getIdleWaitMs();
}

void CMainWindow::drawFrame() {
    if (engine && stage) stage->draw();
    const uint32_t frames = renderedFrames.fetch_add(1) + 1;
    if (frameHandler && frameHandler(frames)) frameHandler = nullptr;
}

void CMainWindow::post(uint32_t message) {
    IWindowSystem* system = getWindowSystem();
    if (!system || !getHandle()) return;
    TWindowMessage record;
    record.windowId = message == kMsgQuit ? 0 : getHandle()->getId();
    record.message = message;
    system->postMessage(record);
}

bool CMainWindow::handleScreenSaverInput(const TWindowMessage& message) {
    switch (message.message) {
    case kMsgKeyDown:
    case kMsgLButtonDown:
    case kMsgRButtonDown:
    case kMsgMButtonDown:
    case kMsgSysKeyDown:
    case kMsgMouseWheel:
        post(kMsgDestroy);
        return true;
    case kMsgMouseMove:
        if (screenSaverPointer == TPoint<int>(0, 0))
            screenSaverPointer = TPoint<int>(message.x, message.y);
        else if (screenSaverPointer != TPoint<int>(message.x, message.y))
            post(kMsgDestroy);
        return true;
    default:
        return false;
    }
}

bool CMainWindow::onMessage(TWindowMessage& message, int64_t& result) {
    CGameWindow::onMessage(message, result);
    if (screenSaver) handleScreenSaverInput(message);

    switch (message.message) {
    case kMsgMouseMove:
        if (engine) engine->onPointerMoved();
        return true;
    case kMsgPaint:
        // The window system lost the window's pixels: with power saving the stage would otherwise leave them
        // lost until something in the game changed.
        if (stage) stage->requestRedraw();
        return true;
    case kMsgDestroy:
        if (!exiting && !engineIsExiting()) engineSaveAtExit();
        exiting = true;
        post(kMsgQuit);
        return true;
    case kMsgSize:
        if (modalStartMessage.load() != 0 || fullscreenSwitching) return true;
        if (message.wParam == kSizeRestored)
            engineUpdateWindowMode();
        else if (message.wParam == kSizeMaximized)
            engineSetFullscreen(true);
        return true;
    case kMsgClose:
        if (engineConsumesWindowButton(0)) return false;
        post(kMsgDestroy);
        return true;
    case kMsgSysKeyDown:
        switch (message.wParam) {
        case kKeyReturn:
            if (engineConsumesWindowButton(1)) return false;
            fullscreenSwitching = true;
            engineSetFullscreen(false);
            fullscreenSwitching = false;
            return true;
        case kKeyMenu:
        case kKeyF10:
            return false;
        case kKeyF4:
            if (engineConsumesWindowButton(0)) return false;
            post(kMsgDestroy);
            return true;
        default:
            return true;
        }
    case kMsgSysCommand: {
        if (message.wParam != kCommandMinimize && message.wParam != kCommandMaximize) return true;
        const bool maximize = message.wParam == kCommandMaximize;
        // The window system has already minimised or maximised the window: a button the script takes is
        // undone.
        if (engineConsumesWindowButton(maximize ? 1 : 2)) {
            if (getHandle()) getHandle()->show(kShowRestore);
            return false;
        }
        // A maximised game window is a full-screen one.
        if (maximize && modalStartMessage.load() == 0 && !fullscreenSwitching) engineSetFullscreen(true);
        return true;
    }
    case kMsgNcLButtonDown:
        if (message.wParam == kHitMinButton || message.wParam == kHitMaxButton || message.wParam == kHitClose)
            startFrameThread(kMsgNcLButtonDown);
        return true;
    case kMsgNcRButtonDown:
        if (message.wParam == kHitCaption || message.wParam == kHitSysMenu ||
            message.wParam == kHitMinButton || message.wParam == kHitMaxButton)
            startFrameThread(kMsgNcRButtonDown);
        return true;
    case kMsgEnterMenuLoop:
    case kMsgEnterSizeMove:
        startFrameThread(int(message.message));
        return true;
    case kMsgExitMenuLoop:
        if (modalStartMessage.load() == kMsgEnterMenuLoop) endFrameThread();
        return true;
    case kMsgCaptureChanged: {
        const int start = modalStartMessage.load();
        if (start == kMsgNcLButtonDown || start == kMsgNcRButtonDown) endFrameThread();
        return true;
    }
    case kMsgExitSizeMove:
        if (modalStartMessage.load() == kMsgEnterSizeMove) endFrameThread();
        if (getHandle() && getHandle()->isMaximized())
            engineSetFullscreen(true);
        else
            engineUpdateWindowMode();
        return true;
    default:
        return true;
    }
}

bool CMainWindow::onModalLoopMessage(CWindow&, TWindowMessage& message, int64_t&) {
    const int start = modalStartMessage.load();
    switch (message.message) {
    case kMsgNcRButtonDown:
        if (message.wParam == kHitCaption || message.wParam == kHitHScroll || message.wParam == kHitVScroll)
            startFrameThread(kMsgNcRButtonDown);
        break;
    case kMsgContextMenu:
    case kMsgEnterMenuLoop:
    case kMsgEnterSizeMove:
        startFrameThread(int(message.message));
        break;
    case kMsgHScroll:
    case kMsgVScroll:
        if (message.wParam != kScrollEnd)
            startFrameThread(int(message.message));
        else if (start == kMsgHScroll || start == kMsgVScroll)
            endFrameThread();
        break;
    case kMsgExitMenuLoop:
        if (start == kMsgEnterMenuLoop) endFrameThread();
        break;
    case kMsgCaptureChanged:
        if (start == kMsgContextMenu || start == kMsgNcRButtonDown) endFrameThread();
        break;
    case kMsgExitSizeMove:
        if (start == kMsgEnterSizeMove) {
            endFrameThread();
            engineUpdateWindowMode();
        }
        break;
    default:
        break;
    }
    return true;
}

void CMainWindow::startFrameThread(int message) {
    if (modalStartMessage.load() != 0) return;
    modalStartMessage.store(message);
    frameThread = std::thread([this] { runModalFrames(); });
}

void CMainWindow::endFrameThread() {
    modalStartMessage.store(0);
    frameThread.join();
}

void CMainWindow::runModalFrames() {
    while (modalStartMessage.load() != 0) {
        fps->waitFrame();
        std::lock_guard<std::mutex> lock(frameMutex);
        engineModalFrameStep(fps->getNow());
        if (!fps->isLate()) drawFrame();
    }
}

// --- The engine's side ---

void CMainWindow::buildEngine() {
    SEngineServices services;
    services.window = std::make_shared<CEngineWindowView>(*this);
    auto input = std::make_shared<CEngineInput>(getHandle()->getId(), devices.input);
    input->attach(*this);
    services.input = input;
    // The engine and the window share the stage; the window outlives both.
    IWindowSystem* windowSystem = getWindowSystem();
    stage = makeStage(getDeviceContext(), readStageSettings(), packs,
                      windowSystem ? windowSystem->getGlContextFactory() : TGlContextFactory());
    reachStartStep("renderer made");
    if (stage) {
        // The pointer arrives in window pixels; the stage knows how the game screen sits in the window.
        stage->setInputTransformHandler(
            [input](float scale, float offsetX, float offsetY, const SScreenFit& picture) {
                input->setTransform(scale, offsetX, offsetY, picture);
            });
        stage->relayoutScreen();
        stage->setWindowVideo(std::make_shared<CVideo>());
    }
    services.stage = stage;
    services.packs = stage ? stage->getPackContext() : packs;
    const SStandardModules modules = addStandardTagModules(services, stage);
    // The dialog tag's dialog is drawn over this window by the stage.
    if (stage) services.dialog = std::make_shared<CDialog>(this, stage, std::make_shared<CFontCache>());
    // Sounds open through the game's packs; fades run in the stage's tweens, which the managers' maker keeps.
    // The decode thread ends the loop's idle wait with a message for no window, which the loop takes as a
    // reason to run a frame: a stream that waits for its data is not polled meanwhile.
    auto sound =
        std::make_shared<CSoundSystem>(devices.makeAudioDevice ? devices.makeAudioDevice() : nullptr,
                                       std::make_shared<CTolvanePackFileFactory>(services.packs),
                                       services.packs ? services.packs->getLogPointer() : nullptr, [] {
                                           if (IWindowSystem* system = getWindowSystem())
                                               system->postMessage(TWindowMessage());
                                       });
    std::shared_ptr<CStage> tweenOwner = stage;
    addSoundModule(services, [sound, tweenOwner] {
        return sound->makeManager(tweenOwner ? &tweenOwner->getTweens() : nullptr);
    });
    addLuaHost(services, stage);
    addDebugServer(services, stage, modules);
    // The save data answers to the engine it saves, which takes the save data when it is made.
    saveHost = std::make_shared<CEngineSaveHost>(services.lua, input, services.packs);
    services.saveData = std::make_shared<CSaveData>(*saveHost);
    engine = std::make_shared<CTolvane>(services);
    saveHost->attach(engine.get());
    reachStartStep("engine built");
}

bool CMainWindow::engineIsExiting() const {
    return engine && engine->getRunState() == CTolvane::STATUS_EXITING;
}

bool CMainWindow::engineConsumesWindowButton(int button) {
    return engine && engine->onWindowButton(button);
}

void CMainWindow::engineSetFullscreen(bool fromMaximize) {
    if (fromMaximize && isFullscreen()) return;
    if (engine)
        engine->setFullscreen(fromMaximize);
    else
        toggleFullscreen();
}

void CMainWindow::engineUpdateWindowMode() {
    if (engine) engine->updateWindowMode();
}

void CMainWindow::engineSaveAtExit() {
    if (engine) engine->saveAtWindowClose();
}

void CMainWindow::engineModalFrameStep(uint32_t) {
    // The debug pages keep answering while the window is moved or sized; the engine's lock keeps this poll
    // apart from the frame step's.
    if (engine) engine->getDebugModule().pollServer();
}

} // namespace tolvane
