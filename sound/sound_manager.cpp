/*
 * Keeps one group's channels: each id maps to an owned CSoundObject that holds a player, its gains
 * by key and the registry ids of the tweens changing them. Every volume change goes through
 * updateVolume, which folds the master volume and all gains into one per-mille value. While the
 * group is muted, updateVolume leaves the player alone so the mute's zero stays in place. Fades
 * and pans become tweens in the engine's registry, and their setters write values back through
 * setGainValue or the player. Channels whose players report state 0 are reaped before each new
 * channel is created, across every manager that shares the player factory.
 */
#include "sound/sound_manager.h"

#include "display/tween.h"
#include "display/tween_registry.h"
#include "sound/sound.h"
#include "sound/sound_loaders.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvane {

CSoundManager::CSoundObject::CSoundObject(CSoundManager* manager, std::shared_ptr<ISoundPlayer> player)
    : manager(manager), player(std::move(player)) {}

// Stops each tween still registered for this channel, because the gain setters hold a raw pointer
// to this object.
CSoundManager::CSoundObject::~CSoundObject() {
    for (const auto& tween : tweens) {
        if (ITween* running = manager->tweens ? manager->tweens->findTween(tween.second) : nullptr)
            running->stop();
    }
    // Closed here, not only released: whoever else still holds the player must not keep it sounding.
    player->close();
}

int32_t CSoundManager::CSoundObject::gainOf(int32_t key) const {
    auto found = gains.find(key);
    // An unset key counts as 1000 per mille, a factor of one, so it leaves the volume unchanged.
    return found == gains.end() ? 1000 : found->second;
}

void CSoundManager::CSoundObject::setGainValue(int32_t key, int32_t value) {
    gains[key] = value;
    updateVolume();
}

void CSoundManager::CSoundObject::updateVolume() {
    if (manager->muted) return;
    float volume = float(manager->masterVolume);
    // For example, master 800 with fade gain 500 and tag gain 1000 gives 800*500/1000 = 400, then
    // 400*1000/1000 = 400; adding 0.5 before floor rounds to the nearest integer.
    for (const auto& gain : gains) volume = volume * float(gain.second) / 1000.0f;
    player->setVolume(int32_t(std::floor(volume + 0.5f)));
}

void CSoundManager::CSoundObject::cancelTween(int32_t key) {
    auto found = tweens.find(key);
    if (found == tweens.end()) return;
    if (ITween* running = manager->tweens ? manager->tweens->findTween(found->second) : nullptr)
        running->stop();
}

CSoundManager::CSoundManager(std::shared_ptr<ISoundPlayerFactory> factory,
                             std::shared_ptr<CSoundLoaders> loaders, CTweenRegistry* tweens)
    : factory(std::move(factory)), loaders(std::move(loaders)), tweens(tweens) {
    // Registers this manager with the factory so that reap can walk every manager that shares it.
    if (this->factory) this->factory->managers.insert(this);
}

CSoundManager::~CSoundManager() {
    if (factory) factory->managers.erase(this);
    channels.clear();
}

CSoundManager::CSoundObject* CSoundManager::find(int32_t id) const {
    auto found = channels.find(id);
    return found == channels.end() ? nullptr : found->second.get();
}

void CSoundManager::reap() {
    // Covers every manager of the factory, not only this one. Erasing a channel runs the
    // CSoundObject destructor, which stops its tweens and closes its player.
    for (auto* manager : factory->managers) {
        for (auto channel = manager->channels.begin(); channel != manager->channels.end();) {
            if (channel->second->player->getState() == 0) {
                channel = manager->channels.erase(channel);
            } else {
                ++channel;
            }
        }
    }
}

void CSoundManager::startTween(CSoundObject& channel, int32_t key, ITween* tween) {
    if (tweens) {
        channel.tweens[key] = tweens->registerTween(tween);
        return;
    }
    // Without a registry the tween is finished at once and then deleted here, since nothing else
    // owns it.
    tween->finish();
    delete tween;
}

int CSoundManager::createSound(const std::string& path, int bufferMs) {
    if (!factory || !loaders) return 0;
    reap();
    std::shared_ptr<ISound> sound;
    // loadFile returns true on failure, so an undecodable path yields id 0.
    if (loaders->loadFile(sound, path)) return 0;
    std::shared_ptr<ISoundPlayer> player = factory->create();
    if (!player) return 0;
    // Made before open, so a failed open destroys the channel on return, and its destructor closes
    // the player.
    auto channel = std::make_unique<CSoundObject>(this, player);
    if (player->open(sound, bufferMs)) return 0;
    // A channel made while the group is muted must not be heard until the mute ends.
    if (muted) player->setVolume(0);
    // Ids only ever count up, so an id freed by stop or reap is not handed out again.
    const int32_t id = nextId++;
    channels[id] = std::move(channel);
    return id;
}

