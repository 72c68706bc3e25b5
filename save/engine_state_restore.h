// Rebuilding the engine from a checked engine-state record: reset, fields, self-repair of the saved
// positions, then the recorded tags replayed so that message layers, text pages, layers and sounds come
// back as the tags made them.
#pragma once

#include "save/i_engine_state_target.h"
#include "save/record_replay.h"
#include "script/engine_state_record.h"

namespace tolvane {

// records receives the record's tag records (the save data keeps them for the next save). fileVersion is
// the version of the file the record came from: files before 1003 have their layer records converted.
// shownWith describes the transition that brings the restored screen in (the load tag's); every restore ends
// by showing its screen, so none leaves the game on the screen its reset emptied.
void restoreEngineState(IEngineStateTarget& target, CEngineStateRecord& record, SSaveRecords& records,
                        int fileVersion, const CScriptBlock& shownWith);

} // namespace tolvane
