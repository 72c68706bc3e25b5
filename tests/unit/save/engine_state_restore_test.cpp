// The order of a restore over a stand-in engine: reset, fields, self-repair, then the recorded tags replayed
// by kind, with only the tags each kind may hold.
#include <gtest/gtest.h>

#include <set>

#include "save/engine_state_restore.h"
#include "tests/support/fake_tag_facts.h"

namespace tolvane {
namespace {

// Builds a script block from a tag name, its parameters and the script line it was read from; the
// line stays 0 where a test has no use for it.
CScriptBlock tag(const std::string& name, CScriptBlock::Parameters parameters = {}, int32_t line = 0) {
    CScriptBlock block(name);
    block.parameters = std::move(parameters);
    block.line = line;
    return block;
}

// Records each call the restore makes on the engine as one text line in events, so a test can
// compare the whole order with a single list; applyFields also copies the record's fields into
// members the tests read afterwards.
class CFakeTarget : public CFakeTagFacts<IEngineStateTarget> {
public:
    // What the engine's registrations declare for the tags these tests replay.
    CFakeTarget() {
        // Maps each tag to the record kinds it may be replayed under: "prohibit" as a page or a
        // prohibit record, "indent" as a page or an indent record. The third test shows that a tag
        // missing here, such as "jump" or "exit", is refused with a "cannot hold" log line instead
        // of being run.
        replayable = {
            {"prohibit", ERecordKind::kPage | ERecordKind::kProhibit},
            {"indent", ERecordKind::kPage | ERecordKind::kIndent},
            {"print", ERecordKind::kPage},
            {"rt", ERecordKind::kPage},
            {"lyc", ERecordKind::kLayer},
            {"lyprop", ERecordKind::kLayer},
            {"seplay", ERecordKind::kEffectSlot},
            {"splay", ERecordKind::kMusic},
        };
    }

    std::vector<std::string> events;
    // Script contents by file name, served by loadScriptBlocks; the first test leaves "start.iet"
    // out so that its call-stack frame cannot be repaired.
    std::map<std::string, std::deque<CScriptBlock>> scripts;
    CTolvane::CCaret caret;
    std::vector<CTolvane::CCaret> callStack;
    std::string currentLayer = "message0";
    std::vector<std::string> appliedHandlers;           // the Lua handler names the fields gave the engine
    CEngineStateRecord::TBlocksByKey appliedPushEvents; // the event blocks the fields gave the engine
    // Only the first mode event slot is copied here.
    CScriptBlock appliedModeEvent;

