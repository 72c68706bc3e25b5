// The engine-state record read apart from the engine, the self-repair of saved positions, and the checks a
// record passes before a load resets the engine for it.
#include <gtest/gtest.h>

#include "app/tolvane_key_config.h"
#include "save/record_replay.h"
#include "save/self_repair.h"
#include "script/engine_state_record.h"
#include "tests/support/engine_harness.h"

namespace tolvane {
namespace {

CScriptBlock tag(const std::string& name, CScriptBlock::Parameters parameters = {}, int32_t line = 0) {
    CScriptBlock block(name);
    block.parameters = std::move(parameters);
    block.line = line;
    return block;
}

// A module's field in the record: a text under the field's tag, as the module would write its own type.
class CTextField : public ISavedField {
public:
    explicit CTextField(std::string value = std::string()) : value(std::move(value)) {}
    // Reads and writes under whatever tag the record passes, so this one class can serve for every
    // module field.
    void save(CSerializer& s, uint32_t tag) override { s.writeString(value, tag); }
    void load(CSerializer& s, uint32_t tag) override { s.readString(value, tag); }
    std::string value;
};

// Factory given to the record as makeModuleField; it makes an empty text field for any tag, so
// every module field in the bytes is read back.
std::shared_ptr<ISavedField> makeTextField(uint32_t) {
    return std::make_shared<CTextField>();
}

// "(absent)" means the record holds no value for the tag, which is different from an empty text
// that was read; the cast relies on every stored field being a CTextField.
std::string moduleText(const CEngineStateRecord& record, uint32_t tag) {
    auto found = record.moduleFields.find(tag);
    return found == record.moduleFields.end() ? "(absent)"
                                              : static_cast<const CTextField&>(*found->second).value;
}

// A record with every field present and none at its default.
CEngineStateRecord fullRecord() {
    CEngineStateRecord record;
    record.automodeIcons = CEngineStateRecord::TIcons{{"message0", {true, "ui.auto"}}, {"message1", {}}};
    record.backlogIcons = CEngineStateRecord::TIcons{{"message0", {true, "ui.log"}}};
    // Every tag in kModuleFieldTags gets text that names the tag, so each can be checked after a
    // read.
    for (uint32_t tag : CEngineStateRecord::kModuleFieldTags)
        record.moduleFields[tag] = std::make_shared<CTextField>("module " + std::to_string(tag));
    // Set on the writing record too: in the untagged form, the module tags written are those this
    // factory makes a value for.
    record.makeModuleField = makeTextField;
    record.automodeAllowed = true;
    record.automodeOn = true;
    record.skipAllowed = false;
    record.commandSkipOn = true;
    record.controlSkipOn = true;
    record.alreadyReadOn = false;
    record.macroFiles = CEngineStateRecord::TStrings{"macro.iet", "more.iet"};
    record.caret.emplace("scene2.iet", 17);
    record.caret->currentBlock = tag("print", {{"data", "hello"}}, 40);
    record.caret->pendingBlocks.push_back(tag("call", {{"label", "*x"}}));
    record.callStack.emplace();
    record.callStack->emplace_back("start.iet", 3);
    record.rclickAllowed = true;
    record.rclickFile = "menu.iet";
    record.inRclickMode = true;
    record.rclickDepth = 2;
    record.autosaveMode = 2;
    record.debugMode = 1;
    record.debugLevel = 3;
    record.automodeStopByClick = false;
    record.automodeStopByStop = false;
    record.automodeSyncSe = CEngineStateRecord::TStrings{"voice"};
    record.skipUnread = true;
    record.avoidFile = "avoid.iet";
    record.avoidWindowButton = 5;
    record.currentMessageLayer = "message1";
    record.messageLayerStack = CEngineStateRecord::TStrings{"message0"};
    record.hideAllowed = true;
    record.hideLayers = CEngineStateRecord::TStrings{"bg/face"};
    record.backlogMessageLayer = "backlog";
    record.backlogWrite = false;
    record.backlogIncludeFont = true;
    record.backlogAllowed = true;
    record.backlogLayers = CEngineStateRecord::TStrings{"ui"};
    record.mouseHide = 3000;
    record.pushEvents = CEngineStateRecord::TBlocksByKey{{65, tag("setonpush", {{"key", "65"}})}};
    record.pushRepeatEvents = CEngineStateRecord::TBlocksByKey{{-1, tag("setonpush", {{"keyrepeat", "1"}})}};
    for (int i = 0; i < CEngineStateRecord::kModeEventCount; ++i)
        record.modeEvents[i] = tag("seton", {{"label", "*mode" + std::to_string(i)}});
    record.windowButtonEvents =
        CEngineStateRecord::TBlocksByKey{{2, tag("setonwindowbutton", {{"button", "2"}})}};
    record.windowButtonEvent = tag("setonwindowbutton");
    record.dirChangeEvent = tag("setondirchg", {{"label", "*turn"}});
    for (int i = 0; i < CEngineStateRecord::kLuaHandlerCount; ++i)
        record.luaHandlers[i] = "h" + std::to_string(i);
    record.records.pageTagRecords["message0"] = {tag("print", {{"data", "a"}}), tag("rt")};
    record.records.prohibitRecords["message0"] = tag("prohibit", {{"head", "."}});
    record.records.pageProhibitRecords["message0"] = tag("prohibit", {{"head", ","}});
    record.records.indentRecords["message1"] = tag("indent");
    record.records.pageIndentRecords["message1"] = tag("wordparts");
    record.records.layerRecords["bg"] = {tag("lyc", {{"id", "bg"}, {"file", "bg.png"}}),
                                         tag("lyprop", {{"id", "bg"}, {"left", "4"}})};
    // A layer with an empty block list is still its own entry.
    record.records.layerRecords["empty"] = {};
    record.records.effectSlotRecords["rain"] = tag("seplay", {{"id", "rain"}, {"loop", "1"}});
    record.records.musicLooping = true;
    record.records.musicRecord = tag("splay", {{"file", "theme.ogg"}});
    record.keyConfig = std::make_unique<CTolvaneKeyConfig>();
    record.variables = std::make_unique<CTolvaneVariables>();
    record.variables->setString("scene", "garden");
    // One local frame above the globals, so localFrameCount after a read shows that frames are
    // saved.
    record.variables->pushLocalFrame();
    record.variables->innermostFrame()->setInt("count", 3);
    record.layeredMessageLayers = CEngineStateRecord::TStrings{"message0"};
    return record;
}

std::shared_ptr<CMemory> write(CEngineStateRecord& record, bool untagged) {
    CSerializer serializer;
    // The form must match between write and read: the tagged form carries each field's tag, and
    // the untagged form relies on field positions.
    serializer.setUntagged(untagged);
    record.save(serializer);
    return serializer.finish();
}

// makeKeyConfig and makeModuleField are set before load, since the record builds the key config
// and module values through them; a null makeModuleField reads no module fields.
CEngineStateRecord
read(const std::shared_ptr<CMemory>& bytes, bool untagged,
     std::function<std::shared_ptr<ISavedField>(uint32_t)> makeModuleField = makeTextField) {
    CSerializer serializer;
    serializer.setUntagged(untagged);
    serializer.beginRead(bytes);
    CEngineStateRecord record;
    record.makeKeyConfig = [] { return std::make_unique<CTolvaneKeyConfig>(); };
    record.makeModuleField = makeModuleField;
    record.load(serializer);
    return record;
}

// Joins each list's name, and each block's line and text, so two lists compare as one string and a
// changed line shows.
std::string textOf(const SSaveRecords::TBlockLists& lists) {
    std::string text;
    for (const auto& [name, blocks] : lists) {
        text += name + ":";
        for (const CScriptBlock& block : blocks) text += std::to_string(block.line) + block.toString();
        text += ";";
    }
    return text;
}

std::string bytesOf(const std::shared_ptr<CMemory>& memory) {
    return std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
}

// Writing what was read gives the same bytes: every field came back, in both forms.
TEST(EngineStateRecordTest, EveryFieldRoundTripsTaggedAndUntagged) {
    for (bool untagged : {false, true}) {
        CEngineStateRecord record = fullRecord();
        const auto first = write(record, untagged);
        CEngineStateRecord copy = read(first, untagged);
        // Equal bytes from a second write show that the read kept every field; the checks that
        // follow inspect nested values one by one.
        EXPECT_EQ(bytesOf(write(copy, untagged)), bytesOf(first)) << "untagged " << untagged;
        EXPECT_EQ(copy.caret->file, "scene2.iet");
        EXPECT_EQ(copy.caret->currentBlock.line, 40);
        ASSERT_TRUE(copy.variables);
        EXPECT_EQ(copy.variables->getString("scene"), "garden");
        EXPECT_EQ(copy.variables->localFrameCount(), 1u);
        EXPECT_EQ(textOf(copy.records.layerRecords), textOf(record.records.layerRecords));
        EXPECT_EQ(copy.records.musicRecord.getParameter("file"), "theme.ogg");
        EXPECT_EQ(copy.pushRepeatEvents->at(-1).getParameter("keyrepeat"), "1");
        EXPECT_EQ(*copy.luaHandlers[6], "h6");
        EXPECT_EQ(copy.automodeIcons->at("message0").path, "ui.auto");
        EXPECT_TRUE(copy.backlogIcons->at("message0").enabled);
        EXPECT_EQ(moduleText(copy, 63), "module 63");
        EXPECT_EQ(moduleText(copy, 31), "module 31");
    }
}

// Fields of modules are read only into values their owner made: without one a tagged record skips them
// and still finds every later field; an untagged snapshot holds exactly the tags some module makes, an empty
// value standing in for one that was not captured.
TEST(EngineStateRecordTest, ModuleFieldsNeedTheirOwnerToBeRead) {
    CEngineStateRecord record = fullRecord();
    // Tagged bytes read without a module factory: module fields are skipped by their tags, and the
    // fields after them still load.
    CEngineStateRecord skipped = read(write(record, false), false, nullptr);
    EXPECT_TRUE(skipped.moduleFields.empty());
    EXPECT_EQ(skipped.layeredMessageLayers->at(0), "message0");
    EXPECT_EQ(skipped.variables->getString("scene"), "garden");

    // Only tag 18 gets a value, so in the untagged write it is the only module tag present.
    auto onlyGlyphs = [](uint32_t tag) { return tag == 18 ? makeTextField(tag) : nullptr; };
    CEngineStateRecord partial = fullRecord();
    // With its value removed, tag 18 is written as an empty text, which reads back as "".
    partial.moduleFields.erase(18);
    partial.makeModuleField = onlyGlyphs;
    CEngineStateRecord copy = read(write(partial, true), true, onlyGlyphs);
    EXPECT_EQ(moduleText(copy, 18), "");
    EXPECT_EQ(moduleText(copy, 63), "(absent)");
    EXPECT_EQ(copy.layeredMessageLayers->at(0), "message0");
    EXPECT_EQ(copy.variables->getString("scene"), "garden");
}

TEST(EngineStateRecordTest, AbsentFieldsStayAbsentAndCoreFieldsAreRequired) {
    CSerializer writer;
    writer.writeByteField(1, 73); // command skip on, nothing else
    CEngineStateRecord record = read(writer.finish(), false);
    EXPECT_EQ(record.commandSkipOn, true);
    EXPECT_FALSE(record.skipAllowed.has_value()) << "an absent field keeps the engine's reset value";
    EXPECT_FALSE(record.windowButtonEvents.has_value());
    EXPECT_FALSE(record.keyConfig);
    std::string message;
    EXPECT_TRUE(record.lacksCoreFields(message));
    EXPECT_EQ(message, "the saved game lacks its execution position call stack variables");
    EXPECT_FALSE(fullRecord().lacksCoreFields(message));

    // Untagged, an absent field is written empty so that the fields after it stay where readers look.
    CEngineStateRecord sparse;
    // Only the caret and the last field are set, so every field between them is absent and must be
    // written empty for the last field to be found.
    sparse.caret.emplace("a.iet", 4);
    sparse.layeredMessageLayers = CEngineStateRecord::TStrings{"message3"};
    sparse.makeKeyConfig = [] { return std::make_unique<CTolvaneKeyConfig>(); };
    sparse.makeModuleField = makeTextField;
    CEngineStateRecord copy = read(write(sparse, true), true);
    EXPECT_EQ(copy.caret->index, 4);
    ASSERT_TRUE(copy.layeredMessageLayers);
    EXPECT_EQ(*copy.layeredMessageLayers, CEngineStateRecord::TStrings{"message3"});
}

TEST(SelfRepairTest, SavedPositionsAreFoundAgainInEditedScripts) {
    const CScriptBlock stored = tag("print", {{"data", "line two"}}, 2);
    const std::deque<CScriptBlock> original = {tag("print", {{"data", "line one"}}, 1), stored,
                                               tag("s", {}, 3)};
    std::deque<CScriptBlock> grown = original;
    grown.push_front(tag("wait", {{"time", "10"}}, 1));
    std::deque<CScriptBlock> edited = original;
    edited[1].parameters["data"] = "line two, reworded";
    struct Case {
        const char* what;
        const std::deque<CScriptBlock>& blocks;
        int32_t index;
        CScriptBlock stored;
        SCaretRepair::EResult result;
        int32_t newIndex;
    } cases[] = {
        {"unchanged script", original, 1, stored, SCaretRepair::kUnchanged, 0},
        {"lines added before", grown, 1, stored, SCaretRepair::kRepaired, 2},
        {"block edited", edited, 1, stored, SCaretRepair::kFailed, 0},
        {"index past the end", original, 3, stored, SCaretRepair::kFailed, 0},
        {"negative index", original, -1, stored, SCaretRepair::kFailed, 0},
        {"no stored line", grown, 1, tag("print", {{"data", "line two"}}, 0), SCaretRepair::kUnchanged, 0},
        {"no stored line, past the end", original, 9, CScriptBlock(), SCaretRepair::kUnchanged, 0},
    };
    for (const Case& c : cases) {
        const SCaretRepair repair = repairCaretIndex(c.blocks, c.index, c.stored);
        EXPECT_EQ(repair.result, c.result) << c.what;
        if (c.result == SCaretRepair::kRepaired) {
            EXPECT_EQ(repair.newIndex, c.newIndex) << c.what;
        }
    }
    CScriptBlock cleared = stored;
    // After clearing, the block compares equal to a default-constructed one.
    clearScriptBlock(cleared);
    EXPECT_TRUE(isSameScriptBlock(cleared, CScriptBlock()));
    EXPECT_FALSE(isSameScriptBlock(stored, tag("print", {{"data", "line two"}}, 3))) << "lines count";
}

TEST(SaveRecordsTest, ReplayKindsHoldOnlyTheirOwnTags) {
    struct Case {
        ERecordKind kind;
        const char* tag;
        bool allowed;
    } cases[] = {
        {ERecordKind::kPage, "print", true},        {ERecordKind::kPage, "/voice", true},
        {ERecordKind::kPage, "jump", false},        {ERecordKind::kPage, "calllua", false},
        {ERecordKind::kProhibit, "prohibit", true}, {ERecordKind::kProhibit, "print", false},
        {ERecordKind::kIndent, "wordparts", true},  {ERecordKind::kIndent, "indentmodify", false},
        {ERecordKind::kLayer, "lyc", true},         {ERecordKind::kLayer, "setondragout", true},
        {ERecordKind::kLayer, "setonpush", false},  {ERecordKind::kLayer, "save", false},
        {ERecordKind::kEffectSlot, "seplay", true}, {ERecordKind::kEffectSlot, "splay", false},
        {ERecordKind::kMusic, "sxfade", true},      {ERecordKind::kMusic, "exit", false},
    };
    // The harness supplies the engine's tag registry, whose mayReplay decides which tags each
    // record kind may hold.
    CEngineHarness harness;
    const CTagRegistry& tags = harness.engine().getTagRegistry();
    for (const Case& c : cases) EXPECT_EQ(tags.mayReplay(c.kind, c.tag), c.allowed) << c.tag;
}

TEST(SaveRecordsTest, OldColorMultiplyZeroBecomesWhite) {
    SSaveRecords::TBlockLists layers;
    // Traced: zero written as "0", "000000" or "0x0" on lyprop or anime becomes "FFFFFF"; a
    // nonzero value, another tag, or a block without the parameter is left as it is.
    layers["a"] = {tag("lyprop", {{"colormultiply", "0"}}),   tag("anime", {{"colormultiply", "000000"}}),
                   tag("lyprop", {{"colormultiply", "80"}}),  tag("lyc", {{"colormultiply", "0"}}),
                   tag("lyprop", {{"colormultiply", "0x0"}}), tag("lyprop", {{"left", "0"}})};
    convertOldColorMultiply(layers);
    const auto& a = layers["a"];
    EXPECT_EQ(a[0].getParameter("colormultiply"), "FFFFFF");
    EXPECT_EQ(a[1].getParameter("colormultiply"), "FFFFFF");
    EXPECT_EQ(a[2].getParameter("colormultiply"), "80");
    EXPECT_EQ(a[3].getParameter("colormultiply"), "0") << "only lyprop and anime records";
    EXPECT_EQ(a[4].getParameter("colormultiply"), "FFFFFF");
    EXPECT_FALSE(a[5].hasParameter("colormultiply"));
}

} // namespace
} // namespace tolvane
