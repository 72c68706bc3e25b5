// ILuaHost: what the interpreter needs of the Lua host: running the "lua" blocks of a script, calling named
// functions and the engine's handlers, and the tag, event and log filters. Every operation returns true on
// failure and leaves the error text in getResultText.
#pragma once

#include <map>
#include <string>

namespace tolvane {

class CScriptBlock;
class CTolvane;

class ILuaHost {
public:
    // The moments the scripts may hang a function on (setEventHandler); saved games keep the names.
    enum EHandler : int {
        kOnEnterFrame,
        kOnClickWaitIn,
        kOnClickWaitOut,
        kOnSave,
        kOnLoad,
        kOnInputEvent,
        kOnDebugSkipOut,
        kHandlerCount
    };

    virtual ~ILuaHost() = default;
    // The engine tells its host about itself once it is built, and again with null as it goes.
    virtual void attachEngine(CTolvane*) {}
    virtual bool runString(const std::string& code) = 0;
    // Calls the function found by its dotted name with the engine and, when params is not empty, a table of
    // it.
    virtual bool callFunction(const std::string& name, const std::map<std::string, std::string>& params) = 0;
    // callFunction for a name a load brought back (CScriptBlock::restored): judged as a restored handler is,
    // so a library's function at the name is refused, with the same result text.
    virtual bool callRestoredFunction(const std::string& name,
                                      const std::map<std::string, std::string>& params) = 0;
    // result not 0: the block is not executed.
    virtual bool callTagFilter(const CScriptBlock& block, int& result) = 0;
    // result 0: the event block runs; 2: the event handling returns at once.
    virtual bool callEventFilter(const CScriptBlock& block, int& result) = 0;
    // result not 0: the line is not written.
    virtual bool callLogFilter(const std::string& line, int& result) = 0;
    virtual std::string getResultText() const = 0;
    // Replaces the result text, as the debug server's Lua console empties it before it calls a function.
    virtual void setResultText(const std::string&) {}

    // The function a script names for a moment (dotted); empty for none.
    virtual void setHandler(EHandler slot, const std::string& name) = 0;
    // A name a load puts back. Until a script names the slot again, a call of it fails unless the name then
    // leads to a function of the game's scripts (never a library's): a save file is outside data. It is
    // judged at the call, not at the load, since the scripts that define it may load later (macro files).
    virtual void restoreHandler(EHandler slot, const std::string& name) = 0;
    virtual const std::string& getHandler(EHandler slot) const = 0;
    // Calls the handler of slot with the engine and, when params is not empty, a table of it; false, doing
    // nothing, when none is named.
    virtual bool callHandler(EHandler slot, const std::map<std::string, std::string>& params = {}) = 0;
};

} // namespace tolvane
