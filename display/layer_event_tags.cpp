// The tags that tie script reactions to a layer's pointer events: lyevent sets, clears, enables and
// disables them (keeping the records that a loaded game replays to restore them), lydrag starts a drag.
#include "display/display_tags.h"
#include "display/i_layer_stage.h"
#include "display/layer.h"
#include "script/layer_records.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"

namespace tolvane {
namespace {

// The event types in the layers' numbering; -1 for none.
int eventKind(const std::string& type) {
    static const char* const kTypes[] = {"click", "rollover", "rollout", "dragin", "drag", "dragout"};
    for (int kind = 0; kind < int(sizeof kTypes / sizeof kTypes[0]); ++kind)
        if (type == kTypes[kind]) return kind;
    return -1;
}

class CLayerEventTags {
public:
    explicit CLayerEventTags(std::shared_ptr<ILayerStage> stage) : stage(std::move(stage)) {}

    bool tagLyevent(ITagContext& context, CScriptBlock& block, bool replay) {
        const std::string& path = block.getParameter("id");
        const std::string& type = block.getParameter("type");
        const std::string& mode = block.getParameter("mode");
        const int kind = eventKind(type);
        // An unknown type or mode, or a missing layer, leaves everything as it was, without a word.
        if (kind < 0) return false;
        ISaveData::TLayerRecords* records = nullptr;
        if (mode == "init" || mode == "reset") {
            if (!stage->initLayerEvent(path, kind, mode == "init" ? reaction(context, kind, block) : nullptr))
                return false;
            records = context.getLayerRecords(replay);
            if (!records) return false;
            removeLayerRecords(*records, path, "lyevent", {{"type", type}});
            if (mode == "init") {
                (*records)[path].push_back(block);
            } else {
                // The event tags' reactions live on the same slot of the layer: a reset removes them too, so
                // that a load brings none back.
                removeLayerRecords(*records, path, "seton" + type);
                removeLayerRecords(*records, path, "delon" + type);
            }
            return false;
        }
        if (mode != "enable" && mode != "disable") return false;
        const bool enable = mode == "enable";
        std::vector<std::string> descendants;
        if (!stage->setLayerEventEnabled(path, kind, enable, &descendants)) return false;
        records = context.getLayerRecords(replay);
        if (!records) return false;
        descendants.insert(descendants.begin(), path);
        for (const std::string& each : descendants) {
            if (enable) {
                removeLayerRecords(*records, each, "lyevent", {{"mode", "disable"}, {"type", type}});
                continue;
            }
            // Each layer below keeps its own record, so that replay switches it off however the tree changed.
            CScriptBlock copy = block;
            copy.parameters["id"] = each;
            mergeLayerRecord(*records, copy, {"mode", "type"});
        }
        return false;
    }

    bool tagLydrag(ITagContext& context, CScriptBlock& block, bool) {
        if (stage->beginLayerDrag(block.getParameter("id"))) return false;
        context.logBlockText(1, block, "指定されたレイヤーが見つかりません。");
        return true;
    }

private:
    // What the layer runs on the event: the tag itself as an event record. Clicks and rollovers count once a
    // frame unless the tag has penetration; the other kinds always go through.
    ILayerEvents::TLayerHandler reaction(ITagContext& context, int kind, const CScriptBlock& block) {
        const bool once = kind == ILayer::kEventClick || kind == ILayer::kEventRollover;
        const bool force =
            !once || (block.hasParameter("penetration") && switchParameter(block, "penetration"));
        // Layers may outlive the engine (the stage is shared); the module, and so the token, goes with it.
        std::weak_ptr<int> alive = token;
        ITagContext* owner = &context;
        // The record names the layer where it is when the event fires, as the rewritten records of a
        // renamed layer do in a loaded game.
        return [alive, owner, kind, force, record = block](const std::string& path) {
            if (alive.expired()) return;
            CScriptBlock fired = record;
            fired.parameters["id"] = path;
            owner->queuePointerEvent(kind, force, fired);
        };
    }

    std::shared_ptr<ILayerStage> stage;
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

} // namespace

void registerLayerEventTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage) {
    using T = CLayerEventTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"lyevent", "id type mode penetration " TOLVANE_EVENT_RECORD_PARAMETERS, &T::tagLyevent,
         ETagRecord::kNone, ERecordKind::kLayer},
        {"lydrag", "id", &T::tagLydrag, ETagRecord::kNone, ERecordKind::kLayer},
    };
    registry.addTable(std::make_shared<T>(std::move(stage)), kTable);
}

} // namespace tolvane
