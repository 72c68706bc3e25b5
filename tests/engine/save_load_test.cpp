// Saving a running scenario and loading it again, in the same engine and in a new one: variables, the
// layer tree and the screen come back, and positions in edited scripts are repaired.
#include <gtest/gtest.h>

#include "core/dynamic_variables.h"
#include "core/serializer.h"
#include "display/branch_records.h"
#include "display/layer.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/jpg.h"
#include "graphics/surface.h"
#include "save/engine_save_host.h"
#include "save/save_data.h"
#include "script/caret.h"
#include "script/engine_state_record.h"
#include "script/i_modes.h"
#include "script/tolvane_variables.h"
#include "tests/support/engine_harness.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/process_settings_scope.h"
#include "tests/support/saving_game.h"
#include "tests/support/stage_fixture.h"
#include "tests/support/video_fixtures.h"
#include "tools/mja_builder.h"
#include "tools/save_file_builder.h"

#include <cmath>
#include <string>
#include <vector>

namespace tolvane {
namespace {

const char* const kScene = "[var name=scene data=garden]\n"
                           "[var name=g.seen data=1]\n"
                           "[lyc id=bg width=64 height=48 color=0000FF]\n"
                           "[lyc id=face.9 width=8 height=8 color=FF0000]\n"
                           "[lyc id=face.10 width=2 height=2 color=00FF00]\n"
                           "[flip]\n"
                           "[var name=step data=1]\n"
                           "[wait time=100000]\n"
                           "[var name=step data=2]\n"
                           "[stop]\n";

// The game of these tests, with its scene and what it shows.
class CGame : public CSavingGame {
public:
    using CSavingGame::CSavingGame;

    // Writes the scenario as main.iet and runs the game from startScript.
    void start(const std::string& script, const std::string& startScript = "main.iet") {
        harness.writeFile("main.iet", script);
        if (startScript != "main.iet")
            harness.writeFile(startScript, "[var name=scene data=elsewhere]\n[stop]\n");
        ASSERT_FALSE(harness.boot(startScript));
        harness.frames(3);
    }
    // The replayed layers wait on the back page, as layers made by tags do, until a flip or the load tag's
    // transition shows them.
    void show() { harness.engine().dispatchTag(CScriptBlock("flip"), CTolvane::EDispatch::kLive); }
    // The layer tree as "path:left,top,visible" lines, and what the screen shows.
    std::string scene() {
        std::string text;
        for (const char* path : {"bg", "face", "face.9", "face.10"}) {
            auto layer = stage->getRootLayer()->findLayer(path);
            text += std::string(path) +
                    (layer ? ":" + std::to_string(int(layer->getLeft())) + "," +
                                 std::to_string(int(layer->getTop()))
                           : ":none") +
                    "\n";
        }
        for (auto [x, y] : {std::pair<int, int>{1, 1}, {5, 5}, {20, 20}})
            text += std::to_string(drawnPixel(x, y)) + " ";
        return text;
    }

