// The mode tags: they configure automode, skipping, the already-read marks, the hidden message window and the
// avoid cover that the frame step runs, and "exec" asks for what the keys of the modes do. The module owns
// the modes themselves: switching one sets its system variable, shows its indicator and runs its event.
#include "script/mode_tags.h"

#include <map>

#include "core/char_code.h"
#include "core/charset.h"
#include "platform/clock.h"
#include "script/engine_services.h"
#include "script/engine_state_record.h"
#include "script/i_engine_input.h"
#include "script/i_engine_sound.h"
#include "script/i_engine_stage.h"
#include "script/i_engine_window.h"
#include "script/i_game_control.h"
#include "script/i_mode_events.h"
#include "script/i_modes.h"
#include "script/i_right_click_menu.h"
#include "script/mode_indicator.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"
#include "script/tolvane_variables.h"

namespace tolvane {
namespace {

// Holds every mode flag and setting in one object. Tags change the settings, the IModes setters
// switch the modes themselves, and captureState and applyState carry the same fields through saved
// games.
class CModeTags : public IModes {
public:
    CModeTags(ITagContext& engine, IGameControl& control, const SEngineServices& services,
              std::shared_ptr<IModeEvents> events, std::shared_ptr<IRightClickMenu> menu, int scriptEncoding,
              SModeHooks hooks)
        : engine(engine), control(control), stage(services.stage), sound(services.sound),
          input(services.input), window(services.window), events(std::move(events)), menu(std::move(menu)),
          scriptEncoding(scriptEncoding), hooks(std::move(hooks)) {}

    // --- IModes ---
    bool isAutoModeAllowed() const override { return autoModeAllowed; }
    bool isAutoModeOn() const override { return autoModeOn; }
    bool stopsAutoModeByClick() const override { return stopAutoModeByClick; }
    bool stopsAutoModeAtStop() const override { return stopAutoModeAtStop; }
    const std::vector<std::string>& getAutoModeSyncSlots() const override { return autoModeSyncList; }
    // A mode flag counts only while skipping is allowed. For example, exec command=skip forces
    // commandSkipOn to true while skipAllowed is false, and this still returns false.
    bool isSkipping() const override { return skipAllowed && (commandSkipOn || controlSkipOn); }
    bool isCommandSkipOn() const override { return commandSkipOn; }
    bool isControlSkipOn() const override { return controlSkipOn; }
    bool isUnreadSkipAllowed() const override { return skipUnreadAllowed; }
    // Returns false for the block right before an alreadyread tag, even while recording is on.
    bool marksAlreadyRead(const std::string& nextTag) const override {
        return alreadyReadRecording && nextTag != "alreadyread";
    }
    // An empty picture name, as after reset or an avoid tag without file, means no avoid cover is
    // set.
    bool isAvoidSet() const override { return !avoidFile.empty(); }
    bool isAvoidOn() const override { return avoidOn; }
    int getWindowButtonPolicy() const override { return windowButtonPolicy; }
    bool isHideAllowed() const override { return hideAllowed; }
    const std::vector<std::string>& getHideLayers() const override { return hideLayers; }
    // Each exec request is reported once, then cleared.
    bool takeHideRequest() override { return take(execHideRequest); }
    bool takeBacklogRequest() override { return take(execBacklogRequest); }

    void setAutoMode(bool on, bool force) override {
        // Turning automode on needs it to be allowed unless forced, as exec does. An unchanged
        // state returns early, so the variable and the event never fire twice for one switch.
        if ((on && !autoModeAllowed && !force) || on == autoModeOn) return;
        autoModeOn = on;
        const auto indicator = autoModeIndicators.find(currentMessageLayerName());
        // The indicator shows only when it is enabled, but it is hidden whenever automode goes
        // off. A disabled indicator keeps its old path for this.
        if (indicator != autoModeIndicators.end() && !indicator->second.path.empty() && stage &&
            (indicator->second.enabled || !on))
            stage->setLayerShown(indicator->second.path, on);
        engine.getVariables().setInt("s.status.automode", on ? 1 : 0);
        if (!on && hooks.dropAutoModeWait) hooks.dropAutoModeWait();
        // The event runs last, after the flag, the indicator and the variable already show the new
        // state.
        runModeEvent(on ? IModeEvents::kAutomodeIn : IModeEvents::kAutomodeOut);
    }

