// The message text tags and the message-layer, link and click-wait glyph tags: they print scenario text into
// the current message layer, keep its font stack, ruby group and tween lists, record the page a load
// replays, switch between message layers and make links and the click-wait glyph.
#include "text/text_tags.h"

#include "core/char_code.h"
#include "core/charset.h"
#include "core/field_visitors.h"
#include "core/pack_context.h"
#include "core/tolvane_pack_file.h"
#include "display/ease_parameter.h"
#include "display/i_layer_stage.h"
#include "display/i_message_layer_stage.h"
#include "display/i_stage.h"
#include "display/i_widget_stage.h"
#include "display/layer.h"
#include "display/layer_set.h"
#include "graphics/graphics_renderer.h"
#include "graphics/image_loaders.h"
#include "script/engine_state_record.h"
#include "script/i_engine_stage.h"
#include "script/i_message_text.h"
#include "script/save_records.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tolvane_variables.h"
#include "text/backlog_tags.h"
#include "text/font_cache.h"
#include "text/font_renderer.h"
#include "text/free_type_font.h"
#include "text/linkable_text_layer.h"
#include "text/rendered_font.h"
#include "text/system_font.h"
#include "text/text_layer.h"
#include "text/text_property.h"
#include "text/text_tween_record.h"

#include <cstdlib>
#include <deque>
#include <map>
#include <set>

namespace tolvane {
namespace {

using TFontStack = std::deque<CFontProperty>;
using TTweenList = CTextLayer::TTweenList;

// The click-wait glyph of one message layer.
struct SGlyphInfo {
    bool homing = false;
    bool hasLayer = false;
    bool hasPageLayer = false;
    std::string layer;
    std::string pageLayer;
    int32_t x = 0, y = 0;
    int32_t pageX = 0, pageY = 0;
};

// The click-wait glyph as its saved object, each member under its own tag.
class CGlyphRecord : public ISerializable {
public:
    explicit CGlyphRecord(SGlyphInfo& glyph) : glyph(glyph) {}
    void save(CSerializer& s) override {
        CFieldWriter writer(s);
        visitFields(writer);
    }
    // Absent flags and texts keep their values; absent coordinates are 0.
    void load(CSerializer& s) override {
        glyph.x = glyph.y = glyph.pageX = glyph.pageY = 0;
        CFieldReader reader(s);
        visitFields(reader);
    }

private:
    template <class Visitor> void visitFields(Visitor& v) {
        v.field(1, glyph.homing);
        v.field(2, glyph.hasLayer);
        v.field(3, glyph.hasPageLayer);
        v.field(4, glyph.layer);
        v.field(5, glyph.pageLayer);
        v.field(6, glyph.x);
        v.field(7, glyph.y);
        v.field(8, glyph.pageX);
        v.field(9, glyph.pageY);
    }

