// CTolvane: the engine object, one per process. It owns the interpreter's state and every subsystem
// object, and each script tag is one of its members.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/engine_services.h"
#include "script/i_save_data.h"
#include "script/script_block.h"
#include "script/tolvane_parser.h"

namespace tolvane {

class CTolvaneVariables;
class CScriptLoader;
class CStage;
class CTweenQueue;
class IDebugChannel;
class IDebugServer;
class IMessageLayer;

class CTolvane {
public:
    class CCaret;            // execution position (script/caret.h)
    class CTolvaneInput;     // the engine's input object (app/tolvane_input.h)
    class CTolvaneKeyConfig; // key roles and their keys (app/tolvane_key_config.h)

    // Run states of the interpreter; stored in the caret and saved with it.
    enum STATUS : int32_t {
        STATUS_RUNNING = 0,
        STATUS_CLICK_WAIT = 1,
        STATUS_TRANSITION = 2,
        STATUS_STOP = 3,
        STATUS_WAITING = 4,
        STATUS_HIDDEN = 5,
        STATUS_BACKLOG = 6,
        STATUS_VIDEO = 7,
        STATUS_HTTP = 8,
        STATUS_DIALOG = 9,
        STATUS_HALTED = 13,
        STATUS_EXITING = 14,
    };

    // A tag handler: the tag record (the dispatcher's own copy) and the replay flag.
    using TagHandler = std::function<void(CScriptBlock&, bool)>;
    using TagMember = void (CTolvane::*)(CScriptBlock&, bool);

    explicit CTolvane(SEngineServices services = SEngineServices());
    ~CTolvane();
    CTolvane(const CTolvane&) = delete;
    CTolvane& operator=(const CTolvane&) = delete;

    // --- Boot and the frame (script/boot.cpp, script/frame_step.cpp) ---
    bool boot(bool reset);
    void update(uint32_t now);
    void setRunState(STATUS state);
    void restoreRunState();
    bool isSkipping() const;
    STATUS getRunState() const;

    // --- Dispatch, jumps, calls and events (script/dispatch.cpp) ---
    void dispatchTag(CScriptBlock block, bool replay);
    bool jump(std::string file, const std::string& label);
    bool call(const std::string& file, const std::string& label, bool force);
    bool popCall();
    bool runEventHandler(const CScriptBlock& block);
    void queueEvent(int kind, bool force, const CScriptBlock& block);
    void addDeferredCall(std::function<void()> call);

    // --- Scripts (script/tolvane.cpp) ---
    bool loadScript(std::string& name);
    // The blocks of a loaded script; null when it is not in the cache.
    const ScriptBlockList* findBlocks(const std::string& file) const;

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
    std::string scriptEncodingToUtf8(const std::string& text) const;
    void setVariableFromUtf8(const std::string& name, const std::string& text);

    // --- Mode switches (script/mode_switches.cpp) ---
    void setAutoMode(bool on, bool force);
    void setSkipAllowed(bool on);
    void setCommandSkip(bool on, bool force);
    void setControlSkip(bool on);
    void setAvoid(bool on);
    void showClickWaitGlyph();
    void hideClickWaitGlyph();

    // --- State, for the save data, the Lua API and tests ---
    CCaret& getCaret() { return *caret; }
    const std::vector<CCaret>& getCallStack() const { return callStack; }
    CTolvaneVariables& getVariables() { return *variables; }
    const std::vector<std::string>& getMacroFiles() const { return macroFiles; }
    uint32_t getFrameCount() const { return frameCount; }
    int getDebugSkipTarget() const { return debugSkipTarget; }
    void setDebugSkipTarget(int index) { debugSkipTarget = index; }
    void setDebugChannel(std::shared_ptr<IDebugChannel> channel) { debugChannel = std::move(channel); }
    void setDebugServer(std::shared_ptr<IDebugServer> server) { debugServer = std::move(server); }
    // Lua handler names, by slot (see the kLua* constants).
    void setLuaHandler(int slot, const std::string& name) { luaHandlers[slot] = name; }
    const std::string& getLuaHandler(int slot) const { return luaHandlers[slot]; }
    bool hasTag(const std::string& name) const { return tagMap.count(name) != 0; }
    uint32_t drawRandom() { return randomGenerator() % 65536u; }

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

    // --- Layer, page and screenshot tags (display/layer_tags.cpp, display/page_tags.cpp,
    // display/screenshot_tags.cpp) ---
    void tagLyc(CScriptBlock& block, bool replay);
    void tagLydel(CScriptBlock& block, bool replay);
    void tagLyrename(CScriptBlock& block, bool replay);
    void tagFlip(CScriptBlock& block, bool replay);
    void tagTrans(CScriptBlock& block, bool replay);
    // Completion of the transition tweens: the back pages become the front pages and the script resumes.
    void onTransitionEnd();
    void tagTakess(CScriptBlock& block, bool replay);
    void tagSavess(CScriptBlock& block, bool replay);
    // --- Tween tags (display/tween_tags.cpp) ---
    void tagLytween(CScriptBlock& block, bool replay);
    void tagLytweendel(CScriptBlock& block, bool replay);
    void tagTweenset(CScriptBlock& block, bool replay);
    void tagEndTweenset(CScriptBlock& block, bool replay);
    // Wraps work that tweens run later (completions) so that it does nothing once this engine is gone.
    std::function<void()> whileAlive(std::function<void()> work);