    void setSkipAllowed(bool on) override {
        // Both skip modes are switched off first, each with its variable and out event. Allowing
        // skip again turns neither one back on.
        if (!on) {
            setCommandSkip(false, false);
            setControlSkip(false);
        }
        skipAllowed = on;
    }

    void setCommandSkip(bool on, bool force) override {
        // force lets exec turn command skip on while skipping is not allowed.
        if ((on && !skipAllowed && !force) || on == commandSkipOn) return;
        commandSkipOn = on;
        engine.getVariables().setInt("s.status.commandskip", on ? 1 : 0);
        runModeEvent(on ? IModeEvents::kCommandSkipIn : IModeEvents::kCommandSkipOut);
    }

    void setControlSkip(bool on) override {
        // Control skip has no force: it stays off while skipping is not allowed.
        if ((on && !skipAllowed) || on == controlSkipOn) return;
        controlSkipOn = on;
        engine.getVariables().setInt("s.status.controlskip", on ? 1 : 0);
        runModeEvent(on ? IModeEvents::kControlSkipIn : IModeEvents::kControlSkipOut);
    }

    void setAvoid(bool on) override {
        if (on == avoidOn) return;
        avoidOn = on;
        if (stage) {
            // A picture that fails to load is logged with its file name, but avoid still turns on,
            // with the sound muted and dragging suspended.
            if (on && !stage->setAvoidPicture(avoidFile))
                control.logLine(1, utf8ToCharCode("回避用の画像を読み込めません。(", scriptEncoding) +
                                       avoidFile + ")");
            // Turning avoid off clears the cover by passing an empty picture name. Unlike the
            // other modes, avoid runs no mode event.
            if (!on) stage->setAvoidPicture(std::string());
            stage->suspendDragging(on);
        }
        if (sound) sound->setMute(on);
        engine.getVariables().setInt("s.status.avoid", on ? 1 : 0);
    }

    // A reset starts the scenario again, not these settings: whether the window may be hidden, whether
    // skipping passes unread text and what the window buttons do while avoid is on stay. Avoid itself stays
    // as it is: the cover goes with the picture's setting, which a new game gives again.
    void reset() override {
        // Automode is switched off through setAutoMode before it is disallowed, so its indicator
        // hides, its variable resets and its out event runs.
        setAutoMode(false, false);
        autoModeAllowed = false;
        setSkipAllowed(true);
        alreadyReadRecording = true;
        execHideRequest = execBacklogRequest = false;
        stopAutoModeByClick = true;
        stopAutoModeAtStop = true;
        autoModeSyncList.clear();
        avoidFile.clear();
        hideLayers.clear();
        autoModeIndicators.clear();
    }

    // --- ISavedState ---
    void captureState(CEngineStateRecord& record) const override {
        // Every field is saved except avoidOn and the two pending exec requests.
        record.automodeAllowed = autoModeAllowed;
        record.automodeOn = autoModeOn;
        record.skipAllowed = skipAllowed;
        record.commandSkipOn = commandSkipOn;
        record.controlSkipOn = controlSkipOn;
        record.alreadyReadOn = alreadyReadRecording;
        record.automodeStopByClick = stopAutoModeByClick;
        record.automodeStopByStop = stopAutoModeAtStop;
        record.automodeSyncSe = autoModeSyncList;
        record.skipUnread = skipUnreadAllowed;
        record.avoidFile = avoidFile;
        record.avoidWindowButton = windowButtonPolicy;
        record.hideAllowed = hideAllowed;
        record.hideLayers = hideLayers;
        record.automodeIcons = autoModeIndicators;
    }
    void applyState(const CEngineStateRecord& record) override {
        // The setters are not called here: loading a state sets no status variable, indicator or
        // mode event.
        putBack(autoModeAllowed, record.automodeAllowed);
        putBack(autoModeOn, record.automodeOn);
        putBack(skipAllowed, record.skipAllowed);
        putBack(commandSkipOn, record.commandSkipOn);
        putBack(controlSkipOn, record.controlSkipOn);
        putBack(alreadyReadRecording, record.alreadyReadOn);
        putBack(stopAutoModeByClick, record.automodeStopByClick);
        putBack(stopAutoModeAtStop, record.automodeStopByStop);
        putBack(autoModeSyncList, record.automodeSyncSe);
        putBack(skipUnreadAllowed, record.skipUnread);
        putBack(avoidFile, record.avoidFile);
        putBack(windowButtonPolicy, record.avoidWindowButton);
        putBack(hideAllowed, record.hideAllowed);
        putBack(hideLayers, record.hideLayers);
        putBack(autoModeIndicators, record.automodeIcons);
    }