    SGlyphInfo& glyph;
};

// Least bytes of a string, and of a counted list, so that a damaged count is cut down to what the rest of the
// record can hold.
constexpr uint32_t kStringMinBytes = 4;
constexpr uint32_t kCountBytes = 4;

// The text module's fields of the saved state record, each a copy of the module's value so that a record
// read from a file can be checked whole before the engine is reset for it.
struct SDefaultFontField : ISavedField {
    void save(CSerializer& s, uint32_t tag) override { s.writeObjectField(font, tag); }
    void load(CSerializer& s, uint32_t tag) override { s.readObjectField(font, tag); }
    CFontProperty font;
};

// Tween lists by message layer: count, then each name and its list.
struct STweenListsField : ISavedField {
    void save(CSerializer& s, uint32_t tag) override {
        s.writeNamedEntries(
            lists, tag, [&](const CTextLayer::TTweenList& list) { CTextTweenRecord::saveList(s, list, 0); });
    }
    void load(CSerializer& s, uint32_t tag) override {
        s.readNamedEntries(lists, tag, kStringMinBytes + kCountBytes,
                           [&](std::string name) { CTextTweenRecord::loadList(s, lists[name], 0); });
    }
    std::map<std::string, CTextLayer::TTweenList> lists;
};

struct SGlyphsField : ISavedField {
    void save(CSerializer& s, uint32_t tag) override {
        s.writeNamedEntries(glyphs, tag, [&](SGlyphInfo& glyph) {
            CGlyphRecord record(glyph);
            s.writeObjectField(record, 0);
        });
    }
    void load(CSerializer& s, uint32_t tag) override {
        s.readNamedEntries(glyphs, tag, kStringMinBytes + s.scopedElementMinBytes(), [&](std::string name) {
            SGlyphInfo glyph;
            CGlyphRecord record(glyph);
            s.readObjectField(record, 0);
            glyphs.emplace(std::move(name), std::move(glyph));
        });
    }
    std::map<std::string, SGlyphInfo> glyphs;
};

// Font stacks by message layer: count, then each name, its property count and the properties oldest first.
struct SFontStacksField : ISavedField {
    void save(CSerializer& s, uint32_t tag) override {
        s.writeNamedEntries(stacks, tag, [&](TFontStack& stack) { s.writeObjectList(stack, 0); });
    }
    void load(CSerializer& s, uint32_t tag) override {
        s.readNamedEntries(stacks, tag, kStringMinBytes + kCountBytes,
                           [&](std::string name) { s.readObjectList(stacks[name], 0); });
    }
    std::map<std::string, TFontStack> stacks;
};

// An indent left open, as its saved object: its closer and the x its lines start at.
class COpenIndentRecord : public ISerializable {
public:
    COpenIndentRecord() = default;
    explicit COpenIndentRecord(const CTextLayer::SOpenIndent& indent) : indent(indent) {}
    void save(CSerializer& s) override {
        CFieldWriter writer(s);
        visitFields(writer);
    }
    void load(CSerializer& s) override {
        indent = CTextLayer::SOpenIndent();
        CFieldReader reader(s);
        visitFields(reader);
    }
    CTextLayer::SOpenIndent indent;

private:
    template <class Visitor> void visitFields(Visitor& v) {
        v.field(1, indent.closer);
        v.field(2, indent.x);
    }
};

// The indents each message layer's page began in: count, then each name and its indents outermost first.
struct SPageIndentsField : ISavedField {
    void save(CSerializer& s, uint32_t tag) override {
        s.writeNamedEntries(indents, tag, [&](CTextLayer::TOpenIndents& open) {
            std::vector<COpenIndentRecord> records(open.begin(), open.end());
            s.writeObjectList(records, 0);
        });
    }
    void load(CSerializer& s, uint32_t tag) override {
        s.readNamedEntries(indents, tag, kStringMinBytes + kCountBytes, [&](std::string name) {
            std::vector<COpenIndentRecord> records;
            s.readObjectList(records, 0);
            CTextLayer::TOpenIndents& open = indents[name];
            for (const COpenIndentRecord& record : records) open.push_back(record.indent);
        });
    }
    std::map<std::string, CTextLayer::TOpenIndents> indents;
};

enum : uint32_t {
    kFieldDefaultFont = 63,
    kFieldTweensIn = 13,
    kFieldTweensOut = 14,
    kFieldTweensShow = 59,
    kFieldTweensHide = 60,
    kFieldClickWaitGlyphs = 18,
    kFieldFontStacks = 25,
    kFieldPageIndents = 87,
};

template <class Field> const Field* findField(const CEngineStateRecord& record, uint32_t tag) {
    const auto found = record.moduleFields.find(tag);
    return found == record.moduleFields.end() ? nullptr : dynamic_cast<const Field*>(found->second.get());
}

// A parameter tested for truth: present and not "0".
bool isOn(const CScriptBlock& block, const char* key) {
    return block.hasParameter(key) && switchParameter(block, key);
}

// Text of the script for a log line, which takes UTF-8.
std::string toUtf8(const std::string& text) {
    return CharCodeKind == kCharCodeUtf8
               ? text
               : convertCharset(text, charsetOfCharCode(CharCodeKind), Charset::Utf8);
}

int easeNumber(const std::string& name) {
    if (name == "none") return 0;
    static const char* const kCurves[] = {"quad", "cubic", "quart", "quint",   "expo",
                                          "circ", "sine",  "back",  "elastic", "bounce"};
    static const char* const kKinds[] = {"easeinout_", "easein_", "easeout_"};
    static const int kKindOffset[] = {2, 0, 1};
    for (int k = 0; k < 3; ++k) {
        const std::string prefix = kKinds[k];
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string curve = name.substr(prefix.size());
        for (int c = 0; c < 10; ++c)
            if (curve == kCurves[c]) return 1 + c * 3 + kKindOffset[k];
    }
    return 31;
}

// The Lua host's restoreFontCache. The folder is read like every game file, through the packs, into pages of
// the stage's renderer; a folder without an index restores nothing and says so.
bool restoreFontCacheFolder(CFontCache& cache, IWidgetStage& stage,
                            const std::shared_ptr<CPackContext>& packs, const std::string& folder) {
    auto file = std::make_shared<CTolvanePackFile>(packs);
    if (file->open(folder + "index.dat")) {
        cache.log("font cache: " + folder + "index.dat is missing; no glyph is restored");
        return true;
    }
    file->close();
    return cache.loadFontCache(file, stage.getWidgetRenderer(), stage.getWidgetImageLoaders(), folder);
}

class CMessageText : public IMessageText, public std::enable_shared_from_this<CMessageText> {
public:
    CMessageText(STextStage stage, std::shared_ptr<CFontCache> fontCache)
        : stage(std::move(stage)), fontCache(std::move(fontCache)) {
        reset();
    }

    // The stage's maker of message layers: a linkable text layer over its own glyph renderer, whose font
    // chain tries FreeType faces, then pre-rendered fonts, then the system's fonts.
    std::shared_ptr<ILayer> makeLayer(const IMessageLayerStage::SMessageLayerParts& parts) {
        renderer = parts.renderer;
        std::vector<std::shared_ptr<CFont>> chain{
            std::make_shared<CFreeTypeFont>(parts.files, fontCache),
            std::make_shared<CRenderedFont>(parts.images, parts.files, fontCache),
            std::make_shared<CSystemFont>(fontCache)};
        auto fonts = std::make_shared<CFontRenderer>(std::move(chain), parts.renderer, fontCache);
        fonts->setCodeKind(CharCodeKind);
        return std::make_shared<CLinkableTextLayer>(fonts, parts.renderer, parts.tweens);
    }

    // The default font before any "fontdefault": the face's name in the script's character set.
    static CFontProperty initialDefaultFont() {
        CFontProperty font;
        if (CharCodeKind == kCharCodeUtf8) {
            font.face = sjisToUtf8(font.face);
            font.rubyface = font.face;
        }
        return font;
    }

    void reset() {
        defaultFont = initialDefaultFont();
        messageFontStacks.clear();
        pageFontStacks.clear();
        pageIndents.clear();
        for (auto* lists : {&tweensIn, &tweensOut, &tweensShow, &tweensHide}) lists->clear();
        rubyOpen = false;
        rubyBaseText.clear();
        rubyText.clear();
        messageLayerStack.clear();
        clickWaitGlyphs.clear();
        layeredLayers.clear();
        shownGlyphPath.clear();
        if (glyphHolder) {
            glyphHolder->setLayer(std::string(), nullptr);
            glyphHolder->flip();
        }
        homingGlyph.reset();
        homingHost.reset();
    }

    // The linkable text of the message layer called name; null when there is none.
    std::shared_ptr<CLinkableTextLayer> findTextLayer(const std::string& name) {
        return linkableTextOf(stage.messages->getMessageLayer(name));
    }

    // ---- IMessageText

    bool turnsPage(const std::string& tagName) const override { return tagName == "rp"; }

