// The var tag's handler: the engine answers the tag's questions through its subsystem seams.
#include "core/dynamic_variables.h"
#include "display/layer_properties.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "script/i_engine_window.h"
#include "script/i_sound_manager.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"
#include "script/var_tag.h"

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

        // The stage knows the game screen (a size of 0 in the settings became the renderer's); without
        // one, the settings start-up read are all there is.
        int32_t getScreenWidth() override {
            CStage* stage = engine.getStage();
            return stage ? stage->screenWidth : setting("ini.Width");
        }
        int32_t getScreenHeight() override {
            CStage* stage = engine.getStage();
            return stage ? stage->screenHeight : setting("ini.Height");
        }
        bool isFullscreen() override {
            return engine.services.window && engine.services.window->isFullscreen();
        }
        bool isMinimized() override {
            return engine.services.window && engine.services.window->isMinimized();
        }

        // Layers are read as the script left them: the edit children and the edit page, so that a layer
        // made or changed since the last flip already answers.
        bool writeLayerInfo(CVariables& target, const std::string& path, const std::string& prefix) override {
            CStage* stage = engine.getStage();
            if (!stage || !stage->rootLayer) return false;
            std::shared_ptr<CLayerSet> layer = stage->rootLayer->findLayer(path);
            if (!layer) return false;
            getLayerInfo(layer->getEditPage(), target, prefix);
            return true;
        }
        // Depth first in name order, a group before its children, so that the numbering follows the
        // tree and is the same on every run.
        void listLayerPaths(std::vector<std::string>& paths) override {
            CStage* stage = engine.getStage();
            if (stage && stage->rootLayer) listChildren(*stage->rootLayer, std::string(), paths);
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
        // The same layers as CTolvaneLayer::collectChildren gathers, in tree order.
        static void listChildren(CLayerSet& parent, const std::string& prefix,
                                 std::vector<std::string>& paths) {
            for (auto& child : parent.getEditChildren()) {
                auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(child.second);
                if (!layer) continue;
                const std::string path = prefix + child.first;
                paths.push_back(path);
                if (layer->getKind() == CLayerSet::kKindGroup) listChildren(*layer, path + ".", paths);
            }
        }
        static int32_t setting(const char* name) {
            try {
                return CDynamicVariables::getInstance()->getInt(name);
            } catch (const std::exception&) {
                return 0;
            }
        }
        static SoundChannelInfo channelInfo(const std::shared_ptr<ISoundManager>& manager, int channel) {
            SoundChannelInfo info;
            if (manager) {
                info.playing = manager->getPlayState(channel);
                info.gain = manager->getKeyGain(channel, 0);
                info.pan = manager->getPan(channel);
            }
            return info;
        }

        CTolvane& engine;
    };

    CEngineHost host(*this);
    CVarTag(host).run(block);
}

} // namespace tolvane