    uint32_t drawnPixel(int x, int y) {
        stage->draw();
        return harness.nativeWindow.getScreen().pixel(x, y) & 0xFFFFFF;
    }
};

// The engine's own fields as a record holds them, without the execution position: a load leaves the
// previous run state at the one it returned to.
std::string engineFields(CTolvane& engine) {
    CEngineStateRecord record;
    engine.captureState(record);
    record.caret.reset();
    record.callStack.reset();
    CSerializer serializer;
    record.save(serializer);
    std::shared_ptr<CMemory> bytes = serializer.finish();
    return std::string(reinterpret_cast<const char*>(bytes->getData()), bytes->getSize());
}

class SaveLoadTest : public ::testing::Test {
protected:
    CProcessSettingsScope processSettings; // each game sets the save folder
    std::string folder = testing_images::makeTempFolder("engine_saves");
};

TEST_F(SaveLoadTest, LoadInANewEngineBringsBackVariablesLayersAndScreen) {
    std::string saved;
    {
        CGame game(folder);
        game.start(kScene);
        ASSERT_EQ(game.harness.var("step"), "1") << "the scenario waits";
        saved = game.scene();
        ASSERT_FALSE(game.saveData->save(true, true, "slot1.dat"));
    }
    CGame game(folder);
    game.start(kScene, "other.iet");
    EXPECT_NE(game.scene(), saved);
    ASSERT_FALSE(game.saveData->load("saveg.dat", false));
    ASSERT_FALSE(game.saveData->load("slot1.dat", false)) << game.harness.logText();
    EXPECT_EQ(game.harness.var("scene"), "garden");
    EXPECT_EQ(game.harness.var("g.seen"), "1");
    game.show();
    EXPECT_EQ(game.scene(), saved);
    EXPECT_EQ(game.saveData->getLayerRecords()->count("face.9"), 1u) << "kept for the next save";
    // A game saved during a wait goes on from the block after it.
    game.harness.frames(2);
    EXPECT_EQ(game.harness.var("step"), "2");
}

TEST_F(SaveLoadTest, LoadInTheSameEngineUndoesWhatHappenedSince) {
    CGame game(folder);
    game.start(kScene);
    const std::string saved = game.scene();
    auto snapshot = game.saveData->saveToMemory();
    ASSERT_FALSE(game.saveData->save(false, false, "slot1.dat"));
    CScriptBlock deletion("lydel");
    deletion.parameters["id"] = "face";
    game.harness.engine().dispatchTag(deletion, CTolvane::EDispatch::kLive);
    game.harness.engine().getVariables().setString("scene", "changed");
    ASSERT_NE(game.scene(), saved);

    ASSERT_FALSE(game.saveData->load("slot1.dat", false));
    game.show();
    EXPECT_EQ(game.scene(), saved);
    EXPECT_EQ(game.harness.var("scene"), "garden");

    game.harness.engine().getVariables().setString("scene", "changed again");
    game.harness.engine().dispatchTag(deletion, CTolvane::EDispatch::kLive);
    ASSERT_FALSE(game.saveData->loadFromMemory(snapshot));
    game.show();
    EXPECT_EQ(game.scene(), saved);
    EXPECT_EQ(game.harness.var("scene"), "garden");
}

TEST_F(SaveLoadTest, DamagedSaveLeavesTheRunningGameAsItWas) {
    CGame game(folder);
    game.start(kScene);
    ASSERT_FALSE(game.saveData->save(false, false, "slot1.dat"));
    auto bytes = testing_images::readBytes(folder + "/slot1.dat");
    bytes.resize(bytes.size() - 10);
    testing_images::writeBytes(folder + "/slot1.dat", bytes);
    game.harness.engine().getVariables().setString("scene", "changed");
    const std::string before = game.scene();
    EXPECT_TRUE(game.saveData->load("slot1.dat", false));
    EXPECT_EQ(game.harness.var("scene"), "changed");
    EXPECT_EQ(game.scene(), before);
    EXPECT_EQ(game.harness.logLinesWith("cannot load slot1.dat").size(), 1u) << game.harness.logText();
}

TEST_F(SaveLoadTest, LoopingMusicAndEffectsStartAgainAfterALoad) {
    {
        CGame game(folder);
        game.start(
            "[splay file=theme.ogg]\n[seplay id=rain file=rain.ogg loop=1]\n[seplay id=door file=door.ogg]\n"
            "[stop]\n");
        ASSERT_FALSE(game.saveData->save(false, false, "slot1.dat"));
    }
    CGame game(folder);
    game.start("[stop]\n");
    ASSERT_FALSE(game.saveData->load("slot1.dat", false)) << game.harness.logText();
    EXPECT_EQ(game.harness.music().created, std::vector<std::string>{"theme.ogg"});
    EXPECT_EQ(game.harness.effects().created, std::vector<std::string>{"rain.ogg"})
        << "a sound played once is not";
    const SSaveRecords* records = game.saveData->getRecords();
    EXPECT_TRUE(records->musicLooping);
    ASSERT_FALSE(game.saveData->save(false, false, "slot2.dat"));
    CGame again(folder);
    again.start("[stop]\n");
    ASSERT_FALSE(again.saveData->load("slot2.dat", false));
    EXPECT_EQ(again.harness.music().created, std::vector<std::string>{"theme.ogg"})
        << "kept for the next save";
}

// A reset of a layer's event takes away what the event tags set for it too, and a load brings none of it
// back; a reset of another event, or of the event on another layer, leaves theirs.
TEST_F(SaveLoadTest, AResetEventStaysResetAfterALoad) {
    {
        CGame game(folder);
        game.start("[lyc id=z width=8 height=8 color=FF0000]\n[lyc id=y width=8 height=8 color=00FF00]\n"
                   "[setonclick id=z label=clicked]\n[delonclick id=z]\n[setonclick id=z label=clicked]\n"
                   "[setonrollover id=z label=over]\n[setonclick id=y label=clicked]\n"
                   "[lyevent id=z type=click mode=reset]\n[lyevent id=y type=rollover mode=reset]\n"
                   "[flip]\n[stop]\n*clicked\n*over\n[stop]\n");
        ASSERT_FALSE(game.saveData->save(false, false, "slot1.dat"));
    }
    CGame game(folder);
    game.start("[stop]\n", "other.iet");
    ASSERT_FALSE(game.saveData->load("slot1.dat", false)) << game.harness.logText();
    const auto handler = [&](const char* path, int kind) {
        auto layer = game.stage->getRootLayer()->findLayer(path);
        return layer && layer->getEventHandler(kind) != nullptr;
    };
    EXPECT_FALSE(handler("z", ILayer::kEventClick));
    EXPECT_TRUE(handler("z", ILayer::kEventRollover));
    EXPECT_TRUE(handler("y", ILayer::kEventClick));
    std::string kept;
    for (const CScriptBlock& record : (*game.saveData->getLayerRecords())["z"]) kept += record.name + " ";
    EXPECT_EQ(kept, "lyc setonrollover ");
}

// The script gained lines before the saved position: the caret moves to the same block, with one log line.
TEST_F(SaveLoadTest, PositionInAnEditedScriptIsRepaired) {
    {
        CGame game(folder);
        game.start(kScene);
        ASSERT_FALSE(game.saveData->save(false, false, "slot1.dat"));
    }
    CGame game(folder);
    // Two blocks more before the saved position, on a line the save knew: the blocks after keep their lines.
    game.start(std::string("[var name=added data=1][var name=added data=2]") + kScene);
    game.harness.log.clear();
    ASSERT_FALSE(game.saveData->load("slot1.dat", false));
    EXPECT_EQ(game.harness.logLinesWith("ロードデータを自己修復しました file:main.iet index:8->10").size(),
              1u)
        << game.harness.logText();
    game.harness.frames(2);
    EXPECT_EQ(game.harness.var("step"), "2") << "the script goes on from the same block";
}

// Every mode setting and indicator the tags made comes back: the engine's fields in the loaded game are the
// saved ones, byte for byte.
TEST_F(SaveLoadTest, ModesAndTheirSettingsComeBackInANewEngine) {
    const char* const kModes = "[automode allow=1 stopbyclick=0 syncse=voice layer=ui.auto]\n"
                               "[skip allow=0 unread=1]\n"
                               "[hide allow=1 window=bg,face]\n"
                               "[backlog allow=1 includefont=0 messagelayer=log hide=bg layer=ui.log]\n"
                               "[alreadyread mode=0]\n"
                               "[avoid file=avoid.iet windowbutton=2]\n"
                               "[mouse hide=1]\n"
                               "[autosave allow=2]\n"
                               "[setonhidein label=hidden]\n"
                               "[var name=scene data=modes]\n"
                               "[stop]\n";
    std::string saved;
    {
        CGame game(folder);
        game.start(kModes);
        ASSERT_FALSE(game.saveData->save(false, false, "modes.dat"));
        saved = engineFields(game.harness.engine());
    }
    CGame game(folder);
    game.start("[stop]\n", "other.iet");
    ASSERT_NE(engineFields(game.harness.engine()), saved);
    ASSERT_FALSE(game.saveData->load("modes.dat", false)) << game.harness.logText();
    EXPECT_EQ(engineFields(game.harness.engine()), saved);
    EXPECT_FALSE(game.harness.window->cursorVisible) << "the cursor stays hidden";
}

size_t markCount(const std::map<std::string, CReadMarks>& marks) {
    size_t count = 0;
    for (const auto& [file, set] : marks) count += set.size();
    return count;
}

size_t globalVariableCount(CTolvaneVariables& variables) {
    size_t count = 0;
    for (const auto& [name, value] : variables.all()) count += CTolvaneVariables::isGlobalName(name);
    return count;
}

// A game whose global state outgrew what a file holds (a script that made hundreds of thousands of "g."
// variables, a long game's million blocks read) saves what fits and says what it left out. The next start
// loads that file whole: the rest of the global and system state is all there.
TEST_F(SaveLoadTest, GlobalStatePastTheBoundsComesBackAsFarAsAFileHoldsIt) {
    std::map<std::string, CReadMarks> marks;
    {
        CGame game(folder);
        game.start("[var name=g.seen data=1]\n[var name=s.custom data=900]\n[stop]\n");
        CTolvane& engine = game.harness.engine();
        for (int32_t k = 0; k < (1 << 18) + 5; ++k)
            engine.getVariables().setInt("g.v." + std::to_string(k), 1);
        CReadMarks& route = engine.getReadMarks()["route.iet"];
        for (int32_t k = 0; k < (1 << 20); ++k) route.insert(k);
        marks = engine.getReadMarks();
        ASSERT_FALSE(game.saveData->save(false, true, ""));
        EXPECT_EQ(game.harness.logLinesWith("not saved in saveg.dat").size(), 2u) << game.harness.logText();
    }
    CGame game(folder);
    game.start("", "other.iet");
    for (const char* refusal : {"cannot load", "saveg.dat holds"})
        EXPECT_TRUE(game.harness.logLinesWith(refusal).empty()) << game.harness.logText();
    CTolvane& engine = game.harness.engine();
    EXPECT_EQ(game.harness.var("g.seen"), "1");
    EXPECT_EQ(game.harness.var("s.custom"), "900");
    EXPECT_EQ(globalVariableCount(engine.getVariables()), size_t(1) << 18);
    EXPECT_EQ(game.harness.var("g.v.99999"), "") << "the last by name are left out";
    const auto& loaded = engine.getReadMarks();
    EXPECT_EQ(loaded.at("main.iet"), marks.at("main.iet"));
    EXPECT_EQ(markCount(loaded) - loaded.at("other.iet").size(), size_t(1) << 20);
    EXPECT_TRUE(loaded.at("route.iet").contains(0));
    EXPECT_FALSE(loaded.at("route.iet").contains((1 << 20) - 1))
        << "the last by script and block are left out";
}

// A hostile global file (a sync server can deliver one) is read no further than a file may hold, so that it
// costs a start no more than the largest file a game writes; what lies within comes back, with a log line.
TEST_F(SaveLoadTest, AHostileGlobalFileIsReadOnlyAsFarAsAFileMayHold) {
    CSerializer serializer;
    serializer.beginField(1, false);
    serializer.writeRawInt(1);
    serializer.writeRawString("route.iet");
    const int32_t scattered = (1 << 20) + (1 << 16); // every other block: a run each
    serializer.writeRawInt(scattered);
    for (int32_t k = 0; k < scattered; ++k) serializer.writeRawInt(2 * k);
    std::map<std::string, std::string> values;
    for (int32_t k = 0; k < (1 << 18) + (1 << 14); ++k) values.emplace("g.v." + std::to_string(k), "1");
    serializer.writeStringMap(values, 2);
    std::shared_ptr<CMemory> payload = serializer.finish();
    const std::string file = savefilebuilder::build(
        'G', 1003, std::string(reinterpret_cast<const char*>(payload->getData()), payload->getSize()));
    testing_images::writeBytes(folder + "/saveg.dat", std::vector<uint8_t>(file.begin(), file.end()));

    CGame game(folder);
    game.start("", "other.iet");
    EXPECT_EQ(game.harness.logLinesWith("saveg.dat holds more already-read marks").size(), 1u)
        << game.harness.logText();
    EXPECT_EQ(game.harness.logLinesWith("saveg.dat holds 278528 variables").size(), 1u);
    CTolvane& engine = game.harness.engine();
    EXPECT_EQ(engine.getReadMarks().at("route.iet").getRunCount(), (size_t(1) << 20) - 1);
    EXPECT_EQ(globalVariableCount(engine.getVariables()), size_t(1) << 18);
    EXPECT_EQ(game.harness.var("scene"), "elsewhere") << "the game runs";
}

// The mode tags keep their settings in the modules that handle them (the modes and the backlog module):
// every setting still reaches the record a save writes.
TEST_F(SaveLoadTest, EveryModeSettingReachesTheSavedRecord) {
    CGame game(folder);
    game.start("[automode allow=1 stopbyclick=0 stopbystop=0 syncse=voice,bell layer=ui.auto]\n"
               "[skip allow=0 unread=1]\n"
               "[hide allow=1 window=bg,face]\n"
               "[backlog allow=1 hide=bg layer=ui.log]\n"
               "[alreadyread mode=0]\n"
               "[avoid file=avoid.iet windowbutton=2]\n"
               "[stop]\n");
    CEngineStateRecord r;
    game.harness.engine().captureState(r);
    using TStrings = CEngineStateRecord::TStrings;
    EXPECT_EQ(r.automodeAllowed, true);
    EXPECT_EQ(r.automodeOn, false);
    EXPECT_EQ(r.automodeStopByClick, false);
    EXPECT_EQ(r.automodeStopByStop, false);
    EXPECT_EQ(r.automodeSyncSe, (TStrings{"voice", "bell"}));
    EXPECT_EQ(r.skipAllowed, false);
    EXPECT_EQ(r.commandSkipOn, false);
    EXPECT_EQ(r.controlSkipOn, false);
    EXPECT_EQ(r.skipUnread, true);
    EXPECT_EQ(r.hideAllowed, true);
    EXPECT_EQ(r.hideLayers, (TStrings{"bg", "face"}));
    EXPECT_EQ(r.backlogAllowed, true);
    EXPECT_EQ(r.backlogLayers, (TStrings{"bg"}));
    EXPECT_EQ(r.alreadyReadOn, false);
    EXPECT_EQ(r.avoidFile, std::string("avoid.iet"));
    EXPECT_EQ(r.avoidWindowButton, 2);
    for (const auto& [icons, path] :
         {std::make_pair(&r.automodeIcons, "ui.auto"), std::make_pair(&r.backlogIcons, "ui.log")}) {
        ASSERT_TRUE(icons->has_value() && (*icons)->size() == 1u) << path;
        EXPECT_TRUE((*icons)->begin()->second.enabled) << path;
        EXPECT_EQ((*icons)->begin()->second.path, path);
    }
}

} // namespace
} // namespace tolvane

