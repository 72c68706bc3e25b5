#include "sound/sound_tags.h"

#include "script/i_engine_sound.h"
#include "script/i_sound_manager.h"
#include "script/tolvane_variables.h"

#include <map>
#include <string>

namespace tolvane {
namespace {

// The effect manager keeps the "s.segain." value of a slot under this gain key.
constexpr int kSlotGainKey = 1;

class CSoundModule : public IEngineSound {
public:
    explicit CSoundModule(std::function<std::shared_ptr<ISoundManager>()> makeManager)
        : makeManager(std::move(makeManager)) {
        makeManagers();
    }

    void reset() override {
        musicChannel = previousMusicChannel = 0;
        effectSlots.clear();
        makeManagers();
    }
    void update() override {
        if (musicManager) musicManager->update();
        if (effectManager) effectManager->update();
    }
    void setMute(bool on) override {
        if (musicManager) musicManager->setMute(on);
        if (effectManager) effectManager->setMute(on);
    }
    void updateVolumes(CTolvaneVariables& variables) override {
        const int musicVolume = variables.getInt("s.bgmvol");
        const int effectVolume = variables.getInt("s.sevol");
        if (musicManager && musicManager->getMasterVolume() != musicVolume)
            musicManager->setMasterVolume(musicVolume);
        if (effectManager && effectManager->getMasterVolume() != effectVolume)
            effectManager->setMasterVolume(effectVolume);
        for (auto slot = effectSlots.begin(); slot != effectSlots.end();) {
            const int channel = slot->second;
            if (!isEffectPlaying(channel)) {
                slot = effectSlots.erase(slot);
                continue;
            }
            if (CVariant* gain = variables.find("s.segain." + slot->first)) {
                const int value = gain->getInt();
                if (value != effectManager->getKeyGain(channel, kSlotGainKey))
                    effectManager->setKeyGain(channel, kSlotGainKey, value);
            }
            ++slot;
        }
    }
    bool findEffectSlot(const std::string& slot, int& channel) override {
        const auto found = effectSlots.find(slot);
        if (found == effectSlots.end()) return false;
        channel = found->second;
        return true;
    }
    uint32_t getEffectStartTime(int channel) override {
        return effectManager && effectManager->hasChannel(channel) ? effectManager->getStartTime(channel) : 0;
    }
    bool isEffectPlaying(int channel) override {
        return effectManager && effectManager->hasChannel(channel) &&
               effectManager->getPlayState(channel) != 0;
    }
    SChannelInfo getMusicInfo() override { return channelInfo(musicManager, musicChannel); }
    bool getEffectInfo(const std::string& slot, SChannelInfo& info) override {
        const auto found = effectSlots.find(slot);
        if (found == effectSlots.end()) return false;
        info = channelInfo(effectManager, found->second);
        return true;
    }
    std::vector<std::pair<std::string, SChannelInfo>> getEffects() override {
        std::vector<std::pair<std::string, SChannelInfo>> effects;
        for (const auto& slot : effectSlots)
            effects.emplace_back(slot.first, channelInfo(effectManager, slot.second));
        return effects;
    }

private:
    void makeManagers() {
        if (!makeManager) return;
        musicManager = makeManager();
        effectManager = makeManager();
    }
    static SChannelInfo channelInfo(const std::shared_ptr<ISoundManager>& manager, int channel) {
        SChannelInfo info;
        if (manager) {
            info.playing = manager->getPlayState(channel);
            info.gain = manager->getKeyGain(channel, 0);
            info.pan = manager->getPan(channel);
        }
        return info;
    }

    std::function<std::shared_ptr<ISoundManager>()> makeManager;
    std::shared_ptr<ISoundManager> musicManager;
    std::shared_ptr<ISoundManager> effectManager;
    int musicChannel = 0;
    int previousMusicChannel = 0;           // the channel a music cross-fade leaves
    std::map<std::string, int> effectSlots; // slot name -> channel id
};

} // namespace

std::shared_ptr<IEngineSound> makeSoundModule(std::function<std::shared_ptr<ISoundManager>()> makeManager) {
    return std::make_shared<CSoundModule>(std::move(makeManager));
}

} // namespace tolvane
