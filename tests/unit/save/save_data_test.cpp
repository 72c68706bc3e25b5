// Saving and loading the slot, global and system files over a stand-in engine.
#include <gtest/gtest.h>

#include "core/char_code.h"
#include "core/dynamic_variables.h"
#include "save/save_data.h"
#include "save/save_file_container.h"
#include "tools/save_file_builder.h"

#include "tests/support/fake_save_host.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/process_settings_scope.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

using testing_images::makeTempFolder;
using testing_images::readBytes;
using testing_images::writeBytes;

// True when stat succeeds on the path; used to see whether a save wrote a file at all.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class SaveDataTest : public ::testing::Test {
protected:
    // Every test saves into a new temporary folder in UTF-8. ini.NoSave is set back to false here
    // because it lives in a process-wide instance and one test sets it to true.
    void SetUp() override {
        processSettings.setCharCodeKind(kCharCodeUtf8);
        folder = makeTempFolder("save_data");
        processSettings.setString("SaveDataPath", folder);
        CDynamicVariables::getInstance()->setBool("ini.NoSave", false);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    // The fourth byte of a written file is its kind letter: 'S' for a slot, 'G' for saveg.dat and
    // 'X' for system.dat, as the tests below expect. A file of three bytes or fewer gives 0.
    char kindOf(const std::string& name) const {
        auto bytes = readBytes(path(name));
        return bytes.size() > 3 ? char(bytes[3]) : 0;
    }

    CProcessSettingsScope processSettings;
    std::string folder;
};

TEST_F(SaveDataTest, SlotSaveThenLoadInAFreshEngineBringsEverythingBack) {
    CFakeSaveHost host;
    host.variables.setString("g.cleared", "yes");
    host.variables.setInt("s.bgmvol", 800);
    host.variables.setInt("scene", 4);
    host.readMarks["start.iet"] = {1, 2, 7};
    host.state = "in the garden";
    // The onSave handler is named on the host; the events show it called with the file name before
    // the state is captured.
    host.handlers[ISaveDataHost::kOnSave] = "beforeSave";
    CSaveData saveData(host);
    // save and load return false on success and true on failure, as every test here checks. The
    // first flag asks for the backlog, the second forces the global files to be written.
    EXPECT_FALSE(saveData.save(true, true, "slot1.dat"));
    EXPECT_EQ(host.events, (std::vector<std::string>{"call beforeSave file=slot1.dat", "capture"}))
        << "onSave runs before the state is written";
    EXPECT_EQ(kindOf("slot1.dat"), 'S');
    EXPECT_EQ(kindOf("saveg.dat"), 'G');
    EXPECT_EQ(kindOf("system.dat"), 'X');
    // Writing saveg.dat clears the changed mark on the globals, so a later unforced save does not
    // write them again.
    EXPECT_FALSE(host.variables.isGlobalsChanged());

    CFakeSaveHost fresh;
    fresh.handlers[ISaveDataHost::kOnLoad] = "afterLoad";
    CSaveData loader(fresh);
    // The two global files are loaded before the slot. "scene" has neither a g. nor an s. prefix,
    // so it travels only in the slot record and is still absent here.
    EXPECT_FALSE(loader.load("saveg.dat", false));
    EXPECT_FALSE(loader.load("system.dat", false));
    EXPECT_EQ(fresh.variables.getString("g.cleared"), "yes");
    EXPECT_EQ(fresh.variables.getInt("s.bgmvol"), 800);
    EXPECT_EQ(fresh.variables.find("scene"), nullptr) << "game-state variables belong to the slot record";
    EXPECT_EQ(fresh.readMarks, host.readMarks);
    EXPECT_FALSE(loader.load("slot1.dat", false));
    EXPECT_EQ(fresh.state, "in the garden");
    // onLoad runs once per file with that file's name; only the slot load resets the engine and
    // applies the state in between.
    EXPECT_EQ(fresh.events,
              (std::vector<std::string>{"call afterLoad file=saveg.dat", "call afterLoad file=system.dat",
                                        "reset", "apply", "call afterLoad file=slot1.dat"}))
        << "onLoad runs after every kind of file";
    // The last loaded file carries the version this build writes.
    EXPECT_EQ(loader.getLastFileVersion(), 1003);
    EXPECT_TRUE(fresh.log.empty()) << fresh.log.front();
}

