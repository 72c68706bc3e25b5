// One tag record executed: "$" values expanded, the trace line, the Lua tag filter, the handler or the macro
// of the same name. Jumps, calls and returns move the caret; event records run at once or after a mode ends.
#include "script/caret.h"
#include "script/i_backlog.h"
#include "script/i_engine_input.h"
#include "script/i_engine_stage.h"
#include "script/i_lua_host.h"
#include "script/i_mode_events.h"
#include "script/i_modes.h"
#include "script/i_save_data.h"
#include "script/script_loader.h"
#include "script/secret_parameters.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"

namespace tolvane {

namespace {

// Names made by the parser for its own use start with this byte, which no script text can produce.
constexpr char kInternalNameByte = 0x0B;

size_t countLeadingDollars(const std::string& value) {
    size_t n = 0;
    while (n < value.size() && value[n] == '$') ++n;
    return n;
}

} // namespace

void CTolvane::dispatchTag(CScriptBlock block, EDispatch mode) {
    if (block.name.empty()) return;
    const bool replay = mode == EDispatch::kReplay;
    if (dispatchNesting >= kMaxDispatchNesting) {
        logBlockMessage(1, block, "タグの入れ子が深すぎます。");
        return;
    }
    struct SNesting {
        int& depth;
        explicit SNesting(int& d) : depth(d) { ++depth; }
        ~SNesting() { --depth; }
    } nesting(dispatchNesting);

    // Expansion works on this copy, so a cached block is evaluated afresh every time it runs.
    const bool trace = debugMode != 0 && !replay && block.name[0] != kInternalNameByte;
    std::map<std::string, std::string> rawValues;
    for (auto& parameter : block.parameters) {
        size_t dollars = countLeadingDollars(parameter.second);
        if (dollars == 0) continue;
        if (trace) rawValues[parameter.first] = parameter.second;
        std::string value = parameter.second.substr(dollars);
        for (size_t i = 0; i < dollars; ++i) value = variables->evaluate(value);
        parameter.second = value;
    }

    if (trace && debugLevel >= 3) {
        const STagSecrets& secrets = tags.getSecrets(block.name);
        std::string text;
        for (const auto& parameter : block.parameters) {
            if (!parameter.first.empty() && parameter.first[0] == kInternalNameByte) continue;
            const bool secret = secrets.isSecret(block, parameter.first);
            auto raw = rawValues.find(parameter.first);
            text += ' ';
            text += parameter.first;
            text += "=\"";
            if (raw == rawValues.end()) {
                text += secrets.loggableValue(block, parameter.first, parameter.second);
                text += '"';
            } else {
                text += secret ? kRedactedValue : raw->second;
                text += "\"(";
                text += secrets.loggableValue(block, parameter.first, parameter.second);
                text += ')';
            }
        }
        if (block.line > 0) {
            logMessage(3, "%s(%d): [%s%s]", caret->file.c_str(), (int)block.line, block.name.c_str(),
                       text.c_str());
        } else if (block.line < 0) {
            logMessage(3, "%s(%d): [%s%s]", block.file.c_str(), -(int)block.line, block.name.c_str(),
                       text.c_str());
        } else {
            logMessage(3, "[%s%s]", block.name.c_str(), text.c_str());
        }
    }

    if (!replay && block.line >= 0 && services.lua) {
        int result = 0;
        if (services.lua->callTagFilter(block, result)) {
            std::string error = services.lua->getResultText();
            logMessage(1, "[Lua] TagFilter %s: %s", block.name.c_str(), error.c_str());
        } else if (result != 0) {
            return;
        }
    }

    if (const CTagRegistry::SEntry* entry = tags.find(block.name)) {
        if (block.restored && refusesRestoredTag(*entry, block)) return;
        // A replayed tag's record is kept already (getLayerRecords answers null); a failed tag leaves none.
        const bool failed = entry->handler(*this, block, replay);
        ISaveData::TLayerRecords* records = failed ? nullptr : getLayerRecords(replay);
        if (records) keepTagRecord(*records, entry->record, block);
        return;
    }

    if (callDepthExceeded()) {
        logBlockMessage(1, block, "マクロの呼び出しが深すぎます。");
        return;
    }
    for (auto file = macroFiles.rbegin(); file != macroFiles.rend(); ++file) {
        if (call(*file, block.name, false)) continue;
        // The text the macro shows is this tag's line (countsAsUnreadForSkip).
        if (mode == EDispatch::kNeverRead) caret->showsUnreadLine = true;
        if (CTolvaneVariables* frame = variables->innermostFrame()) {
            for (const auto& parameter : block.parameters)
                frame->setString(parameter.first, parameter.second);
        }
        return;
    }
    logBlockMessage(1, block, "未知のタグ、または未定義のマクロです。");
}

bool CTolvane::refusesRestoredTag(const CTagRegistry::SEntry& entry, const CScriptBlock& block) {
    switch (entry.restored) {
    case ERestoredBlock::kRuns:
        return false;
    case ERestoredBlock::kScriptInFile:
        // Judged as expanded: a "$" value reads variables, which the same load brought back.
        return refusesSavedScript(block.getParameter("file"));
    case ERestoredBlock::kRefused:
        logBlockMessage(1, block,
                        "a saved game brought this tag back; it reaches past the game's own folder, not run");
        return true;
    }
    return true;
}

bool CTolvane::callDepthExceeded() {
    return callStack.size() >= kMaxCallDepth;
}

bool CTolvane::jump(std::string file, const std::string& label) {
    if (file.empty()) file = caret->file;
    if (loadScript(file)) return true;
    int index = 0;
    if (!label.empty()) {
        const LabelMap* labels = scriptLoader->getLabels(file);
        if (!labels) return true;
        auto found = labels->find(label);
        if (found == labels->end()) return true;
        index = found->second;
    }
    *caret = CCaret(file, index);
    hideClickWaitGlyph();
    return false;
}

bool CTolvane::call(const std::string& file, const std::string& label, bool force) {
    if (callDepthExceeded()) {
        logMessage(1, "呼び出しの入れ子が深すぎます。(%d)", (int)kMaxCallDepth);
        return true;
    }
    callStack.push_back(*caret);
    if (file.empty() && label.empty() && force) {
        *caret = CCaret();
        hideClickWaitGlyph();
    } else if (jump(file, label) && !force) {
        callStack.pop_back();
        return true;
    }
    // What a handler calls (a macro, a label) is the handler's too, and what a macro shown for a line never
    // read calls is that line's.
    caret->inEventHandler = callStack.back().inEventHandler;
    caret->showsUnreadLine = callStack.back().showsUnreadLine;
    rightClickMenu->enterCall();
    variables->pushLocalFrame();
    return false;
}

bool CTolvane::popCall() {
    if (callStack.empty()) return true;
    *caret = std::move(callStack.back());
    callStack.pop_back();
    if (services.input)
        services.input->setLongPressEnabled(modes->isAutoModeAllowed() &&
                                            caret->runState == STATUS_CLICK_WAIT);
    // Leaving the menu's own script saves what the player may have changed in it.
    if (rightClickMenu->leaveCall() && services.saveData) services.saveData->save(false, false, "");
    variables->popLocalFrame();
    return false;
}

bool CTolvane::runEventHandler(const CScriptBlock& block) {
    return runEventRecord(block, false);
}

bool CTolvane::runLinkClick(const CScriptBlock& block) {
    // A link is text of the message window, which the hidden state and the backlog fade out, and a video or
    // the avoid picture covers. A link takes no part in the frame's one click, as before.
    if (modes->isAvoidOn() || coveringState() != STATUS_RUNNING) return false;
    if (deliverEvent(kPointerClick, true, block, true)) clickTaken = true;
    return true;
}

bool CTolvane::runEventRecord(const CScriptBlock& block, bool report) {
    if (block.name.empty()) return true;
    if (services.lua) {
        int result = 0;
        if (services.lua->callEventFilter(block, result)) {
            std::string error = services.lua->getResultText();
            logMessage(1, "[Lua] EventFilter %s: %s", block.name.c_str(), error.c_str());
        } else if (result != 0) {
            return result == 2;
        }
    }
    const bool hasFile = block.hasParameter("file");
    const bool hasLabel = block.hasParameter("label");
    const bool hasCall = block.hasParameter("call");
    const bool hasHandler = block.hasParameter("handler");
    if (!hasFile && !hasLabel && !hasCall) {
        if (hasHandler) {
            if (call("", "", true)) return true;
            caret->inEventHandler = true;
        }
    } else {
        const std::string& file = block.getParameter("file");
        const std::string& label = block.getParameter("label");
        // A record a load brought back names its script from outside data; the handler does not run either.
        if (block.restored && refusesSavedScript(file)) return true;
        const bool calls = hasCall && block.getParameter("call") != "0";
        // A call too deep has said so already.
        const bool tooDeep = calls && callDepthExceeded();
        if (calls ? call(file, label, false) : jump(file, label)) {
            if (report && !tooDeep) logBlockMessage(1, block, "指定された場所は見つかりません。");
            return true;
        }
        // A called handler is the player's doing until it returns; a jump leaves for good: what runs there is
        // the script's own, as if it had come there itself.
        if (calls) caret->inEventHandler = true;
    }
    if (hasHandler) {
        CScriptBlock handler(block.getParameter("handler"));
        handler.parameters = block.parameters;
        handler.restored = block.restored;
        caret->pendingBlocks.push_back(std::move(handler));
    }
    return false;
}

void CTolvane::queueEvent(int kind, bool force, const CScriptBlock& block) {
    deliverEvent(kind, force, block, false);
}

bool CTolvane::deliverEvent(int kind, bool force, const CScriptBlock& block, bool byPlayer) {
    if (modes->isAvoidOn()) return false;
    if (!force && !modeEvents->claimPointerEvent(kind)) return false;
    switch (caret->runState) {
    case STATUS_RUNNING:
    case STATUS_CLICK_WAIT:
    case STATUS_STOP:
    case STATUS_WAITING:
        return !runEventRecord(block, byPlayer);
    default:
        queuedEvents.push_back(SQueuedEvent{block, byPlayer});
        return false;
    }
}

void CTolvane::queuePointerEvent(int kind, bool force, const CScriptBlock& block) {
    // A rollout or a dragout only ends what the player saw begin (a hover picture, a drag): it keeps its
    // place in the queue, so that nothing stays lit once the mode ends.
    const bool ends = kind == kPointerRollout || kind == kPointerDragout;
    // A layer the player could not see takes no part, as a hidden one does: the click was for the mode (the
    // window back, the backlog, the video skipped), and the layers under it may still take it.
    if (!ends && isOutOfSight(block.getParameter("id"))) return;
    if (deliverEvent(kind, force, block, true) && kind == kPointerClick) clickTaken = true;
}

CTolvane::STATUS CTolvane::coveringState() const {
    // A handler called while a mode covers the screen (the mode's own in event, a mode event the player's key
    // set off, one that waited for another's handler) runs above it, and the mode holds on below until the
    // handler returns: the newest frame in such a state says what the player sees.
    auto covers = [](STATUS state) {
        return state == STATUS_VIDEO || state == STATUS_HIDDEN || state == STATUS_BACKLOG;
    };
    if (covers(caret->runState)) return caret->runState;
    for (auto frame = callStack.rbegin(); frame != callStack.rend(); ++frame)
        if (covers(frame->runState)) return frame->runState;
    return STATUS_RUNNING;
}

bool CTolvane::isOutOfSight(const std::string& path) {
    const std::vector<std::string>* faded = nullptr;
    switch (coveringState()) {
    case STATUS_VIDEO: // drawn over every layer
        return true;
    case STATUS_HIDDEN:
        faded = &modes->getHideLayers();
        break;
    case STATUS_BACKLOG:
        if (services.backlog) faded = &services.backlog->getHideLayers();
        break;
    default:
        break;
    }
    if (!faded || !services.stage) return false;
    for (const std::string& listed : *faded)
        if (services.stage->isLayerWithin(path, listed)) return true;
    return false;
}

void CTolvane::queueNextBlocks(const std::vector<CScriptBlock>& blocks) {
    caret->pendingBlocks.insert(caret->pendingBlocks.begin(), blocks.begin(), blocks.end());
}

void CTolvane::addDeferredCall(std::function<void()> deferred) {
    deferredCalls.push_back(std::move(deferred));
}

} // namespace tolvane