namespace tolvane {
namespace {

// The layers of the tree, in tree order, as "path:left,top" lines.
std::string layerList(CGame& game) {
    std::vector<std::string> paths;
    game.stage->listLayerPaths(paths);
    std::string text;
    for (const std::string& path : paths) {
        auto layer = game.stage->getRootLayer()->findLayer(path);
        text += path + ":" + std::to_string(int(layer->getLeft())) + "," +
                std::to_string(int(layer->getTop())) + "\n";
    }
    return text;
}

std::string recordedPaths(CGame& game) {
    std::string text;
    for (const auto& entry : *game.saveData->getLayerRecords())
        if (!entry.second.empty()) text += entry.first + " ";
    return text;
}

void dispatch(CGame& game, const std::string& name, const std::map<std::string, std::string>& parameters) {
    CScriptBlock block(name);
    block.parameters = parameters;
    game.harness.engine().dispatchTag(block, CTolvane::EDispatch::kLive);
}

// A rename over a branch replaces it on screen, and a load does not bring back what it replaced: its records
// went with it. A layer beside the branch keeps its own.
TEST_F(SaveLoadTest, ABranchARenameReplacedStaysGoneAfterALoad) {
    std::string savedLayers;
    uint32_t savedPixel = 0;
    {
        CGame game(folder);
        game.start(
            "[lyc id=scene.bg width=64 height=48 color=0000FF]\n"
            "[lyc id=scene.chara width=8 height=8 color=FF0000]\n[lyprop id=scene.chara left=2 top=2]\n"
            "[lyc id=tmp.bg width=64 height=48 color=00FF00]\n[lyc id=side width=2 height=2 color=FFFFFF]\n"
            "[lyprop id=side left=60 top=40]\n[lyrename id=tmp to=scene]\n[flip]\n[stop]\n");
        savedLayers = layerList(game);
        savedPixel = game.drawnPixel(5, 5);
        ASSERT_EQ(savedPixel, 0x00FF00u) << "the new scene covers the place of the old chara";
        EXPECT_EQ(recordedPaths(game), "scene.bg side ");
        EXPECT_EQ((*game.saveData->getLayerRecords())["scene.bg"].front().getParameter("color"), "00FF00");
        ASSERT_FALSE(game.saveData->save(true, true, "slot1.dat"));
    }
    CGame game(folder);
    game.start("[stop]\n", "other.iet");
    ASSERT_FALSE(game.saveData->load("slot1.dat", false)) << game.harness.logText();
    game.show();
    EXPECT_EQ(layerList(game), savedLayers);
    EXPECT_EQ(game.drawnPixel(5, 5), savedPixel);
}

// The reactions a renamed layer keeps, set by the event tags or by lyevent, and the deletion a tween ends
// with name the layer where it is now, in the running game as in a loaded one: a handler given the layer's
// id reaches it under its new name.
TEST_F(SaveLoadTest, ReactionsAndDeletionsFollowARenamedLayer) {
    const std::string script = "[lyc id=tmp.btn width=8 height=8 color=FF0000]\n"
                               "[lyc id=tmp.pad width=8 height=8 color=00FF00]\n"
                               "[lyc id=tmp.fade width=8 height=8 color=0000FF]\n"
                               "[setonclick id=tmp.btn handler=lydel]\n"
                               "[lyevent id=tmp.pad type=click mode=init handler=lydel]\n"
                               "[lytween id=tmp.fade param=alpha from=255 to=0 time=100000 delete=1]\n"
                               "[lyrename id=tmp to=menu]\n[flip]\n[stop]\n";
    const auto click = [](CGame& game, const char* path) {
        auto layer = game.stage->getRootLayer()->findLayer(path);
        ASSERT_TRUE(layer && layer->getEventHandler(ILayer::kEventClick)) << path;
        layer->getEventHandler(ILayer::kEventClick)();
        game.harness.frames(2);
    };
    const auto check = [&](CGame& game) {
        game.harness.log.clear();
        click(game, "menu.btn");
        click(game, "menu.pad");
        game.harness.frames(2, 60000);
        EXPECT_EQ(layerList(game), "menu:0,0\n");
        EXPECT_EQ(recordedPaths(game), "");
        EXPECT_TRUE(game.harness.logLinesWith("tmp.").empty()) << game.harness.logText();
    };
    {
        CGame game(folder);
        game.start(script);
        ASSERT_FALSE(game.saveData->save(true, true, "slot1.dat"));
        SCOPED_TRACE("the running game");
        check(game);
    }
    CGame game(folder);
    game.start("[stop]\n", "other.iet");
    ASSERT_FALSE(game.saveData->load("slot1.dat", false)) << game.harness.logText();
    game.show();
    SCOPED_TRACE("the loaded game");
    check(game);
}

// A self-deleting tween a load started again still takes its layer's records along when it ends: the next
// load has no layer to fade again. A layer beside it keeps its records.
TEST_F(SaveLoadTest, ATweenThatDeletesItsLayerAfterALoadLeavesNoRecords) {
    const char* const fading =
        "[lyc id=ghost width=8 height=8 color=FF0000]\n"
        "[lyc id=wall width=8 height=8 color=0000FF]\n"
        "[lytween id=ghost param=alpha from=255 to=0 time=1000 delete=1]\n[flip]\n[stop]\n";
    {
        CGame game(folder);
        game.start(fading);
        ASSERT_TRUE(game.stage->getRootLayer()->findLayer("ghost")) << "still fading";
        ASSERT_FALSE(game.saveData->save(true, true, "slot1.dat"));
    }
    {
        CGame game(folder);
        game.start("[stop]\n", "other.iet");
        ASSERT_FALSE(game.saveData->load("slot1.dat", false)) << game.harness.logText();
        game.show();
        ASSERT_TRUE(game.stage->getRootLayer()->findLayer("ghost")) << "fading again";
        game.harness.frames(4, 500);
        ASSERT_FALSE(game.stage->getRootLayer()->findLayer("ghost")) << "the tween ended";
        EXPECT_EQ(recordedPaths(game), "wall ");
        ASSERT_FALSE(game.saveData->save(true, true, "slot2.dat"));
    }
    CGame game(folder);
    game.start("[stop]\n", "other.iet");
    ASSERT_FALSE(game.saveData->load("slot2.dat", false)) << game.harness.logText();
    game.show();
    EXPECT_EQ(layerList(game), "wall:0,0\n");
    EXPECT_EQ(recordedPaths(game), "wall ");
}

// A game saved at a click wait waits for the click again after the load tag, whatever transition brings the
// loaded screen in; without a transition the player sees the loaded screen at once, not the empty one the
// load began with.
TEST_F(SaveLoadTest, TheLoadTagKeepsTheSavedClickWait) {
    const char* const waiting = "[lyc id=bg width=64 height=48 color=0000FF]\n[flip]\n"
                                "[var name=step data=1]\n[@]\n[var name=step data=2]\n[stop]\n";
    {
        CGame game(folder);
        game.start(waiting);
        ASSERT_EQ(game.harness.engine().getRunState(), ITagContext::STATUS_CLICK_WAIT);
        ASSERT_FALSE(game.saveData->save(true, true, "slot1.dat"));
    }
    struct SCase {
        const char* title;
        std::map<std::string, std::string> parameters;
        bool shownAtOnce;
    };
    const SCase cases[] = {
        {"no transition", {{"file", "slot1.dat"}}, true},
        {"at once", {{"file", "slot1.dat"}, {"type", "0"}}, true},
        {"crossfade", {{"file", "slot1.dat"}, {"type", "1"}, {"time", "100"}}, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        CGame game(folder);
        game.start(waiting, "other.iet");
        dispatch(game, "load", c.parameters);
        if (c.shownAtOnce) {
            EXPECT_EQ(game.drawnPixel(5, 5), 0x0000FFu);
        }
        game.harness.frames(20);
        EXPECT_EQ(game.harness.var("step"), "1") << game.harness.logText();
        EXPECT_EQ(game.harness.engine().getRunState(), ITagContext::STATUS_CLICK_WAIT);
    }
}

// A game saved while the script waits for a transition or a tween goes on after its load: the tween is not
// saved, and nothing would end the wait. The loaded game is as the wait's end leaves it: the transition's new
// screen shown, the tweened layer where its tween ends.
TEST_F(SaveLoadTest, AGameSavedWaitingForATransitionOrATweenGoesOnAfterItsLoad) {
    struct SCase {
        const char* title;
        const char* wait;
        ITagContext::STATUS state; // while it waits
        const char* tweened;       // the tweened layer's place after the load
    };
    const SCase cases[] = {
        {"skippable transition", "[trans type=1 time=5000]", ITagContext::STATUS_TRANSITION, "0,0"},
        {"transition without input", "[trans type=1 time=5000 input=0]", ITagContext::STATUS_WAITING, "0,0"},
        {"synced tween", "[lytween id=face.9 param=left from=0 to=30 time=5000 sync=1]",
         ITagContext::STATUS_WAITING, "30,0"},
        {"synced tween in a set",
         "[tweenset][lytween id=face.9 param=left from=0 to=30 time=5000 sync=1][/tweenset]",
         ITagContext::STATUS_WAITING, "30,0"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string scene = std::string("[lyc id=bg width=64 height=48 color=0000FF]\n"
                                              "[lyc id=face.9 width=8 height=8 color=FF0000][flip]\n"
                                              "[lyc id=bg width=64 height=48 color=00FF00]\n"
                                              "[var name=step data=1]\n") +
                                  c.wait + "\n[var name=step data=2]\n[stop]\n";
        {
            CGame game(folder);
            game.start(scene);
            ASSERT_EQ(game.harness.engine().getRunState(), c.state);
            ASSERT_FALSE(game.saveData->save(true, true, "slot1.dat"));
        }
        CGame game(folder);
        game.start(scene, "other.iet");
        ASSERT_FALSE(game.saveData->load("slot1.dat", false)) << game.harness.logText();
        game.harness.frames(3);
        EXPECT_EQ(game.harness.var("step"), "2") << game.harness.logText();
        EXPECT_EQ(game.harness.engine().getRunState(), ITagContext::STATUS_STOP);
        game.show();
        EXPECT_EQ(game.drawnPixel(30, 30), 0x00FF00u) << "the new screen";
        EXPECT_EQ(layerList(game), std::string("bg:0,0\nface:0,0\nface.9:") + c.tweened + "\n");
    }
}

// The load tag's own crossfade is a transition like any other: a game saved during it (the exit's autosave)
// comes back at the click wait the loaded game waited at.
TEST_F(SaveLoadTest, AGameSavedDuringTheLoadTagsCrossfadeKeepsTheLoadedClickWait) {
    const char* const waiting = "[var name=step data=1]\n[@]\n[var name=step data=2]\n[stop]\n";
    {
        CGame game(folder);
        game.start(waiting);
        ASSERT_FALSE(game.saveData->save(true, true, "slot1.dat"));
    }
    {
        CGame game(folder);
        game.start(waiting, "other.iet");
        dispatch(game, "load", {{"file", "slot1.dat"}, {"type", "1"}, {"time", "5000"}});
        game.harness.frames(3);
        ASSERT_EQ(game.harness.engine().getRunState(), ITagContext::STATUS_TRANSITION);
        ASSERT_FALSE(game.saveData->save(true, true, "slot2.dat"));
    }
    CGame game(folder);
    game.start(waiting, "other.iet");
    ASSERT_FALSE(game.saveData->load("slot2.dat", false)) << game.harness.logText();
    game.harness.frames(3);
    EXPECT_EQ(game.harness.var("step"), "1");
    EXPECT_EQ(game.harness.engine().getRunState(), ITagContext::STATUS_CLICK_WAIT);
    game.harness.input->click();
    game.harness.frames(2);
    EXPECT_EQ(game.harness.var("step"), "2");
}

} // namespace
} // namespace tolvane

namespace tolvane {
namespace {

// Every tag that starts a sound in a slot stops the slot's sound first; the slot's record then follows what
// the player hears there, so that a load in a new engine starts again exactly the loops still heard: none
// when the file does not open or a skippable effect is skipped, and the other slot's loop all the same.
TEST_F(SaveLoadTest, ASlotsRecordFollowsTheSoundEveryStartingTagLeavesThere) {
    struct SRow {
        const char* tag; // with its parameters, started over "theme.ogg" (music) and "loop.ogg" (slot a)
        bool skipping;
        std::vector<std::string> music;   // what the loaded game plays
        std::vector<std::string> effects; // the same for the effect slots
    };
    const std::vector<std::string> theme = {"theme.ogg"};
    const std::vector<std::string> loop = {"loop.ogg"};
    const std::vector<std::string> none;
    const SRow rows[] = {
        {"[splay file=gone.ogg]", false, none, loop},
        {"[sfadein file=gone.ogg time=100]", false, none, loop},
        {"[sxfade file=gone.ogg time=100]", false, none, loop},
        {"[seplay id=a file=gone.ogg loop=1]", false, theme, none},
        {"[sefadein id=a file=gone.ogg loop=1 time=100]", false, theme, none},
        {"[voice id=a file=gone.ogg loop=1]", false, theme, none},
        {"[seplay id=a file=other.ogg loop=1 skippable=1]", true, theme, none},
        {"[sefadein id=a file=other.ogg loop=1 skippable=1 time=100]", true, theme, none},
        {"[voice id=a file=other.ogg loop=1 skippable=1]", true, theme, none},
        // The rule's neighbours: a loop that starts is kept, a sound played once is not, a skippable effect
        // plays while nothing skips, and a failure in one slot leaves the others.
        {"[splay file=other.ogg]", false, {"other.ogg"}, loop},
        {"[seplay id=a file=other.ogg loop=1 skippable=1]", false, theme, {"other.ogg"}},
        {"[seplay id=a file=other.ogg]", false, theme, none},
        {"[seplay id=b file=gone.ogg loop=1]", false, theme, loop},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.tag);
        {
            CGame game(folder);
            game.harness.writeFile("row.iet", std::string(row.tag) + "\n[stop]\n");
            game.start("[splay file=theme.ogg]\n[seplay id=a file=loop.ogg loop=1]\n[wait time=100]\n"
                       "[jump file=row.iet]\n");
            game.harness.music().unreadable.insert("gone.ogg");
            game.harness.effects().unreadable.insert("gone.ogg");
            if (row.skipping) {
                game.harness.engine().getModes().setSkipAllowed(true);
                game.harness.input->holdControlSkip(true);
            }
            game.harness.frames(10);
            ASSERT_EQ(game.harness.engine().getCaret().file, "row.iet") << game.harness.logText();
            ASSERT_FALSE(game.saveData->save(false, false, "slot1.dat"));
        }
        CGame game(folder);
        game.start("[stop]\n");
        game.harness.music().created.clear();
        game.harness.effects().created.clear();
        ASSERT_FALSE(game.saveData->load("slot1.dat", false)) << game.harness.logText();
        EXPECT_EQ(game.harness.music().created, row.music);
        EXPECT_EQ(game.harness.effects().created, row.effects);
    }
}

} // namespace
} // namespace tolvane

namespace tolvane {
namespace {

// Two frames of flat colour at 10 frames a second: over after 200 ms of drawing.
std::string twoFrameAnimation() {
    std::vector<mjabuilder::Frame> frames;
    for (uint32_t colour : {0xFF0000u, 0x00FF00u}) {
        auto surface = makeSurface();
        surface->create(16, 8, kSurfaceFormatOpaque, kSurfaceFlagNone);
        surface->fill(0xFF000000u | colour);
        std::vector<uint8_t> bytes;
        CJpg().save(surface, bytes, 100);
        frames.push_back({std::string(bytes.begin(), bytes.end()), std::string()});
    }
    return mjabuilder::build(10, frames, false);
}

struct SReplayedHandler {
    const char* name;
    const char* setUp;   // the layers and handlers, before the flip
    const char* layer;   // where the source's layer is at the save
    bool endsBeforeSave; // the source ends, and its handler runs, in the game that saves
    const char* endedBy; // a tag that ends the source in the loaded game; none: it plays to its end
    bool fires;          // the loaded game runs the handler ("*done")
    bool needsTheora = false;
};

// The handlers whose source a load plays again from its start: a game saved with one set, loaded in a new
// engine, runs it when the source ends there, and one the game cleared, replaced or already ran stays out.
class LoadReplayedHandlersTest : public SaveLoadTest {
protected:
    static std::string scenario(const SReplayedHandler& row) {
        return std::string(row.setUp) + "[flip]\n[stop]\n"
                                        "*done\n[var name=f.done data=1]\n[stop]\n"
                                        "*other\n[var name=f.other data=1]\n[stop]\n";
    }
    // Writes the game's files and runs it from startScript.
    static void start(CSavingGame& game, const SReplayedHandler& row, const std::string& startScript) {
        game.harness.writeFile("main.iet", scenario(row));
        game.harness.writeFile("other.iet", "[stop]\n");
        game.harness.writeFile("anim.mja", twoFrameAnimation());
        if (row.needsTheora) {
            ASSERT_TRUE(testing_videos::makeTheora(game.harness.getFolder() + "/clip.ogv",
                                                   testing_videos::STheoraShape()));
        }
        ASSERT_FALSE(game.harness.boot(startScript));
        game.harness.frames(2);
    }
    // Draws and steps until the handler has run, or the layer's source has nothing more to show (a Theora
    // source decodes ahead of what it shows) and the frame after its end, which runs what the end queued,
    // has passed.
    static void playToTheEnd(CSavingGame& game, const std::string& path) {
        int framesAfterEnd = 0;
        for (int i = 0; i < 1000 && game.harness.var("f.done").empty() && framesAfterEnd < 2; ++i) {
            game.stage->draw();
            game.harness.frame(20);
            auto layer =
                std::dynamic_pointer_cast<CTolvaneLayer>(game.stage->getRootLayer()->findLayer(path));
            const std::shared_ptr<ILayerSource> source = layer ? layer->getSource() : nullptr;
            if (!source || !source->hasFramesToShow()) ++framesAfterEnd;
        }
    }
};

TEST_F(LoadReplayedHandlersTest, AHandlerSetAtTheSaveRunsWhenItsReplayedSourceEnds) {
    const SReplayedHandler rows[] = {
        {"video end", "[video id=v file=anim.mja]\n[setonvideofinish id=v label=done]\n", "v", false, "",
         true},
        {"Theora video end", "[video id=v file=clip.ogv]\n[setonvideofinish id=v label=done]\n", "v", false,
         "", true, true},
        {"video end of a renamed layer",
         "[video id=v file=anim.mja]\n[setonvideofinish id=v label=done]\n[lyrename id=v to=w]\n", "w", false,
         "", true},
        {"video end set twice: the last one",
         "[video id=v file=anim.mja]\n[setonvideofinish id=v label=other]\n"
         "[setonvideofinish id=v label=done]\n",
         "v", false, "", true},
        {"video end cleared",
         "[video id=v file=anim.mja]\n[setonvideofinish id=v label=done]\n[delonvideofinish id=v]\n", "v",
         false, "", false},
        {"video end of a video replaced since",
         "[video id=v file=anim.mja]\n[setonvideofinish id=v label=done]\n[video id=v file=anim.mja]\n", "v",
         false, "", false},
        {"video end already run before the save",
         "[video id=v file=anim.mja]\n[setonvideofinish id=v label=done]\n", "v", true, "", false},
        {"endless tween ended by lytweendel",
         "[lyc id=t width=4 height=4 color=FF0000]\n"
         "[lytween id=t param=left from=0 to=10 time=100 loop=-1 label=done]\n",
         "t", false, "lytweendel", true},
    };
    const bool theora = testing_videos::ffmpegHasTheora();
    int slot = 0;
    for (const SReplayedHandler& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsTheora && !theora) continue; // ffmpeg cannot encode Theora here
        const std::string file = "slot" + std::to_string(++slot) + ".dat";
        {
            CSavingGame game(folder);
            start(game, row, "main.iet");
            if (row.endsBeforeSave) {
                playToTheEnd(game, row.layer);
                ASSERT_EQ(game.harness.var("f.done"), "1") << "the handler runs in the game that set it";
                game.harness.engine().getVariables().setString("f.done", "");
            }
            ASSERT_FALSE(game.saveData->save(false, false, file)) << game.harness.logText();
        }
        CSavingGame game(folder);
        start(game, row, "other.iet");
        ASSERT_FALSE(game.saveData->load(file, false)) << game.harness.logText();
        game.harness.engine().dispatchTag(CScriptBlock("flip"), CTolvane::EDispatch::kLive);
        if (*row.endedBy) {
            CScriptBlock ending(row.endedBy);
            ending.parameters["id"] = row.layer;
            game.harness.engine().dispatchTag(ending, CTolvane::EDispatch::kLive);
            game.harness.frames(2);
        } else {
            playToTheEnd(game, row.layer);
        }
        EXPECT_EQ(game.harness.var("f.done"), row.fires ? "1" : "");
        EXPECT_EQ(game.harness.var("f.other"), "") << "a handler replaced before the save";
    }
}

} // namespace
} // namespace tolvane

