// CTolvane: the engine object. It keeps boot, dispatch, macros, the call stack and the frame step; tags are
// handlers in a registry that the interpreter's own tags and the subsystems' tag modules fill, and it is the
// context (script/tag_context.h) those handlers run over. Its own tag modules reach the rest of it through
// IEngineTagHost and IGameControl, which it implements privately.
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
#include "script/i_engine_tag_host.h"
#include "script/i_game_control.h"
#include "script/i_lua_host.h"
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
class IDebugModule;
class IMessageLayer;
class IMessageText;
class IModes;
class ISystemModule;

class CTolvane : public ITagContext, private IGameControl, private IEngineTagHost {
public:
    class CCaret; // execution position (script/caret.h)

    // How dispatchTag runs a record: live, live and never read before (a script block run the first time), or
    // replayed from the save data (nothing is recorded again).
    enum class EDispatch { kLive, kNeverRead, kReplay };

    explicit CTolvane(SEngineServices services = SEngineServices());
    ~CTolvane();
    CTolvane(const CTolvane&) = delete;
    CTolvane& operator=(const CTolvane&) = delete;

    // --- Boot and the frame (script/boot.cpp, script/frame_step.cpp) ---
    bool boot(bool reset);
    void update(uint32_t now);
    // A frame that has run this many blocks, or run them for this long, yields to the window, which redraws
    // and answers its close button and a termination request; the script goes on in the next frame. Long
    // enough that a scene's set-up completes in one frame; tags that take their time (a save in a loop)
    // cannot hold the window for longer.
    static constexpr int kMaxBlocksPerFrame = 100000;
    static constexpr int32_t kMaxFrameWorkMs = 250;
    // Blocks between two looks at the clock while they run fast (no millisecond passed since the last look):
    // a fast block takes about a microsecond, a look tens of nanoseconds (far more where the clock is read
    // through a system call), so that it stays a small part. Once a millisecond passed between two looks
    // the clock is looked at after every block, so tags that take their time are timed at once; a run of
    // them that follows fast blocks is seen at most this many blocks late.
    static constexpr int kBlocksPerClockLook = 8;

    // --- The tag context (script/tag_context.h) ---
    STATUS getRunState() const override;
    void setRunState(STATUS state) override;
    void restoreRunState() override;
    void setCaretRunState(STATUS state) override;
    STATUS getPreviousRunState() const override;
    void setPreviousRunState(STATUS state) override;
    void setWaitUntil(uint32_t tick) override;
    void waitForRelease(const std::shared_ptr<void>& token, const CScriptBlock* askAgain) override;
    void waitForTransition(const std::shared_ptr<void>& token) override;
    void waitForDialog(const CScriptBlock& askAgain) override;
    void endDialogWait() override;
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
    bool jump(std::string file, const std::string& label) override;
    bool call(const std::string& file, const std::string& label, bool force) override;
    bool popCall() override;
    bool runEventHandler(const CScriptBlock& block) override;
    bool runLinkClick(const CScriptBlock& block) override;
    void queueEvent(int kind, bool force, const CScriptBlock& block) override;
    void queuePointerEvent(int kind, bool force, const CScriptBlock& block) override;
    void queueNextBlocks(const std::vector<CScriptBlock>& blocks) override;
    void addDeferredCall(std::function<void()> call) override;

    // --- Scripts (script/tolvane.cpp) ---
    bool loadScript(std::string& name);
    // The one rule for script names a load brings back (the carets' files, the macro files, the right-click
    // script, a "file" in a restored block or event record): a save file may have been given to the player,
    // so such a name reaches only the game folder and its packs, never an absolute path or a ".." part. True,
    // with a log line, for a name refused; the caller then drops the name and runs nothing from it.
    bool refusesSavedScript(const std::string& name);
    // The blocks of a loaded script; null when it is not in the cache.
    const ScriptBlockList* findBlocks(const std::string& file) const;
    // The labels of a loaded script; null when it is not in the cache.
    const LabelMap* findLabels(const std::string& file) const;

