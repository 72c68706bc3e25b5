// IVoicePlayer: plays a voice again outside the script (a voice link of the backlog): the sound module
// implements it, so that the backlog never runs a sound tag itself.
#pragma once

namespace tolvane {

class CScriptBlock;

class IVoicePlayer {
public:
    virtual ~IVoicePlayer() = default;
    // Starts voice (a "voice" tag as recorded) as the effect of its slot, as a replayed tag does: no save
    // record changes.
    virtual void replayVoice(const CScriptBlock& voice) = 0;
};

} // namespace tolvane
