// Every saved record written with each field at a value of its own and read back: each field must come back
// as it went, in the tagged form of save files and the untagged form of snapshots. A field left out of a
// record's field list fails here under its own name.
#include <gtest/gtest.h>

#include "app/tolvane_key_config.h"
#include "core/pack_file.h"
#include "save/engine_state_restore.h"
#include "script/engine_state_record.h"
#include "tests/support/fake_tag_facts.h"
#include "text/backlog.h"
#include "text/text_property.h"
#include "text/text_tween_record.h"

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace tolvane {
namespace {

using TFields = std::map<std::string, std::string>;

// Builds a script block with the given name, parameters and line; the line defaults to 0.
CScriptBlock tag(const std::string& name, CScriptBlock::Parameters parameters = {}, int32_t line = 0) {
    CScriptBlock block(name);
    block.parameters = std::move(parameters);
    block.line = line;
    return block;
}

// Writes a record in the chosen form; untagged must match between write and read.
std::shared_ptr<CMemory> write(ISerializable& record, bool untagged) {
    CSerializer serializer;
    serializer.setUntagged(untagged);
    record.save(serializer);
    return serializer.finish();
}

// Reads into an existing record, so the record must be prepared beforehand (see prepare). A
// damaged serializer stops this helper by assertion.
void read(ISerializable& record, const std::shared_ptr<CMemory>& bytes, bool untagged) {
    CSerializer serializer;
    serializer.setUntagged(untagged);
    serializer.beginRead(bytes);
    record.load(serializer);
    ASSERT_FALSE(serializer.isDamaged());
}

// ---- Each field as text, so that two records compare field by field under the fields' names.

std::string textOf(bool value) {
    return value ? "true" : "false";
}
std::string textOf(int32_t value) {
    return std::to_string(value);
}
std::string textOf(uint32_t value) {
    return std::to_string(value);
}
// The stream's default precision is six significant digits, so the float values used here, such as
// 1.25 or 1.75, print exactly.
std::string textOf(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
// Quoting keeps any text distinct from the "(absent)" marker of an empty optional.
std::string textOf(const std::string& value) {
    return "\"" + value + "\"";
}
// The line number is included, so a block that comes back with the right tag text but a lost line
// still differs.
std::string textOf(const CScriptBlock& block) {
    return std::to_string(block.line) + ":" + block.toString();
}
// An object of another record: its tagged bytes (its own fields are checked by its own case).
std::string bytesOf(ISerializable& object) {
    const auto memory = write(object, false);
    return std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
}
std::string textOf(const SIndicator& icon) {
    return textOf(icon.enabled) + " " + icon.path;
}
// The copy exists because bytesOf takes a non-const reference and caret is const here.
std::string textOf(const CTolvane::CCaret& caret) {
    CTolvane::CCaret copy = caret;
    return bytesOf(copy);
}
// Joins every tween field into one text, so a change in any of them changes the result.
std::string textOf(const CTextLayer::CTweenInfo& info) {
    return std::to_string(info.param) + textOf(info.entire) + std::to_string(info.ease) + textOf(info.diff) +
           std::to_string(info.time) + std::to_string(info.delay) + textOf(info.randomdelay) +
           std::to_string(info.yoyo) + textOf(info.direction);
}
// Overflow is appended to the font's tag text.
std::string textOf(const CFontProperty& font) {
    return font.toTagText() + " overflow " + std::to_string(font.overflow);
}
// Each element is followed by ";" inside brackets, so an empty list shows as "[]" and a lost
// element changes the text.
template <class T> std::string textOf(const std::vector<T>& list) {
    std::string text = "[";
    for (const T& element : list) text += textOf(element) + ";";
    return text + "]";
}
template <class T> std::string textOf(const std::deque<T>& list) {
    return textOf(std::vector<T>(list.begin(), list.end()));
}
// Entries appear in the map's key order, each as key=value.
template <class K, class T> std::string textOf(const std::map<K, T>& map) {
    std::string text = "{";
    for (const auto& [key, value] : map) text += textOf(key) + "=" + textOf(value) + ";";
    return text + "}";
}
template <class T> std::string textOf(const std::optional<T>& value) {
    return value ? textOf(*value) : "(absent)";
}

// Only names in written are checked; extra names in read are ignored. A name missing from read
// ends the helper at its ASSERT.
void expectSameFields(const TFields& read, const TFields& written, const std::string& form) {
    for (const auto& [name, value] : written) {
        auto found = read.find(name);
        ASSERT_NE(found, read.end()) << name;
        EXPECT_EQ(found->second, value) << "field " << name << " did not come back (" << form << ")";
    }
}

// Every field of a filled record must differ from a fresh record's, or the round trip proves nothing.
void expectAllSet(const TFields& filled, const TFields& fresh) {
    // fresh.at throws if a name is missing, so both maps must come from the same fieldsOf.
    for (const auto& [name, value] : filled)
        EXPECT_NE(value, fresh.at(name)) << "field " << name << " is unset";
}

// ---- The engine state

// A module's field: a text under the field's tag.
class CTextField : public ISavedField {
public:
    explicit CTextField(std::string value = std::string()) : value(std::move(value)) {}
    void save(CSerializer& s, uint32_t tag) override { s.writeString(value, tag); }
    void load(CSerializer& s, uint32_t tag) override { s.readString(value, tag); }
    std::string value;
};

// Gives the record factories for module fields and the key configuration; every record in these
// tests that is read back is prepared first, and the static_cast in fieldsOf relies on the module
// fields being CTextField.
void prepare(CEngineStateRecord& record) {
    record.makeModuleField = [](uint32_t) { return std::make_shared<CTextField>(); };
    record.makeKeyConfig = [] { return std::make_unique<CTolvaneKeyConfig>(); };
}

// Each value, false ones included, is chosen to differ from a fresh record, which expectAllSet
// checks in the EngineState test.
CEngineStateRecord filledEngineState() {
    CEngineStateRecord record;
    prepare(record);
    record.automodeAllowed = true;
    record.automodeOn = false;
    // message1 has a default icon, so the map holds an entry whose value is unset.
    record.automodeIcons = CEngineStateRecord::TIcons{{"message0", {true, "ui.auto"}}, {"message1", {}}};
    record.skipAllowed = false;
    record.commandSkipOn = true;
    record.controlSkipOn = false;
    record.macroFiles = CEngineStateRecord::TStrings{"macro.iet", "more.iet"};
    record.alreadyReadOn = true;
    record.caret.emplace("scene2.iet", 17);
    record.caret->currentBlock = tag("print", {{"data", "hello"}}, 40);
    record.caret->pendingBlocks.push_back(tag("call", {{"label", "*x"}}));
    // An event that ran before the save left its handler to run, with the event's parameters.
    record.caret->pendingBlocks.push_back(
        tag("onbtn", {{"handler", "onbtn"}, {"id", "z"}, {"type", "click"}}));
    // The call stack is engaged, then given two frames; the first carries a pending handler block,
    // so frames are compared with their blocks.
    record.callStack.emplace();
    record.callStack->emplace_back("start.iet", 3);
    record.callStack->back().pendingBlocks.push_back(
        tag("calllua", {{"handler", "calllua"}, {"function", "fx"}, {"key", "89"}}));
    record.callStack->emplace_back("sub.iet", 8);
    record.rclickAllowed = false;
    record.rclickFile = "menu.iet";
    record.inRclickMode = true;
    record.rclickDepth = 2;
    record.autosaveMode = 3;
    record.debugMode = 1;
    record.debugLevel = 4;
    record.automodeStopByClick = true;
    record.automodeStopByStop = false;
    record.automodeSyncSe = CEngineStateRecord::TStrings{"voice", "se2"};
    record.skipUnread = true;
    record.avoidFile = "avoid.iet";
    record.avoidWindowButton = 5;
    record.currentMessageLayer = "message1";
    record.messageLayerStack = CEngineStateRecord::TStrings{"message0", "message2"};
    record.hideAllowed = false;
    record.hideLayers = CEngineStateRecord::TStrings{"bg/face"};
    record.backlogMessageLayer = "backlog";
    record.backlogWrite = false;
    record.backlogIncludeFont = true;
    record.backlogAllowed = false;
    record.backlogLayers = CEngineStateRecord::TStrings{"ui"};
    record.backlogIcons = CEngineStateRecord::TIcons{{"message0", {true, "ui.log"}}};
    record.mouseHide = 3000;
    // The events' handlers name a tag or a macro (never a function of the game's scripts), each with the
    // parameters it runs with.
    record.pushEvents =
        CEngineStateRecord::TBlocksByKey{{65, tag("setonpush", {{"key", "65"}})},
                                         {88, tag("setonpush", {{"key", "88"}, {"handler", "onkey"}})}};
    record.pushRepeatEvents = CEngineStateRecord::TBlocksByKey{
        {-1, tag("setonpush", {{"keyrepeat", "1"}, {"handler", "calllua"}, {"function", "fx"}})}};
    // Each mode event gets its index as its line, so the events differ from one another and a
    // swapped slot would show.
    for (int i = 0; i < CEngineStateRecord::kModeEventCount; ++i)
        record.modeEvents[i] =
            tag("seton", {{"label", "*mode" + std::to_string(i)}, {"handler", "onmode"}}, i);
    record.windowButtonEvents = CEngineStateRecord::TBlocksByKey{
        {2, tag("setonwindowbutton", {{"button", "2"}, {"handler", "calllua"}, {"function", "onclose"}})}};
    record.windowButtonEvent = tag("setonwindowbutton", {{"label", "*any"}, {"handler", "onany"}});
    record.dirChangeEvent = tag("setondirchg", {{"label", "*turn"}, {"handler", "onturn"}});
    for (int i = 0; i < CEngineStateRecord::kLuaHandlerCount; ++i)
        record.luaHandlers[i] = "h" + std::to_string(i);
    record.records.pageTagRecords["message0"] = {tag("print", {{"data", "a"}}), tag("rt")};
    record.records.prohibitRecords["message0"] = tag("prohibit", {{"head", "."}});
    record.records.pageProhibitRecords["message0"] = tag("prohibit", {{"head", ","}});
    record.records.indentRecords["message1"] = tag("indent");
    record.records.pageIndentRecords["message1"] = tag("indent", {{"pair", "()"}});
    record.records.wordPartsRecords["message1"] = tag("wordparts");
    record.records.pageWordPartsRecords["message1"] = tag("wordparts", {{"parts", "xy"}});
    record.records.layerRecords["bg"] = {
        tag("lyc", {{"id", "bg"}, {"file", "bg.png"}}), tag("lyprop", {{"id", "bg"}, {"left", "4"}}),
        tag("lyevent", {{"id", "bg"}, {"type", "click"}, {"mode", "init"}, {"handler", "onbtn"}}),
        tag("lyevent", {{"id", "bg"},
                        {"type", "rollover"},
                        {"mode", "init"},
                        {"handler", "calllua"},
                        {"function", "fx"}})};
    record.records.effectSlotRecords["rain"] = tag("seplay", {{"id", "rain"}, {"loop", "1"}});
    record.records.musicLooping = true;
    record.records.musicRecord = tag("splay", {{"file", "theme.ogg"}});
    record.keyConfig = std::make_shared<CTolvaneKeyConfig>();
    record.variables = std::make_shared<CTolvaneVariables>();
    record.variables->setString("scene", "garden");
    // A local frame is pushed and given a value, so the variables' bytes include more than the
    // global scope.
    record.variables->pushLocalFrame();
    record.variables->innermostFrame()->setInt("count", 3);
    record.layeredMessageLayers = CEngineStateRecord::TStrings{"message0"};
    // Every module field tag gets its own text, so a field read under the wrong tag would show.
    for (uint32_t tag : CEngineStateRecord::kModuleFieldTags)
        record.moduleFields[tag] = std::make_shared<CTextField>("module " + std::to_string(tag));
    return record;
}

// Maps each field to a name and its text. Arrays and module tags get one indexed name per slot.
// The key configuration and variables compare only by their tagged bytes, or "(absent)".
TFields fieldsOf(const CEngineStateRecord& r) {
    TFields fields{
        {"automodeAllowed", textOf(r.automodeAllowed)},
        {"automodeOn", textOf(r.automodeOn)},
        {"automodeIcons", textOf(r.automodeIcons)},
        {"skipAllowed", textOf(r.skipAllowed)},
        {"commandSkipOn", textOf(r.commandSkipOn)},
        {"controlSkipOn", textOf(r.controlSkipOn)},
        {"macroFiles", textOf(r.macroFiles)},
        {"alreadyReadOn", textOf(r.alreadyReadOn)},
        {"caret", textOf(r.caret)},
        {"callStack", textOf(r.callStack)},
        {"rclickAllowed", textOf(r.rclickAllowed)},
        {"rclickFile", textOf(r.rclickFile)},
        {"inRclickMode", textOf(r.inRclickMode)},
        {"rclickDepth", textOf(r.rclickDepth)},
        {"autosaveMode", textOf(r.autosaveMode)},
        {"debugMode", textOf(r.debugMode)},
        {"debugLevel", textOf(r.debugLevel)},
        {"automodeStopByClick", textOf(r.automodeStopByClick)},
        {"automodeStopByStop", textOf(r.automodeStopByStop)},
        {"automodeSyncSe", textOf(r.automodeSyncSe)},
        {"skipUnread", textOf(r.skipUnread)},
        {"avoidFile", textOf(r.avoidFile)},
        {"avoidWindowButton", textOf(r.avoidWindowButton)},
        {"currentMessageLayer", textOf(r.currentMessageLayer)},
        {"messageLayerStack", textOf(r.messageLayerStack)},
        {"hideAllowed", textOf(r.hideAllowed)},
        {"hideLayers", textOf(r.hideLayers)},
        {"backlogMessageLayer", textOf(r.backlogMessageLayer)},
        {"backlogWrite", textOf(r.backlogWrite)},
        {"backlogIncludeFont", textOf(r.backlogIncludeFont)},
        {"backlogAllowed", textOf(r.backlogAllowed)},
        {"backlogLayers", textOf(r.backlogLayers)},
        {"backlogIcons", textOf(r.backlogIcons)},
        {"mouseHide", textOf(r.mouseHide)},
        {"pushEvents", textOf(r.pushEvents)},
        {"pushRepeatEvents", textOf(r.pushRepeatEvents)},
        {"windowButtonEvents", textOf(r.windowButtonEvents)},
        {"windowButtonEvent", textOf(r.windowButtonEvent)},
        {"dirChangeEvent", textOf(r.dirChangeEvent)},
        {"records.pageTagRecords", textOf(r.records.pageTagRecords)},
        {"records.prohibitRecords", textOf(r.records.prohibitRecords)},
        {"records.pageProhibitRecords", textOf(r.records.pageProhibitRecords)},
        {"records.indentRecords", textOf(r.records.indentRecords)},
        {"records.pageIndentRecords", textOf(r.records.pageIndentRecords)},
        {"records.wordPartsRecords", textOf(r.records.wordPartsRecords)},
        {"records.pageWordPartsRecords", textOf(r.records.pageWordPartsRecords)},
        {"records.layerRecords", textOf(r.records.layerRecords)},
        {"records.effectSlotRecords", textOf(r.records.effectSlotRecords)},
        {"records.musicLooping", textOf(r.records.musicLooping)},
        {"records.musicRecord", textOf(r.records.musicRecord)},
        {"keyConfig", r.keyConfig ? bytesOf(*r.keyConfig) : "(absent)"},
        {"variables", r.variables ? bytesOf(*r.variables) : "(absent)"},
        {"layeredMessageLayers", textOf(r.layeredMessageLayers)},
    };
    for (int i = 0; i < CEngineStateRecord::kModeEventCount; ++i)
        fields["modeEvents[" + std::to_string(i) + "]"] = textOf(r.modeEvents[i]);
    for (int i = 0; i < CEngineStateRecord::kLuaHandlerCount; ++i)
        fields["luaHandlers[" + std::to_string(i) + "]"] = textOf(r.luaHandlers[i]);
    for (uint32_t tag : CEngineStateRecord::kModuleFieldTags) {
        auto found = r.moduleFields.find(tag);
        // A tag with no module field shows as "(absent)".
        fields["moduleFields[" + std::to_string(tag) + "]"] =
            found == r.moduleFields.end() ? "(absent)" : static_cast<const CTextField&>(*found->second).value;
    }
    return fields;
}

TEST(SavedRecordRoundTripTest, EngineState) {
    CEngineStateRecord filled = filledEngineState();
    CEngineStateRecord fresh;
    // The key configuration's and the variables' own fields are not the engine record's: only their presence.
    TFields freshFields = fieldsOf(fresh);
    // Shows the filled record really differs from a fresh one in every field before the round trip
    // is trusted.
    expectAllSet(fieldsOf(filled), freshFields);
    // Both forms are read into a newly prepared record.
    for (bool untagged : {false, true}) {
        CEngineStateRecord copy;
        prepare(copy);
        read(copy, write(filled, untagged), untagged);
        expectSameFields(fieldsOf(copy), fieldsOf(filled), untagged ? "untagged" : "tagged");
    }
}

// An engine a restore rebuilds, seen as the fields it is given: those applyFields puts back, the saved
// positions as the restore leaves them, and the records the save data keeps.
class CRestoredFields : public CFieldsOnlyTarget<IEngineStateTarget> {
public:
    // Starts from the fields applyFields captured and replaces caret and callStack with this
    // object's own copies, because the restore may change them through carets() after applyFields.
    // The "records." fields come from the records the restore filled, formatted through a record
    // that holds only them.
    TFields restored(const SSaveRecords& records) const {
        TFields result = fields;
        result["caret"] = textOf(caret);
        result["callStack"] = textOf(callStack);
        CEngineStateRecord kept;
        kept.records = records;
        for (const auto& [name, value] : fieldsOf(kept))
            if (name.compare(0, 8, "records.") == 0) result[name] = value;
        return result;
    }

    // Nothing to reset; the fields are captured in applyFields.
    void resetEngine() override {}
    void applyFields(CEngineStateRecord& record) override {
        fields = fieldsOf(record);
        // An absent caret or call stack becomes a default caret or an empty stack.
        caret = record.caret.value_or(CTolvane::CCaret());
        callStack = record.callStack.value_or(std::vector<CTolvane::CCaret>());
    }
    // Returns the call stack's frames, then the current caret last; the pointers stay valid only
    // while callStack is not resized.
    std::vector<CTolvane::CCaret*> carets() override {
        std::vector<CTolvane::CCaret*> all;
        for (CTolvane::CCaret& frame : callStack) all.push_back(&frame);
        all.push_back(&caret);
        return all;
    }
    // No script blocks are offered for any file name.
    const std::deque<CScriptBlock>* loadScriptBlocks(const std::string&) override { return nullptr; }
    void logMessage(int, const std::string&) override {}
    void dispatchReplay(const CScriptBlock&) override {}

private:
    TFields fields;
    CTolvane::CCaret caret;
    std::vector<CTolvane::CCaret> callStack;
};

// A load is more than the read: the restore puts every field back into the engine, the events with the
// handlers and parameters they were saved with.
TEST(SavedRecordRoundTripTest, EngineStateThroughARestore) {
    CEngineStateRecord filled = filledEngineState();
    for (bool untagged : {false, true}) {
        CEngineStateRecord copy;
        prepare(copy);
        read(copy, write(filled, untagged), untagged);
        CRestoredFields engine;
        SSaveRecords records;
        // Restores from the read copy as version 1003, with an empty block; the records argument
        // is filled by the restore and checked through restored().
        restoreEngineState(engine, copy, records, 1003, CScriptBlock());
        expectSameFields(engine.restored(records), fieldsOf(filled), untagged ? "untagged" : "tagged");
    }
}

// ---- The text records

CFontProperty filledFont() {
    CFontProperty font;
    font.left = 1.5f;
    font.top = 2.5f;
    font.width = 300.0f;
    font.height = 400.0f;
    font.entirealpha = 0.5f;
    font.entireanchorx = 6.0f;
    font.entireanchory = 7.0f;
    font.anchorcenter = false;
    font.entirexscale = 1.25f;
    font.entireyscale = 1.5f;
    font.entirerotate = 9.0f;
    font.layermode = 3;
    font.visible = false;
    font.alpha = 0.25f;
    font.xscale = 2.0f;
    font.yscale = 3.0f;
    font.rotate = 11.0f;
    font.face = "gothic";
    font.rubyface = "mincho";
    font.size = 33;
    font.shadow = 2;
    font.outline = 3;
    font.rubysize = 12;
    font.rubyshadow = 4;
    font.rubyoutline = 5;
    font.spacetop = 1.0f;
    font.spacemiddle = 2.0f;
    font.spacebottom = 3.0f;
    font.kerning = 4.0f;
    font.rubykerning = 5.0f;
    font.color = 0x11223344;
    font.shadowcolor = 0x55667788;
    font.outlinecolor = 0x99aabbcc;
    font.align = 2;
    font.style = 8;
    font.vertical = true;
    font.hung = false;
    font.overflow = 1;
    return font;
}

// Narrow or enum-like fields are cast to int32_t so that one of the textOf overloads applies.
TFields fieldsOf(const CFontProperty& f) {
    return {{"left", textOf(f.left)},
            {"top", textOf(f.top)},
            {"width", textOf(f.width)},
            {"height", textOf(f.height)},
            {"entirealpha", textOf(f.entirealpha)},
            {"entireanchorx", textOf(f.entireanchorx)},
            {"entireanchory", textOf(f.entireanchory)},
            {"anchorcenter", textOf(f.anchorcenter)},
            {"entirexscale", textOf(f.entirexscale)},
            {"entireyscale", textOf(f.entireyscale)},
            {"entirerotate", textOf(f.entirerotate)},
            {"layermode", textOf(int32_t(f.layermode))},
            {"visible", textOf(f.visible)},
            {"alpha", textOf(f.alpha)},
            {"xscale", textOf(f.xscale)},
            {"yscale", textOf(f.yscale)},
            {"rotate", textOf(f.rotate)},
            {"face", textOf(f.face)},
            {"rubyface", textOf(f.rubyface)},
            {"size", textOf(f.size)},
            {"shadow", textOf(f.shadow)},
            {"outline", textOf(f.outline)},
            {"rubysize", textOf(f.rubysize)},
            {"rubyshadow", textOf(f.rubyshadow)},
            {"rubyoutline", textOf(f.rubyoutline)},
            {"spacetop", textOf(f.spacetop)},
            {"spacemiddle", textOf(f.spacemiddle)},
            {"spacebottom", textOf(f.spacebottom)},
            {"kerning", textOf(f.kerning)},
            {"rubykerning", textOf(f.rubykerning)},
            {"color", textOf(f.color)},
            {"shadowcolor", textOf(f.shadowcolor)},
            {"outlinecolor", textOf(f.outlinecolor)},
            {"align", textOf(int32_t(f.align))},
            {"style", textOf(int32_t(f.style))},
            {"vertical", textOf(f.vertical)},
            {"hung", textOf(f.hung)},
            {"overflow", textOf(int32_t(f.overflow))}};
}

// The seed shifts the numeric fields, so tweens built with different seeds differ in several
// fields while param and the flags stay the same.
CTextLayer::CTweenInfo filledTween(int seed) {
    CTextLayer::CTweenInfo info;
    info.param = CTextLayer::kTweenXScale;
    info.entire = true;
    info.ease = 4 + seed;
    info.diff = 0.75f + float(seed);
    info.time = 500 + seed;
    info.delay = 20 + seed;
    info.randomdelay = true;
    info.yoyo = 2 + seed;
    info.direction = true;
    return info;
}

TFields fieldsOf(const CTextLayer::CTweenInfo& t) {
    return {{"param", textOf(int32_t(t.param))},    {"entire", textOf(t.entire)},
            {"ease", textOf(int32_t(t.ease))},      {"diff", textOf(t.diff)},
            {"time", textOf(int32_t(t.time))},      {"delay", textOf(int32_t(t.delay))},
            {"randomdelay", textOf(t.randomdelay)}, {"yoyo", textOf(int32_t(t.yoyo))},
            {"direction", textOf(t.direction)}};
}

TFields fieldsOf(const CBackLog::CPage& p) {
    return {{"left", textOf(p.left)},
            {"top", textOf(p.top)},
            {"right", textOf(p.right)},
            {"bottom", textOf(p.bottom)},
            {"annotation", textOf(p.annotation)}};
}

// Each page's fields, font stack and tags are joined page by page into three texts, and the four
// tween lists are added under their own names, so a lost or reordered page shows.
TFields fieldsOf(CBackLog& b) {
    TFields fields;
    std::string pages, fontStacks, tags;
    for (int32_t i = 0; i < b.getPageCount(); ++i) {
        for (const auto& [name, value] : fieldsOf(b.getPage(size_t(i)))) pages += name + "=" + value + ";";
        fontStacks += textOf(b.getPageFontStack(size_t(i))) + ";";
        tags += textOf(b.getPageTags(size_t(i))) + ";";
    }
    fields["pages"] = pages;
    fields["pageFontStacks"] = fontStacks;
    fields["pageTags"] = tags;
    // The two flags select the list: up, then out; false and false is the down-in list.
    fields["downIn"] = textOf(b.getTweenList(false, false));
    fields["downOut"] = textOf(b.getTweenList(false, true));
    fields["upIn"] = textOf(b.getTweenList(true, false));
    fields["upOut"] = textOf(b.getTweenList(true, true));
    return fields;
}

TEST(SavedRecordRoundTripTest, TextRecords) {
    CFontProperty font = filledFont();
    expectAllSet(fieldsOf(font), fieldsOf(CFontProperty()));
    CTextLayer::CTweenInfo tween = filledTween(1);
    expectAllSet(fieldsOf(tween), fieldsOf(CTextLayer::CTweenInfo()));
    CBackLog::CPage page;
    page.left = 1.0f;
    page.top = 2.0f;
    page.right = 3.0f;
    page.bottom = 4.0f;
    page.annotation = "voice 12";
    expectAllSet(fieldsOf(page), fieldsOf(CBackLog::CPage()));

    for (bool untagged : {false, true}) {
        const std::string form = untagged ? "untagged" : "tagged";
        CFontProperty fontCopy;
        read(fontCopy, write(font, untagged), untagged);
        expectSameFields(fieldsOf(fontCopy), fieldsOf(font), "font " + form);

        CTextLayer::CTweenInfo tweenCopy;
        // The tween info is saved through CTextTweenRecord; tweenCopyRecord reads into tweenCopy,
        // which is then compared.
        CTextTweenRecord tweenRecord(tween), tweenCopyRecord(tweenCopy);
        read(tweenCopyRecord, write(tweenRecord, untagged), untagged);
        expectSameFields(fieldsOf(tweenCopy), fieldsOf(tween), "text tween " + form);

        CBackLog::CPage pageCopy;
        read(pageCopy, write(page, untagged), untagged);
        expectSameFields(fieldsOf(pageCopy), fieldsOf(page), "backlog page " + form);
    }
}

TEST(SavedRecordRoundTripTest, Backlog) {
    CBackLog backlog;
    CBackLog fresh;
    // No renderers: the pages hold no placed text, which the page case above covers.
    CTextLayer messageLayer(nullptr, nullptr);
    CFontProperty other = filledFont();
    other.face = "other";
    backlog.addPage(messageLayer, {filledFont(), other}, {tag("print", {{"data", "a"}}), tag("rt")}, true,
                    "first");
    backlog.addPage(messageLayer, {}, {tag("print", {{"data", "b"}}, 7)}, true, "second");
    int seed = 0;
    // Seeds run 1 to 8: down-in gets 1 and 2, down-out 3 and 4, up-in 5 and 6, up-out 7 and 8, so
    // no two lists are equal.
    for (bool up : {false, true})
        for (bool out : {false, true})
            backlog.getTweenList(up, out) = {filledTween(++seed), filledTween(++seed)};
    expectAllSet(fieldsOf(backlog), fieldsOf(fresh));

    for (bool untagged : {false, true}) {
        CBackLog copy;
        read(copy, write(backlog, untagged), untagged);
        expectSameFields(fieldsOf(copy), fieldsOf(backlog), untagged ? "untagged" : "tagged");
    }
}

// ---- The script records: a block and the caret (the states are those of a game saved while stopped)

TFields fieldsOf(const CScriptBlock& b) {
    return {{"line", textOf(b.line)}, {"name", textOf(b.name)}, {"parameters", textOf(b.parameters)}};
}

// Run states are compared as integers, with the file, index, pending blocks and current block.
TFields fieldsOf(const CTolvane::CCaret& c) {
    return {{"runState", textOf(int32_t(c.runState))},
            {"previousRunState", textOf(int32_t(c.previousRunState))},
            {"file", textOf(c.file)},
            {"index", textOf(c.index)},
            {"pendingBlocks", textOf(c.pendingBlocks)},
            {"currentBlock", textOf(c.currentBlock)}};
}

TEST(SavedRecordRoundTripTest, ScriptRecords) {
    CScriptBlock block = tag("lyc", {{"id", "bg"}, {"file", "a.png"}}, 12);
    expectAllSet(fieldsOf(block), fieldsOf(CScriptBlock()));
    CTolvane::CCaret caret("scene.iet", 7);
    // A stopped state and a different previous state make both fields differ from a fresh caret.
    caret.runState = CTolvane::STATUS_STOP;
    caret.previousRunState = CTolvane::STATUS_CLICK_WAIT;
    caret.currentBlock = tag("print", {{"data", "x"}}, 9);
    caret.pendingBlocks = {tag("call", {{"label", "*a"}}), tag("jump", {}, 3)};
    expectAllSet(fieldsOf(caret), fieldsOf(CTolvane::CCaret()));
    for (bool untagged : {false, true}) {
        const std::string form = untagged ? "untagged" : "tagged";
        CScriptBlock blockCopy;
        read(blockCopy, write(block, untagged), untagged);
        expectSameFields(fieldsOf(blockCopy), fieldsOf(block), "script block " + form);
        CTolvane::CCaret caretCopy;
        read(caretCopy, write(caret, untagged), untagged);
        expectSameFields(fieldsOf(caretCopy), fieldsOf(caret), "caret " + form);
    }
}

// ---- A pack entry of a pack index

TEST(SavedRecordRoundTripTest, PackEntry) {
    // All three fields are compared directly after each read; there is no check against a fresh
    // entry.
    CPackFile::CFileInfo entry;
    entry.packName = "data.pak";
    entry.offset = 1234;
    entry.size = 99;
    for (bool untagged : {false, true}) {
        CPackFile::CFileInfo copy;
        read(copy, write(entry, untagged), untagged);
        EXPECT_EQ(copy.packName, entry.packName) << untagged;
        EXPECT_EQ(copy.offset, entry.offset) << untagged;
        EXPECT_EQ(copy.size, entry.size) << untagged;
    }
}

} // namespace
} // namespace tolvane
