// The seton/delon tag family: a seton tag stores a copy of itself as the handler of an event, its delon tag
// removes it. Layer events live on the layers, a media end on its source (both in the layer's save records,
// since a load makes the layer and starts its source again), the rest here, where the frame step and the mode
// switches fire them. The sound end belongs to the sound module (sound/sound_tags.cpp), which keeps it on its
// channel.
#include "script/event_tags.h"

#include "script/engine_state_record.h"
#include "script/i_layer_events.h"
#include "script/i_mode_events.h"
#include "script/layer_records.h"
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

struct SEventKind {
    EEvent event;
    int kind; // the layer event kind, or the IModeEvents::EModeEvent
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

    void startFrame() override { clickFired = rolloverFired = false; }
    bool claimPointerEvent(int kind) override {
        bool* fired = kind == 0 ? &clickFired : kind == 1 ? &rolloverFired : nullptr;
        if (!fired) return true;
        if (*fired) return false;
        *fired = true;
        return true;
    }

    // Every seton and delon tag of the table, by its event.
    template <EEvent E, int K> bool tagSeton(ITagContext& context, CScriptBlock& block, bool replay) {
        return seton(SEventKind{E, K}, context, block, replay);
    }
    template <EEvent E, int K> bool tagDelon(ITagContext& context, CScriptBlock& block, bool replay) {
        return delon(SEventKind{E, K}, context, block, replay);
    }

private:
    bool seton(const SEventKind& event, ITagContext& context, CScriptBlock& block, bool replay) {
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
                !layers->setLayerEventHandler(id, event.kind, reaction(context, event.kind, force, block)))
                return false;
            keepLayerRecord(context, id, block, replay);
            return false;
        }
        case EEvent::kPush: {
            const bool repeat = block.hasParameter("keyrepeat") && block.getParameter("keyrepeat") != "0";
            (repeat ? pushRepeatEvents : pushDecideEvents)[intParameter(block, "key")] = block;
            return false;
        }
        case EEvent::kVideoFinish: {
            const std::string& id = block.getParameter("id");
            if (!layers || !layers->setSourceFinishHandler(id, sourceEnd(context, block))) return false;
            keepSourceEndRecord(context, id, &block, replay);
            return false;
        }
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

    bool delon(const SEventKind& event, ITagContext& context, CScriptBlock& block, bool replay) {
        switch (event.event) {
        case EEvent::kLayer: {
            const std::string& id = block.getParameter("id");
            if (!layers || !layers->setLayerEventHandler(id, event.kind, ILayerEvents::TLayerHandler()))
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
        case EEvent::kVideoFinish: {
            const std::string& id = block.getParameter("id");
            if (!layers || !layers->setSourceFinishHandler(id, ILayerEvents::TLayerHandler())) return false;
            keepSourceEndRecord(context, id, nullptr, replay);
            return false;
        }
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

    // The handler of a layer's source end: the event queued with the engine, while the engine lasts, naming
    // the layer where it is now. A source ends once, and its handler's record ends with it: a load plays the
    // source from its start again, and must not run a handler the game has already run.
    ILayerEvents::TLayerHandler sourceEnd(ITagContext& context, const CScriptBlock& block) {
        std::weak_ptr<int> engineAlive = alive;
        ITagContext* engine = &context;
        ILayerEvents::TLayerHandler fire = reaction(context, 0, true, block, false);
        return [engineAlive, engine, fire](const std::string& path) {
            if (!engineAlive.lock()) return;
            keepSourceEndRecord(*engine, path, nullptr, false);
            fire(path);
        };
    }
    // A layer's reaction (a pointer event, or its source's end): the event queued with the engine, while the
    // engine lasts, naming the layer where it is now, so that a layer renamed since runs the same reaction as
    // a loaded game, whose records the rename rewrote.
    ILayerEvents::TLayerHandler reaction(ITagContext& context, int kind, bool force,
                                         const CScriptBlock& block, bool pointer = true) {
        std::weak_ptr<int> engineAlive = alive;
        ITagContext* engine = &context;
        return [engineAlive, engine, kind, force, block, pointer](const std::string& path) {
            if (!engineAlive.lock()) return;
            CScriptBlock fired = block;
            fired.parameters["id"] = path;
            if (pointer)
                engine->queuePointerEvent(kind, force, fired);
            else
                engine->queueEvent(kind, force, fired);
        };
    }
    static void keepLayerRecord(ITagContext& context, const std::string& id, const CScriptBlock& block,
                                bool replay) {
        if (ISaveData::TLayerRecords* records = context.getLayerRecords(replay))
            (*records)[id].push_back(block);
    }
    // A source has one end handler: its records hold the one set last (none once it is cleared or has run),
    // so that a loaded game sets it again with the source. They go with the layer's other records, deleted,
    // renamed or replaced (a new video in the layer) with them.
    static void keepSourceEndRecord(ITagContext& context, const std::string& id, const CScriptBlock* block,
                                    bool replay) {
        ISaveData::TLayerRecords* records = context.getLayerRecords(replay);
        if (!records) return;
        removeLayerRecords(*records, id, "setonvideofinish");
        if (block) (*records)[id].push_back(*block);
    }

    std::shared_ptr<ILayerEvents> layers;
    // Gone with this module, and so with the engine, which handlers left on a shared stage must not reach.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    std::array<CScriptBlock, kModeEventCount> modeEvents;
    std::map<int, CScriptBlock> pushDecideEvents;
    std::map<int, CScriptBlock> pushRepeatEvents;
    std::map<int, CScriptBlock> windowButtonEvents; // by button
    CScriptBlock windowButtonAnyEvent;
    // A click and a rollover of a layer fired in this frame
    bool clickFired = false;
    bool rolloverFired = false;
};

} // namespace

std::shared_ptr<IModeEvents> addEventTags(CTagRegistry& registry, std::shared_ptr<ILayerEvents> layers) {
    using T = CEventTags;
    // Layer events and the source end keep their records by hand (only when the layer, or its source,
    // exists), and a load replays them from there; the others keep none.
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"setonclick", "id penetration " TOLVANE_EVENT_RECORD_PARAMETERS, &T::tagSeton<EEvent::kLayer, 0>,
         ETagRecord::kNone, ERecordKind::kLayer},
        {"delonclick", "id", &T::tagDelon<EEvent::kLayer, 0>, ETagRecord::kNone, ERecordKind::kLayer},
        {"setonrollover", "id penetration " TOLVANE_EVENT_RECORD_PARAMETERS, &T::tagSeton<EEvent::kLayer, 1>,
         ETagRecord::kNone, ERecordKind::kLayer},
        {"delonrollover", "id", &T::tagDelon<EEvent::kLayer, 1>, ETagRecord::kNone, ERecordKind::kLayer},
        {"setonrollout", "id " TOLVANE_EVENT_RECORD_PARAMETERS, &T::tagSeton<EEvent::kLayer, 2>,
         ETagRecord::kNone, ERecordKind::kLayer},
        {"delonrollout", "id", &T::tagDelon<EEvent::kLayer, 2>, ETagRecord::kNone, ERecordKind::kLayer},
        {"setondragin", "id " TOLVANE_EVENT_RECORD_PARAMETERS, &T::tagSeton<EEvent::kLayer, 3>,
         ETagRecord::kNone, ERecordKind::kLayer},
        {"delondragin", "id", &T::tagDelon<EEvent::kLayer, 3>, ETagRecord::kNone, ERecordKind::kLayer},
        {"setondrag", "id " TOLVANE_EVENT_RECORD_PARAMETERS, &T::tagSeton<EEvent::kLayer, 4>,
         ETagRecord::kNone, ERecordKind::kLayer},
        {"delondrag", "id", &T::tagDelon<EEvent::kLayer, 4>, ETagRecord::kNone, ERecordKind::kLayer},
        {"setondragout", "id " TOLVANE_EVENT_RECORD_PARAMETERS, &T::tagSeton<EEvent::kLayer, 5>,
         ETagRecord::kNone, ERecordKind::kLayer},
        {"delondragout", "id", &T::tagDelon<EEvent::kLayer, 5>, ETagRecord::kNone, ERecordKind::kLayer},
        {"setonpush", "key keyrepeat " TOLVANE_EVENT_RECORD_PARAMETERS, &T::tagSeton<EEvent::kPush, 0>,
         ETagRecord::kNone},
        {"delonpush", "key", &T::tagDelon<EEvent::kPush, 0>, ETagRecord::kNone},
        {"setonvideofinish", "id " TOLVANE_EVENT_RECORD_PARAMETERS, &T::tagSeton<EEvent::kVideoFinish, 0>,
         ETagRecord::kNone, ERecordKind::kLayer},
        {"delonvideofinish", "id", &T::tagDelon<EEvent::kVideoFinish, 0>, ETagRecord::kNone},
        {"setonwindowbutton", "button " TOLVANE_EVENT_RECORD_PARAMETERS,
         &T::tagSeton<EEvent::kWindowButton, 0>, ETagRecord::kNone},
        {"delonwindowbutton", "button", &T::tagDelon<EEvent::kWindowButton, 0>, ETagRecord::kNone},
        {"setonautomodein", TOLVANE_EVENT_RECORD_PARAMETERS,
         &T::tagSeton<EEvent::kMode, IModeEvents::kAutomodeIn>, ETagRecord::kNone},
        {"delonautomodein", "", &T::tagDelon<EEvent::kMode, IModeEvents::kAutomodeIn>, ETagRecord::kNone},
        {"setonautomodeout", TOLVANE_EVENT_RECORD_PARAMETERS,
         &T::tagSeton<EEvent::kMode, IModeEvents::kAutomodeOut>, ETagRecord::kNone},
        {"delonautomodeout", "", &T::tagDelon<EEvent::kMode, IModeEvents::kAutomodeOut>, ETagRecord::kNone},
        {"setoncommandskipin", TOLVANE_EVENT_RECORD_PARAMETERS,
         &T::tagSeton<EEvent::kMode, IModeEvents::kCommandSkipIn>, ETagRecord::kNone},
        {"deloncommandskipin", "", &T::tagDelon<EEvent::kMode, IModeEvents::kCommandSkipIn>,
         ETagRecord::kNone},
        {"setoncommandskipout", TOLVANE_EVENT_RECORD_PARAMETERS,
         &T::tagSeton<EEvent::kMode, IModeEvents::kCommandSkipOut>, ETagRecord::kNone},
        {"deloncommandskipout", "", &T::tagDelon<EEvent::kMode, IModeEvents::kCommandSkipOut>,
         ETagRecord::kNone},
        {"setoncontrolskipin", TOLVANE_EVENT_RECORD_PARAMETERS,
         &T::tagSeton<EEvent::kMode, IModeEvents::kControlSkipIn>, ETagRecord::kNone},
        {"deloncontrolskipin", "", &T::tagDelon<EEvent::kMode, IModeEvents::kControlSkipIn>,
         ETagRecord::kNone},
        {"setoncontrolskipout", TOLVANE_EVENT_RECORD_PARAMETERS,
         &T::tagSeton<EEvent::kMode, IModeEvents::kControlSkipOut>, ETagRecord::kNone},
        {"deloncontrolskipout", "", &T::tagDelon<EEvent::kMode, IModeEvents::kControlSkipOut>,
         ETagRecord::kNone},
        {"setonhidein", TOLVANE_EVENT_RECORD_PARAMETERS, &T::tagSeton<EEvent::kMode, IModeEvents::kHideIn>,
         ETagRecord::kNone},
        {"delonhidein", "", &T::tagDelon<EEvent::kMode, IModeEvents::kHideIn>, ETagRecord::kNone},
        {"setonhideout", TOLVANE_EVENT_RECORD_PARAMETERS, &T::tagSeton<EEvent::kMode, IModeEvents::kHideOut>,
         ETagRecord::kNone},
        {"delonhideout", "", &T::tagDelon<EEvent::kMode, IModeEvents::kHideOut>, ETagRecord::kNone},
        {"setonbacklogin", TOLVANE_EVENT_RECORD_PARAMETERS,
         &T::tagSeton<EEvent::kMode, IModeEvents::kBacklogIn>, ETagRecord::kNone},
        {"delonbacklogin", "", &T::tagDelon<EEvent::kMode, IModeEvents::kBacklogIn>, ETagRecord::kNone},
        {"setonbacklogout", TOLVANE_EVENT_RECORD_PARAMETERS,
         &T::tagSeton<EEvent::kMode, IModeEvents::kBacklogOut>, ETagRecord::kNone},
        {"delonbacklogout", "", &T::tagDelon<EEvent::kMode, IModeEvents::kBacklogOut>, ETagRecord::kNone},
        // Kept and saved, never fired: the screen does not turn on this platform.
        {"setondirchg", TOLVANE_EVENT_RECORD_PARAMETERS,
         &T::tagSeton<EEvent::kMode, IModeEvents::kDirectionChange>, ETagRecord::kNone},
        {"delondirchg", "", &T::tagDelon<EEvent::kMode, IModeEvents::kDirectionChange>, ETagRecord::kNone},
    };
    auto module = std::make_shared<T>(std::move(layers));
    registry.addTable(module, kTable);
    return module;
}

} // namespace tolvane
