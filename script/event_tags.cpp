#include "script/event_tags.h"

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
