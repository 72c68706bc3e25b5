#include "sound/sound_tags.h"

#include "script/engine_services.h"
#include "script/engine_state_record.h"
#include "script/i_engine_sound.h"
#include "script/i_engine_stage.h"
#include "script/i_sound_manager.h"
#include "script/save_records.h"
#include "script/script_block.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"
#include "script/tolvane_variables.h"

#include <algorithm>
#include <map>
#include <string>

namespace tolvane {
namespace {

// Gain keys of a channel: the gain the tags set, and the "s.segain." value of an effect slot.
constexpr int kTagGainKey = 0;
constexpr int kSlotGainKey = 1;

constexpr const char* kFileError = "指定されたファイルは見つからないか、非対応形式です。";

// "loop": absent gives the tag's default, "0" once, any other text looping.
bool loopOf(const CScriptBlock& block, bool byDefault) {
    return block.hasParameter("loop") ? switchParameter(block, "loop") : byDefault;
}

class CSoundModule : public IEngineSound {
public:
    CSoundModule(TSoundManagerMaker makeManager, std::weak_ptr<IEngineStage> stage)
        : makeManager(std::move(makeManager)), stage(std::move(stage)) {
        makeManagers();
    }

    // --- ISavedState: the records a load replays to start the looping sounds again ---
    void captureState(CEngineStateRecord& record) const override {
        record.records.musicLooping = musicLooping;
        record.records.musicRecord = musicRecord;
        record.records.effectSlotRecords = {effectSlotRecords.begin(), effectSlotRecords.end()};
    }
    void applyState(const CEngineStateRecord& record) override {
        musicLooping = record.records.musicLooping;
        musicRecord = record.records.musicRecord;
        effectSlotRecords = {record.records.effectSlotRecords.begin(),
                             record.records.effectSlotRecords.end()};
    }