namespace tolvane {
namespace {

// The tree as the player sees it: every layer (the root "!" first) with its place, opacity, scales, turn
// and picture size, one line each.
std::string shownLayers(CGame& game) {
    std::vector<std::string> paths{"!"};
    game.stage->listLayerPaths(paths);
    std::string text;
    for (const std::string& path : paths) {
        const std::shared_ptr<CLayerSet> layer =
            path == "!" ? game.stage->getRootLayer() : game.stage->getRootLayer()->findLayer(path);
        const auto number = [](float value) { return std::to_string(int(std::lround(value))); };
        text += path + ":" + number(layer->getLeft()) + "," + number(layer->getTop()) + " a" +
                number(layer->getAlpha() * 255.0f) + " s" + number(layer->getXScale() * 100.0f) + "," +
                number(layer->getYScale() * 100.0f) + " r" + number(layer->getRotate()) + " " +
                number(layer->getWidth()) + "x" + number(layer->getHeight()) + "\n";
    }
    // The message layer of the rows that tween one, which is no layer of the tree.
    if (const std::shared_ptr<IDisplayObject> window = game.stage->findTweenTarget("~win"))
        text += "~win:" + std::to_string(int(std::lround(window->getLeft()))) + "\n";
    return text;
}

struct SRestoredScene {
    std::string name;
    std::string script; // up to the state saved; the scenario then flips and stops
    std::string shown;  // shownLayers of the running game at the save
    bool refused;       // a tag logged that it has no place for its layer
};

// A game saved and loaded into a new engine shows what the player saw: the tags that put a layer inside a
// picture (which holds no layers) leave no layer and no record of one, and a tween whose end leaves its
// layer (sync wins over delete, a deletion that cannot take the root, an endless tween ended by lytweendel)
// is recorded where the layer ended, never as a motion to replay from its start.
TEST_F(SaveLoadTest, ALoadShowsTheLayersThePlayerSaw) {
    // A picture, something put inside it, then the picture deleted and a group made at its name: the place
    // the refused layer named is in the tree again, and a record of it would bring it back.
    const std::string picture = "[lyc id=pic width=40 height=40 color=0000FF]\n";
    const std::string pictureGone = "[lydel id=pic]\n[lyc id=pic.body width=40 height=40 color=00FF00]\n";
    const std::string root = "!:0,0 a255 s100,100 r0 0x0\n";
    const std::string group = root + "pic:0,0 a255 s100,100 r0 0x0\npic.body:0,0 a255 s100,100 r0 40x40\n";
    const std::string red = "[lyc id=a width=8 height=8 color=FF0000]\n";
    const SRestoredScene rows[] = {
        {"lyc", picture + "[lyc id=pic.face width=20 height=20 color=FF0000]\n" + pictureGone, group, true},
        {"anime init", picture + "[anime mode=init id=pic.face file=red.png]\n" + pictureGone, group, true},
        {"video with an id", picture + "[video id=pic.face file=anim.mja]\n" + pictureGone, group, true},
        {"lyrename: the layer stays where it was",
         picture + "[lyc id=tmp width=20 height=20 color=FF0000]\n[lyrename id=tmp to=pic.face]\n" +
             pictureGone,
         group + "tmp:0,0 a255 s100,100 r0 20x20\n", true},
        {"lyrename below itself: the picture moves into a group of its old name",
         picture + "[lyrename id=pic to=pic.face]\n",
         root + "pic:0,0 a255 s100,100 r0 0x0\npic.face:0,0 a255 s100,100 r0 40x40\n", false},
        {"lyrename below itself spelled another way: 07 is the layer 7",
         "[lyc id=7 width=40 height=40 color=0000FF]\n[lyrename id=7 to=07.face]\n",
         root + "07:0,0 a255 s100,100 r0 0x0\n07.face:0,0 a255 s100,100 r0 40x40\n", false},
        {"lytween with sync and delete: the layer stays at the end",
         red + "[lytween id=a param=left from=0 to=30 time=100 sync=1 delete=1]\n",
         root + "a:30,0 a255 s100,100 r0 8x8\n", false},
        {"lytween with delete on the root, which no deletion takes",
         red + "[lytween id=! param=top from=0 to=20 time=100 delete=1]\n[wait time=200]\n",
         "!:0,20 a255 s100,100 r0 0x0\na:0,0 a255 s100,100 r0 8x8\n", false},
        {"lytween with delete on a message layer, which no deletion takes",
         "[chgmsg id=win]\n[lytween id=~win param=left from=0 to=20 time=100 delete=1]\n[wait time=200]\n",
         root + "~win:20\n", false},
        {"endless loop ended by lytweendel",
         red +
             "[lytween id=a param=left from=10 to=30 time=100 loop=-1]\n[wait time=150]\n[lytweendel id=a]\n",
         root + "a:30,0 a255 s100,100 r0 8x8\n", false},
        {"endless yoyo ended by lytweendel on its way back",
         red + "[lytween id=a param=alpha from=40 to=200 time=100 yoyo=-1]\n[wait time=150]\n"
               "[lytweendel id=a]\n",
         root + "a:0,0 a40 s100,100 r0 8x8\n", false},
        {"endless tween of a renamed layer ended by lytweendel",
         red + "[lytween id=a param=xscale from=100 to=300 time=100 loop=-1]\n[lyrename id=a to=b]\n"
               "[lytweendel id=b]\n",
         root + "b:0,0 a255 s300,100 r0 8x8\n", false},
    };
    const auto start = [](CGame& game, const std::string& script) {
        game.harness.writeFile("anim.mja", twoFrameAnimation());
        auto red = makeSurface();
        red->create(20, 20, kSurfaceFormatOpaque, kSurfaceFlagNone);
        red->fill(0xFFFF0000u);
        ASSERT_FALSE(game.harness.writePicture("red.png", red));
        game.start(script + "[flip]\n[var name=f.ready data=1]\n[stop]\n");
        for (int i = 0; i < 100 && game.harness.var("f.ready").empty(); ++i) game.harness.frame(20);
    };
    int slot = 0;
    for (const SRestoredScene& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = "scene" + std::to_string(++slot) + ".dat";
        std::string live;
        {
            CGame game(folder);
            start(game, row.script);
            ASSERT_EQ(game.harness.var("f.ready"), "1") << game.harness.logText();
            live = shownLayers(game);
            EXPECT_EQ(live, row.shown);
            EXPECT_EQ(game.harness.logLinesWith(kNoLayerPlaceText).size(), row.refused ? 1u : 0u)
                << game.harness.logText();
            ASSERT_FALSE(game.saveData->save(true, true, file));
        }
        CGame game(folder);
        start(game, "");
        ASSERT_FALSE(game.saveData->load(file, false)) << game.harness.logText();
        game.show();
        EXPECT_EQ(shownLayers(game), live) << "at once after the load";
        game.harness.frames(10, 20);
        EXPECT_EQ(shownLayers(game), live) << "and as the loaded game goes on";
    }
}

} // namespace
} // namespace tolvane
