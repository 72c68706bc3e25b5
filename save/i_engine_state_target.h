// IEngineStateTarget: what a restore needs of the engine it rebuilds: its reset, the saved fields put back,
// the execution positions and their scripts, the message layers, and the tag dispatcher in replay mode.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "script/caret.h"
#include "script/save_records.h"
#include "script/script_block.h"

namespace tolvane {

class CEngineStateRecord;

class IEngineStateTarget {
public:
    virtual ~IEngineStateTarget() = default;

    // The engine's reset for a load: message layers, sounds, the layer tree, fonts and records start empty.
    virtual void resetEngine() = 0;
    // Puts every field the record holds (engine settings, carets, event blocks, Lua handler names, key
    // configuration, variables) into the engine; absent fields keep their reset values. The handler names
    // go back as restored ones (ILuaHost::restoreHandler), judged when they are called.
    virtual void applyFields(CEngineStateRecord& record) = 0;
    // The carets of the call stack, bottom first, then the current caret.
    virtual std::vector<CTolvane::CCaret*> carets() = 0;
    // Loads a script (when not cached) and returns its blocks; null when it cannot be loaded.
    virtual const std::deque<CScriptBlock>* loadScriptBlocks(const std::string& file) = 0;
    // A debug-log line in the game's character set, and a fixed text converted into it from UTF-8.
    virtual void logMessage(int level, const std::string& line) = 0;
    virtual std::string fromUtf8(const std::string& text) = 0;

    // Holds the run state at "halted" so that replayed tags start no waits; the state read from the record
    // becomes the one to return to.
    virtual void holdRunState() = 0;
    // The modules' own restore steps between the layered message layers and the first replayed tag.
    virtual void restoreBeforeReplay() = 0;
    virtual void restoreRunState() = 0;
    // Switches automode, command skip and control skip off without forcing: a mode read as on goes off with
    // its "out" event.
    virtual void switchModesOff() = 0;
    // The restore's last step: the rebuilt back pages come to the front through the transition shownWith
    // describes (its wait starting over the restored run state), or at once when it describes none or that
    // transition cannot start.
    virtual void showRestoredScreen(const CScriptBlock& shownWith) = 0;

    // Makes the message layer current, creating it (layered when asked) when it does not exist.
    virtual void makeMessageLayerCurrent(const std::string& name, bool layered) = 0;
    virtual std::string getCurrentMessageLayer() = 0;
    // Also sets the variable "s.current_message_layer".
    virtual void setCurrentMessageLayer(const std::string& name) = 0;
    // Plays the current message layer's "show" text tweens, or its "hide" ones finished at once.
    virtual void showRestoredPage(bool hidden) = 0;
    // Whether a page record of that tag leaves the page hidden (true) or shown (false); empty for the tags a
    // load replays.
    virtual std::optional<bool> pageHiddenBy(const std::string& tagName) = 0;
    virtual void hideClickWaitGlyphs() = 0;

    // True when the engine's tag of that name may be replayed from a saved record of kind (what its
    // registration declared): a save file cannot make a load run any other tag.
    virtual bool mayReplay(ERecordKind kind, const std::string& tagName) = 0;
    // True when the engine's tag of that name makes the layer it names: a load replays it before the other
    // layer records.
    virtual bool makesLayer(const std::string& tagName) = 0;
    // Runs a copy of a recorded tag with the replay flag set.
    virtual void dispatchReplay(const CScriptBlock& block) = 0;
};

} // namespace tolvane