    // --- The tags ---
    bool tagAutomode(ITagContext&, CScriptBlock& block, bool) {
        // The indicator belongs to the message layer that is current when the tag runs. operator[]
        // creates the entry for a layer seen for the first time.
        setIndicator(autoModeIndicators[currentMessageLayerName()], block);
        if (block.hasParameter("stopbyclick")) stopAutoModeByClick = switchParameter(block, "stopbyclick");
        if (block.hasParameter("stopbystop")) stopAutoModeAtStop = switchParameter(block, "stopbystop");
        // syncse replaces the whole list; the other options keep their earlier values when
        // omitted.
        if (block.hasParameter("syncse")) autoModeSyncList = commaList(block.getParameter("syncse"));
        const bool allow = switchParameter(block, "allow");
        // Disallowing switches automode off while it is still marked allowed, and disables long
        // presses. Allowing it does not turn automode on.
        if (!allow) {
            setAutoMode(false, false);
            if (input) input->setLongPressEnabled(false);
        }
        autoModeAllowed = allow;
        return false;
    }

    bool tagSkip(ITagContext&, CScriptBlock& block, bool) {
        // Every skip tag sets the allowance, while unread changes only when it is given.
        setSkipAllowed(switchParameter(block, "allow"));
        if (block.hasParameter("unread")) skipUnreadAllowed = switchParameter(block, "unread");
        return false;
    }

    bool tagAlreadyread(ITagContext&, CScriptBlock& block, bool) {
        alreadyReadRecording = switchParameter(block, "mode");
        return false;
    }

    bool tagHide(ITagContext&, CScriptBlock& block, bool) {
        hideAllowed = switchParameter(block, "allow");
        // hide always sets the allowance, but replaces the layer list only when window is given.
        if (block.hasParameter("window")) hideLayers = commaList(block.getParameter("window"));
        return false;
    }

    bool tagAvoid(ITagContext&, CScriptBlock& block, bool) {
        // Only the picture and the policy are recorded; avoid is switched on by setAvoid. While
        // avoid is on, onWindowButton reads the policy: 0 takes the button without running its
        // handler, 1 refuses it, and 2 turns avoid off and runs the handler.
        avoidFile = block.getParameter("file");
        windowButtonPolicy = intParameter(block, "windowbutton");
        return false;
    }

    bool tagExec(ITagContext& context, CScriptBlock& block, bool) {
        const std::string& command = block.getParameter("command");
        // These three are handled later, at the script's next click wait or stop, through
        // menu->request or the take methods.
        if (command == "rclick" || command == "hide" || command == "backlog") {
            if (command == "rclick")
                menu->request();
            else if (command == "hide")
                execHideRequest = true;
            else
                execBacklogRequest = true;
            // A wait that has already ended: the script goes on in the next frame, and the request is
            // carried out at its next click wait or stop, as if the key had been pressed there.
            if (context.getRunState() != ITagContext::STATUS_HALTED) {
                // A halted script keeps its state, and only the wait time below is set for it.
                context.setCaretRunState(ITagContext::STATUS_WAITING);
                if (input) input->setLongPressEnabled(false);
            }
            const uint32_t now = tickMs();
            context.setWaitUntil(now != 0 ? now : 1); // 0 would mean no wait time at all
        } else if (command == "automode") {
            // With no mode given, the command turns automode on. The force lets it do so even
            // while automode is not allowed.
            setAutoMode(!block.hasParameter("mode") || switchParameter(block, "mode"), true);
        } else if (command == "skip") {
            // With no mode given, the command toggles: an active command skip turns off, and an
            // inactive one turns on, forced past the allowance.
            setCommandSkip(block.hasParameter("mode") ? switchParameter(block, "mode") : !commandSkipOn,
                           true);
        } else if (command == "fullscreen") {
            // With no hook given, and for any command not listed here, the tag does nothing.
            if (hooks.toggleFullscreen) hooks.toggleFullscreen();
        } else if (command == "minimize") {
            if (window) window->toggleMinimized();
        }
        return false;
    }

private:
    static bool take(bool& request) {
        const bool was = request;
        request = false;
        return was;
    }

