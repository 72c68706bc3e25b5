// CLua: the engine's Lua 5.1 host. It owns the one Lua state, opens the standard libraries and the host
// object, runs code strings, calls Lua functions by dotted name, consults the tag, event and log filters,
// writes Lua log lines, and converts between tag records and Lua tables. Nothing raises into the engine:
// every failure is a true result with its text in getResultText.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "lua/emote_binding.h"
#include "lua/lua_state.h"
#include "platform/window_system.h"
#include "script/i_lua_host.h"

namespace tolvane {

class CLua : public ILuaHost {
public:
    CLua();
    ~CLua() override;
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;

    void attachEngine(CTolvane* theEngine) override { engine = theEngine; }
    bool runString(const std::string& code) override;
    bool callFunction(const std::string& name, const std::map<std::string, std::string>& params) override;
    bool callRestoredFunction(const std::string& name,
                              const std::map<std::string, std::string>& params) override;
    bool callTagFilter(const CScriptBlock& block, int& result) override;
    bool callEventFilter(const CScriptBlock& block, int& result) override;
    bool callLogFilter(const std::string& line, int& result) override;
    std::string getResultText() const override { return resultText; }
    void setResultText(const std::string& text) override { resultText = text; }
    void setHandler(EHandler slot, const std::string& name) override;
    void restoreHandler(EHandler slot, const std::string& name) override;
    const std::string& getHandler(EHandler slot) const override { return handlers[slot]; }
    bool callHandler(EHandler slot, const std::map<std::string, std::string>& params = {}) override;

    // Every method below that takes a lua_State works on that thread: the one the calling script runs on,
    // which is a coroutine's own as often as the host's main state. Only the registry is shared by all.

    // One Lua log line: only in debug mode at a level the engine logs; indented by the engine's call depth;
    // unless raw, prefixed with the position of the Lua function on caller that called the host ("file(line):
    // " or "Lua: "). caller may be null only for a raw line.
    void writeLuaLog(lua_State* caller, int level, const std::string& text, bool raw);
    // A fixed message (UTF-8 here) in the game's character set, as a Lua log line.
    void logLuaMessage(lua_State* caller, int level, const std::string& message);
    // Logs "<method>の引数が不正です" at level 1: what every method does with an argument it cannot use.
    void logBadArgument(lua_State* caller, const char* method);

    // Fills block from the Lua value at index of caller: a string names the tag; a table gives the name at
    // [1] and the parameters from its string keys. True when the value is neither. Raises nothing.
    bool tableToTag(lua_State* caller, int index, CScriptBlock& block);
    // Pushes {command = name, line = line, parameter = {key = value, ...}} on caller.
    void tagToTable(lua_State* caller, const CScriptBlock& block);

    // What the methods set: each takes the value at index of caller; false when it is not of the right type.
    bool setTagFilter(lua_State* caller, int index);
    bool setEventFilter(lua_State* caller, int index);
    bool setLogFilter(lua_State* caller, int index);

    // The E-mote methods' seam; the E-mote module installs the real one.
    IEmoteBinding& getEmoteBinding() { return *emote; }
    void setEmoteBinding(std::shared_ptr<IEmoteBinding> binding);

    CTolvane* getEngine() const { return engine; }
    lua_State* getState() const { return state; }

    // The most bytes the Lua state may hold: "LUA_MEMORY_LIMIT" of system.ini (megabytes) when the host is
    // made. An allocation past it fails as Lua's memory error.
    void setMemoryLimit(size_t bytes) { memoryLimit = bytes; }
    size_t getMemoryUsed() const { return memoryUsed; }
    // Writes the Lua log line of an allocation the limit refused since the last call, if any: the allocator
    // itself runs inside Lua and must not call back into it.
    void reportMemoryLimit();

    // How long (real time) a call from the engine may hold the main thread before a close or a termination
    // request waiting in the window system ends it. A Lua function that never returns would otherwise keep
    // the message loop, and with it the game's exit path, from ever running again.
    void setStallLimit(uint32_t ms) { stallLimit = std::chrono::milliseconds(ms); }

private:
    // The state's watchdog (every few thousand instructions of any thread, whatever the scripts' hooks):
    // once a call has held the main thread past the stall limit, it looks now and then for a request to
    // end; after one it raises at every instruction, so that no pcall of a script keeps the call going.
    // The string library's pattern matcher calls it too, per step. While the state closes it ends every
    // finalizer still running once the close has taken the stall limit.
    static void watchdog(lua_State* on, lua_Debug* info);
    // The outermost way in starts the stall clock; its end sets the watchdog back for the next call.
    void beginCall();
    void endCall();
    // The Lua state's allocator, holding it to memoryLimit.
    static void* allocate(void* self, void* block, size_t oldSize, size_t newSize);
    // Runs body(state) as a protected call: every way in from the engine goes through here, since any push
    // can raise (running out of memory above all) and an error outside a protected call ends the process.
    // A failure becomes the result text; the stack is as it was. True on failure.
    template <class Body> bool runProtected(Body& body);
    // A fixed message in the game's character set.
    std::string localText(const std::string& utf8) const;
    // Pushes the value at the dotted name from the globals (nil when a step is missing or not a table).
    void pushDottedName(lua_State* on, const std::string& name);
    // callFunction's work; with scriptsOnly, a library's function at the name is refused, not called.
    bool callNamed(const std::string& name, const std::map<std::string, std::string>& params,
                   bool scriptsOnly);
    // Pops the error value of a failed call into the result text.
    void takeError();
    // Collects everything unreachable after the limit refused an allocation, so that what a failed call
    // left behind does not hold the state at its limit until the collector's next cycle.
    void collectAfterRefusal();
    // Calls the pushed filter function and its pushed arguments, with the host object first; a number
    // result goes to result (anything else counts as 0). A Lua error is raised: it runs inside runProtected.
    void callFilter(lua_State* on, int argumentCount, int& result);
    bool isSet(int reference) const;
    // Frees the registry reference through the thread on (the registry is every thread's).
    void release(lua_State* on, int& reference);
    // Makes the value at index of caller the filter held by reference, in place of the old one.
    void replaceFilter(lua_State* caller, int index, int& reference);

    std::string resultText;
    std::string handlers[kHandlerCount]; // the engine's handler names, by slot
    bool restored[kHandlerCount] = {};   // the slot's name came from a load, not from a script
    size_t memoryLimit;
    size_t memoryUsed = 0;
    size_t headroom = 0;          // allowed past memoryLimit while collecting after a refusal
    size_t refusedAllocation = 0; // the size of the last allocation the limit refused, until reported
    int callDepth = 0;            // ways in from the engine under way (a method may call back into Lua)
    std::chrono::milliseconds stallLimit;
    std::chrono::steady_clock::time_point callStart; // of the outermost call under way
    std::chrono::steady_clock::time_point lastLook;  // the watchdog's last look at the window system
    EEndRequest ending = EEndRequest::kNone;         // the request that is ending the call under way
    bool closing = false;                            // the state is being closed (its finalizers run)
    bool closeCutShort = false;                      // the close ran past the stall limit
    lua_State* state = nullptr;
    CTolvane* engine = nullptr;
    // Registry references; LUA_NOREF when unset.
    int tagFilters;
    int eventFilter;
    int logFilter;
    std::shared_ptr<IEmoteBinding> emote;
};

std::shared_ptr<CLua> makeLuaHost();

} // namespace tolvane
