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

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class SaveDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        processSettings.setCharCodeKind(kCharCodeUtf8);
        folder = makeTempFolder("save_data");
        processSettings.setString("SaveDataPath", folder);
        CDynamicVariables::getInstance()->setBool("ini.NoSave", false);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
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
    host.handlers[ISaveDataHost::kOnSave] = "beforeSave";
    CSaveData saveData(host);
    EXPECT_FALSE(saveData.save(true, true, "slot1.dat"));
    EXPECT_EQ(host.events, (std::vector<std::string>{"call beforeSave file=slot1.dat", "capture"}))
        << "onSave runs before the state is written";
    EXPECT_EQ(kindOf("slot1.dat"), 'S');
    EXPECT_EQ(kindOf("saveg.dat"), 'G');
    EXPECT_EQ(kindOf("system.dat"), 'X');
    EXPECT_FALSE(host.variables.isGlobalsChanged());

    CFakeSaveHost fresh;
    fresh.handlers[ISaveDataHost::kOnLoad] = "afterLoad";
    fresh.scriptFunctions = {"beforeSave"};
    CSaveData loader(fresh);
    EXPECT_FALSE(loader.load("saveg.dat", false));
    EXPECT_FALSE(loader.load("system.dat", false));
    EXPECT_EQ(fresh.variables.getString("g.cleared"), "yes");
    EXPECT_EQ(fresh.variables.getInt("s.bgmvol"), 800);
    EXPECT_EQ(fresh.variables.find("scene"), nullptr) << "game-state variables belong to the slot record";
    EXPECT_EQ(fresh.readMarks, host.readMarks);
    EXPECT_FALSE(loader.load("slot1.dat", false));
    EXPECT_EQ(fresh.state, "in the garden");
    EXPECT_EQ(fresh.events,
              (std::vector<std::string>{"call afterLoad file=saveg.dat", "call afterLoad file=system.dat",
                                        "reset", "apply", "call afterLoad file=slot1.dat"}))
        << "onLoad runs after every kind of file";
    EXPECT_EQ(loader.getLastFileVersion(), 1003);
    EXPECT_TRUE(fresh.log.empty()) << fresh.log.front();
}

TEST_F(SaveDataTest, GlobalFilesAreWrittenWhenForcedOrChanged) {
    CFakeSaveHost host;
    CSaveData saveData(host);
    saveData.save(false, false, "");
    EXPECT_FALSE(exists(path("saveg.dat")) || exists(path("system.dat")))
        << "nothing changed, nothing forced";
    saveData.save(false, true, "");
    EXPECT_TRUE(exists(path("saveg.dat")) && exists(path("system.dat")));

    unlink(path("saveg.dat").c_str());
    saveData.save(false, false, "autosave.dat");
    EXPECT_TRUE(exists(path("autosave.dat")));
    EXPECT_FALSE(exists(path("saveg.dat"))) << "a slot save alone leaves the global files";
    host.variables.setInt("g.count", 1);
    saveData.save(false, false, "");
    EXPECT_TRUE(exists(path("saveg.dat"))) << "a changed global variable is saved";
}

// A module's field: a text under the field's tag.
class CTextField : public ISavedField {
public:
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
    host.makeField = [](uint32_t) { return std::make_shared<CTextField>(); };
    for (uint32_t tag : {63u, 31u}) host.moduleFields[tag] = std::make_shared<CTextField>();
    CSaveData saveData(host);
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
    EXPECT_EQ(host.events.size(), 2u);
    EXPECT_FALSE(exists(path("slot1.dat")) || exists(path("saveg.dat")) || exists(path("system.dat")));
}

