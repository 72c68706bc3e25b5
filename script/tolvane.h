// CTolvane: the engine object. It keeps boot, dispatch, macros, the call stack and the frame step; tags are
// handlers in a registry that the interpreter's own tags and the subsystems' tag modules fill, and it is the
// context (script/tag_context.h) those handlers run over.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/engine_services.h"
#include "script/i_mode_events.h"
#include "script/i_right_click_menu.h"
#include "script/i_save_data.h"
#include "script/read_marks.h"
#include "script/script_block.h"
#include "script/tag_context.h"
#include "script/tag_registry.h"
#include "script/tolvane_parser.h"

namespace tolvane {

class CEngineStateRecord;
class CTolvaneVariables;
class CScriptLoader;
class IBacklog;
class IDebugChannel;
class IDebugServer;
class IMessageLayer;
class IMessageText;

class CTolvane : public ITagContext {
public:
    class CCaret; // execution position (script/caret.h)

    // How dispatchTag runs a record: live, or replayed from the save data (nothing is recorded again).
    enum class EDispatch { kLive, kReplay };

    explicit CTolvane(SEngineServices services = SEngineServices());
    ~CTolvane();
    CTolvane(const CTolvane&) = delete;
    CTolvane& operator=(const CTolvane&) = delete;

    // --- Boot and the frame (script/boot.cpp, script/frame_step.cpp) ---
    bool boot(bool reset);
    void update(uint32_t now);

    // --- The tag context (script/tag_context.h) ---
    STATUS getRunState() const override;
    void setRunState(STATUS state) override;
    void restoreRunState() override;
    void setCaretRunState(STATUS state) override;
    STATUS getPreviousRunState() const override;
    void setPreviousRunState(STATUS state) override;
    void setWaitUntil(uint32_t tick) override;
    bool isSkipping() const override;
    bool isDebugSkipping() const override { return debugSkipTarget != 0; }
    void setTouchClickWait(bool on) override;
    const std::string& getScriptFile() const override;
    void logBlockText(int level, const CScriptBlock& block, const std::string& text) override;
    CTolvaneVariables& getVariables() override { return *variables; }
    ISaveData::TLayerRecords* getLayerRecords(bool replay) override;
    SSaveRecords* getSaveRecords(bool replay) override;

    // --- Dispatch, jumps, calls and events (script/dispatch.cpp) ---
    void dispatchTag(CScriptBlock block, EDispatch mode);
    bool jump(std::string file, const std::string& label);
    bool call(const std::string& file, const std::string& label, bool force);
    bool popCall();
    bool runEventHandler(const CScriptBlock& block) override;
    void queueEvent(int kind, bool force, const CScriptBlock& block) override;
    void queueNextBlocks(const std::vector<CScriptBlock>& blocks) override;
    void addDeferredCall(std::function<void()> call) override;

    // --- Scripts (script/tolvane.cpp) ---
    bool loadScript(std::string& name);
    // The blocks of a loaded script; null when it is not in the cache.
    const ScriptBlockList* findBlocks(const std::string& file) const;
    // The labels of a loaded script; null when it is not in the cache.
    const LabelMap* findLabels(const std::string& file) const;