    void showClickWaitGlyph(bool pageEnd) override {
        const auto found = clickWaitGlyphs.find(currentName());
        if (found == clickWaitGlyphs.end()) return;
        if (!shownGlyphPath.empty()) return;
        const SGlyphInfo& glyph = found->second;
        std::string path;
        int32_t x = 0, y = 0;
        if (pageEnd && glyph.hasPageLayer && !glyph.pageLayer.empty()) {
            path = glyph.pageLayer;
            x = glyph.pageX;
            y = glyph.pageY;
        } else if (glyph.hasLayer && !glyph.layer.empty()) {
            path = glyph.layer;
            x = glyph.x;
            y = glyph.y;
        } else {
            return;
        }
        if (glyph.homing) {
            const std::shared_ptr<CLinkableTextLayer> layer = findTextLayer(currentName());
            if (!layer || !renderer) return;
            std::shared_ptr<CLayerSet> follower = stage.messages->takeLayer(path);
            if (!follower) return;
            if (!glyphHolder) glyphHolder = std::make_shared<CLayerSet>(renderer);
            follower->setLeft(float(x));
            follower->setTop(float(y));
            follower->setVisible(true);
            glyphHolder->setLayer(std::string(), follower);
            glyphHolder->flip();
            // The holder has no width of its own: the room the glyph needs beside the text is its own.
            layer->attachGlyphLayer(glyphHolder, follower->getWidth());
            homingGlyph = std::move(follower);
            homingHost = layer;
            shownGlyphPath = path;
            return;
        }
        if (auto object = stage.layers->findTweenTarget(path)) {
            object->setVisible(true);
            shownGlyphPath = path;
        }
    }

    void hideClickWaitGlyph() override {
        if (homingGlyph) {
            glyphHolder->setLayer(std::string(), nullptr);
            glyphHolder->flip();
            homingGlyph->setVisible(false);
            if (auto host = homingHost.lock()) host->attachGlyphLayer(nullptr);
            stage.messages->putLayer(shownGlyphPath, std::move(homingGlyph));
            homingHost.reset();
            shownGlyphPath.clear();
        }
        if (!shownGlyphPath.empty()) {
            if (auto object = stage.layers->findTweenTarget(shownGlyphPath)) object->setVisible(false);
            shownGlyphPath.clear();
        }
    }

    void setMessageWindowHidden(bool hidden) override {
        const std::shared_ptr<CLinkableTextLayer> layer = findTextLayer(currentName());
        if (!layer) return;
        // Only links that were on come back on: a choice made, or links the script switched off, stay off.
        if (hidden) {
            linksHidden = layer->hasLinksEnabled() ? layer : nullptr;
            layer->disableLinks();
        } else {
            if (linksHidden.lock() == layer) layer->enableLinks();
            linksHidden.reset();
        }
        layer->resetTweens();
        layer->playTweens((hidden ? tweensHide : tweensShow)[currentName()], false);
    }

    void selectMessageLayer(const std::string& name, bool layered) override {
        stage.messages->selectMessageLayer(name, layered ? 1 : 0);
        if (layered) layeredLayers.insert(name);
        giveInTweens();
    }

    std::vector<std::string> getPageFontTags(const std::string& name) const override {
        std::vector<std::string> texts;
        const auto found = pageFontStacks.find(name);
        if (found != pageFontStacks.end())
            for (const CFontProperty& font : found->second) texts.push_back(font.toTagText());
        return texts;
    }

    std::string getCurrentMessageLayer() const override { return currentName(); }

    void showRestoredPage(bool hidden) override {
        CLinkableTextLayer* layer = current();
        if (!layer) return;
        // The page comes back as the last of scein and sceout left it; a hidden one without an animation.
        layer->playTweens((hidden ? tweensHide : tweensShow)[currentName()], false);
        if (hidden) layer->stopTweens();
    }

    std::optional<bool> pageHiddenBy(const std::string& tagName) const override {
        if (tagName == "sceout") return true;
        if (tagName == "scein") return false;
        return std::nullopt;
    }

    void hideRestoredGlyphs() override {
        hideClickWaitGlyph();
        for (const auto& [name, glyph] : clickWaitGlyphs)
            for (const std::string* path : {&glyph.layer, &glyph.pageLayer})
                if (!path->empty()) hideLayer(*path);
    }

    void captureState(CEngineStateRecord& record) const override {
        record.currentMessageLayer = stage.engine->getCurrentMessageLayerName();
        record.messageLayerStack =
            std::vector<std::string>(messageLayerStack.begin(), messageLayerStack.end());
        record.layeredMessageLayers = std::vector<std::string>(layeredLayers.begin(), layeredLayers.end());
        auto font = std::make_shared<SDefaultFontField>();
        font->font = defaultFont;
        record.moduleFields[kFieldDefaultFont] = font;
        for (uint32_t tag : {kFieldTweensIn, kFieldTweensOut, kFieldTweensShow, kFieldTweensHide}) {
            auto lists = std::make_shared<STweenListsField>();
            lists->lists = *tweenLists(tag);
            record.moduleFields[tag] = lists;
        }
        auto glyphs = std::make_shared<SGlyphsField>();
        glyphs->glyphs = clickWaitGlyphs;
        record.moduleFields[kFieldClickWaitGlyphs] = glyphs;
        auto stacks = std::make_shared<SFontStacksField>();
        stacks->stacks = pageFontStacks;
        record.moduleFields[kFieldFontStacks] = stacks;
        auto indents = std::make_shared<SPageIndentsField>();
        indents->indents = pageIndents;
        record.moduleFields[kFieldPageIndents] = indents;
    }

    std::shared_ptr<ISavedField> makeSavedField(uint32_t tag) const override {
        switch (tag) {
        case kFieldDefaultFont: {
            auto font = std::make_shared<SDefaultFontField>();
            font->font = initialDefaultFont();
            return font;
        }
        case kFieldTweensIn:
        case kFieldTweensOut:
        case kFieldTweensShow:
        case kFieldTweensHide:
            return std::make_shared<STweenListsField>();
        case kFieldClickWaitGlyphs:
            return std::make_shared<SGlyphsField>();
        case kFieldFontStacks:
            return std::make_shared<SFontStacksField>();
        case kFieldPageIndents:
            return std::make_shared<SPageIndentsField>();
        default:
            return nullptr;
        }
    }

