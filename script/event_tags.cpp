// The seton/delon tag family: a seton tag stores a copy of itself as the handler of an event, its delon tag
// removes it. Layer events live on the layers (and in their save records), a media end on its source, the
// rest here, where the frame step and the mode switches fire them. The sound end belongs to the sound module
// (sound/sound_tags.cpp), which keeps it on its channel.
#include "script/event_tags.h"

#include "script/engine_state_record.h"
#include "script/i_layer_events.h"
#include "script/i_mode_events.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"

#include <array>

namespace tolvane {
namespace {

// The events of the family, after "seton"/"delon".
enum class EEvent {
    kLayer, // click ... dragout: a pointer event of a layer
    kPush,
    kVideoFinish,
    kWindowButton,
    kMode, // the mode and direction events kept here
};

struct SEventName {
    const char* name;
    EEvent event;
    int kind; // the layer event kind, or the IModeEvents::EModeEvent
};

const SEventName kEventNames[] = {
    {"click", EEvent::kLayer, 0},
    {"rollover", EEvent::kLayer, 1},
    {"rollout", EEvent::kLayer, 2},
    {"dragin", EEvent::kLayer, 3},
    {"drag", EEvent::kLayer, 4},
    {"dragout", EEvent::kLayer, 5},
    {"push", EEvent::kPush, 0},
    {"videofinish", EEvent::kVideoFinish, 0},
    {"windowbutton", EEvent::kWindowButton, 0},
    {"automodein", EEvent::kMode, IModeEvents::kAutomodeIn},
    {"automodeout", EEvent::kMode, IModeEvents::kAutomodeOut},
    {"commandskipin", EEvent::kMode, IModeEvents::kCommandSkipIn},
    {"commandskipout", EEvent::kMode, IModeEvents::kCommandSkipOut},
    {"controlskipin", EEvent::kMode, IModeEvents::kControlSkipIn},
    {"controlskipout", EEvent::kMode, IModeEvents::kControlSkipOut},
    {"hidein", EEvent::kMode, IModeEvents::kHideIn},
    {"hideout", EEvent::kMode, IModeEvents::kHideOut},
    {"backlogin", EEvent::kMode, IModeEvents::kBacklogIn},
    {"backlogout", EEvent::kMode, IModeEvents::kBacklogOut},
    {"dirchg", EEvent::kMode, IModeEvents::kDirectionChange},
};

class CEventTags : public IModeEvents {
public:
    explicit CEventTags(std::shared_ptr<ILayerEvents> layers) : layers(std::move(layers)) {}

    const CScriptBlock& getModeEvent(EModeEvent event) const override { return modeEvents[size_t(event)]; }
    const std::map<int, CScriptBlock>& getPushDecideEvents() const override { return pushDecideEvents; }
    const std::map<int, CScriptBlock>& getPushRepeatEvents() const override { return pushRepeatEvents; }
    const CScriptBlock* findWindowButtonEvent(int button) const override {
        const auto found = windowButtonEvents.find(button);
        if (found != windowButtonEvents.end()) return &found->second;
        return windowButtonAnyEvent.name.empty() ? nullptr : &windowButtonAnyEvent;
    }
    // The window-button events survive a boot, as the window's buttons do.
    void reset() override {
        pushDecideEvents.clear();
        pushRepeatEvents.clear();
        for (CScriptBlock& event : modeEvents) event = CScriptBlock();
    }

    void captureState(CEngineStateRecord& record) const override {
        for (int i = 0; i < CEngineStateRecord::kModeEventCount; ++i)
            record.modeEvents[i] = modeEvents[size_t(i)];
        record.dirChangeEvent = modeEvents[kDirectionChange];
        record.pushEvents =
            CEngineStateRecord::TBlocksByKey(pushDecideEvents.begin(), pushDecideEvents.end());
        record.pushRepeatEvents =
            CEngineStateRecord::TBlocksByKey(pushRepeatEvents.begin(), pushRepeatEvents.end());
        record.windowButtonEvents =
            CEngineStateRecord::TBlocksByKey(windowButtonEvents.begin(), windowButtonEvents.end());
        record.windowButtonEvent = windowButtonAnyEvent;
    }
    void applyState(const CEngineStateRecord& record) override {
        for (int i = 0; i < CEngineStateRecord::kModeEventCount; ++i)
            if (record.modeEvents[i]) modeEvents[size_t(i)] = *record.modeEvents[i];
        if (record.dirChangeEvent) modeEvents[kDirectionChange] = *record.dirChangeEvent;
        if (record.pushEvents) pushDecideEvents = {record.pushEvents->begin(), record.pushEvents->end()};
        if (record.pushRepeatEvents)
            pushRepeatEvents = {record.pushRepeatEvents->begin(), record.pushRepeatEvents->end()};
        if (record.windowButtonEvents)
            windowButtonEvents = {record.windowButtonEvents->begin(), record.windowButtonEvents->end()};
        if (record.windowButtonEvent) windowButtonAnyEvent = *record.windowButtonEvent;
    }