    void resetEngine() override { events.push_back("reset"); }
    void applyFields(CEngineStateRecord& record) override {
        // The record's caret and call stack are dereferenced without a check, so every record
        // passed in must hold both, as coreRecord ensures.
        events.push_back(record.luaHandlers[0] ? "apply with a handler" : "apply");
        caret = *record.caret;
        callStack = *record.callStack;
        if (record.pushEvents) appliedPushEvents = *record.pushEvents;
        if (record.modeEvents[0]) appliedModeEvent = *record.modeEvents[0];
        // Every handler slot is appended, an empty one as "-", which is why the second test
        // expects seven entries for two saved names.
        for (const auto& name : record.luaHandlers) appliedHandlers.push_back(name.value_or("-"));
    }
    // Call-stack frames come first and the current caret last, each a pointer into this object's
    // own copies. The self-repair therefore changes the values the tests read, and its log lines
    // follow this order, start.iet before scene.iet.
    std::vector<CTolvane::CCaret*> carets() override {
        std::vector<CTolvane::CCaret*> all;
        for (auto& frame : callStack) all.push_back(&frame);
        all.push_back(&caret);
        return all;
    }
    // An unknown file gives nullptr, which leaves a caret in that file unrepaired and logged as a
    // failure.
    const std::deque<CScriptBlock>* loadScriptBlocks(const std::string& file) override {
        auto found = scripts.find(file);
        return found == scripts.end() ? nullptr : &found->second;
    }
    // Log lines read "log<level> <text>", so the expected lists check both the level and the
    // message.
    void logMessage(int level, const std::string& line) override {
        events.push_back("log" + std::to_string(level) + " " + line);
    }
    // Text is returned unchanged, so log lines compare directly with the expected text.
    std::string fromUtf8(const std::string& text) override { return text; }
    void holdRunState() override { events.push_back("hold"); }
    void restoreBeforeReplay() override { events.push_back("before replay"); }
    void restoreRunState() override { events.push_back("resume"); }
    void switchModesOff() override { events.push_back("modes off"); }
    void showRestoredScreen(const CScriptBlock& shownWith) override {
        events.push_back("show " + shownWith.toString());
    }
    void makeMessageLayerCurrent(const std::string& name, bool layered) override {
        events.push_back("layer " + name + (layered ? " layered" : ""));
    }
    std::string getCurrentMessageLayer() override { return currentLayer; }
    // The name set here is what getCurrentMessageLayer returns afterwards.
    void setCurrentMessageLayer(const std::string& name) override {
        currentLayer = name;
        events.push_back("current " + name);
    }
    void showRestoredPage(bool hidden) override { events.push_back(hidden ? "page hidden" : "page shown"); }
    void hideClickWaitGlyphs() override { events.push_back("glyphs"); }
    // A replayed tag appears as "run " plus the block's text form, with its parameters in name
    // order, as the expected lists show.
    void dispatchReplay(const CScriptBlock& block) override { events.push_back("run " + block.toString()); }
};

CEngineStateRecord coreRecord() {
    CEngineStateRecord record;
    record.caret.emplace("scene.iet", 1);
    record.caret->currentBlock = tag("print", {{"data", "b"}}, 2);
    record.callStack.emplace();
    record.callStack->emplace_back("start.iet", 5);
    record.callStack->back().currentBlock = tag("call", {}, 9);
    record.variables = std::make_unique<CTolvaneVariables>();
    return record;
}

TEST(EngineStateRestoreTest, ResetFieldsRepairThenReplayByKindInOrder) {
    CFakeTarget target;
    // The scene gained a line before the saved position; the caller's script is gone.
    target.scripts["scene.iet"] = {tag("print", {{"data", "new"}}, 1), tag("print", {{"data", "a"}}, 1),
                                   tag("print", {{"data", "b"}}, 2)};
    CEngineStateRecord record = coreRecord();
    // The layered message layer is made current with the layered flag before the plain "layer
    // message0" that follows it in the expected list.
    record.layeredMessageLayers = CEngineStateRecord::TStrings{"message1"};
    SSaveRecords& kept = record.records;
    kept.prohibitRecords["message0"] = tag("prohibit");
    kept.indentRecords["message1"] = tag("indent");
    // Of these page records only print data="x" and rt are run; sceout and scein give no run line
    // and no log. The page whose records end on sceout is shown hidden, the one where scein
    // follows sceout is shown.
    kept.pageTagRecords["message0"] = {tag("print", {{"data", "x"}}), tag("sceout")};
    kept.pageTagRecords["message1"] = {tag("sceout"), tag("scein"), tag("rt")};
    kept.layerRecords["a"] = {tag("lyprop", {{"id", "a"}, {"colormultiply", "0"}})};
    kept.layerRecords["b"] = {tag("lyc", {{"id", "b"}})};
    // Layer "a" now holds lyc, then lyprop; the expected list runs every layer's lyc before any
    // lyprop.
    kept.layerRecords["a"].insert(kept.layerRecords["a"].begin(), tag("lyc", {{"id", "a"}}));
    kept.effectSlotRecords["1"] = tag("seplay", {{"id", "1"}});
    // An empty block for a slot produces no run line.
    kept.effectSlotRecords["2"] = CScriptBlock(); // played once: nothing to restore
    kept.musicLooping = true;
    kept.musicRecord = tag("splay", {{"file", "m.ogg"}});
    // Receives the records the restore keeps for the next save, separate from the record being
    // read.
    SSaveRecords records;
    CScriptBlock crossfade("load");
    crossfade.parameters["type"] = "1";
    // Version 1002 turns the saved colormultiply of 0 into FFFFFF, both in the replayed tag and in
    // the kept records; the crossfade block is only passed to showRestoredScreen at the end.
    restoreEngineState(target, record, records, 1002, crossfade);

    const std::vector<std::string> expected = {
        "reset",
        "apply",
        "log1 ロードデータの自己修復に失敗しました file:start.iet index:5",
        "log1 ロードデータを自己修復しました file:scene.iet index:1->2",
        "hold",
        "layer message1 layered",
        "layer message0",
        "before replay",
        "layer message0",
        "run [prohibit]",
        "layer message1",
        "run [indent]",
        "layer message0",
        "current message0",
        "run [print data=\"x\"]",
        "page hidden",
        "layer message1",
        "current message1",
        "run [rt]",
        "page shown",
        "layer message0",
        "current message0",
        "run [lyc id=\"a\"]",
        "run [lyc id=\"b\"]",
        "run [lyprop colormultiply=\"FFFFFF\" id=\"a\"]",
        "glyphs",
        "run [splay file=\"m.ogg\"]",
        "run [seplay id=\"1\"]",
        "resume",
        "modes off",
        "show [load type=\"1\"]",
    };
    EXPECT_EQ(target.events, expected);
    EXPECT_EQ(target.caret.index, 2);
    EXPECT_EQ(target.callStack[0].index, 5) << "a failed repair leaves the caret as it was";
    EXPECT_EQ(records.pageTagRecords.size(), 2u) << "the save data keeps the records for the next save";
    EXPECT_EQ(records.layerRecords["a"][1].getParameter("colormultiply"), "FFFFFF");
}

// The Lua handler names come back as saved, whatever the scripts loaded so far define: the host judges a
// restored name when it is called (a macro file that defines it loads later). An event's "handler" names a
// tag or a macro, not a Lua function: the event comes back exactly as saved.
TEST(EngineStateRestoreTest, LuaHandlerNamesAndEventRecordsComeBackAsSaved) {
    CFakeTarget target;
    CEngineStateRecord record = coreRecord();
    // The names are stored as they are, whatever they name; the other five slots stay empty.
    record.luaHandlers[0] = "lib.frame";
    record.luaHandlers[1] = "os.execute";
    record.modeEvents[0] = tag("setonautomodein", {{"handler", "onauto"}});
    record.pushEvents.emplace();
    (*record.pushEvents)[88] = tag("setonpush", {{"key", "88"}, {"handler", "onkey"}});
    // Reserved commands on the caret must come back unchanged through applyFields' copy of the
    // caret.
    record.caret->pendingBlocks = {tag("onbtn", {{"handler", "onbtn"}, {"id", "bg"}})};
    record.records.layerRecords["bg"] = {
        tag("lyevent", {{"id", "bg"}, {"handler", "onbtn"}}),
        tag("lyevent", {{"id", "bg"}, {"handler", "calllua"}, {"function", "fx"}})};
    // Copies taken before the call, so the checks compare against the saved values rather than
    // whatever the record holds after restoreEngineState.
    const CEngineStateRecord::TBlocksByKey pushEvents = *record.pushEvents;
    const std::vector<CScriptBlock> layerRecords = record.records.layerRecords["bg"];
    SSaveRecords records;
    // Restores at version 1003 with an empty show block; only what applyFields and the output
    // records receive is checked.
    restoreEngineState(target, record, records, 1003, CScriptBlock());

    EXPECT_EQ(target.appliedHandlers,
              (std::vector<std::string>{"lib.frame", "os.execute", "-", "-", "-", "-", "-"}));
    ASSERT_EQ(target.caret.pendingBlocks.size(), 1u) << "the reserved commands come back";
    EXPECT_EQ(target.caret.pendingBlocks[0].toString(), "[onbtn handler=\"onbtn\" id=\"bg\"]");
    ASSERT_EQ(target.appliedPushEvents.count(88), 1u);
    EXPECT_EQ(target.appliedPushEvents.at(88).toString(), pushEvents.at(88).toString());
    EXPECT_EQ(target.appliedModeEvent.getParameter("handler"), "onauto");
    ASSERT_EQ(records.layerRecords["bg"].size(), 2u);
    // Each layer event must come back with the same text, including the one whose handler is
    // calllua with a function parameter.
    for (size_t i = 0; i < layerRecords.size(); ++i)
        EXPECT_EQ(records.layerRecords["bg"][i].toString(), layerRecords[i].toString());
}

TEST(EngineStateRestoreTest, RecordsReplayOnlyTheTagsTheirKindMayHold) {
    CFakeTarget target;
    CEngineStateRecord record = coreRecord();
    // With an empty stored block and no call frames there is nothing to repair, so no repair log
    // lines mix into the events.
    record.caret->currentBlock = CScriptBlock(); // no stored line: never repaired
    record.callStack->clear();
    // Four tags their record kinds may not hold: jump as a page record, save as a layer record,
    // calllua as an effect slot and exit as the looping music. Each must be refused with a log
    // line, not run.
    record.records.pageTagRecords["message0"] = {tag("jump", {{"file", "x.iet"}})};
    record.records.layerRecords["a"] = {tag("save", {{"file", "../x"}}),
                                        tag("lyprop", {{"id", "a"}, {"colormultiply", "0"}})};
    record.records.effectSlotRecords["1"] = tag("calllua", {{"function", "os.exit"}});
    record.records.musicLooping = true;
    record.records.musicRecord = tag("exit");
    SSaveRecords records;
    restoreEngineState(target, record, records, 1003, CScriptBlock());
    // Counts run lines and refusal lines separately; only the lyprop, which its layer kind allows,
    // is expected to run.
    std::vector<std::string> runs;
    int refused = 0;
    for (const std::string& event : target.events) {
        if (event.compare(0, 4, "run ") == 0) runs.push_back(event);
        if (event.find("cannot hold") != std::string::npos) ++refused;
    }
    EXPECT_EQ(runs, std::vector<std::string>{"run [lyprop colormultiply=\"0\" id=\"a\"]"})
        << "version 1003 keeps a colormultiply of 0";
    EXPECT_EQ(refused, 4);
}

} // namespace
} // namespace tolvane