    void applyState(const CEngineStateRecord& record) override {
        if (record.messageLayerStack)
            messageLayerStack.assign(record.messageLayerStack->begin(), record.messageLayerStack->end());
        if (record.currentMessageLayer) stage.messages->selectMessageLayer(*record.currentMessageLayer, 0);
        if (const auto* font = findField<SDefaultFontField>(record, kFieldDefaultFont))
            defaultFont = font->font;
        for (uint32_t tag : {kFieldTweensIn, kFieldTweensOut, kFieldTweensShow, kFieldTweensHide})
            if (const auto* lists = findField<STweenListsField>(record, tag)) *tweenLists(tag) = lists->lists;
        giveInTweens();
        if (const auto* glyphs = findField<SGlyphsField>(record, kFieldClickWaitGlyphs))
            clickWaitGlyphs = glyphs->glyphs;
        if (const auto* stacks = findField<SFontStacksField>(record, kFieldFontStacks))
            pageFontStacks = stacks->stacks;
        if (const auto* indents = findField<SPageIndentsField>(record, kFieldPageIndents))
            pageIndents = indents->indents;
    }

    // Each layer's font stack is the one its page began with, and its top is in force, before the page's
    // own font tags are replayed over it; so are the indents its page began in, which the page's records
    // cannot open again (their openers were on an earlier page).
    void restoreBeforeReplay() override {
        const std::string name = currentName();
        messageFontStacks = pageFontStacks;
        for (const auto& [layerName, stack] : messageFontStacks) {
            if (stack.empty()) continue;
            stage.messages->selectMessageLayer(layerName, 0);
            giveInTweens();
            if (CLinkableTextLayer* layer = current()) layer->property = stack.back();
        }
        for (const auto& [layerName, indents] : pageIndents) {
            stage.messages->selectMessageLayer(layerName, 0);
            giveInTweens();
            if (CLinkableTextLayer* layer = current()) layer->setOpenIndents(indents);
        }
        stage.messages->selectMessageLayer(name, 0);
    }

    // A layered message layer moved with its branch of the layer tree keeps its text state under its new
    // name; one deleted with its branch (to empty) leaves none, so that the name starts afresh. The current
    // one, made again by the stage, starts as chgmsg starts a new layer.
    void renameMessageLayer(const std::string& from, const std::string& to) {
        auto move = [&](auto& map) {
            auto found = map.find(from);
            if (found == map.end()) return;
            auto value = std::move(found->second);
            map.erase(found);
            if (!to.empty()) map[to] = std::move(value);
        };
        move(messageFontStacks);
        move(pageFontStacks);
        move(pageIndents);
        for (auto* lists : {&tweensIn, &tweensOut, &tweensShow, &tweensHide}) move(*lists);
        move(clickWaitGlyphs);
        if (layeredLayers.erase(from) != 0 && !to.empty()) layeredLayers.insert(to);
        if (to.empty()) {
            if (from == currentName()) startFontStack(from);
            return;
        }
        for (std::string& name : messageLayerStack)
            if (name == from) name = to;
    }

    // ---- Message text

    bool tagPrint(ITagContext& context, CScriptBlock& block, bool replay) {
        if (rubyOpen) {
            rubyBaseText += block.getParameter("data");
            record(context, block, replay);
            return false;
        }
        if (context.isDebugSkipping()) {
            record(context, block, replay);
            return false;
        }
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        const std::string& data = block.getParameter("data");
        size_t rest = 0;
        const int result = layer->print(data, &rest);
        if (result >= 0) {
            record(context, block, replay);
            return false;
        }
        rest = std::min(rest, data.size());
        // The part placed before the failing unit is on the page: a load and the backlog must show it too.
        CScriptBlock printed = block;
        printed.parameters["data"] = data.substr(0, rest);
        // With overflow 0 a page that cannot hold the unit would be turned for ever: the unit goes as too
        // wide. Any other overflow drops the rest anyway.
        if (result == CTextLayer::kPrintTooWide || (topOverflow() == 0 && pageCannotHold(*layer))) {
            context.logBlockText(2, block,
                                 "このシナリオブロックは単体で一行に収まらないため無視されます。(" +
                                     toUtf8(data.substr(rest)) + ")");
            if (rest > 0) record(context, printed, replay);
            return false;
        }
        context.logBlockText(2, block,
                             "メッセージレイヤーがあふれました。(" + toUtf8(data.substr(rest)) + ")");
        context.getVariables().setInt("s.overflowed", 1);
        if (topOverflow() == 0) {
            CScriptBlock remainder = block;
            remainder.parameters["data"] = data.substr(rest);
            context.queueNextBlocks({CScriptBlock("@"), CScriptBlock("rp"), remainder});
        }
        record(context, printed, replay);
        return false;
    }

    bool tagAt(ITagContext& context, CScriptBlock&, bool) {
        if (CLinkableTextLayer* layer = current())
            layer->playTweens(context.isSkipping() ? emptyList : tweensIn[currentName()], true);
        context.setRunState(ITagContext::STATUS_CLICK_WAIT);
        return false;
    }

    bool tagRt(ITagContext& context, CScriptBlock& block, bool replay) {
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        layer->newLine(isOn(block, "omitblankline"));
        record(context, block, replay);
        return false;
    }