    // A comma list of the script, multibyte-aware, without escape characters.
    std::vector<std::string> commaList(const std::string& text) const {
        std::vector<std::string> items;
        splitString(text, items, ",", "", scriptEncoding);
        return items;
    }

    std::string currentMessageLayerName() const {
        // Without a stage, every indicator is kept under the empty name.
        return stage ? stage->getCurrentMessageLayerName() : std::string();
    }

    void runModeEvent(IModeEvents::EModeEvent event) {
        // The hook, when given, decides when the event runs. Otherwise the event record from
        // events runs at once.
        if (hooks.runModeEvent)
            hooks.runModeEvent(event);
        else
            engine.runEventHandler(events->getModeEvent(event));
    }

    // A reference: the engine must outlive the module, as the header requires.
    ITagContext& engine;
    IGameControl& control;
    std::shared_ptr<IEngineStage> stage;
    std::shared_ptr<IEngineSound> sound;
    std::shared_ptr<IEngineInput> input;
    std::shared_ptr<IEngineWindow> window;
    std::shared_ptr<IModeEvents> events;
    std::shared_ptr<IRightClickMenu> menu;
    const int scriptEncoding;
    const SModeHooks hooks;

    // Off by default, so automode needs an automode tag with allow, or a forced exec, before it
    // can start.
    bool autoModeAllowed = false;
    bool autoModeOn = false;
    bool stopAutoModeByClick = true;
    bool stopAutoModeAtStop = true;
    std::vector<std::string> autoModeSyncList; // effect slots that delay the automode advance while they play
    std::map<std::string, SIndicator> autoModeIndicators; // by message layer name
    bool skipAllowed = true;
    bool commandSkipOn = false;
    bool controlSkipOn = false;
    bool skipUnreadAllowed = false;
    bool alreadyReadRecording = true;
    bool avoidOn = false;
    std::string avoidFile;
    // 0 by default, so while avoid is on a window button is taken without running its handler
    // until an avoid tag sets another value.
    int windowButtonPolicy = 0;
    bool hideAllowed = false;
    std::vector<std::string> hideLayers;
    bool execHideRequest = false;
    bool execBacklogRequest = false;
};

} // namespace

std::shared_ptr<IModes> addModeTags(CTagRegistry& registry, ITagContext& engine, IGameControl& control,
                                    const SEngineServices& services, std::shared_ptr<IModeEvents> events,
                                    std::shared_ptr<IRightClickMenu> menu, int scriptEncoding,
                                    SModeHooks hooks) {
    using T = CModeTags;
    // The table is static and holds member pointers, so one table serves every module that
    // addModeTags creates. Every entry uses ETagRecord::kNone.
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"automode", "allow layer stopbyclick stopbystop syncse", &T::tagAutomode, ETagRecord::kNone},
        {"skip", "allow unread", &T::tagSkip, ETagRecord::kNone},
        {"alreadyread", "mode", &T::tagAlreadyread, ETagRecord::kNone},
        {"hide", "allow window", &T::tagHide, ETagRecord::kNone},
        {"avoid", "file windowbutton", &T::tagAvoid, ETagRecord::kNone},
        {"exec", "command mode", &T::tagExec, ETagRecord::kNone},
    };
    // The module is built before the table is bound, so that addTable can attach each member to
    // this instance.
    auto module = std::make_shared<T>(engine, control, services, std::move(events), std::move(menu),
                                      scriptEncoding, std::move(hooks));
    registry.addTable(module, kTable);
    return module;
}

} // namespace tolvane
