// The system tags: the text-input dialog, the window title, the browser, key roles, the cursor, autosave,
// and saving, loading and resetting the game.
#include <cctype>

#include "core/char_code.h"
#include "platform/process_launch.h"
#include "script/caret.h"
#include "script/i_engine_input.h"
#include "script/i_engine_window.h"
#include "script/i_save_data.h"
#include "script/i_text_dialog.h"
#include "script/tag_parameters.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"

namespace tolvane {

namespace {

// An absolute http or https URL with a host, its scheme in lower case; empty for anything else. Nothing but
// such a URL may reach the program that opens it, so no game text can make it open a file or run a command.
std::string browsableUrl(const std::string& url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return std::string(); // blanks and control bytes have no place in a URL
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return std::string();
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = char(std::tolower((unsigned char)c));
    if (scheme != "http" && scheme != "https") return std::string();
    const size_t hostStart = colon + 3;
    const size_t hostEnd = url.find_first_of("/?#", hostStart);
    const std::string authority = url.substr(hostStart, hostEnd - hostStart);
    const size_t at = authority.rfind('@');
    const std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
    if (host.empty() || host[0] == ':') return std::string();
    return scheme + url.substr(colon);
}

// The first count characters of UTF-8 text.
std::string firstCharacters(const std::string& text, int count) {
    size_t end = 0;
    for (int n = 0; n < count && end < text.size(); ++n) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

} // namespace

void CTolvane::tagDialog(CScriptBlock& block, bool) {
    if (debugSkipTarget != 0) return;
    dialogResultVariable = block.getParameter("varname");
    dialogTextVariable = block.getParameter("textfield");
    dialogTextSize = block.hasParameter("textfield") && block.hasParameter("textfieldsize")
                         ? intParameter(block, "textfieldsize")
                         : 0;
    if (!services.dialog) {
        // Without a dialog the engine would wait in the dialog state for ever; the script goes on instead.
        logBlockText(1, block, "テキスト入力ダイアログはまだ使用できません。");
        return;
    }
    if (services.input) services.input->reset();
    if (caret->runState != STATUS_HALTED) {
        caret->setRunState(STATUS_DIALOG);
        if (services.input) services.input->setLongPressEnabled(false);
    }
    ITextDialog::SRequest request;
    request.title = scriptEncodingToUtf8(block.getParameter("title"));
    request.message = scriptEncodingToUtf8(block.getParameter("message"));
    request.withCancel = block.hasParameter("varname");
    request.withTextField = block.hasParameter("textfield");
    if (block.hasParameter("fontsize")) request.fontSize = intParameter(block, "fontsize");
    if (block.hasParameter("minwidth")) request.minWidth = intParameter(block, "minwidth");
    request.desktopScale =
        block.hasParameter("applydesktopscale") && switchParameter(block, "applydesktopscale");
    if (services.input) services.input->setTouchGesturesSuppressed(true);
    if (services.dialog->open(
            request, [this](int answer, const std::string& text) { storeDialogResult(answer, text); })) {
        logBlockText(1, block, "ダイアログを開けませんでした。");
        if (services.input) services.input->setTouchGesturesSuppressed(false);
        if (caret->runState == STATUS_DIALOG) restoreRunState();
    }
}

void CTolvane::storeDialogResult(int answer, const std::string& utf8Text) {
    if (!dialogResultVariable.empty()) variables->setInt(dialogResultVariable, answer);
    if (!dialogTextVariable.empty())
        setVariableFromUtf8(dialogTextVariable,
                            dialogTextSize != 0 ? firstCharacters(utf8Text, dialogTextSize) : utf8Text);
    if (services.input) {
        services.input->reset();
        services.input->setTouchGesturesSuppressed(false);
    }
    if (caret->runState == STATUS_DIALOG) restoreRunState();
}

void CTolvane::tagCaption(CScriptBlock& block, bool) {
    if (services.window) services.window->setTitle(scriptEncodingToUtf8(block.getParameter("data")));
}

void CTolvane::tagOpenbrowser(CScriptBlock& block, bool) {
    const std::string url = browsableUrl(block.getParameter("url"));
    if (url.empty()) {
        logBlockText(1, block, "http または https の URL だけを開けます。");
        return;
    }
    // One argument for the opener, never a shell; launchProgram sends http and https URLs to xdg-open.
    if (launchProgram(url, "", false, nullptr)) logBlockText(1, block, "ブラウザを起動できませんでした。");
}

void CTolvane::tagKeyconfig(CScriptBlock& block, bool) {
    if (!block.hasParameter("role")) {
        logBlockText(1, block, "roleパラメータが必要です。");
        return;
    }
    std::vector<int> keys;
    if (block.hasParameter("keys")) {
        std::vector<std::string> items;
        splitString(block.getParameter("keys"), items, ",", "", scriptEncoding);
        for (const std::string& item : items) keys.push_back(std::atoi(item.c_str()));
    }
    if (services.input) services.input->setRoleKeys(intParameter(block, "role"), keys);
}

void CTolvane::tagMouse(CScriptBlock& block, bool) {
    if (block.hasParameter("left") && block.hasParameter("top") && services.input)
        services.input->warpPointer(intParameter(block, "left"), intParameter(block, "top"));
    if (block.hasParameter("hide")) {
        cursorHidden = switchParameter(block, "hide");
        if (services.window) services.window->setCursorVisible(!cursorHidden);
    }
    if (block.hasParameter("autohide")) {
        cursorAutoHideDelay = intParameter(block, "autohide");
        if (cursorAutoHideDelay != 0)
            lastPointerActivity = frameTick;
        else if (services.window)
            services.window->setCursorVisible(true);
    }
}

void CTolvane::tagAutosave(CScriptBlock& block, bool) {
    const std::string& allow = block.getParameter("allow");
    if (allow == "0" || allow == "1" || allow == "2") autosaveMode = allow[0] - '0';
}

void CTolvane::tagSave(CScriptBlock& block, bool) {
    if (!services.saveData) return;
    // The save data writes each file beside the old one and replaces it only when whole.
    if (services.saveData->save(true, true, block.getParameter("file")))
        logBlockText(1, block, "セーブできませんでした。以前のセーブデータはそのまま残っています。");
}

void CTolvane::tagLoad(CScriptBlock& block, bool replay) {
    if (!services.saveData || services.saveData->load(block.getParameter("file"), true)) {
        logBlockText(1, block, "ロードできませんでした。ゲームとセーブデータはそのままです。");
        return;
    }
    // The loaded screen comes in with the transition the tag describes.
    if (block.hasParameter("type"))
        if (const CTagRegistry::SEntry* trans = tags.find("trans")) trans->handler(*this, block, replay);
}

void CTolvane::tagReset(CScriptBlock& block, bool) {
    if (services.saveData && services.saveData->save(false, true, ""))
        logBlockText(1, block,
                     "システムデータを保存できませんでした。以前のファイルはそのまま残っています。");
    boot(true);
    variables->clearLocal();
}

void CTolvane::registerSystemTags() {
    static const SEngineTag kTable[] = {
        {"dialog", &CTolvane::tagDialog},
        {"caption", &CTolvane::tagCaption},
        {"openbrowser", &CTolvane::tagOpenbrowser},
        {"keyconfig", &CTolvane::tagKeyconfig},
        {"mouse", &CTolvane::tagMouse},
        {"autosave", &CTolvane::tagAutosave},
        {"save", &CTolvane::tagSave},
        {"load", &CTolvane::tagLoad},
        {"reset", &CTolvane::tagReset},
    };
    addEngineTags(kTable);
}

} // namespace tolvane
