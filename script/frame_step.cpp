// The per-frame step: everything that moves by itself, the key roles, then the run-state machine that
// executes script blocks until one of them waits.
#include <set>

#include "platform/clock.h"
#include "script/caret.h"
#include "script/engine_tags.h"
#include "script/i_backlog.h"
#include "script/i_debug_module.h"
#include "script/i_engine_input.h"
#include "script/i_engine_sound.h"
#include "script/i_engine_stage.h"
#include "script/i_engine_window.h"
#include "script/i_http_request.h"
#include "script/i_lua_host.h"
#include "script/i_message_layer.h"
#include "script/i_message_text.h"
#include "script/i_modes.h"
#include "script/i_save_data.h"
#include "script/i_sound_manager.h"
#include "script/i_system_module.h"
#include "script/i_video_player.h"
#include "script/script_loader.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"

namespace tolvane {

namespace {

constexpr int kDebugReloadKey = 0x74; // F5

// How long a frame has run its blocks, from looks at the clock that blocks running fast take only now and
// then (CTolvane::kBlocksPerClockLook).
class CFrameWorkClock {
public:
    CFrameWorkClock() : started(tickMs()), lastLook(started) {}

    // True once the frame has run its blocks for kMaxFrameWorkMs; blocksRun is how many it has run.
    bool isSpent(int blocksRun) {
        if (blocksRun < nextLook) return false;
        const uint32_t now = tickMs();
        nextLook = blocksRun + (now == lastLook ? CTolvane::kBlocksPerClockLook : 1);
        lastLook = now;
        return tickDiff(now, started) >= CTolvane::kMaxFrameWorkMs;
    }

private:
    uint32_t started;
    uint32_t lastLook;
    int nextLook = 1;
};

} // namespace

CTolvane::STATUS CTolvane::getRunState() const {
    return caret->runState;
}

void CTolvane::setCaretRunState(STATUS state) {
    caret->setRunState(state);
}

CTolvane::STATUS CTolvane::getPreviousRunState() const {
    return caret->previousRunState;
}

void CTolvane::setPreviousRunState(STATUS state) {
    caret->previousRunState = state;
}

void CTolvane::setWaitUntil(uint32_t tick) {
    caret->waitUntil = tick;
}

void CTolvane::waitForRelease(const std::shared_ptr<void>& token, const CScriptBlock* askAgain) {
    if (caret->runState == STATUS_HALTED) return;
    setRunState(STATUS_WAITING);
    caret->waitForRelease = true;
    caret->releaseToken = token;
    caret->askAgain = askAgain ? *askAgain : CScriptBlock();
    caret->restoreOnRelease = false;
}

void CTolvane::waitForTransition(const std::shared_ptr<void>& token) {
    waitForRelease(token, nullptr);
    caret->restoreOnRelease = caret->waitForRelease;
}

void CTolvane::waitForDialog(const CScriptBlock& askAgain) {
    if (caret->runState == STATUS_HALTED) return;
    caret->setRunState(STATUS_DIALOG);
    if (services.input) services.input->setLongPressEnabled(false);
    caret->askAgainUnderDialog = caret->askAgain;
    caret->askAgain = askAgain;
}

void CTolvane::endDialogWait() {
    if (caret->runState != STATUS_DIALOG) return;
    caret->askAgain = std::move(caret->askAgainUnderDialog);
    caret->askAgainUnderDialog = CScriptBlock();
    restoreRunState();
}

const std::string& CTolvane::getScriptFile() const {
    return caret->file;
}

bool CTolvane::isSkipping() const {
    return modes->isSkipping() || debugSkipTarget != 0;
}

IMessageLayer* CTolvane::currentMessageLayer() {
    return tolvane::currentMessageLayer(services);
}

bool CTolvane::runModeEvent(IModeEvents::EModeEvent event) {
    const CScriptBlock& record = modeEvents->getModeEvent(event);
    if (record.name.empty()) return true;
    // One mode's handler never runs inside another's: a mode that changes while a handler called for an
    // earlier change has not returned (that handler turned it, or the player did while it waits) runs its
    // handler once that one has returned, so the handlers end in the order the modes changed.
    if (modeHandlerRunning() || !waitingModeEvents.empty()) {
        waitingModeEvents.push_back(record);
        return true;
    }
    return runModeEventRecord(record);
}

bool CTolvane::runModeEventRecord(const CScriptBlock& record) {
    const size_t depth = callStack.size();
    const bool stayed = runEventHandler(record);
    if (callStack.size() > depth) caret->runsModeEvent = true;
    return stayed;
}

bool CTolvane::modeHandlerRunning() const {
    if (caret->runsModeEvent) return true;
    for (const CCaret& frame : callStack)
        if (frame.runsModeEvent) return true;
    return false;
}

bool CTolvane::callLuaHandler(ILuaHost::EHandler slot, const char* logFormat) {
    if (!services.lua || !services.lua->callHandler(slot)) return false;
    const std::string error = services.lua->getResultText();
    logMessage(1, logFormat, services.lua->getHandler(slot).c_str(), error.c_str());
    // A handler that fails would fail at every call (every frame, for some): it is dropped.
    services.lua->setHandler(slot, "");
    return true;
}

void CTolvane::update(uint32_t now) {
    ++frameCount;
    frameTick = now;
    clickTaken = false;
    if (services.stage) services.stage->stepTweens(now);
    if (caret->runState != STATUS_DIALOG && services.input) services.input->update(now);
    if (services.stage) services.stage->updateLayers();
    modeEvents->startFrame();
    if (services.sound) services.sound->update();
    debugModule->update(debugMode);
    std::vector<std::function<void()>> deferred;
    deferred.swap(deferredCalls);
    for (auto& call : deferred) call();
    callLuaHandler(ILuaHost::kOnEnterFrame, "[Lua] onEnterFrame %s: %s");
    updateSoundVariables();
    systemModule->updateCursor(frameTick);

    if (IEngineInput* input = services.input.get()) {
        if (modes->isAutoModeOn() &&
            input->isRoleTriggered(modes->stopsAutoModeByClick() ? kRoleAutoModeStop
                                                                 : kRoleAutoModeStopNoClick)) {
            modes->setAutoMode(false, false);
            return;
        }
        if (modes->isCommandSkipOn() && input->isRoleTriggered(kRoleCommandSkipStop)) {
            modes->setCommandSkip(false, false);
            return;
        }
        const bool held = input->isControlSkipHeld();
        if (!modes->isControlSkipOn() && held)
            modes->setControlSkip(true);
        else if (modes->isControlSkipOn() && !held)
            modes->setControlSkip(false);
        if (modes->isAvoidSet()) {
            if (modes->isAvoidOn()) {
                if (input->isRoleTriggered(kRoleAvoidOff)) modes->setAvoid(false);
                return;
            }
            if (input->isRoleTriggered(kRoleAvoidOn)) modes->setAvoid(true);
        }
    }
    runStateLoop(now);
}

void CTolvane::runStateLoop(uint32_t now) {
    SStepProgress step;
    int blocksRun = 0;
    CFrameWorkClock workClock;
    for (;;) {
        if (step.changed && debugSkipTarget == 0) return;
        const STATUS state = caret->runState;
        // A mode event that waited for the handler of an earlier one runs once that handler has returned,
        // in whatever state the script is then, as it would have run at once.
        if (!waitingModeEvents.empty() && !modeHandlerRunning() && state != STATUS_HALTED &&
            state != STATUS_EXITING) {
            CScriptBlock record = std::move(waitingModeEvents.front());
            waitingModeEvents.pop_front();
            runModeEventRecord(record);
            continue;
        }
        switch (state) {
        case STATUS_RUNNING: {
            if (blocksWithoutWait >= kMaxBlocksWithoutWait) {
                logMessage(1, "%d個のタグを待ちなしで実行しました。次のフレームで続行します。",
                           blocksWithoutWait);
                blocksWithoutWait = 0;
                return;
            }
            if (blocksRun >= kMaxBlocksPerFrame) return;
            // The frame's layout pass ends an open link, so the characters printed after a yield would answer
            // no click: a frame whose time ran out still runs the link's tags to its end.
            if (blocksRun > 0 && workClock.isSpent(blocksRun)) {
                const IMessageLayer* layer = currentMessageLayer();
                if (!layer || !layer->isLinkOpen()) return;
            }
            if (!caret->pendingBlocks.empty()) {
                CScriptBlock block = std::move(caret->pendingBlocks.front());
                caret->pendingBlocks.pop_front();
                ++blocksRun;
                ++blocksWithoutWait;
                dispatchTag(std::move(block), EDispatch::kLive);
            } else {
                const ScriptBlockList* blocks = findBlocks(caret->file);
                if (caret->file.empty() || !blocks || caret->index < 0 ||
                    (size_t)caret->index >= blocks->size()) {
                    if (popCall()) {
                        endOfScript();
                        return;
                    }
                    continue;
                }
                const std::string tag = (*blocks)[caret->index].name;
                const bool marks = modes->marksAlreadyRead(tag);
                bool neverRead = false;
                if (marks || caret->showsUnreadLine) {
                    const std::string file = caret->file;
                    const int32_t index = caret->index;
                    const size_t depth = callStack.size();
                    // Back from the command-skip out handler that this block's first run set off: the block
                    // is still one never read before, though it is marked now, and has stopped skip already.
                    const bool back = unreadBlockLeft.index == index && unreadBlockLeft.depth == depth &&
                                      unreadBlockLeft.file == file;
                    if (back) unreadBlockLeft = SBlockPlace();
                    const bool first = marks && markAlreadyRead(back);
                    neverRead = marks && (first || back);
                    if (!back && countsAsUnreadForSkip(first) && unreadBlockEndsCommandSkip(tag))
                        modes->setCommandSkip(false, false);
                    // The command-skip out event may have moved the caret; start again from wherever it is.
                    if (caret->file != file || caret->index != index) {
                        unreadBlockLeft = SBlockPlace{file, index, depth};
                        continue;
                    }
                }
                CScriptBlock block = (*blocks)[caret->index];
                ++caret->index;
                ++blocksRun;
                ++blocksWithoutWait;
                dispatchTag(std::move(block), neverRead ? EDispatch::kNeverRead : EDispatch::kLive);
            }
            const STATUS after = caret->runState;
            if (after == STATUS_EXITING) return;
            if (after != STATUS_RUNNING) {
                step.changed = true;
                blocksWithoutWait = 0;
            }
            continue;
        }
        case STATUS_CLICK_WAIT:
        case STATUS_STOP:
        case STATUS_WAITING:
            if (runWaitHandler(now, step) == WaitResult::EndStep) return;
            break;
        case STATUS_TRANSITION:
            if (isRoleTriggered(kRoleClick) || isSkipping()) {
                // Finishing the tween runs its completion, which flips and resumes; only a transition whose
                // tween is gone is ended here, so that the pages never flip twice.
                if (!services.stage || !services.stage->finishTransitionTween()) {
                    if (services.stage) services.stage->endTransition();
                    restoreRunState();
                }
                variables->setInt("s.clickskip", 1);
            }
            step.changed = true;
            break;
        case STATUS_HIDDEN:
            if (services.input && services.input->isRoleTriggered(kRoleShow)) leaveHiddenState();
            step.changed = true;
            break;
        case STATUS_BACKLOG: {
            IEngineInput* input = services.input.get();
            auto triggered = [input](int role) { return input && input->isRoleTriggered(role); };
            if (!services.backlog || triggered(kRoleBacklogClose) ||
                services.backlog->turnPage(triggered(kRoleBacklogPageUp), triggered(kRoleBacklogPageDown)))
                closeBacklog();
            step.changed = true;
            break;
        }
        case STATUS_VIDEO: {
            // A video that ended, failed or aborted is no longer playing: the state never outlives it.
            IVideoPlayer* video = services.stage ? services.stage->getVideoPlayer() : nullptr;
            if (!video || !video->isPlaying()) {
                // A video that stopped part way is reported as one that could not start.
                if (video && video->hasFailed()) logMessage(1, "再生に失敗しました。");
                restoreRunState();
            } else {
                const int skipMode = video->getSkipMode();
                const bool skipped = (skipMode == 1 && (isRoleTriggered(kRoleClick) || isSkipping())) ||
                                     (skipMode == 2 && services.input &&
                                      services.input->isRoleTriggered(kRoleRightClickEnter));
                if (skipped) {
                    video->stop();
                    restoreRunState();
                    variables->setInt("s.clickskip", 1);
                }
            }
            step.changed = true;
            break;
        }
        case STATUS_HTTP:
            if (variables->getInt("s.http.cancel") == 0) {
                if (!services.http || services.http->pollHttpRequest()) restoreRunState();
            } else {
                if (services.http) services.http->cancel();
                restoreRunState();
            }
            step.changed = true;
            break;
        case STATUS_EXITING:
            return;
        default: // dialog, halted and the unused numbers
            step.changed = true;
            break;
        }
        // With a debug-skip target the loop re-enters the state machine after every handler; a state whose
        // handler can change nothing this frame would otherwise spin for ever.
        if (debugSkipTarget != 0 && caret->runState == state && state != STATUS_RUNNING) return;
    }
}

bool CTolvane::unreadBlockEndsCommandSkip(const std::string& tag) const {
    // Command skip is for text: it stops before text the player has not read (a print: plain text, ruby's
    // base text too, prints) and before what belongs to that text (the voice it is spoken with, the click
    // wait that shows it), so that the player meets them as without skipping. Blocks that show no text
    // (layers, variables, sounds, waits, a label's own flow) are passed, and so is everything a handler
    // called by an event runs: the player set that off, and a Skip button whose label has never run before
    // must skip the first time it is pressed.
    static const std::set<std::string> kTextTags = {"print", "@", "voice"};
    return !modes->isUnreadSkipAllowed() && !caret->inEventHandler && kTextTags.count(tag) != 0;
}

bool CTolvane::countsAsUnreadForSkip(bool firstRun) const {
    // Most games show their lines through a macro ([say text=...]), whose own blocks are read once it has
    // shown its first line: what the player has not read is the story's tag that called it. So the text of a
    // macro frame that a tag never read before called (showsUnreadLine, set by the dispatcher's macro
    // fallback and passed on to the frames it calls) stops command skip as text never read does, whatever
    // the macro's own marks say, also where it turned them off. The marks and "s.status.alreadyread" stay
    // those of the block being run.
    return firstRun || caret->showsUnreadLine;
}

bool CTolvane::markAlreadyRead(bool back) {
    CReadMarks& marks = alreadyRead[caret->file];
    const bool first = marks.insert(caret->index);
    if (first || back) {
        if (currentBlockAlreadyRead) {
            currentBlockAlreadyRead = false;
            variables->setInt("s.status.alreadyread", 0);
        }
    } else if (!currentBlockAlreadyRead) {
        currentBlockAlreadyRead = true;
        variables->setInt("s.status.alreadyread", 1);
    }
    return first;
}

CTolvane::WaitResult CTolvane::runWaitHandler(uint32_t now, SStepProgress& step) {
    const STATUS state = caret->runState;
    IEngineInput* input = services.input.get();
    auto triggered = [this](int role) { return isRoleTriggered(role); };

    if (debugSkipTarget != 0) {
        if (caret->index >= debugSkipTarget || state == STATUS_STOP) {
            finishDebugSkip();
            return WaitResult::EndStep;
        }
        if (state == STATUS_WAITING) {
            setRunState(STATUS_RUNNING);
            return WaitResult::Repeat;
        }
    }

    if (state != STATUS_WAITING) {
        if (input) {
            for (const auto& entry : modeEvents->getPushDecideEvents())
                if (input->isDecide(entry.first) && !runEventRecord(entry.second, true))
                    return WaitResult::EndStep;
            for (const auto& entry : modeEvents->getPushRepeatEvents())
                if (input->isPush(entry.first) && !runEventRecord(entry.second, true))
                    return WaitResult::EndStep;
        }

        // The keys that open the menu also close it, and they stay triggered for the whole step: a menu
        // whose script returns at once must not open again in the same step, nor close and open again.
        // An exec request made meanwhile waits for the next step.
        IRightClickMenu& menu = *rightClickMenu;
        if (!step.menuToggled) {
            const bool requested = menu.takeRequest();
            if (!menu.isOpen()) {
                if ((menu.isAllowed() && triggered(kRoleRightClickEnter)) || requested) {
                    const std::string file = menu.getFile();
                    if (file != caret->file) {
                        step.menuToggled = true;
                        // A call too deep has said so already.
                        const bool tooDeep = callDepthExceeded();
                        if (call(file, "", false)) {
                            if (!tooDeep)
                                logMessage(1, "右クリックメニューのスクリプト「%s」が見つかりません。",
                                           file.c_str());
                            return WaitResult::EndStep;
                        }
                        // The menu is the player's, not the line the script waits at.
                        caret->showsUnreadLine = false;
                        menu.markOpen();
                        return WaitResult::Repeat;
                    }
                }
            } else if (triggered(kRoleRightClickLeave) || requested) {
                step.menuToggled = true;
                return leaveRightClickMenu();
            }
        }

        if (!menu.isOpen()) {
            const bool hideRequested = modes->takeHideRequest();
            if ((modes->isHideAllowed() && triggered(kRoleHide)) || hideRequested) {
                enterHiddenState();
                step.changed = true;
                return WaitResult::Repeat;
            }
            const bool backlogRequested = modes->takeBacklogRequest();
            const bool backlogAllowed = services.backlog && services.backlog->isAllowed();
            if ((backlogAllowed && triggered(kRoleBacklogOpen)) || backlogRequested) {
                // The opening keys are also the page-back keys: the frame that opens the backlog ends here,
                // so that the backlog state never turns a page away from the newest one on the same key
                // press.
                if (openBacklog()) {
                    step.changed = true;
                    return WaitResult::EndStep;
                }
            }
        }

        if (triggered(kRoleAutoModeStart)) {
            modes->setAutoMode(true, false);
            step.changed = true;
            return WaitResult::Repeat;
        }
        if (triggered(kRoleCommandSkipStart)) {
            modes->setCommandSkip(true, false);
            step.changed = true;
            return WaitResult::Repeat;
        }

        if ((debugMode == 1 || debugMode == 2) && input && input->isDecide(kDebugReloadKey))
            reloadScripts(true);

        if (state == STATUS_CLICK_WAIT) {
            const bool anyWaitFlag = caret->isWaiting();
            IMessageLayer* layer = currentMessageLayer();
            if (triggered(kRoleClick) || isSkipping()) {
                if (layer && !layer->isShowDone()) {
                    layer->stopTweens();
                    variables->setInt("s.clickskip", 1);
                } else {
                    if (anyWaitFlag) variables->setInt("s.clickskip", 1);
                    if (!resumeScript()) step.changed = true;
                    return WaitResult::Repeat;
                }
            }
            if (!anyWaitFlag && (!layer || layer->isShowDone())) {
                showClickWaitGlyph();
                if (caret->waitUntil == 0 && modes->isAutoModeOn()) {
                    caret->waitUntil = now + (uint32_t)variables->getInt("s.automodewait");
                }
            }
        }
    }

    // "Lies before now", wrap-safe.
    if (caret->waitUntil != 0 && tickDiff(now, caret->waitUntil) > 0) {
        bool syncedSoundPlays = false;
        if (modes->isAutoModeOn() && services.sound) {
            for (const std::string& slot : modes->getAutoModeSyncSlots()) {
                int channel = 0;
                if (services.sound->findEffectSlot(slot, channel) &&
                    services.sound->isEffectPlaying(channel)) {
                    syncedSoundPlays = true;
                    break;
                }
            }
        }
        if (!syncedSoundPlays) {
            if (!resumeScript()) step.changed = true;
            return WaitResult::Repeat;
        }
    }

    IMessageLayer* layer = currentMessageLayer();
    bool resume = false;
    if (caret->waitForTextDisplay) {
        resume = !layer || layer->isShowDone();
    } else if (caret->waitForTextClear) {
        resume = !layer || layer->isClearDone();
    } else if (caret->waitForSound) {
        resume = !services.sound || !services.sound->isEffectPlaying(caret->soundChannel);
    } else if (caret->waitForVideo) {
        resume = !services.stage || !services.stage->isLayerPlayingVideo(caret->videoLayer);
    } else if (caret->waitForRelease) {
        // However the awaited thing went (it ended, was finished, deleted, replaced or reset), it let its
        // token go; the caret may have been on the call stack meanwhile.
        resume = caret->releaseToken.expired();
        if (resume && caret->restoreOnRelease) {
            caret->waitForRelease = caret->restoreOnRelease = false;
            caret->releaseToken.reset();
            restoreRunState();
            return WaitResult::Repeat;
        }
    }
    if (!resume || !resumeScript()) step.changed = true;
    return WaitResult::Repeat;
}

bool CTolvane::isRoleTriggered(int role) {
    if (role == kRoleClick && clickTaken) return false;
    return services.input && services.input->isRoleTriggered(role);
}

bool CTolvane::resumeScript() {
    setRunState(STATUS_RUNNING);
    // The click-wait out hook may have put the wait back; the same click would end it again and again.
    return caret->runState == STATUS_RUNNING;
}

CTolvane::WaitResult CTolvane::leaveRightClickMenu() {
    IRightClickMenu& menu = *rightClickMenu;
    while (menu.getCallDepth() > 0) {
        if (popCall()) {
            // The calls the menu counts are gone (an edited saved game): nothing is left to return to.
            logMessage(1, "右クリックメニューの呼び出し元がありません。メニューを閉じます。");
            menu.close();
            return WaitResult::EndStep;
        }
    }
    std::string file = menu.getFile();
    if (!jump(file, "leave")) return WaitResult::Repeat;
    // Without its "leave" label the menu closes as a return from its script would close it, so that the
    // key that closes it is not asked again and again in this step.
    if (loadScript(file))
        logMessage(1, "右クリックメニューのスクリプト「%s」が見つかりません。メニューを閉じます。",
                   file.c_str());
    else
        logMessage(1,
                   "右クリックメニューのスクリプト「%s」にラベル「leave」がありません。メニューを閉じます。",
                   file.c_str());
    if (popCall()) menu.close();
    return WaitResult::EndStep;
}

void CTolvane::storeExitStatus() {
    variables->setInt("s.status.fullscreenatexit",
                      services.window && services.window->isFullscreen() ? 1 : 0);
    if (services.saveData) services.saveData->save(false, true, "");
}

void CTolvane::saveAtWindowClose() {
    if (caret->runState == STATUS_EXITING) return; // the script's own end has saved already
    variables->setInt("s.status.fullscreenatexit",
                      services.window && services.window->isFullscreen() ? 1 : 0);
    if (services.saveData &&
        services.saveData->save(true, true, systemModule->getAutosaveMode() != 0 ? "autosave.dat" : ""))
        logMessage(1, "終了時のセーブに失敗しました。");
}

void CTolvane::endOfScript() {
    if (caret->runState == STATUS_HALTED) return;
    caret->setRunState(STATUS_EXITING);
    if (services.input) services.input->setLongPressEnabled(false);
    storeExitStatus();
}

void CTolvane::finishDebugSkip() {
    debugSkipTarget = 0;
    if (services.saveData) services.saveData->reloadState();
    callLuaHandler(ILuaHost::kOnDebugSkipOut, "[Lua] luaOnDebugSkipOut %s: %s");
}

void CTolvane::reloadScripts(bool dialog) {
    scriptLoader->clear();
    for (CCaret& saved : callStack) {
        std::string name = saved.file;
        if (!name.empty()) loadScript(name);
    }
    std::string name = caret->file;
    if (!name.empty()) loadScript(name);
    if (dialog && services.window) {
        services.window->showMessageBox(utf8ToScriptEncoding("デバッグ"),
                                        utf8ToScriptEncoding("読み込み済みのスクリプトを全て破棄し、\n"
                                                             "現在のスクリプトを再読み込みしました。\n"
                                                             "スクリプトを編集した場合は、\n"
                                                             "実行位置がずれることによって、\n"
                                                             "異常な動作になることがあります。"));
    }
}

void CTolvane::autosavePoint() {
    if (isSkipping()) return;
    if (services.saveData)
        services.saveData->save(false, false, systemModule->getAutosaveMode() == 2 ? "autosave.dat" : "");
}

void CTolvane::setRunState(STATUS state) {
    if (caret->runState == STATUS_HALTED) return;
    caret->setRunState(state);
    if (services.input)
        services.input->setLongPressEnabled(modes->isAutoModeAllowed() && state == STATUS_CLICK_WAIT);
    switch (state) {
    case STATUS_RUNNING:
        if (caret->previousRunState == STATUS_CLICK_WAIT)
            callLuaHandler(ILuaHost::kOnClickWaitOut, "[Lua] onClickWaitOut %s: %s");
        caret->waitUntil = 0;
        caret->waitForTime = caret->waitForTextDisplay = caret->waitForTextClear = false;
        caret->waitForSound = caret->waitForVideo = caret->waitForRelease = caret->restoreOnRelease = false;
        caret->releaseToken.reset();
        caret->askAgain = caret->askAgainUnderDialog = CScriptBlock();
        hideClickWaitGlyph();
        break;
    case STATUS_CLICK_WAIT:
        setTouchClickWait(true);
        callLuaHandler(ILuaHost::kOnClickWaitIn, "[Lua] onClickWaitIn %s: %s");
        autosavePoint();
        break;
    case STATUS_STOP:
        autosavePoint();
        break;
    case STATUS_HIDDEN:
        runModeEvent(IModeEvents::kHideIn);
        break;
    case STATUS_BACKLOG:
        runModeEvent(IModeEvents::kBacklogIn);
        break;
    case STATUS_EXITING:
        storeExitStatus();
        break;
    default:
        break;
    }
}

void CTolvane::setTouchClickWait(bool on) {
    if (services.input) services.input->setTouchClickWait(on);
}

void CTolvane::restoreRunState() {
    const STATUS left = caret->runState;
    caret->runState = caret->previousRunState;
    if (services.input)
        services.input->setLongPressEnabled(modes->isAutoModeAllowed() &&
                                            caret->runState == STATUS_CLICK_WAIT);
    std::deque<SQueuedEvent> queued;
    queued.swap(queuedEvents);
    for (auto event = queued.rbegin(); event != queued.rend(); ++event)
        runEventRecord(event->block, event->byPlayer);
    if (left == STATUS_HIDDEN)
        runModeEvent(IModeEvents::kHideOut);
    else if (left == STATUS_BACKLOG)
        runModeEvent(IModeEvents::kBacklogOut);
}

void CTolvane::enterCoveringState(STATUS state, IModeEvents::EModeEvent event,
                                  const std::vector<std::string>& layers) {
    if (caret->runState != STATUS_HALTED) {
        caret->setRunState(state);
        if (services.input) services.input->setLongPressEnabled(false);
        runModeEvent(event);
    }
    if (services.stage) services.stage->suspendDragging(true);
    for (const std::string& path : layers) hideListedLayer(path);
    if (services.messageText) services.messageText->setMessageWindowHidden(true);
    hideClickWaitGlyph();
}

void CTolvane::leaveCoveringState(const std::vector<std::string>& layers) {
    restoreRunState();
    if (services.stage) services.stage->suspendDragging(false);
    for (const std::string& path : layers) showListedLayer(path);
    if (services.messageText) services.messageText->setMessageWindowHidden(false);
}

void CTolvane::enterHiddenState() {
    enterCoveringState(STATUS_HIDDEN, IModeEvents::kHideIn, modes->getHideLayers());
}

void CTolvane::leaveHiddenState() {
    leaveCoveringState(modes->getHideLayers());
}

bool CTolvane::openBacklog() {
    if (!services.backlog || services.backlog->open(*this)) return false;
    enterCoveringState(STATUS_BACKLOG, IModeEvents::kBacklogIn, services.backlog->getHideLayers());
    const std::string indicator = services.backlog->getIndicatorPath();
    if (!indicator.empty()) showListedLayer(indicator);
    return true;
}

void CTolvane::closeBacklog() {
    if (!services.backlog) {
        leaveCoveringState({});
        return;
    }
    leaveCoveringState(services.backlog->getHideLayers());
    const std::string indicator = services.backlog->getIndicatorPath();
    if (!indicator.empty()) hideListedLayer(indicator);
    services.backlog->close();
}

} // namespace tolvane
