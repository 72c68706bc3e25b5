#include "text/backlog_tags.h"

#include "core/char_code.h"
#include "display/i_layer_stage.h"
#include "display/i_message_layer_stage.h"
#include "script/engine_services.h"
#include "script/engine_state_record.h"
#include "script/i_backlog.h"
#include "script/i_engine_stage.h"
#include "script/i_voice_player.h"
#include "script/mode_indicator.h"
#include "script/script_block.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"
#include "script/tolvane_variables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

namespace tolvane {
namespace {

const char* const kDefaultMessageLayer = "backlog";

// The backlog as a field of the saved state record: the object in its own scope under the field's tag.
class CBacklogField : public ISavedField {
public:
    explicit CBacklogField(std::shared_ptr<CBackLog> backlog) : backlog(std::move(backlog)) {}
    void save(CSerializer& serializer, uint32_t tag) override { serializer.writeObjectField(*backlog, tag); }
    void load(CSerializer& serializer, uint32_t tag) override { serializer.readObjectField(*backlog, tag); }

    std::shared_ptr<CBackLog> backlog;
};

class CBacklogModule : public IBacklog,
                       public IBacklogModule,
                       public std::enable_shared_from_this<CBacklogModule> {
public:
    CBacklogModule(STextStage stage, TTextLayerFinder finder)
        : stage(std::move(stage)), finder(std::move(finder)) {
        // Until the text module gives its finder, no message layer is a text layer.
        if (!this->finder) this->finder = [](const std::string&) { return std::shared_ptr<CTextLayer>(); };
    }

    // Once the module is shared (the backlog's functions hold it weakly).
    void start() { backlog = makeBacklog(); }
    // The script's character set is the engine's, which it takes as the engine is made, as this is; so is
    // the copy of the message layer (made by now) that shows the scrolling backlog's pages.
    void attach() {
        scriptEncoding = CharCodeKind;
        if (!prototype) prototype = makePrototype();
        backlog->setPrototype(prototype);
    }

    // --- IBacklogModule ---
    void recordPage(ITagContext& context, const CScriptBlock& rp, CTextLayer& layer,
                    const CBackLog::TFontStack& fontStack, const CBackLog::TTags& tags) override {
        const bool write = rp.hasParameter("backlog") ? flagParameter(rp, "backlog") : writing;
        if (!write) return;
        const std::string annotation = context.getVariables().getString("s.backlog.annotation");
        backlog->addPage(layer, fontStack, tags, includeFont, annotation);
    }
    CBackLog& getBacklog() override { return *backlog; }
    void setTextLayerFinder(TTextLayerFinder layerFinder) override { finder = std::move(layerFinder); }

    // --- IBacklog ---
    bool open(ITagContext&) override { return backlog->bindBackLogLayer(finder(messageLayer)); }
    bool turnPage(bool back, bool forwardAllowed) override { return backlog->turnPage(back, forwardAllowed); }
    void close() override { backlog->unbindBackLogLayer(); }
    bool isAllowed() const override { return allowed; }
    const std::vector<std::string>& getHideLayers() const override { return hideLayers; }
    std::string getIndicatorPath() const override {
        const auto found = indicators.find(currentMessageLayerName());
        if (found == indicators.end() || !found->second.enabled) return std::string();
        return found->second.path;
    }
    void setVoicePlayer(std::weak_ptr<IVoicePlayer> player) override { voicePlayer = std::move(player); }
    int32_t getPageCount() override { return backlog->getPageCount(); }
    bool getPageTagLines(int32_t page, bool allFont, int charCodeKind,
                         std::vector<std::string>& lines) override {
        if (page < 0 || page >= backlog->getPageCount()) return false;
        if (allFont)
            for (const CFontProperty& entry : backlog->getPageFontStack(size_t(page)))
                lines.push_back(entry.toTagText());
        for (const CScriptBlock& tag : backlog->getPageTags(size_t(page)))
            lines.push_back(tag.toCommaList(charCodeKind));
        return true;
    }

    // --- ISavedState ---
    void captureState(CEngineStateRecord& record) const override {
        record.backlogMessageLayer = messageLayer;
        record.backlogWrite = writing;
        record.backlogIncludeFont = includeFont;
        record.backlogAllowed = allowed;
        record.backlogLayers = hideLayers;
        record.backlogIcons = indicators;
        record.moduleFields[CEngineStateRecord::kBacklogFieldTag] = std::make_shared<CBacklogField>(backlog);
    }
    std::shared_ptr<ISavedField> makeSavedField(uint32_t tag) const override {
        if (tag != CEngineStateRecord::kBacklogFieldTag) return nullptr;
        return std::make_shared<CBacklogField>(const_cast<CBacklogModule*>(this)->makeBacklog());
    }
    void applyState(const CEngineStateRecord& record) override {
        putBack(messageLayer, record.backlogMessageLayer);
        putBack(writing, record.backlogWrite);
        putBack(includeFont, record.backlogIncludeFont);
        putBack(allowed, record.backlogAllowed);
        putBack(hideLayers, record.backlogLayers);
        putBack(indicators, record.backlogIcons);
        // A game saved without its backlog comes back with an empty one.
        const auto found = record.moduleFields.find(CEngineStateRecord::kBacklogFieldTag);
        const auto* field =
            found != record.moduleFields.end() ? dynamic_cast<CBacklogField*>(found->second.get()) : nullptr;
        backlog = field && field->backlog ? field->backlog : makeBacklog();
    }

    // Every boot: the layers it hides and shows and its page-mode layer start afresh; whether the player may
    // open it and what it records stay. The layer tree and the message layers are made afresh, so the
    // backlog lets go of the layers it showed (its pages stay).
    void reset() {
        messageLayer = kDefaultMessageLayer;
        indicators.clear();
        hideLayers.clear();
        if (backlog) backlog->unbindBackLogLayer();
    }

    // --- "backlog", "writebacklog" and "backloglayer" ---
    // Whether the player may open the backlog, what it hides and shows, its font tags and page-mode layer.
    bool tagBacklog(ITagContext&, CScriptBlock& block, bool) {
        allowed = switchParameter(block, "allow");
        if (block.hasParameter("includefont")) includeFont = switchParameter(block, "includefont");
        if (block.hasParameter("messagelayer")) setMessageLayer(block.getParameter("messagelayer"));
        setIndicator(indicators[currentMessageLayerName()], block);
        if (block.hasParameter("hide")) {
            hideLayers.clear();
            splitString(block.getParameter("hide"), hideLayers, ",", "", scriptEncoding);
        }
        if (block.hasParameter("clear") && switchParameter(block, "clear")) backlog->clearPages();
        return false;
    }
    bool tagWritebacklog(ITagContext&, CScriptBlock& block, bool) {
        writing = flagParameter(block, "mode");
        return false;
    }
    bool tagBackloglayer(ITagContext& context, CScriptBlock& block, bool) {
        CTolvaneVariables& variables = context.getVariables();
        if (block.hasParameter("id")) messageLayer = block.getParameter("id");
        if (block.hasParameter("write")) writing = flagParameter(block, "write");
        if (block.hasParameter("includefont")) includeFont = flagParameter(block, "includefont");
        if (block.hasParameter("bind")) bind(flagParameter(block, "bind"));
        if (block.hasParameter("clear")) backlog->clearPages();
        if (block.hasParameter("get_page_size"))
            variables.setInt(block.getParameter("get_page_size"), backlog->getPageCount());
        if (block.hasParameter("get_displayed_page_min"))
            variables.setInt(block.getParameter("get_displayed_page_min"), backlog->getFirstDisplayed());
        if (block.hasParameter("get_displayed_page_max"))
            variables.setInt(block.getParameter("get_displayed_page_max"), backlog->getLastDisplayed());
        if (block.hasParameter("get_scroll_max"))
            variables.setInt(block.getParameter("get_scroll_max"), truncated(backlog->getScrollLimit()));
        const int32_t page = std::atoi(block.getParameter("page").c_str());
        if (block.hasParameter("page") && page >= 0 && page < backlog->getPageCount()) {
            const CBackLog::CPage& found = backlog->getPage(size_t(page));
            if (block.hasParameter("get_page_annotation"))
                variables.setString(block.getParameter("get_page_annotation"), found.annotation);
            if (block.hasParameter("get_page_offset"))
                variables.setInt(block.getParameter("get_page_offset"), truncated(found.offset));
        }
        if (block.hasParameter("set_margin_top"))
            backlog->setMarginTop(float(std::atof(block.getParameter("set_margin_top").c_str())));
        if (block.hasParameter("set_margin_middle"))
            backlog->setMarginMiddle(float(std::atof(block.getParameter("set_margin_middle").c_str())));
        if (block.hasParameter("set_margin_bottom"))
            backlog->setMarginBottom(float(std::atof(block.getParameter("set_margin_bottom").c_str())));
        return false;
    }

private:
    std::string currentMessageLayerName() const {
        return stage.engine ? stage.engine->getCurrentMessageLayerName() : std::string();
    }

    // The layer is made now when the stage has none of that name, so that the game can place and style it
    // before the backlog first opens; the current message layer stays current.
    void setMessageLayer(const std::string& name) {
        messageLayer = name;
        if (!stage.messages || !stage.engine || stage.messages->getMessageLayer(name)) return;
        const std::string current = stage.engine->getCurrentMessageLayerName();
        stage.messages->selectMessageLayer(name, 0);
        stage.messages->selectMessageLayer(current, 0);
    }

    // Truncated toward zero, kept inside the integer range.
    static int32_t truncated(float value) {
        if (!(value == value)) return 0;
        return int32_t(std::max(-2147483648.0f, std::min(2147483520.0f, std::trunc(value))));
    }

    std::shared_ptr<CBackLog> makeBacklog() {
        auto made = std::make_shared<CBackLog>(prototype);
        std::weak_ptr<CBacklogModule> self = weak_from_this();
        made->setVoicePlayer([self](const CScriptBlock& voice) {
            if (auto module = self.lock()) module->replayVoice(voice);
        });
        std::weak_ptr<IMessageLayerStage> weakStage = stage.messages;
        made->setPictureArea([weakStage] {
            auto alive = weakStage.lock();
            return alive ? alive->getPictureArea() : TRect<float>();
        });
        return made;
    }

    // The copy of the current message layer whose copies show the pages in scroll mode. Taken once, while the
    // layer is new: a copy takes the live links of what it copies, and the game may hide the layer later.
    std::shared_ptr<CTextLayer> makePrototype() {
        const std::shared_ptr<CTextLayer> current =
            finder(stage.engine ? stage.engine->getCurrentMessageLayerName() : std::string());
        if (!current) return nullptr;
        auto copy = std::dynamic_pointer_cast<CTextLayer>(current->clone(true));
        if (copy) copy->clear();
        return copy;
    }

    void bind(bool on) {
        if (!stage.messages || !stage.layers) return;
        if (!on) {
            stage.layers->removeLayerTree(messageLayer, nullptr);
            backlog->unbindBackLogLayer();
            return;
        }
        if (backlog->getPageCount() == 0) return;
        backlog->resetForScrollMode();
        stage.messages->placeLayer(messageLayer, backlog);
    }

    // The voice plays again through the sound module; no save record changes.
    void replayVoice(const CScriptBlock& voice) {
        if (auto player = voicePlayer.lock()) player->replayVoice(voice);
    }

    STextStage stage;
    TTextLayerFinder finder;
    std::weak_ptr<IVoicePlayer> voicePlayer; // the sound module's
    std::shared_ptr<CBackLog> backlog;
    std::shared_ptr<CTextLayer> prototype; // every backlog's, loaded ones too
    bool writing = true;
    bool includeFont = true;
    std::string messageLayer = kDefaultMessageLayer;
    // The backlog tag's settings: the player may open it, its indicator by message layer, the layers it
    // hides while it shows
    bool allowed = false;
    std::map<std::string, SIndicator> indicators;
    std::vector<std::string> hideLayers;
    int scriptEncoding = kCharCodeShiftJis; // splits the tag's comma lists
};

void registerBacklogTags(CTagRegistry& registry, const std::shared_ptr<CBacklogModule>& module) {
    using T = CBacklogModule;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"backlog", "allow clear hide includefont layer messagelayer", &T::tagBacklog, ETagRecord::kNone},
        {"writebacklog", "mode", &T::tagWritebacklog, ETagRecord::kNone},
        {"backloglayer",
         "bind clear get_displayed_page_max get_displayed_page_min get_page_annotation get_page_offset "
         "get_page_size get_scroll_max id includefont page set_margin_bottom set_margin_middle "
         "set_margin_top write",
         &T::tagBackloglayer, ETagRecord::kNone},
    };
    registry.addTable(module, kTable);
    registry.addBootReset([module] { module->reset(); });
}

} // namespace

std::shared_ptr<IBacklogModule> addBacklogModule(SEngineServices& services, STextStage stage,
                                                 TTextLayerFinder finder) {
    auto module = std::make_shared<CBacklogModule>(std::move(stage), std::move(finder));
    module->start();
    services.backlog = module;
    services.tagModules.push_back([module](CTagRegistry& registry) {
        module->attach();
        registerBacklogTags(registry, module);
    });
    return module;
}

} // namespace tolvane
