// The var tag's module: the engine answers the tag's questions through its subsystem seams.
#include "core/dynamic_variables.h"
#include "script/engine_services.h"
#include "script/engine_tags.h"
#include "script/i_backlog.h"
#include "script/i_engine_sound.h"
#include "script/i_engine_stage.h"
#include "script/i_engine_tag_host.h"
#include "script/i_engine_window.h"
#include "script/i_message_layer.h"
#include "script/i_message_text.h"
#include "script/i_save_data.h"
#include "script/i_sound_manager.h"
#include "script/tag_context.h"
#include "script/tag_registry.h"
#include "script/tolvane_variables.h"
#include "script/var_tag.h"

namespace tolvane {

namespace {

// One run of the tag: the tag's questions answered by the context it runs over and the engine's services.
class CEngineVarHost : public IVarTagHost {
public:
    // Holds only references, so an instance must not outlive the context, engine host and services
    // it was built from; tagVar builds one on the stack for each tag run.
    CEngineVarHost(ITagContext& context, IEngineTagHost& host, const SEngineServices& services,
                   int scriptEncoding)
        : context(context), host(host), services(services), scriptEncoding(scriptEncoding) {}

    CTolvaneVariables& getVariables() override { return context.getVariables(); }
    int32_t drawRandom() override { return (int32_t)context.drawRandom(); }
    void logBlockError(const CScriptBlock& record, const char* message) override {
        // Passes level 1, the error level that IVarTagHost promises for these lines.
        context.logBlockText(1, record, message);
    }
    int getScriptCharCode() override { return scriptEncoding; }
    // Hands out the services' shared pack context, so every run's file queries look through the
    // same packs rather than the interface's default context over the working folder.
    std::shared_ptr<CPackContext> getPackContext() override { return services.packs; }
    std::string utf8ToScriptEncoding(const std::string& text) override {
        return host.utf8ToScriptEncoding(text);
    }

    // The stage knows the game screen (a size of 0 in the settings became the renderer's); without
    // one, the settings start-up read are all there is.
    int32_t getScreenWidth() override {
        IEngineStage* stage = services.stage.get();
        // Without a stage the start-up setting is read by name, and setting gives 0 when that read
        // throws.
        return stage ? stage->getScreenWidth() : setting("ini.Width");
    }
    int32_t getScreenHeight() override {
        IEngineStage* stage = services.stage.get();
        return stage ? stage->getScreenHeight() : setting("ini.Height");
    }
    // With no window service both answer false, as the interface defaults do.
    bool isFullscreen() override { return services.window && services.window->isFullscreen(); }
    bool isMinimized() override { return services.window && services.window->isMinimized(); }

    // Layers are read as the script left them: the edit children and the edit page, so that a layer
    // made or changed since the last flip already answers.
    bool writeLayerInfo(CVariables& target, const std::string& path, const std::string& prefix) override {
        IEngineStage* stage = services.stage.get();
        // Without a stage the call reports no such layer and leaves target untouched.
        return stage && stage->writeLayerInfo(target, path, prefix);
    }
    void listLayerPaths(std::vector<std::string>& paths) override {
        if (IEngineStage* stage = services.stage.get()) stage->listLayerPaths(paths);
    }