    bool tagRp(ITagContext& context, CScriptBlock& block, bool replay) {
        const std::string name = currentName();
        if (!replay) {
            if (SSaveRecords* records = context.getSaveRecords(false)) {
                if (CLinkableTextLayer* layer = current(); layer && backlog)
                    backlog->recordPage(context, block, *layer, pageFontStacks[name],
                                        records->pageTagRecords[name]);
                records->pageTagRecords[name].clear();
                for (const SMessageLayerSetting& setting : kMessageLayerSettings)
                    rollOver((*records).*setting.page, (*records).*setting.carried, name);
            }
            pageFontStacks[name] = messageFontStacks[name];
        }
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        if (context.isSkipping())
            layer->clear();
        else
            layer->clearWithTweens(tweensOut[name]);
        if (!replay) {
            // A quotation may go on across the page: its indent is open on the new page too.
            CTextLayer::TOpenIndents open = layer->getOpenIndents();
            if (open.empty())
                pageIndents.erase(name);
            else
                pageIndents[name] = std::move(open);
        }
        return false;
    }

    bool tagRuby(ITagContext& context, CScriptBlock& block, bool replay) {
        if (rubyOpen) {
            context.logBlockText(1, block, "rubyタグは二重にできません。");
        } else {
            rubyOpen = true;
            rubyBaseText.clear();
            rubyText = block.getParameter("text");
        }
        record(context, block, replay);
        return false;
    }

    bool tagEndRuby(ITagContext& context, CScriptBlock& block, bool replay) {
        if (!rubyOpen) {
            context.logBlockText(1, block, "対になるrubyタグが見つかりません。");
            return false;
        }
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        const int result = layer->addText(rubyBaseText, rubyText);
        if (result == CTextLayer::kPrintTooWide ||
            (result == CTextLayer::kPrintFull && topOverflow() == 0 && pageCannotHold(*layer))) {
            context.logBlockText(2, block,
                                 "このシナリオブロックは単体で一行に収まらないため無視されます。(" +
                                     toUtf8(rubyBaseText) + ")");
            rubyOpen = false;
            return false;
        }
        if (result == CTextLayer::kPrintFull) {
            context.logBlockText(2, block,
                                 "メッセージレイヤーがあふれました。(" + toUtf8(rubyBaseText) + ")");
            context.getVariables().setInt("s.overflowed", 1);
            if (topOverflow() == 0) {
                // The whole group is printed again on the next page, opened and filled again there, so that
                // the new page's records hold the group whole and a load or the backlog can replay it.
                CScriptBlock open("ruby");
                open.parameters["text"] = rubyText;
                CScriptBlock base("print");
                base.parameters["data"] = rubyBaseText;
                rubyOpen = false;
                context.queueNextBlocks({CScriptBlock("@"), CScriptBlock("rp"), open, base, block});
                return false;
            }
        }
        rubyOpen = false;
        record(context, block, replay);
        return false;
    }

    // ---- Fonts

    bool tagFontdefault(ITagContext&, CScriptBlock& block, bool) {
        defaultFont.setFromTag(block);
        return false;
    }

    bool tagFontinit(ITagContext& context, CScriptBlock& block, bool replay) {
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        layer->property = defaultFont;
        TFontStack& stack = messageFontStacks[currentName()];
        stack.clear();
        stack.push_back(defaultFont);
        // On a page with no text yet this is the look the page starts in, which the backlog replays it in
        // (it replays no "fontinit"); a layer's first page has no start look otherwise.
        if (!replay && layer->getCharCount() == 0) pageFontStacks[currentName()] = stack;
        record(context, block, replay);
        return false;
    }

    bool tagFont(ITagContext& context, CScriptBlock& block, bool replay) {
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        TFontStack& stack = messageFontStacks[currentName()];
        CFontProperty font;
        static_cast<CTextProperty&>(font) = layer->property;
        // The layer's record has no overflow of its own: the top of the stack carries it on.
        if (!stack.empty()) font.overflow = stack.back().overflow;
        font.setFromTag(block);
        layer->property = font;
        const bool push = stack.empty() || !block.hasParameter("stack") || switchParameter(block, "stack");
        if (push)
            stack.push_back(font);
        else
            stack.back() = font;
        record(context, block, replay);
        return false;
    }

    bool tagEndFont(ITagContext& context, CScriptBlock& block, bool replay) {
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        TFontStack& stack = messageFontStacks[currentName()];
        // Nothing to close: not recorded, or every load and the backlog would meet the stray tag again.
        if (stack.size() <= 1) {
            context.logBlockText(3, block, "対になるfontタグが見つかりません。");
            return false;
        }
        stack.pop_back();
        layer->property = stack.back();
        record(context, block, replay);
        return false;
    }

    // ---- Line breaking

    bool tagProhibit(ITagContext& context, CScriptBlock& block, bool replay) {
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        layer->setProhibit(splitSet(*layer, block.getParameter("head")),
                           splitSet(*layer, block.getParameter("foot")));
        if (!replay) {
            record(context, block, replay);
            if (SSaveRecords* records = context.getSaveRecords(false))
                records->pageProhibitRecords[currentName()] = block;
        }
        return false;
    }

    bool tagIndent(ITagContext& context, CScriptBlock& block, bool replay) {
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        const std::vector<std::string> characters = split(*layer, block.getParameter("pair"));
        CTextLayer::TIndentPairs pairs;
        for (size_t i = 0; i + 1 < characters.size(); i += 2) pairs[characters[i]] = characters[i + 1];
        layer->setIndent(pairs, intParameter(block, "range"), isOn(block, "logicalrange"),
                         isOn(block, "nest"));
        if (!replay) {
            record(context, block, replay);
            if (SSaveRecords* records = context.getSaveRecords(false))
                records->pageIndentRecords[currentName()] = block;
        }
        return false;
    }

    bool tagIndentmodify(ITagContext& context, CScriptBlock& block, bool replay) {
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        if (block.hasParameter("unindent")) layer->unindent(intParameter(block, "unindent"));
        record(context, block, replay);
        return false;
    }

    bool tagWordparts(ITagContext& context, CScriptBlock& block, bool replay) {
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        layer->setWordParts(splitSet(*layer, block.getParameter("parts")));
        if (!replay) {
            record(context, block, replay);
            if (SSaveRecords* records = context.getSaveRecords(false))
                records->pageWordPartsRecords[currentName()] = block;
        }
        return false;
    }