    bool tagSeton(const SEventName& event, ITagContext& context, CScriptBlock& block, bool replay) {
        // Every stored copy names its file, so that it runs there from wherever the script is when it fires.
        if (block.hasParameter("label") && !block.hasParameter("file"))
            block.parameters["file"] = context.getScriptFile();
        switch (event.event) {
        case EEvent::kLayer: {
            // Click and rollover may let the same frame's event reach the layers below; the rest always do.
            const bool force = event.kind > 1 || (block.hasParameter("penetration") &&
                                                  block.getParameter("penetration") != "0");
            const std::string& id = block.getParameter("id");
            if (!layers ||
                !layers->setLayerEventHandler(id, event.kind, firing(context, event.kind, force, block)))
                return false;
            keepLayerRecord(context, id, block, replay);
            return false;
        }
        case EEvent::kPush: {
            const bool repeat = block.hasParameter("keyrepeat") && block.getParameter("keyrepeat") != "0";
            (repeat ? pushRepeatEvents : pushDecideEvents)[intParameter(block, "key")] = block;
            return false;
        }
        case EEvent::kVideoFinish:
            if (layers)
                layers->setSourceFinishHandler(block.getParameter("id"), firing(context, 0, true, block));
            return false;
        case EEvent::kWindowButton:
            if (block.hasParameter("button"))
                windowButtonEvents[intParameter(block, "button")] = block;
            else
                windowButtonAnyEvent = block;
            return false;
        case EEvent::kMode:
            modeEvents[size_t(event.kind)] = block;
            return false;
        }
        return false;
    }

    bool tagDelon(const SEventName& event, ITagContext& context, CScriptBlock& block, bool replay) {
        switch (event.event) {
        case EEvent::kLayer: {
            const std::string& id = block.getParameter("id");
            if (!layers || !layers->setLayerEventHandler(id, event.kind, ILayerEvents::THandler()))
                return false;
            // Replaying the layer's records in order sets and then clears the handler.
            keepLayerRecord(context, id, block, replay);
            return false;
        }
        case EEvent::kPush: {
            const int key = intParameter(block, "key");
            pushDecideEvents.erase(key);
            pushRepeatEvents.erase(key);
            return false;
        }
        case EEvent::kVideoFinish:
            if (layers) layers->setSourceFinishHandler(block.getParameter("id"), ILayerEvents::THandler());
            return false;
        case EEvent::kWindowButton:
            if (block.hasParameter("button"))
                windowButtonEvents.erase(intParameter(block, "button"));
            else
                windowButtonAnyEvent = CScriptBlock();
            return false;
        case EEvent::kMode:
            modeEvents[size_t(event.kind)] = CScriptBlock();
            return false;
        }
        return false;
    }

private:
    // The handler a layer, source or channel keeps: the event queued with the engine, while the engine lasts.
    ILayerEvents::THandler firing(ITagContext& context, int kind, bool force, const CScriptBlock& block) {
        std::weak_ptr<int> engineAlive = alive;
        ITagContext* engine = &context;
        return [engineAlive, engine, kind, force, block] {
            if (engineAlive.lock()) engine->queueEvent(kind, force, block);
        };
    }
    static void keepLayerRecord(ITagContext& context, const std::string& id, const CScriptBlock& block,
                                bool replay) {
        if (ISaveData::TLayerRecords* records = context.getLayerRecords(replay))
            (*records)[id].push_back(block);
    }

    std::shared_ptr<ILayerEvents> layers;
    // Gone with this module, and so with the engine, which handlers left on a shared stage must not reach.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    std::array<CScriptBlock, kModeEventCount> modeEvents;
    std::map<int, CScriptBlock> pushDecideEvents;
    std::map<int, CScriptBlock> pushRepeatEvents;
    std::map<int, CScriptBlock> windowButtonEvents; // by button
    CScriptBlock windowButtonAnyEvent;
};

} // namespace

std::shared_ptr<IModeEvents> addEventTags(CTagRegistry& registry, std::shared_ptr<ILayerEvents> layers) {
    auto module = std::make_shared<CEventTags>(std::move(layers));
    for (const SEventName& event : kEventNames) {
        const SEventName* row = &event;
        // Layer events keep their records by hand (only when the layer exists), and a load replays them from
        // there; the others keep none.
        const CRecordKinds replayFrom = event.event == EEvent::kLayer ? ERecordKind::kLayer : CRecordKinds();
        registry.add(
            std::string("seton") + event.name,
            [module, row](ITagContext& context, CScriptBlock& block, bool replay) {
                return module->tagSeton(*row, context, block, replay);
            },
            ETagRecord::kNone, replayFrom);
        registry.add(
            std::string("delon") + event.name,
            [module, row](ITagContext& context, CScriptBlock& block, bool replay) {
                return module->tagDelon(*row, context, block, replay);
            },
            ETagRecord::kNone, replayFrom);
    }
    return module;
}

} // namespace tolvane
