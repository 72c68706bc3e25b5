#include "script/event_tags.h"

#include "script/engine_state_record.h"
#include "script/i_mode_events.h"

#include <array>

namespace tolvane {
namespace {

class CEventTags : public IModeEvents {
public:
    const CScriptBlock& getModeEvent(EModeEvent event) const override { return modeEvents[size_t(event)]; }
    const std::map<int, CScriptBlock>& getPushDecideEvents() const override { return pushDecideEvents; }
    const std::map<int, CScriptBlock>& getPushRepeatEvents() const override { return pushRepeatEvents; }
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

private:
    std::array<CScriptBlock, kModeEventCount> modeEvents;
    std::map<int, CScriptBlock> pushDecideEvents;
    std::map<int, CScriptBlock> pushRepeatEvents;
    std::map<int, CScriptBlock> windowButtonEvents; // by button; the engine fires none of them yet
    CScriptBlock windowButtonAnyEvent;
};

} // namespace

std::shared_ptr<IModeEvents> makeEventTags() {
    return std::make_shared<CEventTags>();
}

} // namespace tolvane