bool CSoundManager::play(int id, int fadeInMs, bool loop) {
    CSoundObject* channel = find(id);
    if (!channel) return true;
    // Any running fade is stopped first so that it cannot overwrite the new starting gain.
    channel->cancelTween(kFadeGainKey);
    if (fadeInMs == 0) {
        channel->updateVolume();
    } else {
        // The fade gain starts at 0 and the tween raises it to 1000 over fadeInMs; at master 1000
        // the volume goes from 0 to 1000.
        channel->gains[kFadeGainKey] = 0;
        channel->updateVolume();
        auto* tween = new TTween<int>([channel](int value) { channel->setGainValue(kFadeGainKey, value); }, 0,
                                      1000, uint32_t(fadeInMs), 0);
        startTween(*channel, kFadeGainKey, tween);
    }
    return channel->player->play(loop);
}

void CSoundManager::stop(int id, int fadeOutMs) {
    CSoundObject* channel = find(id);
    if (!channel) return;
    channel->cancelTween(kFadeGainKey);
    if (fadeOutMs == 0) {
        channels.erase(id);
        return;
    }
    // Starts from the current fade gain rather than 1000, so a stop during a fade-in continues
    // downward from where the fade-in had reached.
    auto* tween = new TTween<int>([channel](int value) { channel->setGainValue(kFadeGainKey, value); },
                                  channel->gainOf(kFadeGainKey), 0, uint32_t(fadeOutMs), 0);
    // Held weakly: once no one holds the player any more, the completion does nothing. The channel
    // itself stays in place until reap removes it.
    std::weak_ptr<ISoundPlayer> player = channel->player;
    tween->setCompletion([player]() {
        if (auto alive = player.lock()) alive->stop();
    });
    startTween(*channel, kFadeGainKey, tween);
}

void CSoundManager::setGain(int id, int key, int gain, int timeMs) {
    CSoundObject* channel = find(id);
    if (!channel) return;
    channel->cancelTween(key);
    if (timeMs == 0) {
        channel->setGainValue(key, gain);
        return;
    }
    auto* tween = new TTween<int>([channel, key](int value) { channel->setGainValue(key, value); },
                                  channel->gainOf(key), gain, uint32_t(timeMs), 0);
    startTween(*channel, key, tween);
}

void CSoundManager::setPan(int id, int pan, int timeMs) {
    CSoundObject* channel = find(id);
    if (!channel) return;
    channel->cancelTween(kPanTweenKey);
    if (timeMs == 0) {
        channel->player->setPan(pan);
        return;
    }
    std::weak_ptr<ISoundPlayer> player = channel->player;
    // Captures the player weakly, whereas the gain tweens capture the channel.
    auto* tween = new TTween<int>(
        [player](int value) {
            if (auto alive = player.lock()) alive->setPan(value);
        },
        channel->player->getPan(), pan, uint32_t(timeMs), 0);
    startTween(*channel, kPanTweenKey, tween);
}

void CSoundManager::setEndCallback(int id, std::function<void()> callback) {
    if (CSoundObject* channel = find(id)) channel->player->setEndCallback(std::move(callback));
}

void CSoundManager::clearEndCallback(int id) {
    if (CSoundObject* channel = find(id)) channel->player->clearEndCallback();
}

int32_t CSoundManager::getGain(int32_t id) const {
    CSoundObject* channel = find(id);
    // Returns -1 when the channel is missing.
    return channel ? channel->gainOf(kTagGainKey) : -1;
}

void CSoundManager::update() {
    if (factory) factory->update();
    // The ids first: an end callback may stop and remove a channel while the walk runs.
    std::vector<int32_t> ids;
    ids.reserve(channels.size());
    for (const auto& channel : channels) ids.push_back(channel.first);
    for (int32_t id : ids) {
        if (CSoundObject* channel = find(id)) channel->player->update();
    }
}

uint32_t CSoundManager::getMsUntilUpdate() const {
    // Stays kNoUpdateDue when there are no channels; otherwise it is the soonest wait of any
    // player.
    uint32_t due = kNoUpdateDue;
    for (const auto& channel : channels) due = std::min(due, channel.second->player->getMsUntilUpdate());
    return due;
}

void CSoundManager::setMasterVolume(int perMille) {
    if (perMille == masterVolume) return;
    masterVolume = perMille;
    // While muted only the stored value changes; setMute(false) applies it through updateVolume.
    if (muted) return;
    for (const auto& channel : channels) channel.second->updateVolume();
}

void CSoundManager::setMute(bool on) {
    if (on) {
        // Only the players are zeroed and the gains keep their values, so unmuting restores each
        // volume through updateVolume.
        for (const auto& channel : channels) channel.second->player->setVolume(0);
        muted = true;
    } else {
        muted = false;
        for (const auto& channel : channels) channel.second->updateVolume();
    }
}

int CSoundManager::getPlayState(int channel) const {
    CSoundObject* found = find(channel);
    return found ? found->player->getState() : 0;
}

uint32_t CSoundManager::getStartTime(int channel) const {
    CSoundObject* found = find(channel);
    return found ? found->player->getStartTime() : 0;
}

int CSoundManager::getKeyGain(int channel, int key) const {
    CSoundObject* found = find(channel);
    return found ? found->gainOf(key) : -1;
}

int CSoundManager::getPan(int channel) const {
    CSoundObject* found = find(channel);
    return found ? found->player->getPan() : 0;
}

} // namespace tolvane
