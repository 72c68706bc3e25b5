// The tags that animate layer properties: lytween starts one tween, lytweendel ends a layer's tweens, and
// tweenset ... /tweenset play the lytween tags between them one after another. lytween keeps the layer
// records in step, so that a loaded game shows each property where its tween ends (or runs an endless
// tween again).
#include "display/layer_properties.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "display/tween.h"
#include "display/tween_queue.h"
#include "display/tween_registry.h"
#include "display/tween_target.h"
#include "script/caret.h"
#include "script/i_save_data.h"
#include "script/layer_records.h"
#include "script/tag_parameters.h"
#include "script/tolvane.h"

namespace tolvane {
namespace {

// What a tween tag's "id" names: an engine layer of the tree (or the root, "!"), or a message layer
// ("~name").
struct STweenTarget {
    std::shared_ptr<IDisplayObject> object;
    std::shared_ptr<CTolvaneLayer> engineLayer; // null for a message layer
    bool isMessageLayer = false;
    std::string messageLayer; // the message layer's name ("" is the default one)
};

// The engine layer at id, or the root for "!".
std::shared_ptr<CLayerSet> findTweenLayer(CStage& stage, const std::string& id) {
    std::shared_ptr<CLayerSet> layer = stage.rootLayer->findLayer(id);
    if (!layer && id == "!") layer = stage.rootLayer;
    return layer;
}

bool findTweenTarget(CStage& stage, const std::string& id, STweenTarget& target) {
    if (std::shared_ptr<CLayerSet> layer = findTweenLayer(stage, id)) {
        target.object = layer;
        target.engineLayer = std::dynamic_pointer_cast<CTolvaneLayer>(layer);
        return true;
    }
    if (id.empty() || id[0] != '~') return false;
    const auto message = stage.messageLayers.find(id.substr(1));
    if (message == stage.messageLayers.end() || !message->second.layer) return false;
    target.object = message->second.layer;
    target.isMessageLayer = true;
    target.messageLayer = message->first;
    return true;
}

// Remembers a registered tween with the layer it drives, so that lytweendel and the layer's end reach it.
void rememberTween(CStage& stage, const STweenTarget& target, int32_t id) {
    if (target.engineLayer)
        target.engineLayer->addTweenId(id);
    else if (target.isMessageLayer)
        stage.messageLayerTweens[target.messageLayer].insert(id);
}

// A count from a script: never negative but for -1, which means endless.
int32_t readCount(const CScriptBlock& block, const char* key) {
    const int value = intParameter(block, key);
    return value < -1 ? 0 : value;
}

// A time in ms: a negative one is taken as none rather than as a wait of some fifty days.
uint32_t readTime(const CScriptBlock& block, const char* key) {
    const int value = intParameter(block, key);
    return value < 0 ? 0u : uint32_t(value);
}

} // namespace

void CTolvane::tagLytween(CScriptBlock& block, bool replay) {
    CStage* stage = getStage();
    if (!stage) return;
    const std::string& id = block.getParameter("id");
    STweenTarget target;
    if (!findTweenTarget(*stage, id, target)) {
        logBlockMessage(1, block, "指定されたレイヤーが見つかりません。");
        return;
    }

    const std::string& param = block.getParameter("param");
    TTween<float>::TSetter setter = makePropertySetter(target.object, param);
    if (!setter) return;
    const float from = scalePropertyValue(param, float(readTagNumber(block.getParameter("from"))));
    const float to = scalePropertyValue(param, float(readTagNumber(block.getParameter("to"))));
    const uint32_t duration = readTime(block, block.hasParameter("time") ? "time" : "msec");
    const uint32_t delay = readTime(block, "delay");

    if (!openTweenQueue) setter(from);
    auto tween = std::make_unique<TTween<float>>(setter, from, to, duration, delay);
    if (block.hasParameter("ease")) tween->easing = findEasing(block.getParameter("ease"));
    if (block.hasParameter("loop"))
        tween->loopCount = readCount(block, "loop");
    else if (block.hasParameter("repeat"))
        tween->loopCount = readCount(block, "repeat");
    else if (block.hasParameter("yoyo"))
        tween->yoyoCount = readCount(block, "yoyo");
    if (block.hasParameter("loopdelay")) tween->loopDelay = intParameter(block, "loopdelay");

    const bool sync = block.hasParameter("sync") && switchParameter(block, "sync");
    const bool remove = block.hasParameter("delete") && switchParameter(block, "delete");
    if (sync) {
        tween->setCompletion(whileAlive([this] { caret->setRunState(STATUS_RUNNING); }));
    } else if (remove) {
        tween->setCompletion(
            whileAlive([this, record = block, replay]() mutable { tagLydel(record, replay); }));
    } else if (block.hasParameter("file") || block.hasParameter("label") || block.hasParameter("handler")) {
        tween->setCompletion(whileAlive([this, record = block] { queueEvent(0, true, record); }));
    }
    const int32_t loopCount = tween->loopCount;
    const int32_t yoyoCount = tween->yoyoCount;

    if (openTweenQueue) {
        openTweenQueue->append(tween.release());
        tweensetLayerIds.insert(id);
    } else {
        rememberTween(*stage, target, registerTween(tween.release()));
    }
    // Inside a set the wait starts at /tweenset: waiting here would keep the set from ever being registered.
    if (sync && openTweenQueue)
        tweensetSync = true;
    else if (sync)
        setRunState(STATUS_WAITING);

    ISaveData::TLayerRecords* records = layerRecords(replay);
    if (!records) return;
    if (loopCount == -1 || yoyoCount == -1 || remove) {
        (*records)[id].push_back(block);
        return;
    }
    CScriptBlock property("lyprop");
    property.parameters["id"] = id;
    const bool endsAtStart = loopCount == 0 && yoyoCount % 2 == 1;
    property.parameters[param] = block.getParameter(endsAtStart ? "from" : "to");
    mergeLayerRecord(*records, property);
}

void CTolvane::tagLytweendel(CScriptBlock& block, bool replay) {
    CStage* stage = getStage();
    if (!stage) return;
    const std::string& id = block.getParameter("id");
    const std::shared_ptr<CLayerSet> layer = findTweenLayer(*stage, id);
    if (auto engineLayer = std::dynamic_pointer_cast<CTolvaneLayer>(layer)) {
        engineLayer->finishTweens();
    } else if (!layer && !id.empty() && id[0] == '~') {
        const auto tweens = stage->messageLayerTweens.find(id.substr(1));
        if (tweens != stage->messageLayerTweens.end()) {
            // Copied: a completion may start tweens on the same message layer.
            const std::set<int32_t> ids = tweens->second;
            for (const int32_t tweenId : ids)
                if (ITween* tween = findTween(tweenId)) tween->finish();
        }
    }
    ISaveData::TLayerRecords* records = layerRecords(replay);
    if (records) removeLayerRecords(*records, id, "lytween");
}

void CTolvane::tagTweenset(CScriptBlock&, bool) {
    // Tween sets do not nest: a second tweenset keeps filling the open queue.
    if (!openTweenQueue) openTweenQueue = std::make_unique<CTweenQueue>();
}

void CTolvane::tagEndTweenset(CScriptBlock&, bool) {
    if (!openTweenQueue) return;
    const int32_t queueId = registerTween(openTweenQueue.release());
    if (tweensetSync) setRunState(STATUS_WAITING);
    tweensetSync = false;
    const std::set<std::string> ids = std::move(tweensetLayerIds);
    tweensetLayerIds.clear();
    CStage* stage = getStage();
    if (!stage) return;
    for (const std::string& id : ids) {
        STweenTarget target;
        if (findTweenTarget(*stage, id, target)) rememberTween(*stage, target, queueId);
    }
}

} // namespace tolvane