    // ---- Text tweens

    bool tagScein(ITagContext& context, CScriptBlock& block, bool replay) {
        return playAll(context, block, replay, tweensShow);
    }

    bool tagSceout(ITagContext& context, CScriptBlock& block, bool replay) {
        return playAll(context, block, replay, tweensHide);
    }

    bool tagScetween(ITagContext& context, CScriptBlock& block, bool) {
        const std::string& mode = block.getParameter("mode");
        const std::string& type = block.getParameter("type");
        TTweenList* list = findList(type);
        if (!list) return false;
        if (mode == "init") {
            list->clear();
        } else if (mode == "add") {
            list->push_back(readTween(block, type));
            warnOfUnknownEasing(context, block);
        }
        if (type == "in")
            if (CLinkableTextLayer* layer = current()) layer->setInTweens(*list);
        return false;
    }

    // ---- Message layers

    bool tagChgmsg(ITagContext& context, CScriptBlock& block, bool) {
        if (!block.hasParameter("stack") || switchParameter(block, "stack"))
            messageLayerStack.push_back(currentName());
        const std::string name =
            block.hasParameter("id") ? block.getParameter("id") : std::to_string(context.drawRandom());
        if (!block.hasParameter("layered")) {
            stage.messages->selectMessageLayer(name, 0);
        } else if (block.getParameter("layered") == "0") {
            stage.messages->selectMessageLayer(name, -1);
            layeredLayers.erase(name);
            if (ISaveData::TLayerRecords* records = context.getLayerRecords(false)) records->erase(name);
        } else {
            stage.messages->selectMessageLayer(name, 1);
            layeredLayers.insert(name);
        }
        giveInTweens();
        if (messageFontStacks.count(name) == 0) startFontStack(name);
        announce(context, block, name);
        return false;
    }

    bool tagEndChgmsg(ITagContext& context, CScriptBlock& block, bool) {
        if (messageLayerStack.empty()) {
            context.logBlockText(3, block,
                                 "対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは " +
                                     toUtf8(currentName()) + " です。");
            return false;
        }
        const std::string name = messageLayerStack.back();
        messageLayerStack.pop_back();
        stage.messages->selectMessageLayer(name, 0);
        giveInTweens();
        announce(context, block, name);
        return false;
    }

    // ---- Links

    bool tagLink(ITagContext& context, CScriptBlock& block, bool replay) {
        linkContext = &context;
        if (!block.hasParameter("file")) block.parameters["file"] = context.getScriptFile();
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        const std::string type = block.hasParameter("type") ? block.getParameter("type") : "0";
        const std::weak_ptr<CMessageText> self = weak_from_this();
        const std::weak_ptr<CLinkableTextLayer> shown = findTextLayer(currentName());
        const CScriptBlock event = block;
        auto click = [self, shown, event] {
            auto module = self.lock();
            if (!module || !module->linkContext || module->linkContext->runLinkClick(event)) return;
            // Pressed unseen: the click switched the links off for a choice the player never made.
            if (auto layer = shown.lock()) layer->enableLinks();
        };
        if (type == "0") {
            layer->beginLink(click, nullptr, nullptr);
        } else if (type == "1") {
            std::vector<uint32_t> colors;
            for (const char* key : {"color", "shadowcolor", "outlinecolor"})
                colors.push_back(uint32_t(std::strtoul(block.getParameter(key).c_str(), nullptr, 16)));
            layer->beginLinkWithColors(click, nullptr, nullptr, colors);
        }
        record(context, block, replay);
        return false;
    }

    bool tagEndLink(ITagContext& context, CScriptBlock& block, bool replay) {
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        layer->endLink();
        record(context, block, replay);
        return false;
    }

    bool tagLinkreset(ITagContext&, CScriptBlock&, bool) {
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        layer->enableLinks();
        return false;
    }

    bool tagLinkdisable(ITagContext&, CScriptBlock&, bool) {
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        layer->disableLinks();
        return false;
    }

    // ---- The click-wait glyph

    bool tagGlyph(ITagContext&, CScriptBlock& block, bool) {
        SGlyphInfo& glyph = clickWaitGlyphs[currentName()];
        if (!block.hasParameter("layer")) {
            glyph.hasLayer = false;
        } else {
            glyph.hasLayer = true;
            glyph.layer = block.getParameter("layer");
            hideLayer(glyph.layer);
        }
        if (block.hasParameter("left")) glyph.x = intParameter(block, "left");
        if (block.hasParameter("top")) glyph.y = intParameter(block, "top");
        if (!block.hasParameter("rplayer")) {
            glyph.hasPageLayer = glyph.hasLayer;
            glyph.pageLayer = glyph.layer;
            glyph.pageX = glyph.x;
            glyph.pageY = glyph.y;
        } else {
            glyph.hasPageLayer = true;
            glyph.pageLayer = block.getParameter("rplayer");
            if (block.hasParameter("rpleft")) glyph.pageX = intParameter(block, "rpleft");
            if (block.hasParameter("rptop")) glyph.pageY = intParameter(block, "rptop");
            hideLayer(glyph.pageLayer);
        }
        if (block.hasParameter("homing")) glyph.homing = switchParameter(block, "homing");
        return false;
    }

private:
    std::string currentName() const { return stage.engine->getCurrentMessageLayerName(); }

    // The current layer, new under name, takes the default font, which its stack starts with.
    void startFontStack(const std::string& name) {
        if (CLinkableTextLayer* layer = current()) layer->property = defaultFont;
        messageFontStacks[name] = TFontStack{defaultFont};
        pageFontStacks[name] = messageFontStacks[name];
    }

    // The stage holds the layer, so the pointer stays good while the tag runs.
    CLinkableTextLayer* current() { return findTextLayer(currentName()).get(); }

