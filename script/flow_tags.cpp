// Flow-control tags: hidden jumps and conditions made by the parser, jumps, calls and returns, the end of the
// game, tags built at run time, the stop at the end of a page, and calls out to Lua and native modules.
#include <vector>

#include "core/char_code.h"
#include "platform/platform_services.h"
#include "script/caret.h"
#include "script/i_engine_input.h"
#include "script/i_lua_host.h"
#include "script/i_message_layer.h"
#include "script/i_modes.h"
#include "script/tag_parameters.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"

namespace tolvane {

void CTolvane::tagGoto(CScriptBlock& block, bool) {
    caret->index = intParameter(block, "\vindex");
}

void CTolvane::tagIf(CScriptBlock& block, bool) {
    if (intParameter(block, "estimate") == 0) caret->index = intParameter(block, "\vindex");
}

void CTolvane::tagJump(CScriptBlock& block, bool) {
    if (jump(block.getParameter("file"), block.getParameter("label")))
        logBlockMessage(1, block, "指定された場所は見つかりません。");
}

void CTolvane::tagCall(CScriptBlock& block, bool) {
    if (callDepthExceeded()) {
        logBlockMessage(1, block, "呼び出しの入れ子が深すぎます。");
        return;
    }
    if (call(block.getParameter("file"), block.getParameter("label"), false))
        logBlockMessage(1, block, "指定された場所は見つかりません。");
}

void CTolvane::tagReturn(CScriptBlock& block, bool replay) {
    if (popCall()) tagExit(block, replay);
}

void CTolvane::tagExit(CScriptBlock&, bool) {
    endOfScript();
}

void CTolvane::tagTag(CScriptBlock& block, bool replay) {
    std::vector<std::string> items;
    splitString(block.getParameter("data"), items, ",", "\\", scriptEncoding);
    if (items.empty()) items.emplace_back();
    if (items.size() % 2 == 0) {
        logBlockMessage(1, block, "パラメータが不正です。");
        return;
    }
    CScriptBlock built(items[0]);
    for (size_t i = 1; i + 1 < items.size(); i += 2) built.parameters[items[i]] = items[i + 1];
    dispatchTag(std::move(built), replay ? EDispatch::kReplay : EDispatch::kLive);
}

void CTolvane::showNewText() {
    if (IMessageLayer* layer = currentMessageLayer()) layer->playInTweens(isSkipping());
}

void CTolvane::tagStop(CScriptBlock&, bool) {
    showNewText();
    if (caret->runState != STATUS_HALTED) {
        caret->setRunState(STATUS_STOP);
        if (services.input) services.input->setLongPressEnabled(false);
        autosavePoint();
    }
    if (modes->stopsAutoModeAtStop()) modes->setAutoMode(false, false);
}

void CTolvane::tagCalllua(CScriptBlock& block, bool) {
    if (!services.lua) {
        logBlockText(1, block, "このタグはまだ使用できません。");
        return;
    }
    if (services.lua->callFunction(block.getParameter("function"), block.parameters)) {
        std::string error = services.lua->getResultText();
        logBlockMessage(1, block, "%s", error.c_str());
    }
}

void CTolvane::tagCallnative(CScriptBlock& block, bool) {
    // Texts go to the module and back in the game's character set, as they stand. Any failure leaves the
    // empty text, so that scripts take their fallback path; the log says why, for the game's author.
    std::string failure;
    const std::string result = callDllFunction(block.getParameter("module"), block.getParameter("method"),
                                               block.getParameter("param"), &failure);
    if (!failure.empty()) logBlockText(1, block, failure);
    if (block.hasParameter("result")) variables->setString(block.getParameter("result"), result);
}

void CTolvane::registerFlowTags() {
    static const SEngineTag kTable[] = {
        {"\vgoto", &CTolvane::tagGoto},
        {"tag", &CTolvane::tagTag},
        {"stop", &CTolvane::tagStop},
        {"jump", &CTolvane::tagJump},
        {"call", &CTolvane::tagCall},
        {"return", &CTolvane::tagReturn},
        {"exit", &CTolvane::tagExit},
        {"calllua", &CTolvane::tagCalllua},
        {"callnative", &CTolvane::tagCallnative},
        // Conditions and loops
        {"if", &CTolvane::tagIf},
        {"elseif", &CTolvane::tagIf},
        {"loop", &CTolvane::tagIf},
    };
    addEngineTags(kTable);
}

} // namespace tolvane
