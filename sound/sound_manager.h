// CSoundManager: one group of sound channels (music; effects and voices) with a master volume and a mute
// switch. A channel is one player with gains under keys that multiply into its volume, and the tweens that
// are changing them; channels are addressed by ids counted from 1, 0 meaning none.
#pragma once

#include "script/i_sound_manager.h"
#include "sound/i_sound_player.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace tolvane {

class CSoundLoaders;
class CTweenRegistry;
class ITween;

// Gain keys of a channel. The pan key names only the running pan tween.
enum ESoundGainKey : int32_t {
    kPanTweenKey = -2,
    kFadeGainKey = -1,
    kTagGainKey = 0,
    kSlotGainKey = 1,
};

class CSoundManager : public ISoundManager {
public:
    class CSoundObject {
    public:
        CSoundObject(CSoundManager* manager, std::shared_ptr<ISoundPlayer> player);
        virtual ~CSoundObject();
        // gain[key] = value, then the volume law; the setter of every gain tween.
        void setGainValue(int32_t key, int32_t value);
        // Master volume times every gain in ascending key order, per mille; nothing while muted.
        void updateVolume();
        // Stops the tween running under key, if any, without applying a value.
        void cancelTween(int32_t key);
        int32_t gainOf(int32_t key) const;

        CSoundManager* manager;
        std::shared_ptr<ISoundPlayer> player;
        std::map<int32_t, int32_t> gains;
        std::map<int32_t, int32_t> tweens; // key -> running id in the tween registry
    };

    // Fades and pans run as tweens of tweens, the engine's registry, which must outlive the manager; without
    // one every change takes effect at once.
    CSoundManager(std::shared_ptr<ISoundPlayerFactory> factory, std::shared_ptr<CSoundLoaders> loaders,
                  CTweenRegistry* tweens = nullptr);
    ~CSoundManager() override;
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // The new channel's id; 0 when the file does not decode or the player does not open.
    int createSound(const std::string& path, int bufferMs) override;
    // True on FAILURE (no such channel).
    bool play(int id, int fadeInMs, bool loop) override;
    // Time 0 removes the channel at once; otherwise it fades out and stops, and a later createSound reaps it.
    void stop(int id, int fadeOutMs) override;
    void setGain(int id, int key, int gain, int timeMs) override;
    void setPan(int id, int pan, int timeMs) override;
    void setEndCallback(int id, std::function<void()> callback) override;
    void clearEndCallback(int id) override;
    // Key-0 gain, 1000 when unset; -1 for an unknown channel.
    int32_t getGain(int32_t id) const;
    bool isMuted() const { return muted; }

    // ISoundManager
    void update() override;
    uint32_t getMsUntilUpdate() const override;
    int getMasterVolume() const override { return masterVolume; }
    void setMasterVolume(int perMille) override;
    void setMute(bool on) override;
    bool hasChannel(int channel) const override { return channels.count(channel) != 0; }
    int getPlayState(int channel) const override;
    uint32_t getStartTime(int channel) const override;
    int getKeyGain(int channel, int key) const override;
    void setKeyGain(int channel, int key, int perMille) override { setGain(channel, key, perMille, 0); }
    int getPan(int channel) const override;

private:
    CSoundObject* find(int32_t id) const;
    void reap();
    // Registers tween under key of channel; without a registry it is finished at once.
    void startTween(CSoundObject& channel, int32_t key, ITween* tween);

    std::shared_ptr<ISoundPlayerFactory> factory;
    std::shared_ptr<CSoundLoaders> loaders;
    CTweenRegistry* tweens;
    std::unordered_map<int32_t, std::unique_ptr<CSoundObject>> channels;
    int32_t nextId = 1;
    int32_t masterVolume = 1000;
    bool muted = false;
};

} // namespace tolvane
