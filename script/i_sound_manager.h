// ISoundManager: a channel group (music; effects and voices) as the interpreter and the sound tags use it:
// channels made from files and addressed by id (0 none), fades, gains and pans, the frame update, the master
// volume coupled to "s.bgmvol"/"s.sevol", muting, and the channel queries of the wait and var tags.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tolvane {

class ISoundManager {
public:
    virtual ~ISoundManager() = default;
    // A new channel playing the sound at path; 0 when it does not decode. bufferMs: below 1 two-second
    // halves, -1 the whole sound in one buffer.
    virtual int createSound(const std::string& path, int bufferMs) = 0;
    // Starts the channel, fading in over fadeInMs (0: at once). True on FAILURE.
    virtual bool play(int channel, int fadeInMs, bool loop) = 0;
    // Time 0 removes the channel at once; otherwise it fades out and then stops.
    virtual void stop(int channel, int fadeOutMs) = 0;
    // Moves the gain under a key to perMille over timeMs (0: at once).
    virtual void setGain(int channel, int key, int perMille, int timeMs) = 0;
    // Moves the pan (-1000 left .. 1000 right) over timeMs.
    virtual void setPan(int channel, int pan, int timeMs) = 0;
    // Runs when a once-played sound of the channel has finished.
    virtual void setEndCallback(int channel, std::function<void()> callback) = 0;
    virtual void clearEndCallback(int channel) = 0;
    // Once per frame: every channel's player sees whether its sound has ended (and a mixer without a device
    // moves on with the clock).
    virtual void update() = 0;
    // How long update may wait before a channel needs it (the end of a sound): 0 at the next frame,
    // kNoUpdateDue while nothing plays, or while what plays waits for data that the manager's own thread
    // will tell the window about when it comes.
    static constexpr uint32_t kNoUpdateDue = UINT32_MAX;
    virtual uint32_t getMsUntilUpdate() const = 0;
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
