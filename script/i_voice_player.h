// IVoicePlayer: plays a voice again outside the script (a voice link of the backlog): the sound module
// implements it, so that the backlog never runs a sound tag itself.
#pragma once

namespace tolvane {

class CScriptBlock;

class IVoicePlayer {
public:
    virtual ~IVoicePlayer() = default;
    // Starts voice (a "voice" tag as recorded) as the effect of its slot: the page records stay as they are,
    // and the slot's record follows what now plays there, as a sound tag's does.
    virtual void replayVoice(const CScriptBlock& voice) = 0;
};

} // namespace tolvane