    // The display stage; null when the engine runs over a stand-in.
    CStage* getStage() const;

    // --- Accepted and ignored: "lua", "statusbar", "vibrate", "trophy" (script/tag_table.cpp) ---
    void tagIgnored(CScriptBlock& block, bool replay);
    // Tags whose subsystem is not built yet: one error line each time (script/tag_table.cpp).
    void tagNotAvailable(CScriptBlock& block, bool replay);

private:
    // Guards against scripts that would otherwise hang the frame or grow the call stack without end.
    static constexpr int kMaxBlocksPerFrame = 100000; // a running script with no wait yields after this many
    static constexpr size_t kMaxCallDepth = 1000;     // calls and macros nested deeper are refused
    static constexpr int kMaxDispatchNesting = 64;    // tags dispatched from inside tags ("tag", Lua)

    void registerTags();
    void runStateLoop(uint32_t now);
    enum class WaitResult { EndStep, Repeat };
    WaitResult runWaitHandler(uint32_t now, bool& changed);
    void endOfScript();
    void finishDebugSkip();
    void debugReload();
    void markAlreadyRead();
    bool callLuaHandler(int slot, const char* logFormat);
    bool callDepthExceeded();
    void enterHiddenState();
    void leaveHiddenState();
    void storeExitStatus();
    void autosavePoint();
    IMessageLayer* currentMessageLayer();
    // The save data's layer records that the layer and tween tags keep in step; null while a tag is replayed
    // (its record is already kept) or when the save data keeps none.
    ISaveData::TLayerRecords* layerRecords(bool replay);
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
    bool hideAllowed = false;

    // Tags
    std::unordered_map<std::string, TagHandler> tagMap;
    int dispatchNesting = 0;

    // Variables and randomness
    std::shared_ptr<CTolvaneVariables> variables;
    std::mt19937 randomGenerator;
    int scriptEncoding;

    // Scripts and the execution position
    std::unique_ptr<CScriptLoader> scriptLoader;
    std::vector<std::string> macroFiles; // searched from the last entry
    std::map<std::string, std::set<int>> alreadyRead;
    bool alreadyReadRecording = true;
    bool currentBlockAlreadyRead = false;
    std::unique_ptr<CCaret> caret;
    std::vector<CCaret> callStack; // newest at the back
    std::deque<CScriptBlock> queuedEvents;

    // Right-click menu and exec requests
    bool execRightClickRequest = false;
    bool execHideRequest = false;
    bool execBacklogRequest = false;
    bool rightClickAllowed = false;
    std::string rightClickFile = "rclick.iet";
    bool rightClickMode = false;
    int rightClickDepth = 0;
    int autosaveMode = 0;

    // Debug
    std::string channelLogText;
    int debugSkipTarget = 0;
    int debugMode = 0;
    int debugLevel = 0;
    std::shared_ptr<IDebugChannel> debugChannel;
    std::shared_ptr<IDebugServer> debugServer;

    // Screen direction (no operation sets it on this platform; the frame step reacts to a change)
    int screenDirection = 0;
    int previousScreenDirection = 0;

    // Event blocks stored by the seton tags
    std::map<int, CScriptBlock> pushDecideEvents;
    std::map<int, CScriptBlock> pushRepeatEvents;
    CScriptBlock automodeInEvent, automodeOutEvent;
    CScriptBlock commandSkipInEvent, commandSkipOutEvent;
    CScriptBlock controlSkipInEvent, controlSkipOutEvent;
    CScriptBlock hideInEvent, hideOutEvent;
    CScriptBlock backlogInEvent, backlogOutEvent;
    std::map<int, CScriptBlock> windowButtonEvents;
    CScriptBlock windowButtonAnyEvent;
    CScriptBlock dirChangeEvent;

    // Tweens: the queue being filled between tweenset and /tweenset, and the layers its tweens drive
    std::unique_ptr<CTweenQueue> openTweenQueue;
    std::set<std::string> tweensetLayerIds;
    bool tweensetSync = false; // a lytween of the open set waits: the script waits from /tweenset on
    // Completions held by the process-wide tween registry check this before reaching the engine.
    std::shared_ptr<bool> lifetimeToken = std::make_shared<bool>(true);

    // Sound
    std::shared_ptr<ISoundManager> musicManager;
    std::shared_ptr<ISoundManager> effectManager;
    int musicChannel = 0;
    int previousMusicChannel = 0;
    std::map<std::string, int> effectSlots; // slot name -> channel id

    // Lua handler names
    std::string luaHandlers[kLuaHandlerCount];
};

} // namespace tolvane