    // --- IEngineSound ---
    void reset() override {
        musicChannel = previousMusicChannel = 0;
        effectSlots.clear();
        musicRecord = CScriptBlock();
        musicLooping = false;
        effectSlotRecords.clear();
        makeManagers();
    }
    void update() override {
        if (musicManager) musicManager->update();
        if (effectManager) effectManager->update();
    }
    uint32_t getMsUntilUpdate() override {
        uint32_t due = ISoundManager::kNoUpdateDue;
        if (musicManager) due = std::min(due, musicManager->getMsUntilUpdate());
        if (effectManager) due = std::min(due, effectManager->getMsUntilUpdate());
        return due;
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
    void attachEngine(ITagContext* attached) override { engine = attached; }

    // --- IVoicePlayer ---
    // The voice's effect start, as a "seplay" of its slot: it plays again, and its page records stay as they
    // are; the slot's record follows what now plays there, as for every sound started in a slot.
    void replayVoice(const CScriptBlock& voice) override {
        if (!engine) return;
        CScriptBlock copy = voice;
        startInSlot(*engine, copy, false, EStart::kEffect);
    }

    // --- Music: "splay" and "sfadein", "sstop" and "sfadeout", "sxfade", "sfade", "span" ---
    bool tagSplay(ITagContext& context, CScriptBlock& block, bool replay) {
        return startInSlot(context, block, replay, EStart::kMusic);
    }
    bool tagSstop(ITagContext&, CScriptBlock& block, bool replay) {
        if (musicManager) musicManager->stop(musicChannel, int(durationParameter(block, "time")));
        if (!replay) musicLooping = false;
        return false;
    }
    bool tagSxfade(ITagContext& context, CScriptBlock& block, bool replay) {
        return startInSlot(context, block, replay, EStart::kCrossFade);
    }
    bool tagSfade(ITagContext&, CScriptBlock& block, bool replay) {
        if (musicManager)
            musicManager->setGain(musicChannel, kTagGainKey, intParameter(block, "gain"),
                                  int(durationParameter(block, "time")));
        if (!replay) musicRecord.parameters["gain"] = block.getParameter("gain");
        return false;
    }
    bool tagSpan(ITagContext&, CScriptBlock& block, bool replay) {
        if (musicManager)
            musicManager->setPan(musicChannel, intParameter(block, "pan"),
                                 int(durationParameter(block, "time")));
        if (!replay) musicRecord.parameters["pan"] = block.getParameter("pan");
        return false;
    }

    // --- Effects: "seplay" and "sefadein", "sestop" and "sefadeout", "sefade", "sepan"; "voice", "/voice"
    // ---
    bool tagSeplay(ITagContext& context, CScriptBlock& block, bool replay) {
        return startInSlot(context, block, replay, EStart::kEffect);
    }
    bool tagSestop(ITagContext&, CScriptBlock& block, bool replay) {
        const std::string& slot = block.getParameter("id");
        int channel = 0;
        if (effectManager && findEffectSlot(slot, channel))
            effectManager->stop(channel, int(durationParameter(block, "time")));
        if (!replay) effectSlotRecords.erase(slot);
        return false;
    }
    bool tagSefade(ITagContext&, CScriptBlock& block, bool replay) {
        const std::string& slot = block.getParameter("id");
        int channel = 0;
        if (effectManager && findEffectSlot(slot, channel))
            effectManager->setGain(channel, kTagGainKey, intParameter(block, "gain"),
                                   int(durationParameter(block, "time")));
        if (!replay) effectSlotRecords[slot].parameters["gain"] = block.getParameter("gain");
        return false;
    }
    bool tagSepan(ITagContext&, CScriptBlock& block, bool replay) {
        const std::string& slot = block.getParameter("id");
        int channel = 0;
        if (effectManager && findEffectSlot(slot, channel))
            effectManager->setPan(channel, intParameter(block, "pan"), int(durationParameter(block, "time")));
        if (!replay) effectSlotRecords[slot].parameters["pan"] = block.getParameter("pan");
        return false;
    }
    // A voice plays as an effect of its slot (stopping the slot's previous voice). It and its end go on the
    // page of the current message layer, where the backlog finds the voiced passage to make it a link.
    bool tagVoice(ITagContext& context, CScriptBlock& block, bool replay) {
        if (replay) return false;
        startInSlot(context, block, false, EStart::kEffect);
        recordOnPage(context, block);
        return false;
    }
    bool tagEndVoice(ITagContext& context, CScriptBlock& block, bool replay) {
        if (!replay) recordOnPage(context, block);
        return false;
    }

    // --- The sound-end event: "setonsoundfinish", "delonsoundfinish" ---
    bool tagSetonsoundfinish(ITagContext& context, CScriptBlock& block, bool) {
        ISoundManager* manager = nullptr;
        int channel = 0;
        if (!channelOfEvent(block, manager, channel)) return false;
        // A label alone means the file that sets the event, not the one the script is in when the sound ends.
        if (block.hasParameter("label") && !block.hasParameter("file"))
            block.parameters["file"] = context.getScriptFile();
        const CScriptBlock event = block;
        ITagContext* engine = &context;
        manager->setEndCallback(channel, [engine, event] { engine->queueEvent(0, true, event); });
        return false;
    }
    bool tagDelonsoundfinish(ITagContext&, CScriptBlock& block, bool) {
        ISoundManager* manager = nullptr;
        int channel = 0;
        if (channelOfEvent(block, manager, channel)) manager->clearEndCallback(channel);
        return false;
    }

private:
    // How a tag starts its sound: the music, after the music and any fading partner stop at once; the music
    // cross-fading from the one playing; or an effect slot, after the slot's sound stops at once.
    enum class EStart { kMusic, kCrossFade, kEffect };

    // Every sound a tag starts in a slot (the music or an effect slot) starts here, and here alone the slot's
    // record is kept. Whatever follows, the slot's old sound has stopped (or fades out under the new one), so
    // the record follows what the player hears there: the tag when its sound loops, and none when it plays
    // once, when its file does not open or when a skippable effect is skipped, so that a load never starts a
    // sound again that the player stopped hearing. While debug skipping nothing is heard and the record
    // follows the tag. True (the file error) when the file does not open.
    bool startInSlot(ITagContext& context, CScriptBlock& block, bool replay, EStart how) {
        const bool music = how != EStart::kEffect;
        const std::string slot = block.getParameter("id");
        bool looping = loopOf(block, music);
        bool failed = false;
        ISoundManager* manager = music ? musicManager.get() : effectManager.get();
        if (!context.isDebugSkipping() && manager) {
            int channel = 0;
            bool skipped = false;
            switch (how) {
            case EStart::kMusic:
                manager->stop(musicChannel, 0);
                manager->stop(previousMusicChannel, 0);
                channel = musicChannel = createSound(*manager, block);
                previousMusicChannel = 0;
                break;
            case EStart::kCrossFade:
                // An earlier cross-fade's old music goes at once; the current one fades out under the new
                // one.
                manager->stop(previousMusicChannel, 0);
                previousMusicChannel = musicChannel;
                channel = musicChannel = createSound(*manager, block);
                manager->stop(previousMusicChannel, int(durationParameter(block, "time")));
                break;
            case EStart::kEffect: {
                const auto previous = effectSlots.find(slot);
                if (previous != effectSlots.end()) manager->stop(previous->second, 0);
                skipped = intParameter(block, "skippable") != 0 && context.isSkipping();
                if (skipped) break;
                channel = createSound(*manager, block);
                if (channel != 0) effectSlots[slot] = channel;
                break;
            }
            }
            failed = !skipped && channel == 0;
            if (channel == 0) {
                looping = false;
            } else {
                CVariant* slotGain = music ? nullptr : context.getVariables().find("s.segain." + slot);
                startChannel(*manager, channel, block, looping, slotGain);
            }
        }
        if (!replay) keepSlotRecord(music, slot, block, looping);
        return failed ? fileError(context, block) : false;
    }
    static int createSound(ISoundManager& manager, const CScriptBlock& block) {
        return manager.createSound(block.getParameter("file"), intParameter(block, "buffer"));
    }
    // The slot's record: the tag of the looping sound it plays, or none (the music keeps its last looping
    // tag, which "sfade" and "span" go on changing, behind its flag).
    void keepSlotRecord(bool music, const std::string& slot, const CScriptBlock& block, bool looping) {
        if (!music) {
            effectSlotRecords[slot] = looping ? block : CScriptBlock();
            return;
        }
        musicLooping = looping;
        if (looping) musicRecord = block;
    }

    void makeManagers() {
        if (!makeManager) return;
        // The old groups go first, so their sounds end before the new ones can start.
        musicManager.reset();
        effectManager.reset();
        musicManager = makeManager();
        effectManager = makeManager();
    }
    static SChannelInfo channelInfo(const std::shared_ptr<ISoundManager>& manager, int channel) {
        SChannelInfo info;
        if (manager) {
            info.playing = manager->getPlayState(channel);
            info.gain = manager->getKeyGain(channel, kTagGainKey);
            info.pan = manager->getPan(channel);
        }
        return info;
    }
    static bool fileError(ITagContext& context, const CScriptBlock& block) {
        context.logBlockText(1, block, kFileError);
        return true;
    }
    // "gain" and "pan" at once (and an effect slot's own gain), then play with a fade-in over "time".
    static void startChannel(ISoundManager& manager, int channel, const CScriptBlock& block, bool loop,
                             CVariant* slotGain) {
        if (block.hasParameter("gain")) manager.setGain(channel, kTagGainKey, intParameter(block, "gain"), 0);
        if (block.hasParameter("pan")) manager.setPan(channel, intParameter(block, "pan"), 0);
        if (slotGain) manager.setGain(channel, kSlotGainKey, slotGain->getInt(), 0);
        manager.play(channel, int(durationParameter(block, "time")), loop);
    }
    void recordOnPage(ITagContext& context, const CScriptBlock& block) {
        SSaveRecords* records = context.getSaveRecords(false);
        if (!records) return;
        const std::shared_ptr<IEngineStage> shown = stage.lock();
        records->pageTagRecords[shown ? shown->getCurrentMessageLayerName() : std::string()].push_back(block);
    }
    // The channel a sound-end tag names: the effect slot "id", or the music without one.
    bool channelOfEvent(const CScriptBlock& block, ISoundManager*& manager, int& channel) {
        if (!block.hasParameter("id")) {
            manager = musicManager.get();
            channel = musicChannel;
        } else {
            manager = effectManager.get();
            if (!findEffectSlot(block.getParameter("id"), channel)) return false;
        }
        return manager && manager->hasChannel(channel);
    }

    TSoundManagerMaker makeManager;
    std::weak_ptr<IEngineStage> stage; // whose current message layer a voice belongs to
    ITagContext* engine = nullptr;     // the engine attached, while it lives
    std::shared_ptr<ISoundManager> musicManager;
    std::shared_ptr<ISoundManager> effectManager;
    int musicChannel = 0;
    int previousMusicChannel = 0;           // the channel a music cross-fade leaves
    std::map<std::string, int> effectSlots; // slot name -> channel id
    // What a load needs to start the sounds again, kept in step with the tags until the save data takes it:
    // the last looping music tag and, per slot, the last looping effect tag (or an empty record).
    CScriptBlock musicRecord;
    bool musicLooping = false;
    std::map<std::string, CScriptBlock> effectSlotRecords;
};

void registerSoundTags(CTagRegistry& registry, const std::shared_ptr<CSoundModule>& module) {
    using T = CSoundModule;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"splay", "buffer file gain loop pan time", &T::tagSplay, ETagRecord::kNone, ERecordKind::kMusic},
        {"sfadein", "buffer file gain loop pan time", &T::tagSplay, ETagRecord::kNone, ERecordKind::kMusic},
        {"sfadeout", "time", &T::tagSstop, ETagRecord::kNone},
        {"sstop", "time", &T::tagSstop, ETagRecord::kNone},
        {"sxfade", "buffer file gain loop pan time", &T::tagSxfade, ETagRecord::kNone, ERecordKind::kMusic},
        {"sfade", "gain time", &T::tagSfade, ETagRecord::kNone},
        {"span", "pan time", &T::tagSpan, ETagRecord::kNone},
        {"seplay", "buffer file gain id loop pan skippable time", &T::tagSeplay, ETagRecord::kNone,
         ERecordKind::kEffectSlot},
        {"sefadein", "buffer file gain id loop pan skippable time", &T::tagSeplay, ETagRecord::kNone,
         ERecordKind::kEffectSlot},
        {"sefadeout", "id time", &T::tagSestop, ETagRecord::kNone},
        {"sestop", "id time", &T::tagSestop, ETagRecord::kNone},
        {"sefade", "gain id time", &T::tagSefade, ETagRecord::kNone},
        {"sepan", "id pan time", &T::tagSepan, ETagRecord::kNone},
        {"voice", "buffer file gain id loop pan skippable time", &T::tagVoice, ETagRecord::kNone,
         ERecordKind::kPage | ERecordKind::kEffectSlot},
        {"/voice", "", &T::tagEndVoice, ETagRecord::kNone, ERecordKind::kPage},
        {"setonsoundfinish", "id " TOLVANE_EVENT_RECORD_PARAMETERS, &T::tagSetonsoundfinish,
         ETagRecord::kNone},
        {"delonsoundfinish", "id", &T::tagDelonsoundfinish, ETagRecord::kNone},
    };
    registry.addTable(module, kTable);
}

} // namespace

void addSoundModule(SEngineServices& services, TSoundManagerMaker makeManager) {
    auto module = std::make_shared<CSoundModule>(std::move(makeManager), services.stage);
    services.sound = module;
    services.tagModules.push_back([module](CTagRegistry& registry) { registerSoundTags(registry, module); });
}

} // namespace tolvane