    int32_t getBacklogSize() override { return services.backlog ? services.backlog->getPageCount() : 0; }
    bool getBacklogTagLines(int32_t page, bool allFont, std::vector<std::string>& lines) override {
        // The backlog gets scriptEncoding, so its lines come back in the script's character code,
        // as the message tag lines below do.
        return services.backlog && services.backlog->getPageTagLines(page, allFont, scriptEncoding, lines);
    }
    int32_t getMessageLayerTextWidth() override {
        IMessageLayer* layer = currentMessageLayer(services);
        // With no current message layer the answer is 0, the interface's rule for no layer; the
        // layer's values are narrowed to int32_t.
        return layer ? int32_t(layer->getTextWidth()) : 0;
    }
    int32_t getMessageLayerTextBottom() override {
        IMessageLayer* layer = currentMessageLayer(services);
        return layer ? int32_t(layer->getTextBottom()) : 0;
    }
    int32_t getMessageLayerLastLineWidth() override {
        IMessageLayer* layer = currentMessageLayer(services);
        return layer ? int32_t(layer->getLastLineWidth()) : 0;
    }
    int32_t getMessageLayerIndentDepth() override {
        IMessageLayer* layer = currentMessageLayer(services);
        return layer ? layer->getIndentDepth() : 0;
    }
    bool getMessageTagLines(const std::string& layer, bool allFont,
                            std::vector<std::string>& lines) override {
        SSaveRecords* records = context.getSaveRecords(false);
        // No save records, or no page entry for this layer, gives false, which the interface reads
        // as no records kept.
        if (!records) return false;
        const auto page = records->pageTagRecords.find(layer);
        if (page == records->pageTagRecords.end()) return false;
        // With allFont the font tags replace whatever lines held, and each recorded tag is then
        // appended as a comma list in the script's encoding; without a message-text service
        // allFont adds nothing.
        if (allFont && services.messageText) lines = services.messageText->getPageFontTags(layer);
        for (const CScriptBlock& record : page->second) lines.push_back(record.toCommaList(scriptEncoding));
        return true;
    }

    SoundChannelInfo getMusicInfo() override {
        // A missing sound service answers a default SoundChannelInfo: not playing, gain -1, pan 0.
        return services.sound ? convert(services.sound->getMusicInfo()) : SoundChannelInfo();
    }
    bool getSoundEffectInfo(const std::string& id, SoundChannelInfo& info) override {
        IEngineSound::SChannelInfo found;
        // found is copied out only when the service knows the id, so info stays unchanged whenever
        // false is returned.
        if (!services.sound || !services.sound->getEffectInfo(id, found)) return false;
        info = convert(found);
        return true;
    }
    std::vector<std::pair<std::string, SoundChannelInfo>> getSoundEffects() override {
        std::vector<std::pair<std::string, SoundChannelInfo>> effects;
        // Keeps the service's effect order, converting each channel's info; no service gives an
        // empty list.
        if (services.sound)
            for (const auto& slot : services.sound->getEffects())
                effects.emplace_back(slot.first, convert(slot.second));
        return effects;
    }

private:
    static int32_t setting(const char* name) {
        try {
            // Any std::exception thrown while reading the setting gives 0.
            return CDynamicVariables::getInstance()->getInt(name);
        } catch (const std::exception&) {
            return 0;
        }
    }
    // Copies the three fields one by one from the engine's channel type into the interface's.
    static SoundChannelInfo convert(const IEngineSound::SChannelInfo& channel) {
        SoundChannelInfo info;
        info.playing = channel.playing;
        info.gain = channel.gain;
        info.pan = channel.pan;
        return info;
    }

    ITagContext& context;
    IEngineTagHost& host;
    const SEngineServices& services;
    int scriptEncoding;
};

class CVarTagModule : public CEngineTagModule {
public:
    using CEngineTagModule::CEngineTagModule;

    // The unnamed bool is ignored. A fresh host and CVarTag wrap each run, so no state carries
    // from one var tag to the next.
    bool tagVar(ITagContext& context, CScriptBlock& block, bool) {
        CEngineVarHost varHost(context, host, services, scriptEncoding);
        CVarTag(varHost).run(block);
        return false;
    }
};

} // namespace

void addVarTag(CTagRegistry& registry, IEngineTagHost& host, const SEngineServices& services,
               int scriptEncoding) {
    using T = CVarTagModule;
    // Static, so the table is built on the first call and shared afterwards, and
    // CVarTag::secrets() is read at that moment; the space-separated string names the tag's
    // parameters.
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"var",
         "allfont caps data delimiter escape file format from id key length local max message min mode "
         "monospace name noexist page position save source string style system target to unixtime vertical "
         "writelocal zerox",
         &T::tagVar,
         ETagRecord::kNone,
         {},
         CVarTag::secrets()},
    };
    // A single module is made here and handed to the registry together with the table; its host,
    // services and encoding are the ones given to this call.
    registry.addTable(std::make_shared<T>(host, services, scriptEncoding), kTable);
}

} // namespace tolvane
