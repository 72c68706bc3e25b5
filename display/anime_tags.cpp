// The frame-animation tag: "anime" builds an animation layer one frame per tag (init makes it with its
// first frame, add adds a frame from a time on, end sets the loop point); the list of these tags under the
// layer's path is what a loaded game replays to build it again. Deleting it is animedel (layer_tags.cpp).
#include "display/branch_records.h"
#include "display/display_tags.h"
#include "display/i_layer_stage.h"
#include "display/layer_properties.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"

namespace tolvane {
namespace {

class CAnimeTags {
public:
    explicit CAnimeTags(std::shared_ptr<ILayerStage> stage) : stage(std::move(stage)) {}

    bool tagAnime(ITagContext& context, CScriptBlock& block, bool replay) {
        const std::string& path = block.getParameter("id");
        const std::string& mode = block.getParameter("mode");
        if (mode == "init" && refusesLayerPlace(context, *stage, block, path)) return true;
        // What init replaces goes as lydel takes it, records included.
        ILayerStage::SRemovedBranch replaced;
        ILayerStage::SRemovedBranch* const report = replay ? nullptr : &replaced;
        if (context.isDebugSkipping()) {
            // Nothing is loaded during a skip; the records rebuild the animation when the skip ends.
            if (mode == "init") stage->createPlaceholderLayer(path, report);
            eraseBranchRecords(context, replay, replaced);
            keepRecord(context, block, replay, mode == "init");
            return false;
        }
        if (mode != "init" && mode != "add" && mode != "end") {
            context.logBlockText(1, block, "modeパラメータが不正です。");
            return true;
        }
        ILayerStage::SAnimationFrame frame;
        frame.file = block.getParameter("file");
        frame.hasMask = block.hasParameter("mask");
        frame.mask = block.getParameter("mask");
        frame.properties = block.parameters;
        ILayerStage::EAnimationResult result;
        if (mode == "init") {
            result = stage->createAnimation(
                path, frame, block.hasParameter("loop") ? intParameter(block, "loop") : -1, report);
        } else {
            // A negative time is no time: like 0, it adds nothing.
            result = stage->addAnimationFrame(path, mode == "add" ? &frame : nullptr,
                                              durationParameter(block, "time"));
        }
        if (result == ILayerStage::EAnimationResult::kUnreadable) {
            context.logBlockText(1, block, "指定されたファイルは見つからないか、非対応形式です。");
            return true;
        }
        if (result == ILayerStage::EAnimationResult::kNoAnimation) {
            context.logBlockText(1, block, "指定されたアニメーションが見つかりません。");
            return true;
        }
        eraseBranchRecords(context, replay, replaced);
        keepRecord(context, block, replay, mode == "init");
        return false;
    }

private:
    // init starts the layer's list afresh (the layers below it went with the old layer); the rest append.
    static void keepRecord(ITagContext& context, const CScriptBlock& block, bool replay, bool init) {
        ISaveData::TLayerRecords* records = context.getLayerRecords(replay);
        if (!records) return;
        if (init)
            keepTagRecord(*records, ETagRecord::kReplaceLayer, block);
        else
            (*records)[block.getParameter("id")].push_back(block);
    }

    std::shared_ptr<ILayerStage> stage;
};

} // namespace

void registerAnimeTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage) {
    using T = CAnimeTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"anime",
         "mode id file mask time loop " TOLVANE_LAYER_PROPERTY_PARAMETERS,
         &T::tagAnime,
         ETagRecord::kNone,
         ERecordKind::kLayer,
         {},
         ELayerMaking::kMakesLayer},
    };
    registry.addTable(std::make_shared<T>(std::move(stage)), kTable);
}

} // namespace tolvane