    // The current layer plays the "in" list its name holds: a layer made again (by a load, or by chgmsg
    // after one) starts without the copy the text tween tag gave the old one.
    void giveInTweens() {
        CLinkableTextLayer* layer = current();
        if (!layer) return;
        const auto found = tweensIn.find(currentName());
        layer->setInTweens(found == tweensIn.end() ? TTweenList() : found->second);
    }

    // No page can take the unit, as the page is empty or a line is taller than the text area: turning
    // pages (overflow 0) would never place it.
    static bool pageCannotHold(CLinkableTextLayer& layer) {
        return (layer.getCharCount() == 0 && layer.getCurrentLine() == 0) ||
               layer.blockHeight() > layer.property.height;
    }

    int topOverflow() {
        const TFontStack& stack = messageFontStacks[currentName()];
        return stack.empty() ? 0 : stack.back().overflow;
    }

    void record(ITagContext& context, const CScriptBlock& block, bool replay) {
        if (replay) return;
        if (SSaveRecords* records = context.getSaveRecords(false))
            records->pageTagRecords[currentName()].push_back(block);
    }

    static void rollOver(SSaveRecords::TBlocks& page, SSaveRecords::TBlocks& kept, const std::string& name) {
        const auto found = page.find(name);
        if (found == page.end()) return;
        kept[name] = found->second;
        page.erase(found);
    }

    static std::vector<std::string> split(CLinkableTextLayer& layer, const std::string& text) {
        std::vector<std::string> characters;
        for (size_t pos = 0; pos < text.size();) {
            const size_t length = layer.characterLengthAt(text, pos);
            characters.push_back(text.substr(pos, length));
            pos += length;
        }
        return characters;
    }

    static CTextLayer::TStringSet splitSet(CLinkableTextLayer& layer, const std::string& text) {
        const std::vector<std::string> characters = split(layer, text);
        return CTextLayer::TStringSet(characters.begin(), characters.end());
    }

    bool playAll(ITagContext& context, CScriptBlock& block, bool replay,
                 std::map<std::string, TTweenList>& lists) {
        CLinkableTextLayer* layer = current();
        if (!layer) return true;
        layer->resetTweens();
        layer->playTweens(lists[currentName()], false);
        record(context, block, replay);
        return false;
    }

    std::map<std::string, TTweenList>* tweenLists(uint32_t tag) {
        switch (tag) {
        case kFieldTweensIn:
            return &tweensIn;
        case kFieldTweensOut:
            return &tweensOut;
        case kFieldTweensShow:
            return &tweensShow;
        default:
            return &tweensHide;
        }
    }
    const std::map<std::string, TTweenList>* tweenLists(uint32_t tag) const {
        return const_cast<CMessageText*>(this)->tweenLists(tag);
    }

    TTweenList* findList(const std::string& type) {
        const std::string name = currentName();
        if (type == "in") return &tweensIn[name];
        if (type == "out") return &tweensOut[name];
        if (type == "show") return &tweensShow[name];
        if (type == "hide") return &tweensHide[name];
        // The page-turning lists belong to the backlog, which saves them with its pages.
        for (const bool up : {false, true})
            for (const bool out : {false, true})
                if (type == std::string(up ? "backlog_up_" : "backlog_down_") + (out ? "out" : "in"))
                    return backlog ? &backlog->getBacklog().getTweenList(up, out) : nullptr;
        return nullptr;
    }

    static CTextLayer::CTweenInfo readTween(const CScriptBlock& block, const std::string& type) {
        static const char* const kParams[] = {"left", "top", "alpha", "xscale", "yscale", "rotate"};
        // Any other name makes a record of no property, which moves nothing.
        constexpr int kNoProperty = 6;
        CTextLayer::CTweenInfo info;
        info.param = kNoProperty;
        const std::string& param = block.getParameter("param");
        const std::string entire = "entire";
        for (int i = 0; i < 6; ++i) {
            if (param == kParams[i]) info.param = i;
            if (param == entire + kParams[i]) {
                info.param = i;
                info.entire = true;
            }
        }
        info.ease = block.hasParameter("ease") ? easeNumber(block.getParameter("ease")) : 31;
        info.diff = float(std::atof(block.getParameter("diff").c_str()));
        if (info.param == CTextLayer::kTweenAlpha) info.diff /= 255.0f;
        if (info.param == CTextLayer::kTweenXScale || info.param == CTextLayer::kTweenYScale)
            info.diff /= 100.0f;
        info.delay = int(durationParameter(block, "delay"));
        info.time = int(durationParameter(block, block.hasParameter("time") ? "time" : "msec"));
        info.randomdelay = isOn(block, "randomdelay");
        info.yoyo = 0;
        info.direction =
            !(type == "in" || type == "show" || type == "backlog_down_in" || type == "backlog_up_in");
        return info;
    }

    void announce(ITagContext& context, CScriptBlock& block, const std::string& name) {
        context.getVariables().setString("s.current_message_layer", name);
        context.logBlockText(3, block, "メッセージレイヤーが " + toUtf8(name) + " に変更されました。");
        hideClickWaitGlyph();
    }

    void hideLayer(const std::string& path) {
        if (auto object = stage.layers->findTweenTarget(path)) object->setVisible(false);
    }

    STextStage stage;
    std::shared_ptr<CFontCache> fontCache;
    std::shared_ptr<IGraphicsRenderer> renderer;   // the stage's, known once a layer was made
    ITagContext* linkContext = nullptr;            // the engine that runs the records of clicked links
    std::weak_ptr<CLinkableTextLayer> linksHidden; // the layer whose links the hidden window switched off

public:
    std::shared_ptr<IBacklogModule> backlog; // receives the turned pages; may be empty

