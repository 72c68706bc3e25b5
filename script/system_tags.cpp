// The system tags: the text-input dialog, the window title, the browser, key roles, the cursor, autosave,
// and saving, loading and resetting the game. The module owns the dialog's variables, the cursor settings
// and the autosave setting; the engine's frame step and the main window reach them through ISystemModule.
#include "script/system_tags.h"

#include "core/char_code.h"
#include "platform/openable_target.h"
#include "platform/process_launch.h"
#include "script/engine_services.h"
#include "script/engine_state_record.h"
#include "script/i_engine_input.h"
#include "script/i_engine_window.h"
#include "script/i_game_control.h"
#include "script/i_save_data.h"
#include "script/i_system_module.h"
#include "script/i_text_dialog.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"
#include "script/tolvane_variables.h"

namespace tolvane {

namespace {

// The first count characters of UTF-8 text.
std::string firstCharacters(const std::string& text, int count) {
    size_t end = 0;
    for (int n = 0; n < count && end < text.size(); ++n) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

class CSystemTags : public ISystemModule {
public:
    CSystemTags(ITagContext& context, IGameControl& control, const SEngineServices& services,
                int scriptEncoding)
        : engineContext(context), control(control), input(services.input), window(services.window),
          saveData(services.saveData), dialog(services.dialog), scriptEncoding(scriptEncoding) {}

    bool tagDialog(ITagContext& context, CScriptBlock& block, bool) {
        if (context.isDebugSkipping()) return false;
        if (!dialog) {
            // Without a dialog the engine would wait in the dialog state for ever; the script goes on
            // instead.
            context.logBlockText(1, block, "テキスト入力ダイアログはまだ使用できません。");
            return false;
        }
        // One dialog at a time (a second one comes from Lua while the first is up): the refused one must
        // leave the open one its variables and the run state it returns to, or its answer would land in the
        // wrong variable and the script would never wake.
        if (dialog->isOpen()) {
            context.logBlockText(1, block, "ダイアログを開けませんでした。");
            return false;
        }
        dialogResultVariable = block.getParameter("varname");
        dialogTextVariable = block.getParameter("textfield");
        dialogTextSize = block.hasParameter("textfield") && block.hasParameter("textfieldsize")
                             ? intParameter(block, "textfieldsize")
                             : 0;
        if (input) input->reset();
        context.waitForDialog(block);
        ITextDialog::SRequest request;
        request.title = context.scriptEncodingToUtf8(block.getParameter("title"));
        request.message = context.scriptEncodingToUtf8(block.getParameter("message"));
        request.withCancel = block.hasParameter("varname");
        request.withTextField = block.hasParameter("textfield");
        if (block.hasParameter("fontsize")) request.fontSize = intParameter(block, "fontsize");
        if (block.hasParameter("minwidth")) request.minWidth = intParameter(block, "minwidth");
        request.desktopScale =
            block.hasParameter("applydesktopscale") && switchParameter(block, "applydesktopscale");
        if (input) input->setTouchGesturesSuppressed(true);
        if (dialog->open(request,
                         [this](int answer, const std::string& text) { storeDialogResult(answer, text); })) {
            context.logBlockText(1, block, "ダイアログを開けませんでした。");
            if (input) input->setTouchGesturesSuppressed(false);
            context.endDialogWait();
        }
        return false;
    }

    // The window changed size or mode after the stage's relayout: an open dialog is placed over it again.
    void onWindowModeChange() {
        if (dialog) dialog->followWindow();
    }

    void cancelDialog() override {
        if (dialog) dialog->close();
        storeDialogResult(0, std::string());
    }

    bool tagCaption(ITagContext& context, CScriptBlock& block, bool) {
        if (window) window->setTitle(context.scriptEncodingToUtf8(block.getParameter("data")));
        return false;
    }

    bool tagOpenbrowser(ITagContext& context, CScriptBlock& block, bool) {
        const std::string target = openableTarget(context.scriptEncodingToUtf8(block.getParameter("url")));
        if (target.empty()) {
            context.logBlockText(
                1, block,
                "開けるのは http または https の URL と、ゲームフォルダーの中にあるファイルだけです。");
            return false;
        }
        // One argument for the opener, never a shell.
        if (openWithDefaultApplication(target))
            context.logBlockText(1, block, "ブラウザを起動できませんでした。");
        return false;
    }

    bool tagKeyconfig(ITagContext& context, CScriptBlock& block, bool) {
        if (!block.hasParameter("role")) {
            context.logBlockText(1, block, "roleパラメータが必要です。");
            return false;
        }
        std::vector<int> keys;
        if (block.hasParameter("keys")) {
            std::vector<std::string> items;
            splitString(block.getParameter("keys"), items, ",", "", scriptEncoding);
            for (const std::string& item : items) keys.push_back(std::atoi(item.c_str()));
        }
        if (input) input->setRoleKeys(intParameter(block, "role"), keys);
        return false;
    }

    bool tagMouse(ITagContext&, CScriptBlock& block, bool) {
        if (block.hasParameter("left") && block.hasParameter("top") && input)
            input->warpPointer(intParameter(block, "left"), intParameter(block, "top"));
        if (block.hasParameter("hide")) {
            cursorHidden = switchParameter(block, "hide");
            if (window) window->setCursorVisible(!cursorHidden);
        }
        if (block.hasParameter("autohide")) {
            cursorAutoHideDelay = intParameter(block, "autohide");
            if (cursorAutoHideDelay != 0)
                lastPointerActivity = control.getFrameTick();
            else if (window)
                window->setCursorVisible(true);
        }
        return false;
    }

    void updateCursor(uint32_t now) override {
        if (cursorAutoHideDelay != 0 && lastPointerActivity != 0 &&
            uint32_t(now - lastPointerActivity) >= uint32_t(cursorAutoHideDelay)) {
            if (window) window->setCursorVisible(false);
            lastPointerActivity = 0;
        }
    }

    bool isCursorTimerRunning() const override {
        return cursorAutoHideDelay != 0 && lastPointerActivity != 0;
    }

    void onPointerMoved(uint32_t now) override {
        if (cursorAutoHideDelay == 0 || cursorHidden) return;
        if (lastPointerActivity == 0 && window) window->setCursorVisible(true);
        lastPointerActivity = now;
    }

    bool tagAutosave(ITagContext&, CScriptBlock& block, bool) {
        const std::string& allow = block.getParameter("allow");
        if (allow == "0" || allow == "1" || allow == "2") autosaveMode = allow[0] - '0';
        return false;
    }

    int getAutosaveMode() const override { return autosaveMode; }

    bool tagSave(ITagContext& context, CScriptBlock& block, bool) {
        if (!saveData) return false;
        // The save data writes each file beside the old one and replaces it only when whole.
        if (saveData->save(true, true, block.getParameter("file")))
            context.logBlockText(1, block,
                                 "セーブできませんでした。以前のセーブデータはそのまま残っています。");
        return false;
    }

    bool tagLoad(ITagContext& context, CScriptBlock& block, bool) {
        // The loaded screen comes in through the transition the tag describes; the restore shows it at once
        // when the tag describes none or it cannot start. The run state is the one the load restored: a game
        // saved at a click wait waits for the click again.
        if (!saveData || saveData->load(block.getParameter("file"), true, block))
            context.logBlockText(1, block, "ロードできませんでした。ゲームとセーブデータはそのままです。");
        return false;
    }

    bool tagReset(ITagContext& context, CScriptBlock& block, bool) {
        if (saveData && saveData->save(false, true, ""))
            context.logBlockText(
                1, block, "システムデータを保存できませんでした。以前のファイルはそのまま残っています。");
        control.restartGame();
        return false;
    }

    // Every boot: no autosave slot, and the cursor shown with no auto-hide: a cursor the old game hid would
    // otherwise stay hidden, as only a running auto-hide brings it back on a pointer move. A dialog still up
    // belongs to the game the boot replaces (a reset or a restore from a handler while it asks): it closes
    // unanswered, writing nothing into the new game's variables, and the new game opens its own dialogs.
    void reset() {
        if (dialog && dialog->isOpen()) {
            dialog->close();
            if (input) input->setTouchGesturesSuppressed(false);
        }
        dialogResultVariable.clear();
        dialogTextVariable.clear();
        dialogTextSize = 0;
        autosaveMode = 0;
        cursorAutoHideDelay = 0;
        lastPointerActivity = 0;
        cursorHidden = false;
        if (window) window->setCursorVisible(true);
    }

    void captureState(CEngineStateRecord& record) const override {
        record.autosaveMode = autosaveMode;
        record.mouseHide = cursorHidden ? 1 : 0;
    }
    void applyState(const CEngineStateRecord& record) override {
        putBack(autosaveMode, record.autosaveMode);
        if (record.mouseHide) {
            cursorHidden = *record.mouseHide != 0;
            if (window) window->setCursorVisible(!cursorHidden);
        }
    }

private:
    // The dialog's answer: into the dialog tag's variables, then back to the state before the dialog.
    void storeDialogResult(int answer, const std::string& utf8Text) {
        if (!dialogResultVariable.empty()) engineContext.getVariables().setInt(dialogResultVariable, answer);
        if (!dialogTextVariable.empty())
            engineContext.setVariableFromUtf8(dialogTextVariable,
                                              dialogTextSize != 0 ? firstCharacters(utf8Text, dialogTextSize)
                                                                  : utf8Text);
        if (input) {
            input->reset();
            input->setTouchGesturesSuppressed(false);
        }
        engineContext.endDialogWait();
    }

    ITagContext& engineContext; // the engine, for the dialog's answer that comes after its tag
    IGameControl& control;
    std::shared_ptr<IEngineInput> input;
    std::shared_ptr<IEngineWindow> window;
    std::shared_ptr<ISaveData> saveData;
    std::shared_ptr<ITextDialog> dialog;
    int scriptEncoding;

    // The dialog tag's variables: its answer, its text field's content cut to a size (0 uncut)
    std::string dialogResultVariable;
    std::string dialogTextVariable;
    int dialogTextSize = 0;
    // The mouse tag's cursor settings
    bool cursorHidden = false;
    int cursorAutoHideDelay = 0; // ms without pointer activity before the cursor hides; 0 never
    uint32_t lastPointerActivity = 0;
    int autosaveMode = 0;
};

} // namespace

std::shared_ptr<ISystemModule> addSystemTags(CTagRegistry& registry, ITagContext& context,
                                             IGameControl& control, const SEngineServices& services,
                                             int scriptEncoding) {
    using T = CSystemTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"dialog", "applydesktopscale fontsize message minwidth textfield textfieldsize title varname",
         &T::tagDialog, ETagRecord::kNone},
        {"caption", "data", &T::tagCaption, ETagRecord::kNone},
        {"openbrowser",
         "url",
         &T::tagOpenbrowser,
         ETagRecord::kNone,
         {},
         {},
         ELayerMaking::kUsesLayer,
         ERestoredBlock::kRefused},
        {"keyconfig", "keys role", &T::tagKeyconfig, ETagRecord::kNone},
        {"mouse", "autohide hide left top", &T::tagMouse, ETagRecord::kNone},
        {"autosave", "allow", &T::tagAutosave, ETagRecord::kNone},
        {"save", "file", &T::tagSave, ETagRecord::kNone},
        {"load", "file type time rule vague input", &T::tagLoad, ETagRecord::kNone},
        {"reset", "", &T::tagReset, ETagRecord::kNone},
    };
    auto module = std::make_shared<T>(context, control, services, scriptEncoding);
    registry.addTable(module, kTable);
    registry.addBootReset([module] { module->reset(); });
    registry.addWindowModeChange([module] { module->onWindowModeChange(); });
    return module;
}

} // namespace tolvane
