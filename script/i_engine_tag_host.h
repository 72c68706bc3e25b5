// IEngineTagHost: what the interpreter's own tags (flow, wait, file, macros, var) ask of the engine beyond
// ITagContext: the caret's position and waits, jumps, calls and returns, the end of the game, tags built at
// run time, the macro files, save points and the log in the script's own character set. The engine
// implements it.
#pragma once

#include <cstdint>
#include <string>

#include "script/script_block.h"

namespace tolvane {

class IEngineTagHost {
public:
    virtual ~IEngineTagHost() = default;

    // --- Position, jumps and calls; each true when the place is not found ---
    virtual void setCaretIndex(int32_t index) = 0;
    virtual bool jump(std::string file, const std::string& label) = 0;
    virtual bool call(const std::string& file, const std::string& label, bool force) = 0;
    // True when one more call would nest deeper than the engine allows.
    virtual bool callDepthExceeded() = 0;
    // Returns from the current call; true when the call stack was empty.
    virtual bool popCall() = 0;
    // The script ends: the exit state, with the exit status saved.
    virtual void endOfScript() = 0;
    // Runs a tag the script built at run time, live or replayed as the tag that built it.
    virtual void dispatchBuiltTag(CScriptBlock block, bool replay) = 0;

    // --- Stops and waits ---
    // A stop or click wait: the system data and, with autosave at every point, the autosave slot are written
    // (not while skipping).
    virtual void autosavePoint() = 0;
    // A stop ends the automode unless the automode tag said otherwise.
    virtual void endAutoModeAtStop() = 0;
    // What the caret's wait waits for: an effect slot's sound, a layer's video, the text to show or clear,
    // a time.
    virtual void waitForEffect(const std::string& slot, int channel) = 0;
    virtual void waitForVideo(const std::string& layer) = 0;
    virtual void waitForTextDisplay() = 0;
    virtual void waitForTextClear() = 0;
    virtual void waitForTime(uint32_t until) = 0;

    // --- Macros, log, texts ---
    // The macro files searched for unknown tags: a file is added once, at the end.
    virtual void addMacroFile(const std::string& file) = 0;
    virtual void removeMacroFile(const std::string& file) = 0;
    // A log line with the tag record in front; text is already in the script's character set.
    virtual void logBlockLine(int level, const CScriptBlock& block, const std::string& text) = 0;
    virtual std::string utf8ToScriptEncoding(const std::string& text) const = 0;
};

} // namespace tolvane
