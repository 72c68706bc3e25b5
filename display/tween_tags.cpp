// The tags that animate layer properties: lytween starts one tween, lytweendel ends a layer's tweens, and
// tweenset ... /tweenset play the lytween tags between them one after another. lytween keeps the layer
// records in step, so that a loaded game shows each property where its tween ends (or runs an endless
// tween again).
#include "display/branch_records.h"
#include "display/display_tags.h"
#include "display/ease_parameter.h"
#include "display/i_layer_stage.h"
#include "display/layer_properties.h"
#include "display/tween.h"
#include "display/tween_queue.h"
#include "display/tween_registry.h"
#include "display/tween_target.h"
#include "script/caret.h"
#include "script/i_save_data.h"
#include "script/layer_records.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"

#include <functional>
#include <map>
#include <set>

namespace tolvane {
namespace {

using TWaitToken = std::shared_ptr<void>;

class CTweenTags {
public:
    explicit CTweenTags(std::shared_ptr<ILayerStage> stage) : stage(std::move(stage)) {}

    bool tagLytween(ITagContext& context, CScriptBlock& block, bool replay) {
        const std::string& id = block.getParameter("id");
        const std::shared_ptr<IDisplayObject> target = stage->findTweenTarget(id);
        if (!target) {
            context.logBlockText(1, block, "指定されたレイヤーが見つかりません。");
            return true;
        }

        const std::string& param = block.getParameter("param");
        TTween<float>::TSetter setter = makePropertySetter(target, param);
        if (!setter) return true;
        const float from = scalePropertyValue(param, float(readTagNumber(block.getParameter("from"))));
        const float to = scalePropertyValue(param, float(readTagNumber(block.getParameter("to"))));
        const uint32_t duration = durationParameter(block, block.hasParameter("time") ? "time" : "msec");
        const uint32_t delay = durationParameter(block, "delay");

        if (!openQueue) setter(from);
        auto tween = std::make_unique<TTween<float>>(setter, from, to, duration, delay);
        if (block.hasParameter("ease")) {
            tween->easing = findEasing(block.getParameter("ease"));
            warnOfUnknownEasing(context, block);
        }
        if (block.hasParameter("loop"))
            tween->loopCount = intParameter(block, "loop");
        else if (block.hasParameter("repeat"))
            tween->loopCount = intParameter(block, "repeat");
        else if (block.hasParameter("yoyo"))
            tween->yoyoCount = intParameter(block, "yoyo");
        if (block.hasParameter("loopdelay"))
            tween->loopDelay = int32_t(durationParameter(block, "loopdelay"));

        // Completions reach the context safely: the stage's tweens are dropped before the engine goes.
        const bool sync = block.hasParameter("sync") && switchParameter(block, "sync");
        const bool remove = block.hasParameter("delete") && switchParameter(block, "delete");
        ILayerStage* owner = stage.get();
        std::string path;
        const bool inTree = owner->findLayerPath(target.get(), path);
        std::weak_ptr<IDisplayObject> weakTarget = target;
        // Where the layer is when the tween ends, for the end's deletion and its records: a rename since
        // moves the layer, and its records, away from id. False when the layer has left the tree.
        const auto placeNow = [owner, weakTarget, inTree, id](std::string& now) {
            now = id;
            if (!inTree) return true;
            const std::shared_ptr<IDisplayObject> layer = weakTarget.lock();
            return layer && owner->findLayerPath(layer.get(), now);
        };
        // Sync wins over delete, and a deletion takes only a layer of the tree (the root and a message layer
        // stay): otherwise the layer outlives the tween's end.
        const bool deletesLayer = remove && !sync && inTree;
        std::shared_ptr<TWaitToken> wait;
        std::function<void()> completion;
        if (sync) {
            // The wait holds on to the tween's life, so that every way the tween goes ends it: its end, a
            // lytweendel, its layer deleted or replaced (which stops it), a reset. A set's synced tweens
            // share one wait, which the first of them to end releases.
            if (openQueue && !openQueueWait) openQueueWait = std::make_shared<TWaitToken>(makeWaitToken());
            wait = openQueue ? openQueueWait : std::make_shared<TWaitToken>(makeWaitToken());
            completion = [wait] { wait->reset(); };
        } else if (remove) {
            // Its records go too, even for a tween a load started again: the completion comes in a later
            // frame, long after the replay, and a loaded game must not bring the layer back.
            completion = [&context, owner, placeNow] {
                std::string now;
                if (!placeNow(now)) return;
                ILayerStage::SRemovedBranch removed;
                owner->deleteLayerBranch(now, removed);
                eraseBranchRecords(context, false, removed);
            };
        } else if (block.hasParameter("file") || block.hasParameter("label") ||
                   block.hasParameter("handler")) {
            completion = [&context, record = block] { context.queueEvent(0, true, record); };
        }
        const int32_t loopCount = tween->loopCount;
        const int32_t yoyoCount = tween->yoyoCount;
        // A count below 0 never runs out, -1 or not: the tween itself comes back with a load, as does one
        // whose end deletes its layer. Any other tween's record is where the layer ends.
        const bool endless = loopCount < 0 || yoyoCount < 0;
        if (endless && !deletesLayer) {
            // Brought to its end after all (lytweendel, a listed layer's fade), it leaves the layer at the
            // end of the leg it was in, which only the tween knows: its record becomes that value, as a
            // finite tween's is from the start, and a load no longer starts it again. The tween outlives
            // its completion, which it runs itself.
            const TTween<float>* const self = tween.get();
            completion = [&context, self, block, param, placeNow, scaledTo = double(to),
                          done = std::move(completion)] {
                std::string now;
                ISaveData::TLayerRecords* records = context.getLayerRecords(false);
                if (records && placeNow(now)) {
                    std::map<std::string, std::string> same = block.parameters;
                    same.erase("id");
                    removeLayerRecords(*records, now, "lytween", same, false);
                    CScriptBlock property = makeLayerPropertyRecord(now);
                    property.parameters[param] = block.getParameter(self->to == scaledTo ? "to" : "from");
                    mergeLayerRecord(*records, property);
                }
                if (done) done();
            };
        }
        if (completion) tween->setCompletion(std::move(completion));

        if (openQueue) {
            openQueue->append(tween.release());
            openQueueIds.insert(id);
        } else {
            stage->attachTween(id, stage->getTweens().registerTween(tween.release()));
        }
        // Inside a set the wait starts at /tweenset: waiting here would keep the set from ever being
        // registered.
        if (sync && !openQueue) context.waitForRelease(*wait, nullptr);

        ISaveData::TLayerRecords* records = context.getLayerRecords(replay);
        if (!records) return false;
        if (endless || deletesLayer) {
            (*records)[id].push_back(block);
            return false;
        }
        CScriptBlock property = makeLayerPropertyRecord(id);
        const bool endsAtStart = loopCount == 0 && yoyoCount % 2 == 1;
        property.parameters[param] = block.getParameter(endsAtStart ? "from" : "to");
        mergeLayerRecord(*records, property);
        return false;
    }

