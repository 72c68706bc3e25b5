// The player-controlled modes (automode, command skip, control skip, avoid) as far as the interpreter keeps
// them: the flags, their system variables and their event blocks. The indicator layers, the avoid picture and
// the click-wait glyph belong to the display and text subsystems, which add them here.
#include "script/caret.h"
#include "script/i_engine_sound.h"
#include "script/i_engine_stage.h"
#include "script/i_engine_window.h"
#include "script/i_message_text.h"
#include "script/i_sound_manager.h"
#include "script/i_system_module.h"
#include "script/i_video_player.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"

namespace tolvane {

void CTolvane::setAutoMode(bool on, bool force) {
    if ((on && !autoModeAllowed && !force) || on == autoModeOn) return;
    autoModeOn = on;
    const auto indicator = autoModeIndicators.find(currentMessageLayerName());
    if (indicator != autoModeIndicators.end() && !indicator->second.path.empty() && services.stage &&
        (indicator->second.enabled || !on))
        services.stage->setLayerShown(indicator->second.path, on);
    variables->setInt("s.status.automode", on ? 1 : 0);
    if (!on && !caret->isWaiting()) caret->waitUntil = 0;
    runModeEvent(on ? IModeEvents::kAutomodeIn : IModeEvents::kAutomodeOut);
}

void CTolvane::setSkipAllowed(bool on) {
    if (!on) {
        setCommandSkip(false, false);
        setControlSkip(false);
    }
    skipAllowed = on;
}

void CTolvane::setCommandSkip(bool on, bool force) {
    if ((on && !skipAllowed && !force) || on == commandSkipOn) return;
    commandSkipOn = on;
    variables->setInt("s.status.commandskip", on ? 1 : 0);
    runModeEvent(on ? IModeEvents::kCommandSkipIn : IModeEvents::kCommandSkipOut);
}

void CTolvane::setControlSkip(bool on) {
    if ((on && !skipAllowed) || on == controlSkipOn) return;
    controlSkipOn = on;
    variables->setInt("s.status.controlskip", on ? 1 : 0);
    runModeEvent(on ? IModeEvents::kControlSkipIn : IModeEvents::kControlSkipOut);
}

void CTolvane::setAvoid(bool on) {
    if (on == avoidOn) return;
    avoidOn = on;
    if (services.stage) {
        if (on && !services.stage->setAvoidPicture(avoidFile))
            logMessage(1, "回避用の画像を読み込めません。(%s)", avoidFile.c_str());
        if (!on) services.stage->setAvoidPicture(std::string());
        services.stage->suspendDragging(on);
    }
    if (services.sound) services.sound->setMute(on);
    variables->setInt("s.status.avoid", on ? 1 : 0);
}

bool CTolvane::onWindowButton(int button) {
    const CScriptBlock* event = modeEvents->findWindowButtonEvent(button);
    if (!event) return false;
    if (avoidOn) {
        if (windowButtonPolicy == 0) return true;
        if (windowButtonPolicy == 1) return false;
        if (windowButtonPolicy == 2) setAvoid(false);
    }
    // The handler runs in the script, so whatever mode holds the script now ends first.
    switch (caret->runState) {
    case STATUS_HIDDEN:
        leaveHiddenState();
        break;
    case STATUS_BACKLOG:
        closeBacklog();
        break;
    case STATUS_HTTP: // the request itself stays pending
        restoreRunState();
        break;
    case STATUS_DIALOG:
        systemModule->cancelDialog();
        break;
    case STATUS_VIDEO:
        if (IVideoPlayer* video = services.stage ? services.stage->getVideoPlayer() : nullptr) video->stop();
        restoreRunState();
        break;
    case STATUS_TRANSITION:
        // The transition's completion flips the pages and restores the state.
        if (!services.stage || !services.stage->finishTransitionTween()) {
            if (services.stage) services.stage->endTransition();
            restoreRunState();
        }
        break;
    default:
        // A transition that lets the script wait on without input ends too: its completion would otherwise
        // restore a run state from before the handler and end the handler's own wait.
        if (services.stage) services.stage->finishTransitionTween();
        break;
    }
    variables->setInt("s.status.windowbutton", button);
    const CScriptBlock handler = *event;
    return !runEventHandler(handler);
}

void CTolvane::showListedLayer(const std::string& path) {
    if (services.stage) services.stage->fadeListedLayer(path, true);
}

void CTolvane::hideListedLayer(const std::string& path) {
    if (services.stage) services.stage->fadeListedLayer(path, false);
}

void CTolvane::setFullscreen(bool fromMaximize) {
    if (!(fromMaximize && variables->getInt("s.enablemaximizedwindow") != 0) && services.window)
        services.window->toggleFullscreen();
    updateWindowMode();
}

void CTolvane::updateWindowMode() {
    if (services.stage) services.stage->updateWindowMode();
    tags.runWindowModeChanges();
}

void CTolvane::showClickWaitGlyph() {
    if (!services.messageText) return;
    // The page-end glyph stands for a wait whose next block turns the page.
    const CScriptBlock* next = nullptr;
    if (!caret->pendingBlocks.empty()) {
        next = &caret->pendingBlocks.front();
    } else if (const ScriptBlockList* blocks = findBlocks(caret->file)) {
        if (caret->index >= 0 && size_t(caret->index) < blocks->size())
            next = &(*blocks)[size_t(caret->index)];
    }
    services.messageText->showClickWaitGlyph(next && next->name == "rp");
}

void CTolvane::hideClickWaitGlyph() {
    if (services.messageText) services.messageText->hideClickWaitGlyph();
}

} // namespace tolvane