    // --- Debug log (script/debug_log.cpp) ---
    void logMessage(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void logBlockMessage(int level, const CScriptBlock& block, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void writeLog(const std::string& line);
    void setDebugMode(int mode, int level) override;
    int getDebugMode() const override { return debugMode; }
    int getDebugLevel() const override { return debugLevel; }

    // --- System variables and text conversion (script/system_variables.cpp) ---
    void initSystemVariables();
    void updateSoundVariables();
    std::string utf8ToScriptEncoding(const std::string& text) const override;
    std::string scriptEncodingToUtf8(const std::string& text) const override;
    void setVariableFromUtf8(const std::string& name, const std::string& text) override;

    // --- The window and the click-wait glyph (script/mode_switches.cpp) ---
    void showClickWaitGlyph();
    void hideClickWaitGlyph();
    // Fades a layer that comes and goes with a mode in (to its own alpha) or out, over a second.
    void showListedLayer(const std::string& path);
    void hideListedLayer(const std::string& path);
    // The main window reports each pointer move: a cursor the mouse tag hid for inactivity comes back.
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
    // The last step of every restore (a slot load, a snapshot, a debug skip's end): the back pages the replay
    // rebuilt come in through the transition shownWith describes, or at once.
    void showRestoredScreen(const CScriptBlock& shownWith);
    // The carets of the call stack, bottom first, then the current one.
    std::vector<CCaret*> savedCarets();
    // The backlog module; null when the engine has none.
    IBacklog* getBacklog() const { return services.backlog.get(); }
    // The modes module (script/mode_tags.cpp): automode, skipping, avoid and the rest the mode tags set.
    IModes& getModes() const { return *modes; }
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
    // Nothing of the engine moves until input comes: the script waits for a click or has stopped, and no
    // timer, mode, handler, held key, picture load or tween would make a frame differ from the last
    // (script/engine_idle.cpp). The window may then wait for an event instead of running frames, for at most
    // the milliseconds returned, which a playing sound bounds by its end; 0 when the engine is not idle.
    uint32_t getIdleWaitMs();
    int getDebugSkipTarget() const { return debugSkipTarget; }
    void setDebugSkipTarget(int index) { debugSkipTarget = index; }
    // The debug tag's channel and server. The frame step polls the server, and so does the window's frame
    // thread while a modal loop holds the main thread.
    IDebugModule& getDebugModule() { return *debugModule; }
    bool hasTag(const std::string& name) const { return tags.has(name); }
    // What the tags declared where they were registered: the record kinds a load may replay them from, their
    // secret parameters.
    const CTagRegistry& getTagRegistry() const { return tags; }
    std::vector<std::string> getTagNames() const { return tags.getNames(); }
    // The text module; null when the engine has none.
    IMessageText* getMessageText() const { return services.messageText.get(); }
    uint32_t drawRandom() override { return randomGenerator() % 65536u; }

private:
    // What a block a load brought back may not do with the tag its registration declared: true, logged,
    // when the tag must not run from it.
    bool refusesRestoredTag(const CTagRegistry::SEntry& entry, const CScriptBlock& block);
    // runEventHandler; with report (a link's click), a jump or call to a place that does not exist is logged.
    bool runEventRecord(const CScriptBlock& block, bool report);
    // Guards against scripts that would otherwise hang the frame or grow the call stack without end.
    // A run of blocks this long without a wait is logged as a likely endless loop: far beyond a legitimate
    // loop of tens of thousands of steps of a few tags each.
    static constexpr int kMaxBlocksWithoutWait = 1000000;
    static constexpr size_t kMaxCallDepth = 1000;  // calls and macros nested deeper are refused
    static constexpr int kMaxDispatchNesting = 64; // tags dispatched from inside tags ("tag", Lua)

    // --- What the system and debug tags ask of the engine (IGameControl) ---
    uint32_t getFrameTick() const override { return frameTick; }
    void restartGame() override;
    // Also the frame step's reload key in debug modes 1 and 2.
    void reloadScripts(bool dialog) override;
    void logLine(int level, const std::string& text) override;
    // --- What the interpreter's own tags ask of the engine (IEngineTagHost, script/engine_tag_host.cpp) ---
    void setCaretIndex(int32_t index) override;
    void dispatchBuiltTag(CScriptBlock block, bool replay) override;
    void endAutoModeAtStop() override;
    void waitForEffect(const std::string& slot, int channel) override;
    void waitForVideo(const std::string& layer) override;
    void waitForTextDisplay() override;
    void waitForTextClear() override;
    void waitForTime(uint32_t until) override;
    void addMacroFile(const std::string& file) override;
    void removeMacroFile(const std::string& file) override;
    void logBlockLine(int level, const CScriptBlock& block, const std::string& text) override;
    // The modules that hold a part of saved games, in the order they capture it.
    std::vector<ISavedState*> savedStateModules();
    void runStateLoop(uint32_t now);
    // Runs the record of a mode event (every mode switch and the hidden and backlog states fire theirs here),
    // or keeps it until the handler of an earlier mode event has returned. True when nothing moved.
    bool runModeEvent(IModeEvents::EModeEvent event);
    bool runModeEventRecord(const CScriptBlock& record);
    // A frame called for a mode event's record is on the call stack or is the caret.
    bool modeHandlerRunning() const;
    // What one frame step has done so far, for the passes of its run-state loop that follow.
    struct SStepProgress {
        bool changed = false;     // a wait or a mode began or went on: the step ends after this pass
        bool menuToggled = false; // the right-click menu opened or closed: one key press does it once
    };
    enum class WaitResult { EndStep, Repeat };
    WaitResult runWaitHandler(uint32_t now, SStepProgress& step);
    // The right-click key and the exec tag's request inside the open menu.
    WaitResult leaveRightClickMenu();
    // Ends a wait; false when the state stayed (a click-wait hook set it back), which ends the step.
    bool resumeScript();
    void endOfScript() override;
    void finishDebugSkip();
    // Marks the caret's block as read; true when it was never read before. back: the caret came back to a
    // block never read before from the handler its first run set off (it reads as never read again).
    bool markAlreadyRead(bool back);
    // Whether a block never read before, a tag of that name at the caret, ends command skip.
    bool unreadBlockEndsCommandSkip(const std::string& tag) const;
    // Whether the caret's block counts as never read for command skip: firstRun, its own mark's answer, or
    // the text of a macro shown for a line never read.
    bool countsAsUnreadForSkip(bool firstRun) const;
    // Calls the Lua host's handler for slot; one that fails is logged and dropped. True when it failed.
    bool callLuaHandler(ILuaHost::EHandler slot, const char* logFormat);
    bool callDepthExceeded() override;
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
    void autosavePoint() override;
    IMessageLayer* currentMessageLayer();
    void appendLogLine(std::string line);
    void formatLogLine(int level, const std::string& prefix, const char* format, va_list args);

    // Subsystems the engine is built over
    SEngineServices services;

    // Frame
    uint32_t frameCount = 0;
    uint32_t frameTick = 0;
    int blocksWithoutWait = 0; // blocks run since the script last waited, across frames
    std::vector<std::function<void()>> deferredCalls;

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
    bool currentBlockAlreadyRead = false;
    std::unique_ptr<CCaret> caret;
    std::vector<CCaret> callStack; // newest at the back
    // Event records kept while a mode holds the script, run as it ends (restoreRunState); byPlayer: a pointer
    // event's, which reports a missing place as it would have at once.
    struct SQueuedEvent {
        CScriptBlock block;
        bool byPlayer = false;
    };
    std::deque<SQueuedEvent> queuedEvents;
    // Mode event records that wait for the handler of an earlier one to return (runModeEvent); not saved.
    std::deque<CScriptBlock> waitingModeEvents;
    // A block never read before whose marking ran the command-skip out handler, left for it (index -1: none).
    struct SBlockPlace {
        std::string file;
        int32_t index = -1;
        size_t depth = 0; // the call stack's size at the block
    } unreadBlockLeft;
    // The pointer event kinds (ILayer's numbering), as the layer reactions pass them.
    enum : int { kPointerClick = 0, kPointerRollout = 2, kPointerDragout = 5 };
    // Runs the event now or queues it (queueEvent); true when it ran now and ran something. byPlayer: the
    // player's input set it off (a layer's pointer event, a link's click): a missing place is logged, now or
    // when it runs.
    bool deliverEvent(int kind, bool force, const CScriptBlock& block, bool byPlayer);
    // The one rule of what the player cannot see: while a full-window video plays, every layer; while the
    // message window is hidden or the backlog is up, the layers that state fades out, and what is in them.
    bool isOutOfSight(const std::string& path);
    // The state that covers the screen (video, hidden, backlog) at the caret or under the handlers called
    // above it; STATUS_RUNNING when none does.
    STATUS coveringState() const;
    // A key of the role was decided this frame; the click role not once a layer's click took the click.
    bool isRoleTriggered(int role);
    // A layer's click ran something in this frame: the click is its, and ends no wait and skips nothing.
    bool clickTaken = false;

    // Debug
    int debugSkipTarget = 0;
    int debugMode = 0;
    int debugLevel = 0;

    // The event records of the seton tags (script/event_tags.cpp), which the frame step and the modes fire
    std::shared_ptr<IModeEvents> modeEvents;
    // The right-click menu of the rclick tag (script/rclick_tags.cpp)
    std::shared_ptr<IRightClickMenu> rightClickMenu;
    // The modes the mode tags set (script/mode_tags.cpp), which the frame step runs
    std::shared_ptr<IModes> modes;
    // The system tags' dialog, cursor and autosave setting (script/system_tags.cpp)
    std::shared_ptr<ISystemModule> systemModule;
    // The debug tag's channel and server (script/debug_tags.cpp)
    std::shared_ptr<IDebugModule> debugModule;
};

} // namespace tolvane
