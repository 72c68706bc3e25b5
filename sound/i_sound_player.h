// ISoundPlayer: one output voice playing one ISound, streamed through a buffer of two halves that the mixer's
// decode thread refills as the cursor leaves them, or decoded whole into a static buffer; ISoundPlayerFactory
// makes the players of the sound managers.
#pragma once

#include "script/i_sound_manager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace tolvane {

class ISound;
class CSoundManager;

class ISoundPlayer {
public:
    using TEndCallback = std::function<void()>;

    virtual ~ISoundPlayer() = default;
    // bufferMs: below 1 two-second halves, -1 a static buffer holding the whole sound, else halves of that
    // many milliseconds. True on FAILURE.
    virtual bool open(const std::shared_ptr<ISound>& sound, int32_t bufferMs) = 0;
    virtual void close() = 0;
    // Once per frame: the end of a once-played sound (its callback), and what decoding found (no data, a
    // stream that can no longer be read).
    virtual void update() = 0;
    // How long update may wait before the sound needs it (its end, a failure of its decoding): 0 at the next
    // frame, ISoundManager::kNoUpdateDue while it does not play, or while a stream waits for the decode
    // thread that wakes the main thread (CSoundMixer::wakesMainThread).
    virtual uint32_t getMsUntilUpdate() const = 0;
    // True on FAILURE. Playing already: nothing, success.
    virtual bool play(bool loop) = 0;
    virtual void stop() = 0;
    // 0 stopped, 1 playing once, 2 looping.
    virtual int32_t getState() const = 0;
    // Tick at which play began; 0 when stopped.
    virtual uint32_t getStartTime() const = 0;
    virtual int32_t getVolume() const = 0;
    virtual int32_t getPan() const = 0;
    virtual TEndCallback getEndCallback() const = 0;
    // Per mille; 1000 and above is full level, 0 and below silent.
    virtual void setVolume(int32_t perMille) = 0;
    // -1000 (left) .. 1000 (right).
    virtual void setPan(int32_t pan) = 0;
    // Runs once when a once-played sound has finished.
    virtual void setEndCallback(TEndCallback callback) = 0;
    virtual void clearEndCallback() = 0;
};

class ISoundPlayerFactory {
public:
    virtual ~ISoundPlayerFactory() = default;
    virtual std::shared_ptr<ISoundPlayer> create() = 0;
    // Once per frame, before the players' update.
    virtual void update() {}

    // The managers made over this factory: a sound created in any of them first reaps the finished
    // channels of all. Kept here rather than process-wide, so two engines in one process stay apart.
    std::set<CSoundManager*> managers;
};

} // namespace tolvane
