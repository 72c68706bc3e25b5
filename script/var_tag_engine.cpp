// The var tag's handler: the engine answers the tag's questions through its subsystem seams.
#include "app/i_engine_window.h"
#include "core/dynamic_variables.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"
#include "script/var_tag.h"
#include "sound/i_sound_manager.h"

namespace tolvane {

void CTolvane::tagVar(CScriptBlock& block, bool) {
    class CEngineHost : public IVarTagHost {
    public:
        explicit CEngineHost(CTolvane& engine) : engine(engine) {}

        CTolvaneVariables& getVariables() override { return engine.getVariables(); }
        int32_t drawRandom() override { return (int32_t)engine.drawRandom(); }
        void logBlockError(const CScriptBlock& record, const char* message) override {
            // The format is converted to the script's character set, its arguments are not.
            engine.logBlockMessage(1, record, "%s", engine.utf8ToScriptEncoding(message).c_str());
        }
        int getScriptCharCode() override { return engine.scriptEncoding; }
        std::string utf8ToScriptEncoding(const std::string& text) override {
            return engine.utf8ToScriptEncoding(text);
        }

        // The game screen is the size start-up read from the game's settings.
        int32_t getScreenWidth() override { return setting("ini.Width"); }
        int32_t getScreenHeight() override { return setting("ini.Height"); }
        bool isFullscreen() override {
            return engine.services.window && engine.services.window->isFullscreen();
        }

        SoundChannelInfo getMusicInfo() override {
            return channelInfo(engine.musicManager, engine.musicChannel);
        }
        bool getSoundEffectInfo(const std::string& id, SoundChannelInfo& info) override {
            auto found = engine.effectSlots.find(id);
            if (found == engine.effectSlots.end()) return false;
            info = channelInfo(engine.effectManager, found->second);
            return true;
        }
        std::vector<std::pair<std::string, SoundChannelInfo>> getSoundEffects() override {
            std::vector<std::pair<std::string, SoundChannelInfo>> effects;
            for (const auto& slot : engine.effectSlots)
                effects.emplace_back(slot.first, channelInfo(engine.effectManager, slot.second));
            return effects;
        }

    private:
        static int32_t setting(const char* name) {
            try {
                return CDynamicVariables::getInstance()->getInt(name);
            } catch (const std::exception&) {
                return 0;
            }
        }
        // The channel group reports no pan yet, so every channel answers the centre, as an unknown one does.
        static SoundChannelInfo channelInfo(const std::shared_ptr<ISoundManager>& manager, int channel) {
            SoundChannelInfo info;
            if (manager) {
                info.playing = manager->getPlayState(channel);
                info.gain = manager->getKeyGain(channel, 0);
            }
            return info;
        }

        CTolvane& engine;
    };

    CEngineHost host(*this);
    CVarTag(host).run(block);
}

} // namespace tolvane
