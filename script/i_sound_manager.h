// ISoundManager: what the interpreter needs of a channel group (music; effects and voices): the frame update,
// the master volume coupled to "s.bgmvol"/"s.sevol", muting, and the channel queries of the wait tag.
#pragma once

#include <cstdint>

namespace tolvane {

class ISoundManager {
public:
    virtual ~ISoundManager() = default;
    // Once per frame: end detection, stream refill, loop restart of every channel.
    virtual void update() = 0;
    // Master volume in per mille. Storing re-applies every channel's volume unless the manager is muted.
    virtual int getMasterVolume() const = 0;
    virtual void setMasterVolume(int perMille) = 0;
    virtual void setMute(bool on) = 0;
    // A channel that no longer exists counts as stopped.
    virtual bool hasChannel(int channel) const = 0;
    // 0 stopped, 1 playing once, 2 looping; 0 for an unknown channel.
    virtual int getPlayState(int channel) const = 0;
    // The tick at which the channel's sound began to play; 0 when not started or unknown.
    virtual uint32_t getStartTime(int channel) const = 0;
    // Gain of the channel under a key, 1000 when unset; -1 for an unknown channel.
    virtual int getKeyGain(int channel, int key) const = 0;
    // Sets the gain under a key at once (no fade).
    virtual void setKeyGain(int channel, int key, int perMille) = 0;
    // The channel's pan, -1000 (left) to 1000 (right); the centre 0 for an unknown channel.
    virtual int getPan(int /*channel*/) const { return 0; }
};

} // namespace tolvane
