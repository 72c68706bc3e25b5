// The mode tags: they configure automode, skipping, the already-read marks, the hidden message window and the
// backlog that the frame step runs, and "exec" asks for what the keys of those modes do.
#include "core/char_code.h"
#include "platform/clock.h"
#include "script/caret.h"
#include "script/i_backlog.h"
#include "script/i_engine_input.h"
#include "script/i_engine_stage.h"
#include "script/i_engine_window.h"
#include "script/tag_parameters.h"
#include "script/tolvane.h"

namespace tolvane {

namespace {

// A comma list of the script, multibyte-aware, without escape characters.
std::vector<std::string> commaList(const std::string& text, int kind) {
    std::vector<std::string> items;
    splitString(text, items, ",", "", kind);
    return items;
}

// An indicator record: enabled with the path when "layer" is given, else disabled with its path kept.
void setIndicator(CTolvane::SIndicator& indicator, const CScriptBlock& block) {
    indicator.enabled = block.hasParameter("layer");
    if (indicator.enabled) indicator.path = block.getParameter("layer");
}

} // namespace

std::string CTolvane::currentMessageLayerName() const {
    return services.stage ? services.stage->getCurrentMessageLayerName() : std::string();
}

void CTolvane::tagAutomode(CScriptBlock& block, bool) {
    setIndicator(autoModeIndicators[currentMessageLayerName()], block);
    if (block.hasParameter("stopbyclick")) stopAutoModeByClick = switchParameter(block, "stopbyclick");
    if (block.hasParameter("stopbystop")) stopAutoModeAtStop = switchParameter(block, "stopbystop");
    if (block.hasParameter("syncse"))
        autoModeSyncList = commaList(block.getParameter("syncse"), scriptEncoding);
    const bool allow = switchParameter(block, "allow");
    if (!allow) {
        setAutoMode(false, false);
        if (services.input) services.input->setLongPressEnabled(false);
    }
    autoModeAllowed = allow;
}

void CTolvane::tagSkip(CScriptBlock& block, bool) {
    setSkipAllowed(switchParameter(block, "allow"));
    if (block.hasParameter("unread")) skipUnreadAllowed = switchParameter(block, "unread");
}

void CTolvane::tagAlreadyread(CScriptBlock& block, bool) {
    alreadyReadRecording = switchParameter(block, "mode");
}

void CTolvane::tagHide(CScriptBlock& block, bool) {
    hideAllowed = switchParameter(block, "allow");
    if (block.hasParameter("window")) hideLayers = commaList(block.getParameter("window"), scriptEncoding);
}

void CTolvane::tagBacklog(CScriptBlock& block, bool) {
    backlogAllowed = switchParameter(block, "allow");
    IBacklog* backlog = services.backlog.get();
    if (backlog && block.hasParameter("includefont"))
        backlog->setIncludeFont(switchParameter(block, "includefont"));
    // The backlog makes its message layer when the stage has none of that name.
    if (backlog && block.hasParameter("messagelayer"))
        backlog->setMessageLayer(block.getParameter("messagelayer"));
    setIndicator(backlogIndicators[currentMessageLayerName()], block);
    if (block.hasParameter("hide")) backlogHideLayers = commaList(block.getParameter("hide"), scriptEncoding);
    if (backlog && block.hasParameter("clear") && switchParameter(block, "clear")) backlog->clearPages();
}

void CTolvane::tagExec(CScriptBlock& block, bool) {
    const std::string& command = block.getParameter("command");
    if (command == "rclick" || command == "hide" || command == "backlog") {
        if (command == "rclick")
            rightClickMenu->request();
        else if (command == "hide")
            execHideRequest = true;
        else
            execBacklogRequest = true;
        // A wait that has already ended: the script goes on in the next frame, and the request is carried
        // out at its next click wait or stop, as if the key had been pressed there.
        if (caret->runState != STATUS_HALTED) {
            caret->setRunState(STATUS_WAITING);
            if (services.input) services.input->setLongPressEnabled(false);
        }
        caret->waitUntil = tickMs();
        if (caret->waitUntil == 0) caret->waitUntil = 1; // 0 would mean no wait time at all
    } else if (command == "automode") {
        setAutoMode(!block.hasParameter("mode") || switchParameter(block, "mode"), true);
    } else if (command == "skip") {
        setCommandSkip(block.hasParameter("mode") ? switchParameter(block, "mode") : !commandSkipOn, true);
    } else if (command == "fullscreen") {
        setFullscreen(false);
    } else if (command == "minimize") {
        if (services.window) services.window->toggleMinimized();
    }
}

void CTolvane::registerModeTags() {
    static const SEngineTag kTable[] = {
        {"automode", &CTolvane::tagAutomode},       {"skip", &CTolvane::tagSkip},
        {"alreadyread", &CTolvane::tagAlreadyread}, {"hide", &CTolvane::tagHide},
        {"backlog", &CTolvane::tagBacklog},         {"exec", &CTolvane::tagExec},
    };
    addEngineTags(kTable);
}

} // namespace tolvane