    CFontProperty defaultFont;
    std::map<std::string, TFontStack> messageFontStacks; // the stack of each layer; its top is in force
    std::map<std::string, TFontStack> pageFontStacks;    // each layer's stack when its page began
    std::map<std::string, CTextLayer::TOpenIndents> pageIndents; // the indents each layer's page began in
    std::map<std::string, TTweenList> tweensIn, tweensOut, tweensShow, tweensHide;
    const TTweenList emptyList;
    bool rubyOpen = false;
    std::string rubyBaseText;
    std::string rubyText;
    std::deque<std::string> messageLayerStack;
    std::map<std::string, SGlyphInfo> clickWaitGlyphs;
    std::set<std::string> layeredLayers; // hosted in the layer tree
    std::string shownGlyphPath; // the tree layer made visible for the wait, or taken out to follow the text
    // A homing glyph is the tree's own layer (its animation, tweens, opacity and blending go with it), moved
    // into the holder that the text places behind its last character.
    std::shared_ptr<CLayerSet> glyphHolder;
    std::shared_ptr<CLayerSet> homingGlyph;
    std::weak_ptr<CLinkableTextLayer> homingHost;
};

} // namespace

STextTagModule makeTextTagModule(STextStage stage, std::shared_ptr<CPackContext> packs,
                                 std::shared_ptr<IBacklogModule> backlog) {
    std::shared_ptr<CCoreLog> log = packs ? packs->getLogPointer() : nullptr;
    auto fontCache = std::make_shared<CFontCache>(
        log ? CFontCache::TLogFunction([log](const std::string& line) { log->write(line); })
            : CFontCache::TLogFunction());
    auto module = std::make_shared<CMessageText>(stage, fontCache);
    const std::weak_ptr<CMessageText> weak = module;
    TTextLayerFinder textLayers = [weak](const std::string& name) -> std::shared_ptr<CTextLayer> {
        auto alive = weak.lock();
        return alive ? alive->findTextLayer(name) : nullptr;
    };
    if (backlog) backlog->setTextLayerFinder(textLayers);
    module->backlog = std::move(backlog);
    stage.messages->setMessageLayerMaker(
        [weak](const IMessageLayerStage::SMessageLayerParts& parts) -> std::shared_ptr<ILayer> {
            auto alive = weak.lock();
            return alive ? alive->makeLayer(parts) : nullptr;
        });
    stage.messages->addMessageLayerRenameListener([weak](const std::string& from, const std::string& to) {
        if (auto alive = weak.lock()) alive->renameMessageLayer(from, to);
    });

    STextTagModule result;
    result.messageText = module;
    result.fontCache = fontCache;
    result.textLayers = std::move(textLayers);
    const std::shared_ptr<CPackContext> files = packs ? packs : std::make_shared<CPackContext>();
    result.restoreFontCache = [fontCache, widgets = stage.widgets, files](const std::string& folder) {
        return restoreFontCacheFolder(*fontCache, *widgets, files, folder);
    };
    result.registration = [module](CTagRegistry& registry) {
        using T = CMessageText;
        // Records are kept by hand: "print" records only what it placed, and the page, prohibit and indent
        // records are text records, not layer records.
        static const CTagRegistry::SMemberEntry<T> kTable[] = {
            {"print", "data", &T::tagPrint, ETagRecord::kNone, ERecordKind::kPage},
            {"@", "", &T::tagAt, ETagRecord::kNone},
            {"rt", "omitblankline", &T::tagRt, ETagRecord::kNone, ERecordKind::kPage},
            {"rp", "backlog", &T::tagRp, ETagRecord::kNone},
            {"ruby", "text", &T::tagRuby, ETagRecord::kNone, ERecordKind::kPage},
            {"/ruby", "", &T::tagEndRuby, ETagRecord::kNone, ERecordKind::kPage},
            {"fontdefault", TOLVANE_TEXT_PROPERTY_PARAMETERS, &T::tagFontdefault, ETagRecord::kNone},
            {"fontinit", "", &T::tagFontinit, ETagRecord::kNone, ERecordKind::kPage},
            {"font", TOLVANE_TEXT_PROPERTY_PARAMETERS " stack", &T::tagFont, ETagRecord::kNone,
             ERecordKind::kPage},
            {"/font", "", &T::tagEndFont, ETagRecord::kNone, ERecordKind::kPage},
            {"prohibit", "foot head", &T::tagProhibit, ETagRecord::kNone,
             ERecordKind::kPage | ERecordKind::kProhibit},
            {"indent", "logicalrange nest pair range", &T::tagIndent, ETagRecord::kNone,
             ERecordKind::kPage | ERecordKind::kIndent},
            {"indentmodify", "unindent", &T::tagIndentmodify, ETagRecord::kNone, ERecordKind::kPage},
            {"wordparts", "parts", &T::tagWordparts, ETagRecord::kNone,
             ERecordKind::kPage | ERecordKind::kIndent},
            {"scein", "", &T::tagScein, ETagRecord::kNone, ERecordKind::kPage},
            {"sceout", "", &T::tagSceout, ETagRecord::kNone, ERecordKind::kPage},
            {"scetween", "delay diff ease mode param randomdelay time type", &T::tagScetween,
             ETagRecord::kNone},
            {"chgmsg", "id layered stack", &T::tagChgmsg, ETagRecord::kNone},
            {"/chgmsg", "", &T::tagEndChgmsg, ETagRecord::kNone},
            {"link", "type color shadowcolor outlinecolor " TOLVANE_EVENT_RECORD_PARAMETERS, &T::tagLink,
             ETagRecord::kNone, ERecordKind::kPage},
            {"/link", "", &T::tagEndLink, ETagRecord::kNone, ERecordKind::kPage},
            {"linkreset", "", &T::tagLinkreset, ETagRecord::kNone},
            {"linkenable", "", &T::tagLinkreset, ETagRecord::kNone},
            {"linkdisable", "", &T::tagLinkdisable, ETagRecord::kNone},
            {"glyph", "homing layer left rplayer rpleft rptop top", &T::tagGlyph, ETagRecord::kNone},
        };
        registry.addTable(module, kTable);
        registry.addBootReset([module] { module->reset(); });
    };
    return result;
}

STextStage makeTextStage(const std::shared_ptr<IStage>& stage) {
    return STextStage{stage, stage, stage, stage};
}

} // namespace tolvane
