// IEngineSound: what the interpreter needs of the sound module: the per-frame step, muting, the volumes the
// system variables set, and the effect slots that "wait se", automode and the var tag ask about.
#pragma once

#include "script/i_saved_state.h"
#include "script/i_voice_player.h"
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

class CTolvaneVariables;
class ITagContext;

// Saved games hold its music and effect records (ISavedState), which a load replays. A voice played again
// (IVoicePlayer) plays for the engine attached.
class IEngineSound : public ISavedState, public IVoicePlayer {
public:
    // What a sound channel reports; the defaults are those of a channel id no manager knows.
    struct SChannelInfo {
        int32_t playing = 0;
        int32_t gain = -1;
        int32_t pan = 0;
    };

    virtual ~IEngineSound() = default;
    // Boot: fresh managers (every playing sound dropped), no music channel, no effect slots.
    virtual void reset() = 0;
    virtual void update() = 0;
    // How long update may wait before a playing sound needs it: 0 at the next frame,
    // ISoundManager::kNoUpdateDue while nothing plays (see ISoundManager::getMsUntilUpdate).
    virtual uint32_t getMsUntilUpdate() = 0;
    virtual void setMute(bool on) = 0;
    // Applies "s.bgmvol", "s.sevol" and each slot's "s.segain.<slot>"; slots whose sound ended are forgotten.
    virtual void updateVolumes(CTolvaneVariables& variables) = 0;
    // The channel of an effect slot; false when there is no such slot.
    virtual bool findEffectSlot(const std::string& slot, int& channel) = 0;
    // When the effect on channel started; 0 when no such channel exists.
    virtual uint32_t getEffectStartTime(int channel) = 0;
    virtual bool isEffectPlaying(int channel) = 0;
    virtual SChannelInfo getMusicInfo() = 0;
    // One effect slot (false when it is not in the table) and the whole table in its order.
    virtual bool getEffectInfo(const std::string& slot, SChannelInfo& info) = 0;
    virtual std::vector<std::pair<std::string, SChannelInfo>> getEffects() = 0;
    // The engine whose skip state, variables and log a voice played again goes by: it attaches itself when
    // it is made and detaches itself (null) when it goes.
    virtual void attachEngine(ITagContext* engine) = 0;
};

} // namespace tolvane
