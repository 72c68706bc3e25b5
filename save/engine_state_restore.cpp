#include "save/engine_state_restore.h"

#include "save/self_repair.h"

#include <cstdio>
#include <utility>

namespace tolvane {

namespace {

constexpr int kOldColorMultiplyVersion = 1003; // files before it stored "no tint" as 0

// Replays a recorded tag only when its kind of record may hold it; an empty record (a sound played once)
// is no tag at all.
void replay(IEngineStateTarget& target, ERecordKind kind, const CScriptBlock& block) {
    if (block.name.empty()) return;
    if (!target.mayReplay(kind, block.name)) {
        target.logMessage(1, "saved record holds a tag it cannot hold, not replayed: " + block.toString());
        return;
    }
    target.dispatchReplay(block);
}

void loadScripts(IEngineStateTarget& target) {
    for (CTolvane::CCaret* caret : target.carets()) target.loadScriptBlocks(caret->file);
}

void repairCarets(IEngineStateTarget& target) {
    const std::vector<CTolvane::CCaret*> carets = target.carets();
    static const std::deque<CScriptBlock> noBlocks;
    // Fixed texts are kept in UTF-8; file names are in the game's character set already.
    const std::string repaired = target.fromUtf8("ロードデータを自己修復しました file:%s index:%d->%lu");
    const std::string failed = target.fromUtf8("ロードデータの自己修復に失敗しました file:%s index:%d");
    for (CTolvane::CCaret* caret : carets) {
        const std::deque<CScriptBlock>* blocks = target.loadScriptBlocks(caret->file);
        const SCaretRepair repair =
            repairCaretIndex(blocks ? *blocks : noBlocks, caret->index, caret->currentBlock);
        char line[512];
        if (repair.result == SCaretRepair::kRepaired) {
            std::snprintf(line, sizeof line, repaired.c_str(), caret->file.c_str(), caret->index,
                          static_cast<unsigned long>(repair.newIndex));
            caret->index = repair.newIndex;
        } else if (repair.result == SCaretRepair::kFailed) {
            std::snprintf(line, sizeof line, failed.c_str(), caret->file.c_str(), caret->index);
        } else {
            continue;
        }
        target.logMessage(1, line);
    }
}

void replayPages(IEngineStateTarget& target, const SSaveRecords& records) {
    for (const SMessageLayerSetting& setting : kMessageLayerSettings) {
        for (const auto& [layer, block] : records.*setting.carried) {
            target.makeMessageLayerCurrent(layer, false);
            replay(target, setting.kind, block);
        }
    }
    const std::string current = target.getCurrentMessageLayer();
    for (const auto& [layer, blocks] : records.pageTagRecords) {
        target.makeMessageLayerCurrent(layer, false);
        target.setCurrentMessageLayer(layer);
        bool hidden = false;
        for (const CScriptBlock& block : blocks) {
            if (const std::optional<bool> hides = target.pageHiddenBy(block.name))
                hidden = *hides;
            else
                replay(target, ERecordKind::kPage, block);
        }
        target.showRestoredPage(hidden);
    }
    target.makeMessageLayerCurrent(current, false);
    target.setCurrentMessageLayer(current);
}

void replayLayers(IEngineStateTarget& target, const SSaveRecords& records) {
    // Layers are made first, so that tags on child layers and events find them whatever their order by path.
    for (const bool creating : {true, false}) {
        for (const auto& [path, blocks] : records.layerRecords) {
            for (const CScriptBlock& block : blocks)
                if (target.makesLayer(block.name) == creating) replay(target, ERecordKind::kLayer, block);
        }
    }
}

} // namespace

void restoreEngineState(IEngineStateTarget& target, CEngineStateRecord& record, SSaveRecords& records,
                        int fileVersion, const CScriptBlock& shownWith) {
    target.resetEngine();
    target.applyFields(record);
    records = std::move(record.records);
    loadScripts(target);
    repairCarets(target);
    target.holdRunState();
    if (record.layeredMessageLayers) {
        // Each layered layer is current as it comes back; the saved current one, which the fields chose,
        // is current again for the modules' restore and the replay.
        const std::string current = target.getCurrentMessageLayer();
        for (const std::string& name : *record.layeredMessageLayers)
            target.makeMessageLayerCurrent(name, true);
        target.makeMessageLayerCurrent(current, false);
    }
    target.restoreBeforeReplay();
    if (fileVersion < kOldColorMultiplyVersion) convertOldColorMultiply(records.layerRecords);
    // Replayed tags record nothing, but a tag could still reach the records (a filter, an event): the walk
    // goes over a copy so that it never runs over a container that changes under it.
    const SSaveRecords replayed = records;
    replayPages(target, replayed);
    replayLayers(target, replayed);
    target.hideClickWaitGlyphs();
    if (replayed.musicLooping) replay(target, ERecordKind::kMusic, replayed.musicRecord);
    for (const auto& [slot, block] : replayed.effectSlotRecords)
        replay(target, ERecordKind::kEffectSlot, block);
    target.restoreRunState();
    target.switchModesOff();
    target.showRestoredScreen(shownWith);
}

} // namespace tolvane
