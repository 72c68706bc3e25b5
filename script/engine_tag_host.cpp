// The engine's side of its own tags (IEngineTagHost): the caret's position and waits, built tags, the
// automode at a stop, the macro files and the log lines the tags write in the script's character set.
#include <algorithm>

#include "script/caret.h"
#include "script/i_modes.h"
#include "script/tolvane.h"

namespace tolvane {

void CTolvane::setCaretIndex(int32_t index) {
    caret->index = index;
}

void CTolvane::dispatchBuiltTag(CScriptBlock block, bool replay) {
    dispatchTag(std::move(block), replay ? EDispatch::kReplay : EDispatch::kLive);
}

void CTolvane::endAutoModeAtStop() {
    if (modes->stopsAutoModeAtStop()) modes->setAutoMode(false, false);
}

void CTolvane::waitForEffect(const std::string& slot, int channel) {
    caret->waitForSound = true;
    caret->soundSlotName = slot;
    caret->soundChannel = channel;
}

void CTolvane::waitForVideo(const std::string& layer) {
    caret->waitForVideo = true;
    caret->videoLayer = layer;
}

void CTolvane::waitForTextDisplay() {
    caret->waitForTextDisplay = true;
}

void CTolvane::waitForTextClear() {
    caret->waitForTextClear = true;
}

void CTolvane::waitForTime(uint32_t until) {
    caret->waitForTime = true;
    caret->waitUntil = until;
}

void CTolvane::addMacroFile(const std::string& file) {
    if (std::find(macroFiles.begin(), macroFiles.end(), file) == macroFiles.end()) macroFiles.push_back(file);
}

void CTolvane::removeMacroFile(const std::string& file) {
    auto entry = std::find(macroFiles.begin(), macroFiles.end(), file);
    if (entry != macroFiles.end()) macroFiles.erase(entry);
}

void CTolvane::logBlockLine(int level, const CScriptBlock& block, const std::string& text) {
    logBlockMessage(level, block, "%s", text.c_str());
}

} // namespace tolvane