    // --- Debug log (script/debug_log.cpp) ---
    void logMessage(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void logBlockMessage(int level, const CScriptBlock& block, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void writeLog(const std::string& line);
    void setDebugMode(int mode, int level);
    int getDebugMode() const { return debugMode; }
    int getDebugLevel() const { return debugLevel; }

    // --- System variables and text conversion (script/system_variables.cpp) ---
    void initSystemVariables();
    void updateSoundVariables();
    std::string utf8ToScriptEncoding(const std::string& text) const;
    std::string scriptEncodingToUtf8(const std::string& text) const override;
    void setVariableFromUtf8(const std::string& name, const std::string& text) override;

    // --- Mode switches (script/mode_switches.cpp) ---
    void setAutoMode(bool on, bool force);
    void setSkipAllowed(bool on);
    void setCommandSkip(bool on, bool force);
    void setControlSkip(bool on);
    void setAvoid(bool on);
    void showClickWaitGlyph();
    void hideClickWaitGlyph();
    // Fades a layer that comes and goes with a mode in (to its own alpha) or out, over a second.
    void showListedLayer(const std::string& path);
    void hideListedLayer(const std::string& path);
    // The main window reports each pointer move: a cursor hidden for inactivity comes back.
    void onPointerMoved();
    // The window is closing while the game runs: the global and system variables, the backlog and, with
    // autosave on, the autosave slot are written, so closing the window loses nothing the game would keep.
    void saveAtWindowClose();
    // Full screen on and off from Alt+Enter or the maximise button: a game that sets
    // "s.enablemaximizedwindow" keeps a maximised window when the button is used.
    void setFullscreen(bool fromMaximize);
    // The window changed mode or size: the stage fits the screen to it again, and the tag modules place
    // what they keep in window pixels (the ime tag's field) anew.
    void updateWindowMode();
    // A button of the window frame (0 close, 1 maximise or Alt+Enter, 2 minimise); true when the engine
    // consumed it (a setonwindowbutton record ran), false when the window should act as usual.
    bool onWindowButton(int button);

    // --- The saved state (script/engine_state.cpp) ---
    // Writes the engine's fields into a state record (not the save data's tag records).
    void captureState(CEngineStateRecord& record);
    // Puts back every field a record holds, after the reset a load starts with.
    void applyState(CEngineStateRecord& record);
    // An empty value of a field some module writes into records itself (ISavedState::makeSavedField), for a
    // record to read into; null when no module owns the tag.
    std::shared_ptr<ISavedField> makeSavedField(uint32_t tag);
    // The modules' restore steps before a load replays its tags (ISavedState::restoreBeforeReplay).
    void restoreBeforeReplay();
    // The carets of the call stack, bottom first, then the current one.
    std::vector<CCaret*> savedCarets();
    // The backlog module; null when the engine has none.
    IBacklog* getBacklog() const { return services.backlog.get(); }
    // Holds the run state at halted while a load replays its tags; the state before becomes the one to
    // return to, and no tag can start a wait.
    void holdRunState();
    std::map<std::string, CReadMarks>& getReadMarks() { return alreadyRead; }

    // --- State, for the save data, the Lua API and tests ---
    CCaret& getCaret() { return *caret; }
    // The subsystems the engine runs over, for the Lua host's methods (every member may be empty).
    const SEngineServices& getServices() const { return services; }
    const std::vector<CCaret>& getCallStack() const { return callStack; }
    const std::vector<std::string>& getMacroFiles() const { return macroFiles; }
    uint32_t getFrameCount() const { return frameCount; }
    int getDebugSkipTarget() const { return debugSkipTarget; }
    void setDebugSkipTarget(int index) { debugSkipTarget = index; }
    void setDebugChannel(std::shared_ptr<IDebugChannel> channel) { debugChannel = std::move(channel); }
    void setDebugServer(std::shared_ptr<IDebugServer> server);
    // One poll of the debug server, if there is one. The frame step polls, and so does the window's frame
    // thread while a modal loop holds the main thread; a lock keeps the polls, and the debug tag replacing
    // the server, from ever overlapping.
    void pollDebugServer();
    // Lua handler names, by slot (see the kLua* constants).
    void setLuaHandler(int slot, const std::string& name) { luaHandlers[slot] = name; }
    const std::string& getLuaHandler(int slot) const { return luaHandlers[slot]; }
    bool hasTag(const std::string& name) const { return tags.has(name); }
    // What the tags declared where they were registered: the record kinds a load may replay them from, their
    // secret parameters.
    const CTagRegistry& getTagRegistry() const { return tags; }
    std::vector<std::string> getTagNames() const { return tags.getNames(); }
    // The text module; null when the engine has none.
    IMessageText* getMessageText() const { return services.messageText.get(); }
    uint32_t drawRandom() override { return randomGenerator() % 65536u; }

    enum : int {
        kLuaOnEnterFrame,
        kLuaOnClickWaitIn,
        kLuaOnClickWaitOut,
        kLuaOnSave,
        kLuaOnLoad,
        kLuaOnInputEvent,
        kLuaOnDebugSkipOut,
        kLuaHandlerCount
    };

    // --- Flow tags (script/flow_tags.cpp) ---
    void tagGoto(CScriptBlock& block, bool replay);
    void tagIf(CScriptBlock& block, bool replay);
    void tagJump(CScriptBlock& block, bool replay);
    void tagCall(CScriptBlock& block, bool replay);
    void tagReturn(CScriptBlock& block, bool replay);
    void tagExit(CScriptBlock& block, bool replay);
    void tagTag(CScriptBlock& block, bool replay);
    void tagStop(CScriptBlock& block, bool replay);
    void tagCalllua(CScriptBlock& block, bool replay);
    void tagCallnative(CScriptBlock& block, bool replay);

    // --- Wait, file and macro tags (script/wait_tags.cpp) ---
    void tagWait(CScriptBlock& block, bool replay);
    void tagFile(CScriptBlock& block, bool replay);
    void tagMacroadd(CScriptBlock& block, bool replay);
    void tagMacrodel(CScriptBlock& block, bool replay);

    // --- The var tag (script/var_tag_engine.cpp, modes in script/var_tag.cpp) ---
    void tagVar(CScriptBlock& block, bool replay);

    // --- Mode tags (script/mode_tags.cpp) ---
    // An indicator layer shown in a mode, per message layer name.
    struct SIndicator {
        bool enabled = false;
        std::string path;
    };
    void tagAutomode(CScriptBlock& block, bool replay);
    void tagSkip(CScriptBlock& block, bool replay);
    void tagAlreadyread(CScriptBlock& block, bool replay);
    void tagHide(CScriptBlock& block, bool replay);
    void tagBacklog(CScriptBlock& block, bool replay);
    void tagExec(CScriptBlock& block, bool replay);

    // --- System tags (script/system_tags.cpp) ---
    void tagDialog(CScriptBlock& block, bool replay);
    void tagCaption(CScriptBlock& block, bool replay);
    void tagOpenbrowser(CScriptBlock& block, bool replay);
    void tagKeyconfig(CScriptBlock& block, bool replay);
    void tagMouse(CScriptBlock& block, bool replay);
    void tagAvoid(CScriptBlock& block, bool replay);
    void tagAutosave(CScriptBlock& block, bool replay);
    void tagSave(CScriptBlock& block, bool replay);
    void tagLoad(CScriptBlock& block, bool replay);
    void tagReset(CScriptBlock& block, bool replay);
    // The dialog's answer: into the dialog tag's variables, then back to the state before the dialog.
    void storeDialogResult(int answer, const std::string& utf8Text);

    // --- Debug tags (script/debug_tags.cpp) ---
    void tagDebug(CScriptBlock& block, bool replay);
    void tagDebugprint(CScriptBlock& block, bool replay);
    void tagDebugreload(CScriptBlock& block, bool replay);

private:
    // Guards against scripts that would otherwise hang the frame or grow the call stack without end.
    static constexpr int kMaxBlocksPerFrame = 100000; // a running script with no wait yields after this many
    static constexpr size_t kMaxCallDepth = 1000;     // calls and macros nested deeper are refused
    static constexpr int kMaxDispatchNesting = 64;    // tags dispatched from inside tags ("tag", Lua)

    // A row of the interpreter's own tag tables (at the bottom of flow_tags.cpp, wait_tags.cpp,
    // var_tag_engine.cpp).
    struct SEngineTag {
        const char* name;
        void (CTolvane::*handler)(CScriptBlock&, bool);
        STagSecrets secrets{};
    };
    template <size_t N> void addEngineTags(const SEngineTag (&table)[N]) {
        for (const SEngineTag& row : table) addEngineTag(row);
    }
    void addEngineTag(const SEngineTag& row);
    void registerFlowTags();
    void registerWaitTags();
    void registerVarTag();
    void registerModeTags();
    void registerSystemTags();
    void registerDebugTags();
    std::string currentMessageLayerName() const;
    // The modules that hold a part of saved games, in the order they capture it.
    std::vector<ISavedState*> savedStateModules();
    void runStateLoop(uint32_t now);
    bool runModeEvent(IModeEvents::EModeEvent event);
    enum class WaitResult { EndStep, Repeat };
    WaitResult runWaitHandler(uint32_t now, bool& changed);
    void endOfScript();
    void finishDebugSkip();
    // Reloads every script of the call stack and the current one; the box tells the author it happened.
    void debugReload(bool dialog = true);
    void markAlreadyRead();
    bool callLuaHandler(int slot, const char* logFormat);
    bool callDepthExceeded();
    // The current message layer's backlog indicator when it is enabled with a layer; null otherwise.
    const SIndicator* backlogIndicator() const;
    // The hidden and backlog states take the screen from the game: unless halted the run state becomes
    // state (its mode event runs), dragging stops, and layers and the message window are hidden until the
    // state is left again.
    void enterCoveringState(STATUS state, IModeEvents::EModeEvent event,
                            const std::vector<std::string>& layers);
    void leaveCoveringState(const std::vector<std::string>& layers);
    void enterHiddenState();
    void leaveHiddenState();
    // True when the backlog opened.
    bool openBacklog();
    void closeBacklog();
    void storeExitStatus();
    void autosavePoint();
    IMessageLayer* currentMessageLayer();
    void showNewText();
    void appendLogLine(std::string line);
    void formatLogLine(int level, const std::string& prefix, const char* format, va_list args);

    // Subsystems the engine is built over
    SEngineServices services;

    // Frame
    uint32_t frameCount = 0;
    uint32_t frameTick = 0;
    std::vector<std::function<void()>> deferredCalls;

    // Event-fired flags of this frame (click, rollover)
    bool clickEventFired = false;
    bool rolloverEventFired = false;

    // Modes
    bool autoModeAllowed = false;
    bool autoModeOn = false;
    bool skipAllowed = true;
    bool commandSkipOn = false;
    bool controlSkipOn = false;
    bool avoidOn = false;
    bool skipUnreadAllowed = false;
    bool stopAutoModeByClick = true;
    bool stopAutoModeAtStop = true;
    std::vector<std::string> autoModeSyncList; // effect slots that delay the automode advance while they play
    std::string avoidFile;
    int windowButtonPolicy = 0; // while avoid is on: 0 swallow a button, 1 let the window act, 2 end avoid
    bool hideAllowed = false;
    std::vector<std::string> hideLayers; // hidden and shown again with the message window
    std::map<std::string, SIndicator> autoModeIndicators;
    bool backlogAllowed = false; // the backlog's own settings are the backlog module's
    std::map<std::string, SIndicator> backlogIndicators;
    std::vector<std::string> backlogHideLayers; // hidden while the backlog shows
    // The dialog tag's variables: its answer, its text field's content cut to a size (0 uncut)
    std::string dialogResultVariable;
    std::string dialogTextVariable;
    int dialogTextSize = 0;
    // The mouse tag's cursor settings
    bool cursorHidden = false;
    int cursorAutoHideDelay = 0; // ms without pointer activity before the cursor hides; 0 never
    uint32_t lastPointerActivity = 0;

    // Tags
    CTagRegistry tags;
    int dispatchNesting = 0;

    // Variables and randomness
    std::shared_ptr<CTolvaneVariables> variables;
    std::mt19937 randomGenerator;
    int scriptEncoding;

    // Scripts and the execution position
    std::unique_ptr<CScriptLoader> scriptLoader;
    std::vector<std::string> macroFiles; // searched from the last entry
    std::map<std::string, CReadMarks> alreadyRead;
    bool alreadyReadRecording = true;
    bool currentBlockAlreadyRead = false;
    std::unique_ptr<CCaret> caret;
    std::vector<CCaret> callStack; // newest at the back
    std::deque<CScriptBlock> queuedEvents;

    // Requests of the exec tag
    bool execHideRequest = false;
    bool execBacklogRequest = false;
    int autosaveMode = 0;

    // Debug
    std::string channelLogText;
    int debugSkipTarget = 0;
    int debugMode = 0;
    int debugLevel = 0;
    std::shared_ptr<IDebugChannel> debugChannel;
    std::shared_ptr<IDebugServer> debugServer;
    // Guards debugServer. Recursive: a request's Lua may run the debug tag inside the poll.
    std::recursive_mutex debugServerMutex;

    // Screen direction (no operation sets it on this platform; the frame step reacts to a change)
    int screenDirection = 0;
    int previousScreenDirection = 0;

    // The event records of the seton tags (script/event_tags.cpp), which the frame step and the modes fire
    std::shared_ptr<IModeEvents> modeEvents;
    // The right-click menu of the rclick tag (script/rclick_tags.cpp)
    std::shared_ptr<IRightClickMenu> rightClickMenu;

    // Lua handler names
    std::string luaHandlers[kLuaHandlerCount];
};

} // namespace tolvane