TEST_F(SaveDataTest, GlobalFilesAreWrittenWhenForcedOrChanged) {
    CFakeSaveHost host;
    CSaveData saveData(host);
    // With no change and no force, an empty slot name writes no file at all.
    saveData.save(false, false, "");
    EXPECT_FALSE(exists(path("saveg.dat")) || exists(path("system.dat")))
        << "nothing changed, nothing forced";
    saveData.save(false, true, "");
    EXPECT_TRUE(exists(path("saveg.dat")) && exists(path("system.dat")));

    // Removing saveg.dat shows whether a later save writes it again.
    unlink(path("saveg.dat").c_str());
    saveData.save(false, false, "autosave.dat");
    EXPECT_TRUE(exists(path("autosave.dat")));
    EXPECT_FALSE(exists(path("saveg.dat"))) << "a slot save alone leaves the global files";
    // A changed g. variable marks the globals as changed, and the next save writes them without
    // being forced.
    host.variables.setInt("g.count", 1);
    saveData.save(false, false, "");
    EXPECT_TRUE(exists(path("saveg.dat"))) << "a changed global variable is saved";
}

// A module's field: a text under the field's tag.
class CTextField : public ISavedField {
public:
    // Writes the same text under whatever tag it is given; load reads it back and drops it, since
    // the tests look only at which tags were applied.
    void save(CSerializer& s, uint32_t tag) override { s.writeString("value", tag); }
    void load(CSerializer& s, uint32_t tag) override {
        std::string value;
        s.readString(value, tag);
    }
};

// A save without the backlog (an autosave at a click wait) leaves its field out, so the load starts with an
// empty backlog; the other module fields are saved either way.
TEST_F(SaveDataTest, TheBacklogIsSavedOnlyWhenAsked) {
    CFakeSaveHost host;
    // makeField returns a new text field for any tag it is given; appliedFields is then compared
    // with the tags each save held.
    host.makeField = [](uint32_t) { return std::make_shared<CTextField>(); };
    // Tags 63 and 31 are module fields; the expected sets show 31 is the one left out when the
    // backlog is not asked for.
    for (uint32_t tag : {63u, 31u}) host.moduleFields[tag] = std::make_shared<CTextField>();
    CSaveData saveData(host);
    // The same slot is saved and loaded twice, first with the backlog and then without it, so the
    // second load must lack 31.
    for (bool withBacklog : {true, false}) {
        ASSERT_FALSE(saveData.save(withBacklog, false, "slot.dat"));
        ASSERT_FALSE(saveData.load("slot.dat", false));
        const std::set<uint32_t> expected = withBacklog ? std::set<uint32_t>{31, 63} : std::set<uint32_t>{63};
        EXPECT_EQ(host.appliedFields, expected);
    }
}

TEST_F(SaveDataTest, NoSaveWritesNothingButStillRunsTheHandlerAndTheWriter) {
    CDynamicVariables::getInstance()->setBool("ini.NoSave", true);
    CFakeSaveHost host;
    host.handlers[ISaveDataHost::kOnSave] = "beforeSave";
    CSaveData saveData(host);
    EXPECT_FALSE(saveData.save(true, true, "slot1.dat"));
    // Two events: the onSave call and the state capture, both still run under NoSave.
    EXPECT_EQ(host.events.size(), 2u);
    EXPECT_FALSE(exists(path("slot1.dat")) || exists(path("saveg.dat")) || exists(path("system.dat")));
}

TEST_F(SaveDataTest, FailingLuaHandlersAreLoggedDroppedAndTheSaveGoesOn) {
    CFakeSaveHost host;
    host.handlers[ISaveDataHost::kOnSave] = "broken";
    host.handlers[ISaveDataHost::kOnLoad] = "brokenToo";
    // Both handlers name functions the host fails to call. Each failure is logged once with the
    // Lua error, the handler is cleared, and the save and load still complete.
    host.failingFunctions = {"broken", "brokenToo"};
    CSaveData saveData(host);
    saveData.save(false, false, "slot1.dat");
    EXPECT_TRUE(exists(path("slot1.dat")));
    EXPECT_FALSE(saveData.load("slot1.dat", false));
    EXPECT_EQ(host.log, (std::vector<std::string>{"1 [Lua] onSave broken: attempt to call a nil value",
                                                  "1 [Lua] onLoad brokenToo: attempt to call a nil value"}));
    EXPECT_EQ(host.getLuaHandler(ISaveDataHost::kOnSave), "");
    EXPECT_EQ(host.getLuaHandler(ISaveDataHost::kOnLoad), "");
}

