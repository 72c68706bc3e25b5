/*
 * Holds the cleanup shared by tags that remove a branch of the layer tree, and the check that
 * refuses a layer place with a fixed log text. The cleanup skips each record set for which the
 * context returns none under the given replay flag.
 */
#include "display/branch_records.h"

#include "script/layer_records.h"
#include "script/save_records.h"
#include "script/tag_context.h"

namespace tolvane {

const char* const kNoLayerPlaceText = "グループでないレイヤーの中にはレイヤーを置けません。";

bool refusesLayerPlace(ITagContext& context, ILayerStage& stage, const CScriptBlock& block,
                       const std::string& path, const std::string& leaving) {
    if (stage.hasLayerPlace(path, leaving)) return false;
    context.logBlockText(1, block, kNoLayerPlaceText);
    return true;
}

void eraseBranchRecords(ITagContext& context, bool replay, const ILayerStage::SRemovedBranch& removed) {
    if (ISaveData::TLayerRecords* records = context.getLayerRecords(replay)) {
        eraseRemovedLayerRecords(*records, removed.layers);
        for (const std::string& name : removed.messageLayers) {
            records->erase(name);
            // A message layer's records sit under its name and under that name prefixed with '~';
            // both keys go.
            records->erase("~" + name);
        }
    }
    if (SSaveRecords* records = context.getSaveRecords(replay)) {
        for (const std::string& name : removed.messageLayers) {
            records->pageTagRecords.erase(name);
            // Each kMessageLayerSettings entry points at two per-layer maps in the save records,
            // page and carried, and both lose the layer's entry.
            for (const SMessageLayerSetting& setting : kMessageLayerSettings) {
                ((*records).*setting.page).erase(name);
                ((*records).*setting.carried).erase(name);
            }
        }
    }
}

} // namespace tolvane
