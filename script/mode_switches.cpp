// What the engine does for the window (its buttons, full screen, a new size, pointer moves) and the
// click-wait glyph it shows and hides; the modes themselves are the modes module's (script/mode_tags.cpp).
#include "script/caret.h"
#include "script/i_engine_stage.h"
#include "script/i_engine_window.h"
#include "script/i_message_text.h"
#include "script/i_modes.h"
#include "script/i_sound_manager.h"
#include "script/i_system_module.h"
#include "script/i_text_dialog.h"
#include "script/i_video_player.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"

namespace tolvane {

bool CTolvane::onWindowButton(int button) {
    const CScriptBlock* event = modeEvents->findWindowButtonEvent(button);
    if (!event) return false;
    if (modes->isAvoidOn()) {
        const int policy = modes->getWindowButtonPolicy();
        if (policy == 0) return true;
        if (policy == 1) return false;
        if (policy == 2) modes->setAvoid(false);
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
    return !runEventRecord(handler, true);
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
    services.messageText->showClickWaitGlyph(next && services.messageText->turnsPage(next->name));
}

void CTolvane::hideClickWaitGlyph() {
    if (services.messageText) services.messageText->hideClickWaitGlyph();
}

} // namespace tolvane