    bool tagLytweendel(ITagContext& context, CScriptBlock& block, bool replay) {
        const std::string& id = block.getParameter("id");
        stage->finishTweensOf(id);
        ISaveData::TLayerRecords* records = context.getLayerRecords(replay);
        if (records) removeLayerRecords(*records, id, "lytween");
        return false;
    }

    bool tagTweenset(ITagContext&, CScriptBlock&, bool) {
        // Tween sets do not nest: a second tweenset keeps filling the open queue.
        if (!openQueue) openQueue = std::make_unique<CTweenQueue>();
        return false;
    }

    bool tagEndTweenset(ITagContext& context, CScriptBlock&, bool) {
        if (!openQueue) return false;
        const int32_t queueId = stage->getTweens().registerTween(openQueue.release());
        if (openQueueWait) context.waitForRelease(*openQueueWait, nullptr);
        openQueueWait.reset();
        const std::set<std::string> ids = std::move(openQueueIds);
        openQueueIds.clear();
        for (const std::string& id : ids) stage->attachTween(id, queueId);
        return false;
    }

    // A boot forgets a set left open.
    void reset() {
        openQueue.reset();
        openQueueIds.clear();
        openQueueWait.reset();
    }

private:
    std::shared_ptr<ILayerStage> stage;
    // The queue being filled between tweenset and /tweenset, and the ids of what its tweens drive.
    std::unique_ptr<CTweenQueue> openQueue;
    std::set<std::string> openQueueIds;
    // The wait of the open set's synced tweens, which the script waits on from /tweenset; empty when none.
    std::shared_ptr<TWaitToken> openQueueWait;
};

} // namespace

void registerTweenTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage) {
    using T = CTweenTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"lytween",
         "id param from to time delay ease loop repeat yoyo loopdelay delete "
         "sync " TOLVANE_EVENT_RECORD_PARAMETERS,
         &T::tagLytween, ETagRecord::kNone, ERecordKind::kLayer},
        {"lytweendel", "id", &T::tagLytweendel, ETagRecord::kNone},
        {"tweenset", "", &T::tagTweenset, ETagRecord::kNone},
        {"/tweenset", "", &T::tagEndTweenset, ETagRecord::kNone},
    };
    auto module = std::make_shared<T>(std::move(stage));
    registry.addTable(module, kTable);
    registry.addBootReset([module] { module->reset(); });
}

} // namespace tolvane