// A file that cannot be read whole changes nothing: no variable, no mark, no state, no file version.
TEST_F(SaveDataTest, BadFilesFailWithAMessageAndChangeNothing) {
    namespace builder = savefilebuilder;
    CFakeSaveHost writer;
    writer.state = "saved";
    // A whole slot whose bytes are cut down below to make the short and damaged cases.
    CSaveData(writer).save(false, false, "good.dat");
    const std::vector<uint8_t> good = readBytes(path("good.dat"));
    // A serializer finished with nothing written gives a payload that holds no fields.
    const std::string emptyPayload = [] {
        CSerializer serializer;
        auto memory = serializer.finish();
        return std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
    }();
    const std::string marksOnly = [] {
        CSerializer serializer;
        serializer.writeInt(0, 1); // an empty already-read list, no variables
        auto memory = serializer.finish();
        return std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
    }();
    // Each case is a file the load must refuse. The global and system cases use their own names,
    // so the kind check passes and the refusal comes from the content.
    struct Case {
        const char* name;
        std::string bytes;
        const char* logPart; // empty: nothing logged
    } cases[] = {
        {"missing.dat", "", ""},
        {"short.dat", std::string(good.begin(), good.begin() + 7), "too short"},
        {"cut.dat", std::string(good.begin(), good.end() - 3), "damaged or cut short"},
        {"foreign.dat", "PNG and other things", "not a save file"},
        {"future.dat", builder::build('S', 1100, emptyPayload), "version 1100"},
        {"stateless.dat", builder::build('S', 1003, emptyPayload), "lacks its execution position"},
        {"saveg.dat", builder::build('G', 1003, marksOnly), "lacks"},
        {"system.dat", builder::build('X', 1003, emptyPayload), "lacks"},
    };
    CFakeSaveHost host;
    host.state = "running";
    host.variables.setString("g.kept", "1");
    host.variables.setString("s.kept", "2");
    host.readMarks["a.iet"] = {3};
    CSaveData saveData(host);
    // Loading good.dat first sets the last file version to 1003, which every refused load below
    // must leave as it is; the state is then put back to "running" to see whether a case
    // overwrites it.
    ASSERT_FALSE(saveData.load("good.dat", false));
    host.state = "running";
    for (const Case& c : cases) {
        // Only cases that expect a log line get a file, so missing.dat is never written and its
        // load fails without logging.
        if (*c.logPart) writeBytes(path(c.name), std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        host.log.clear();
        EXPECT_TRUE(saveData.load(c.name, false)) << c.name;
        if (*c.logPart) {
            ASSERT_EQ(host.log.size(), 1u) << c.name;
            EXPECT_NE(host.log[0].find(c.logPart), std::string::npos) << host.log[0];
            // The log line must name the file as well as the reason.
            EXPECT_NE(host.log[0].find(c.name), std::string::npos) << host.log[0];
        } else {
            EXPECT_TRUE(host.log.empty()) << c.name << ": " << host.log[0];
        }
        EXPECT_EQ(host.state, "running") << c.name;
        EXPECT_EQ(host.variables.getString("g.kept"), "1") << c.name;
        EXPECT_EQ(host.variables.getString("s.kept"), "2") << c.name;
        EXPECT_EQ(host.readMarks.size(), 1u) << c.name;
        EXPECT_EQ(saveData.getLastFileVersion(), 1003) << c.name << ": only a load that succeeded sets it";
    }
}

// The bounds of global and system files lie beyond any game: a file right at them loads whole, and saving it
// again writes it all back.
TEST_F(SaveDataTest, GlobalFilesAtTheBoundsLoadWhole) {
    CFakeSaveHost writer;
    // Writes 2^18 = 262144 global variables and 2^20 = 1048576 marks in one script, each exactly
    // at its bound; g.v262143 is the last name written.
    for (int32_t k = 0; k < (1 << 18); ++k) writer.variables.setString("g.v" + std::to_string(k), "1");
    CReadMarks& marks = writer.readMarks["a.iet"];
    for (int32_t k = 0; k < (1 << 20); ++k) marks.insert(k);
    ASSERT_FALSE(CSaveData(writer).save(false, true, ""));
    EXPECT_TRUE(writer.log.empty()) << writer.log[0];
    CFakeSaveHost host;
    CSaveData saveData(host);
    // Loading the global file brings back every mark and variable without a log line.
    ASSERT_FALSE(saveData.load("saveg.dat", false)) << (host.log.empty() ? "" : host.log[0]);
    EXPECT_EQ(host.readMarks, writer.readMarks);
    EXPECT_EQ(host.variables.getString("g.v262143"), "1");
    EXPECT_TRUE(host.log.empty());
}

// Counts the marks across all scripts.
size_t markCount(const std::map<std::string, CReadMarks>& marks) {
    size_t count = 0;
    for (const auto& [file, set] : marks) count += set.size();
    return count;
}

// Counts one per script plus one per run, as getRunCount gives them; scattered marks form one run
// each, so this count grows with the marks.
size_t scriptsAndRuns(const std::map<std::string, CReadMarks>& marks) {
    size_t count = marks.size();
    for (const auto& [file, set] : marks) count += set.getRunCount();
    return count;
}

// Counts the variables whose names start with prefix.
size_t variablesWithPrefix(CTolvaneVariables& variables, const std::string& prefix) {
    size_t count = 0;
    for (const auto& [name, value] : variables.all()) count += name.compare(0, prefix.size(), prefix) == 0;
    return count;
}

// A game that outgrows a bound saves what fits and says what it left out: the file it writes loads whole
// the next time, with everything else it holds.
TEST_F(SaveDataTest, StatePastTheBoundsIsWrittenWithinThem) {
    struct Case {
        const char* what;
        int32_t marks; // in "b.iet", at every step-th block
        int32_t step;
        int32_t globals;  // "g.v" variables
        int32_t systems;  // "s.v" variables
        const char* file; // the file whose write is logged
        const char* logPart;
    } cases[] = {
        // With "a.iet" and its run, "b.iet" itself and a run of it, one run more than the bound.
        {"scattered marks", (1 << 20) - 2, 2, 0, 0, "saveg.dat", "not saved in saveg.dat: 1 of 1048575"},
        {"contiguous marks", 1 << 20, 1, 0, 0, "saveg.dat", "not saved in saveg.dat: 1 of 1048577"},
        {"global variables", 0, 1, (1 << 18) + 2, 0, "saveg.dat", "not saved in saveg.dat: 3 of 262147"},
        {"system variables", 0, 1, 0, (1 << 18) + 2, "system.dat", "not saved in system.dat: 3 of 262147"},
    };
    for (const Case& c : cases) {
        CFakeSaveHost writer;
        // a.iet, g.kept and s.kept are present in every case to show that what lies within the
        // bounds is all written.
        writer.readMarks["a.iet"] = {7};
        writer.variables.setString("g.kept", "1");
        writer.variables.setString("s.kept", "2");
        CReadMarks& marks = writer.readMarks["b.iet"];
        for (int32_t k = 0; k < c.marks; ++k) marks.insert(c.step * k);
        for (int32_t k = 0; k < c.globals; ++k) writer.variables.setString("g.v" + std::to_string(k), "1");
        for (int32_t k = 0; k < c.systems; ++k) writer.variables.setString("s.v" + std::to_string(k), "1");
        // Scattered: 1 + 1048574 = 1048575 marks, and 2 scripts plus 1 + 1048574 runs make
        // 1048577, one past 1048576, so one mark is dropped. Contiguous: 1 + 1048576 = 1048577
        // marks against 1048576. Variables: 262146 plus the kept one make 262147, three past
        // 262144.
        ASSERT_FALSE(CSaveData(writer).save(false, true, "")) << c.what;
        ASSERT_EQ(writer.log.size(), 1u) << c.what;
        EXPECT_NE(writer.log[0].find(c.logPart), std::string::npos) << writer.log[0];

        CFakeSaveHost host;
        CSaveData saveData(host);
        ASSERT_FALSE(saveData.load("saveg.dat", false)) << c.what;
        ASSERT_FALSE(saveData.load("system.dat", false)) << c.what;
        EXPECT_TRUE(host.log.empty()) << c.what << ": " << host.log[0];
        EXPECT_EQ(host.readMarks.at("a.iet"), CReadMarks{7}) << c.what;
        EXPECT_EQ(host.variables.getString("g.kept"), "1") << c.what;
        EXPECT_EQ(host.variables.getString("s.kept"), "2") << c.what;
        if (c.marks > 0) {
            EXPECT_LE(markCount(host.readMarks), size_t(1) << 20) << c.what;
            EXPECT_LE(scriptsAndRuns(host.readMarks), size_t(1) << 20) << c.what;
            EXPECT_EQ(markCount(host.readMarks), markCount(writer.readMarks) - 1) << c.what;
            // b.iet's highest blocks are dropped first, so block 0 stays.
            EXPECT_TRUE(host.readMarks.at("b.iet").contains(0)) << c.what << ": the last by block are left";
        }
        if (c.globals > 0) {
            EXPECT_EQ(variablesWithPrefix(host.variables, "g."), size_t(1) << 18) << c.what;
            // Names sort as text, so g.v99999, g.v99998 and g.v99997 are the three greatest and
            // the ones left out; g.kept sorts before every g.v name.
            EXPECT_EQ(host.variables.getString("g.v99999"), "") << c.what << ": the last by name are left";
        }
        if (c.systems > 0) {
            EXPECT_EQ(variablesWithPrefix(host.variables, "s."), size_t(1) << 18) << c.what;
        }
    }
}

// A file past the bounds (a hostile one, or one an earlier engine wrote) is read up to them: what lies
// within comes back, the rest is never read, and the load says so.
TEST_F(SaveDataTest, FilesPastTheBoundsLoadWhatLiesWithin) {
    namespace builder = savefilebuilder;
    // Marks in one script at every step-th block, then variables of the given prefix under tag.
    const auto data = [](int32_t marks, int32_t step, int32_t variables, const char* prefix, uint32_t tag) {
        CSerializer serializer;
        // A negative count writes no marks field, as the system file has none. Otherwise field 1
        // holds one script, a.iet, and its marks step apart, with no bound applied while writing.
        if (marks >= 0) {
            serializer.beginField(1, false);
            serializer.writeRawInt(1);
            serializer.writeRawString("a.iet");
            serializer.writeRawInt(marks);
            for (int32_t k = 0; k < marks; ++k) serializer.writeRawInt(step * k);
        }
        // The kept variable is written with the rest, so each case holds one more variable than it
        // numbers: 262144 + 1 = 262145, past 262144.
        std::map<std::string, std::string> values{{std::string(prefix) + "kept", "1"}};
        for (int32_t k = 0; k < variables; ++k) values.emplace(prefix + std::to_string(k), "1");
        serializer.writeStringMap(values, tag);
        auto memory = serializer.finish();
        return std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
    };
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        const char* logPart;
        size_t runs;  // scripts and runs read
        size_t marks; // marks read
    } cases[] = {
        // Scattered marks (every other block), in more runs than the bound.
        {"scattered marks", "saveg.dat", builder::build('G', 1003, data((1 << 20) + 5, 2, 0, "g.", 2)),
         "holds more already-read marks than the 1048576", size_t(1) << 20, (size_t(1) << 20) - 1},
        // One run of contiguous marks, more than any game has blocks.
        {"contiguous marks", "saveg.dat", builder::build('G', 1003, data((1 << 20) + 5, 1, 0, "g.", 2)),
         "holds more already-read marks than the 1048576", 2, size_t(1) << 20},
        {"global variables", "saveg.dat", builder::build('G', 1003, data(0, 1, 1 << 18, "g.", 2)),
         "holds 262145 variables, more than the 262144", 1, 0},
        {"system variables", "system.dat", builder::build('X', 1003, data(-1, 1, 1 << 18, "s.", 1)),
         "holds 262145 variables, more than the 262144", 0, 0},
    };
    // At step 2 each mark is its own run, so reading stops at 1 script + 1048575 runs = 1048576,
    // with 1048575 marks. Contiguous marks form one run, so 2 is counted and the marks stop at
    // 1048576.
    for (const Case& c : cases) {
        writeBytes(path(c.name), std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        CFakeSaveHost host;
        CSaveData saveData(host);
        ASSERT_FALSE(saveData.load(c.name, false)) << c.what;
        ASSERT_EQ(host.log.size(), 1u) << c.what;
        EXPECT_NE(host.log[0].find(c.logPart), std::string::npos) << host.log[0];
        EXPECT_EQ(scriptsAndRuns(host.readMarks), c.runs) << c.what;
        EXPECT_EQ(markCount(host.readMarks), c.marks) << c.what;
        const std::string prefix = c.name == std::string("system.dat") ? "s." : "g.";
        EXPECT_LE(variablesWithPrefix(host.variables, prefix), size_t(1) << 18) << c.what;
        if (c.marks != 0) {
            // After the marks are cut short, g.kept is still found, so the reader moves past the
            // unread marks to the variables that follow.
            EXPECT_EQ(host.variables.getString("g.kept"), "1") << c.what << ": the variables after them";
        }
    }
}

TEST_F(SaveDataTest, OlderVersionsLoadAndReachTheStateReaderWithTheirVersion) {
    namespace builder = savefilebuilder;
    CFakeSaveHost writer;
    writer.state = "from an old release";
    CSerializer serializer;
    // writeState gives the bare slot payload, which the builder wraps in a header for each
    // version.
    CSaveData(writer).writeState(serializer, false);
    auto memory = serializer.finish();
    const std::string payload(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
    // 1001, 1002 and 1099 all load; the bad-files test refuses 1100.
    for (uint32_t version : {1001u, 1002u, 1099u}) {
        const std::string file = builder::build('S', version, payload);
        writeBytes(path("old.dat"), std::vector<uint8_t>(file.begin(), file.end()));
        CFakeSaveHost host;
        CSaveData saveData(host);
        ASSERT_FALSE(saveData.load("old.dat", false)) << version;
        EXPECT_EQ(host.state, "from an old release");
        EXPECT_EQ(saveData.getLastFileVersion(), int(version));
    }
}

// A file is read only as what its name says it is: "saveg.dat" the global data, "system.dat" the system data,
// any other name a slot. Another kind (a global file copied as a slot, a slot copied over "saveg.dat", a kind
// this build does not know) is refused whole: no variable, mark, state, handler or file version changes.
TEST_F(SaveDataTest, AFileOfAnotherKindThanItsNameIsRefusedAndChangesNothing) {
    namespace builder = savefilebuilder;
    CFakeSaveHost writer;
    writer.state = "saved";
    writer.variables.setString("g.from", "file");
    writer.variables.setString("s.from", "file");
    writer.readMarks["a.iet"] = {1};
    CSaveData(writer).save(false, true, "slot1.dat");
    // Holds the bytes of the three real kinds, plus a copy of the slot with its kind byte changed
    // to 'Z'.
    const std::map<char, std::vector<uint8_t>> files = {{'S', readBytes(path("slot1.dat"))},
                                                        {'G', readBytes(path("saveg.dat"))},
                                                        {'X', readBytes(path("system.dat"))},
                                                        {'Z', [&] {
                                                             const std::vector<uint8_t> slot =
                                                                 readBytes(path("slot1.dat"));
                                                             std::vector<uint8_t> other = slot;
                                                             other[3] = 'Z';
                                                             return other;
                                                         }()}};
    const struct {
        char kind;
        const char* name;
        const char* refusal;
    } cases[] = {
        {'G', "s1", "the global data ('G'), not a slot save ('S') as s1 must be"},
        {'X', "s1", "the system data ('X'), not a slot save ('S') as s1 must be"},
        {'Z', "s1", "an unknown kind ('Z'), not a slot save ('S')"},
        {'S', "saveg.dat", "a slot save ('S'), not the global data ('G')"},
        {'X', "SAVEG.DAT", "the system data ('X'), not the global data ('G')"},
        {'S', "system.dat", "a slot save ('S'), not the system data ('X')"},
    };
    // Each case puts one kind's bytes under a name that calls for another. "s1" is any other name,
    // so a slot, and "SAVEG.DAT" is still taken as the global file, as its expected refusal shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(" holding ") + c.kind);
        writeBytes(path(c.name), files.at(c.kind));
        CFakeSaveHost host;
        host.variables.setString("g.from", "game");
        host.variables.setString("s.from", "game");
        host.readMarks["b.iet"] = {2};
        host.handlers[ISaveDataHost::kOnLoad] = "afterLoad";
        CSaveData saveData(host);
        EXPECT_TRUE(saveData.load(c.name, false));
        EXPECT_EQ(host.variables.getString("g.from"), "game");
        EXPECT_EQ(host.variables.getString("s.from"), "game");
        EXPECT_EQ(host.readMarks.count("a.iet"), 0u);
        EXPECT_TRUE(host.events.empty()) << "no reset, no state, no onLoad";
        // 0, because this CSaveData has loaded nothing before.
        EXPECT_EQ(saveData.getLastFileVersion(), 0);
        ASSERT_EQ(host.log.size(), 1u);
        EXPECT_NE(host.log[0].find(std::string("cannot load ") + c.name + ": the file is"), std::string::npos)
            << host.log[0];
        EXPECT_NE(host.log[0].find(c.refusal), std::string::npos) << host.log[0];
    }
}

TEST_F(SaveDataTest, RefusedAndFailedSavesAreReportedAndTheOtherFilesStillWritten) {
    CFakeSaveHost host;
    CSaveData saveData(host);
    host.variables.setInt("g.count", 1);
    // A name that leads out of the save folder is refused and logged, yet the changed globals are
    // still written to saveg.dat.
    EXPECT_TRUE(saveData.save(false, false, "../outside.dat"));
    ASSERT_FALSE(host.log.empty());
    EXPECT_NE(host.log[0].find("refused"), std::string::npos) << host.log[0];
    EXPECT_FALSE(exists(folder + "/../outside.dat"));
    EXPECT_TRUE(exists(path("saveg.dat")));

    // A folder at the slot's path makes the write fail: one log line, and save reports failure.
    mkdir(path("taken.dat").c_str(), 0777);
    host.log.clear();
    EXPECT_TRUE(saveData.save(false, false, "taken.dat"));
    EXPECT_EQ(host.log.size(), 1u);

    host.log.clear();
    // A path outside the save folder is refused on load as well, with one log line.
    EXPECT_TRUE(saveData.load("/etc/passwd", false));
    EXPECT_EQ(host.log.size(), 1u);
}

TEST_F(SaveDataTest, LoadingASlotSavesTheGlobalFilesFirst) {
    CFakeSaveHost host;
    CSaveData saveData(host);
    saveData.save(false, false, "slot1.dat");
    EXPECT_FALSE(exists(path("saveg.dat")));
    // The unforced slot save left no global file; the true flag makes the load write both global
    // files first.
    EXPECT_FALSE(saveData.load("slot1.dat", true));
    EXPECT_TRUE(exists(path("saveg.dat")) && exists(path("system.dat")));
}

TEST_F(SaveDataTest, SnapshotsRoundTripInMemoryWithTheBacklog) {
    CFakeSaveHost host;
    host.state = "mid-scene";
    CSaveData saveData(host);
    // A layer record is placed in the records by hand, so the snapshot holds something to replay.
    saveData.getRecords()->layerRecords["bg"] = {CScriptBlock("lyc")};
    saveData.getRecords()->layerRecords["bg"][0].parameters["id"] = "bg";
    auto snapshot = saveData.saveToMemory();
    host.state = "elsewhere";
    // The state and records are changed after the snapshot, so only loadFromMemory can bring them
    // back.
    saveData.clearRecords();
    EXPECT_FALSE(saveData.loadFromMemory(snapshot));
    EXPECT_EQ(host.state, "mid-scene");
    // The layer record is replayed as the last event of the load.
    EXPECT_EQ(host.events.back(), "run [lyc id=\"bg\"]");
    EXPECT_EQ(saveData.getLayerRecords()->size(), 1u) << "the records come back for the next save";
    EXPECT_EQ(saveData.getLastFileVersion(), 0) << "a snapshot is not a file";
    EXPECT_EQ(::access(path("saveg.dat").c_str(), F_OK), -1) << "snapshots touch no file";
}

} // namespace
} // namespace tolvane
