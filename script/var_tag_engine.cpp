// The var tag's handler: the engine answers the tag's questions through its subsystem seams.
#include "core/dynamic_variables.h"
#include "script/i_backlog.h"
#include "script/i_engine_sound.h"
#include "script/i_engine_stage.h"
#include "script/i_engine_window.h"
#include "script/i_message_layer.h"
#include "script/i_message_text.h"
#include "script/i_save_data.h"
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
        std::shared_ptr<CPackContext> getPackContext() override { return engine.services.packs; }
        std::string utf8ToScriptEncoding(const std::string& text) override {
            return engine.utf8ToScriptEncoding(text);
        }

        // The stage knows the game screen (a size of 0 in the settings became the renderer's); without
        // one, the settings start-up read are all there is.
        int32_t getScreenWidth() override {
            IEngineStage* stage = engine.services.stage.get();
            return stage ? stage->getScreenWidth() : setting("ini.Width");
        }
        int32_t getScreenHeight() override {
            IEngineStage* stage = engine.services.stage.get();
            return stage ? stage->getScreenHeight() : setting("ini.Height");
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
            IEngineStage* stage = engine.services.stage.get();
            return stage && stage->writeLayerInfo(target, path, prefix);
        }
        void listLayerPaths(std::vector<std::string>& paths) override {
            if (IEngineStage* stage = engine.services.stage.get()) stage->listLayerPaths(paths);
        }

        int32_t getBacklogSize() override {
            return engine.services.backlog ? engine.services.backlog->getPageCount() : 0;
        }
        bool getBacklogTagLines(int32_t page, bool allFont, std::vector<std::string>& lines) override {
            return engine.services.backlog &&
                   engine.services.backlog->getPageTagLines(page, allFont, engine.scriptEncoding, lines);
        }
        int32_t getMessageLayerTextWidth() override {
            IMessageLayer* layer = engine.currentMessageLayer();
            return layer ? int32_t(layer->getTextWidth()) : 0;
        }
        int32_t getMessageLayerTextBottom() override {
            IMessageLayer* layer = engine.currentMessageLayer();
            return layer ? int32_t(layer->getTextBottom()) : 0;
        }
        int32_t getMessageLayerLastLineWidth() override {
            IMessageLayer* layer = engine.currentMessageLayer();
            return layer ? int32_t(layer->getLastLineWidth()) : 0;
        }
        int32_t getMessageLayerIndentDepth() override {
            IMessageLayer* layer = engine.currentMessageLayer();
            return layer ? layer->getIndentDepth() : 0;
        }
        bool getMessageTagLines(const std::string& layer, bool allFont,
                                std::vector<std::string>& lines) override {
            SSaveRecords* records = engine.getSaveRecords(false);
            if (!records) return false;
            const auto page = records->pageTagRecords.find(layer);
            if (page == records->pageTagRecords.end()) return false;
            if (allFont && engine.services.messageText)
                lines = engine.services.messageText->getPageFontTags(layer);
            for (const CScriptBlock& record : page->second)
                lines.push_back(record.toCommaList(engine.scriptEncoding));
            return true;
        }

        SoundChannelInfo getMusicInfo() override {
            return engine.services.sound ? convert(engine.services.sound->getMusicInfo())
                                         : SoundChannelInfo();
        }
        bool getSoundEffectInfo(const std::string& id, SoundChannelInfo& info) override {
            IEngineSound::SChannelInfo found;
            if (!engine.services.sound || !engine.services.sound->getEffectInfo(id, found)) return false;
            info = convert(found);
            return true;
        }
        std::vector<std::pair<std::string, SoundChannelInfo>> getSoundEffects() override {
            std::vector<std::pair<std::string, SoundChannelInfo>> effects;
            if (engine.services.sound)
                for (const auto& slot : engine.services.sound->getEffects())
                    effects.emplace_back(slot.first, convert(slot.second));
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
        static SoundChannelInfo convert(const IEngineSound::SChannelInfo& channel) {
            SoundChannelInfo info;
            info.playing = channel.playing;
            info.gain = channel.gain;
            info.pan = channel.pan;
            return info;
        }

        CTolvane& engine;
    };

    CEngineHost host(*this);
    CVarTag(host).run(block);
}

void CTolvane::registerVarTag() {
    static const SEngineTag kTable[] = {
        {"var", &CTolvane::tagVar, CVarTag::secrets()},
    };
    addEngineTags(kTable);
}

} // namespace tolvane