TEST_F(SaveDataTest, FailingLuaHandlersAreLoggedDroppedAndTheSaveGoesOn) {
    CFakeSaveHost host;
    host.handlers[ISaveDataHost::kOnSave] = "broken";
    host.handlers[ISaveDataHost::kOnLoad] = "brokenToo";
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
    CSaveData(writer).save(false, false, "good.dat");
    const std::vector<uint8_t> good = readBytes(path("good.dat"));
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
    // Hostile global files: marks in one script at every step-th block, then variables of the given prefix.
    const auto globalData = [](int32_t marks, int32_t step, int32_t variables, const char* prefix) {
        CSerializer serializer;
        serializer.beginField(1, false);
        serializer.writeRawInt(1);
        serializer.writeRawString("a.iet");
        serializer.writeRawInt(marks);
        for (int32_t k = 0; k < marks; ++k) serializer.writeRawInt(step * k);
        std::map<std::string, std::string> values;
        for (int32_t k = 0; k < variables; ++k) values.emplace(prefix + std::to_string(k), "1");
        serializer.writeStringMap(values, 2);
        auto memory = serializer.finish();
        return std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
    };
    // Scattered marks (every other block) in more runs than any game has; with the script, one more than the
    // bound.
    const std::string scatteredMarks = globalData(1 << 20, 2, 0, "");
    // One run of contiguous marks, more than any game has blocks.
    const std::string contiguousMarks = globalData((1 << 20) + 1, 1, 0, "");
    // More variables than any game keeps, in the global file and in the system file (its variables under
    // tag 1).
    const std::string manyGlobals = globalData(0, 1, (1 << 18) + 1, "g.v");
    const std::string manySystemVariables = [] {
        CSerializer serializer;
        std::map<std::string, std::string> values;
        for (int32_t k = 0; k <= (1 << 18); ++k) values.emplace("s.v" + std::to_string(k), "1");
        serializer.writeStringMap(values, 1);
        auto memory = serializer.finish();
        return std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
    }();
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
        {"saveg.dat", builder::build('G', 1003, scatteredMarks),
         "damaged: more than 1048576 scripts and separate runs"},
        {"saveg.dat", builder::build('G', 1003, contiguousMarks),
         "damaged: more than 1048576 already-read marks"},
        {"saveg.dat", builder::build('G', 1003, manyGlobals), "damaged: more than 262144 variables"},
        {"system.dat", builder::build('X', 1003, manySystemVariables), "damaged: more than 262144 variables"},
    };
    CFakeSaveHost host;
    host.state = "running";
    host.variables.setString("g.kept", "1");
    host.variables.setString("s.kept", "2");
    host.readMarks["a.iet"] = {3};
    CSaveData saveData(host);
    ASSERT_FALSE(saveData.load("good.dat", false));
    host.state = "running";
    for (const Case& c : cases) {
        if (*c.logPart) writeBytes(path(c.name), std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        host.log.clear();
        EXPECT_TRUE(saveData.load(c.name, false)) << c.name;
        if (*c.logPart) {
            ASSERT_EQ(host.log.size(), 1u) << c.name;
            EXPECT_NE(host.log[0].find(c.logPart), std::string::npos) << host.log[0];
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

// The bounds that refuse hostile global files lie beyond any game: a file right at them loads whole, and
// saving it again writes it all back.
TEST_F(SaveDataTest, GlobalFilesAtTheBoundsLoadWhole) {
    CFakeSaveHost writer;
    for (int32_t k = 0; k < (1 << 18); ++k) writer.variables.setString("g.v" + std::to_string(k), "1");
    CReadMarks& marks = writer.readMarks["a.iet"];
    for (int32_t k = 0; k < (1 << 20); ++k) marks.insert(k);
    ASSERT_FALSE(CSaveData(writer).save(false, true, ""));
    CFakeSaveHost host;
    CSaveData saveData(host);
    ASSERT_FALSE(saveData.load("saveg.dat", false)) << (host.log.empty() ? "" : host.log[0]);
    EXPECT_EQ(host.readMarks, writer.readMarks);
    EXPECT_EQ(host.variables.getString("g.v262143"), "1");
    EXPECT_TRUE(host.log.empty());
}

TEST_F(SaveDataTest, OlderVersionsLoadAndReachTheStateReaderWithTheirVersion) {
    namespace builder = savefilebuilder;
    CFakeSaveHost writer;
    writer.state = "from an old release";
    CSerializer serializer;
    CSaveData(writer).writeState(serializer, false);
    auto memory = serializer.finish();
    const std::string payload(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
    for (uint32_t version : {1001u, 1002u, 1099u}) {
        const std::string file = builder::build('S', version, payload);
        writeBytes(path("old.dat"), std::vector<uint8_t>(file.begin(), file.end()));
        CFakeSaveHost host;
        CSaveData saveData(host);
        ASSERT_FALSE(saveData.load("old.dat", false)) << version;
        EXPECT_EQ(host.state, "from an old release");
        EXPECT_EQ(saveData.getLastFileVersion(), int(version));
    }
    const std::string unknownKind = builder::build('Z', 1003, payload);
    writeBytes(path("other.dat"), std::vector<uint8_t>(unknownKind.begin(), unknownKind.end()));
    CFakeSaveHost host;
    EXPECT_FALSE(CSaveData(host).load("other.dat", false)) << "a kind we do not know reads as nothing";
    EXPECT_TRUE(host.events.empty());
}

TEST_F(SaveDataTest, RefusedAndFailedSavesAreReportedAndTheOtherFilesStillWritten) {
    CFakeSaveHost host;
    CSaveData saveData(host);
    host.variables.setInt("g.count", 1);
    EXPECT_TRUE(saveData.save(false, false, "../outside.dat"));
    ASSERT_FALSE(host.log.empty());
    EXPECT_NE(host.log[0].find("refused"), std::string::npos) << host.log[0];
    EXPECT_FALSE(exists(folder + "/../outside.dat"));
    EXPECT_TRUE(exists(path("saveg.dat")));

    mkdir(path("taken.dat").c_str(), 0777);
    host.log.clear();
    EXPECT_TRUE(saveData.save(false, false, "taken.dat"));
    EXPECT_EQ(host.log.size(), 1u);

    host.log.clear();
    EXPECT_TRUE(saveData.load("/etc/passwd", false));
    EXPECT_EQ(host.log.size(), 1u);
}

TEST_F(SaveDataTest, SavedLuaHandlerNamesMustNameFunctionsOfTheScripts) {
    CFakeSaveHost writer;
    writer.handlers[ISaveDataHost::kOnSave] = "os.execute";
    CSaveData(writer).save(false, false, "slot1.dat");
    writer.handlers[ISaveDataHost::kOnSave] = "onSaveGame";
    CSaveData(writer).save(false, false, "slot2.dat");

    CFakeSaveHost host;
    host.scriptFunctions = {"onSaveGame"};
    CSaveData saveData(host);
    ASSERT_FALSE(saveData.load("slot1.dat", false));
    EXPECT_EQ(host.saveLuaHandler, "");
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_NE(host.log[0].find("os.execute"), std::string::npos) << host.log[0];
    ASSERT_FALSE(saveData.load("slot2.dat", false));
    EXPECT_EQ(host.saveLuaHandler, "onSaveGame");
}

TEST_F(SaveDataTest, LoadingASlotSavesTheGlobalFilesFirst) {
    CFakeSaveHost host;
    CSaveData saveData(host);
    saveData.save(false, false, "slot1.dat");
    EXPECT_FALSE(exists(path("saveg.dat")));
    EXPECT_FALSE(saveData.load("slot1.dat", true));
    EXPECT_TRUE(exists(path("saveg.dat")) && exists(path("system.dat")));
}

TEST_F(SaveDataTest, SnapshotsRoundTripInMemoryWithTheBacklog) {
    CFakeSaveHost host;
    host.state = "mid-scene";
    CSaveData saveData(host);
    saveData.getRecords()->layerRecords["bg"] = {CScriptBlock("lyc")};
    saveData.getRecords()->layerRecords["bg"][0].parameters["id"] = "bg";
    auto snapshot = saveData.saveToMemory();
    host.state = "elsewhere";
    saveData.clearRecords();
    EXPECT_FALSE(saveData.loadFromMemory(snapshot));
    EXPECT_EQ(host.state, "mid-scene");
    EXPECT_EQ(host.events.back(), "run [lyc id=\"bg\"]");
    EXPECT_EQ(saveData.getLayerRecords()->size(), 1u) << "the records come back for the next save";
    EXPECT_EQ(saveData.getLastFileVersion(), 0) << "a snapshot is not a file";
    EXPECT_EQ(::access(path("saveg.dat").c_str(), F_OK), -1) << "snapshots touch no file";
}

} // namespace
} // namespace tolvane
