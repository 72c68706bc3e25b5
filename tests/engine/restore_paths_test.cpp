// Every way a game state is restored (the load tag with each outcome of its transition, Lua's in-memory
// snapshot, the end of a debug skip) shows what it restored, and leaves the loaded game in a wait something
// ends: a saved state no writer makes now, and a dialog that was up, are not waits the loaded game hangs in.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/serializer.h"
#include "display/stage.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "save/engine_save_host.h"
#include "save/save_data.h"
#include "script/caret.h"
#include "script/i_text_dialog.h"
#include "script/tolvane_variables.h"
#include "tests/support/engine_harness.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/lua_harness.h"
#include "tests/support/process_settings_scope.h"
#include "tests/support/stage_fixture.h"

namespace tolvane {
namespace restore_paths {
namespace {

using S = ITagContext;

// The loaded game: a blue screen, a click wait, then the script goes on.
const char* const kWaiting = "[lyc id=bg width=64 height=48 color=0000FF]\n[flip]\n"
                             "[var name=step data=1]\n[@]\n[var name=step data=2]\n[stop]\n";

// A dialog that answers when the test says so; one at a time.
class CAnsweringDialog : public ITextDialog {
public:
    std::vector<SRequest> requests;
    TCompletion done;
    bool open(const SRequest& request, TCompletion completion) override {
        if (done) return true;
        requests.push_back(request);
        done = std::move(completion);
        return false;
    }
    void close() override { done = nullptr; }
    bool isOpen() const override { return bool(done); }
    void followWindow() override {}
    void answer(int value, const std::string& text) {
        TCompletion completion = std::move(done);
        done = nullptr;
        completion(value, text);
    }
};

// An engine over a real 64 x 48 stage, the real save data and the real Lua host.
class CRestoringGame {
public:
    explicit CRestoringGame(const std::string& saveFolder) {
        CDynamicVariables::getInstance()->setString("SaveDataPath", saveFolder);
        stage = attachStage(harness);
        harness.luaOverride = lua;
        harness.dialog = dialog;
        defineEngineSetter(*lua);
        host = std::make_shared<CEngineSaveHost>(lua, harness.input);
        saveData = std::make_shared<CSaveData>(*host);
        harness.saveDataOverride = saveData;
        host->attach(&harness.engine());
    }
    // Runs script as main.iet from startScript (a script of its own that only stops, when it is another).
    void start(const std::string& script, const std::string& startScript = "main.iet") {
        harness.writeFile("main.iet", script);
        if (startScript != "main.iet") harness.writeFile(startScript, "[stop]\n");
        ASSERT_FALSE(harness.boot(startScript));
        harness.frames(3);
    }
    uint32_t drawnPixel(int x, int y) {
        stage->draw();
        return harness.nativeWindow.getScreen().pixel(x, y) & 0xFFFFFF;
    }
    void dispatch(const std::string& name, const std::map<std::string, std::string>& parameters) {
        CScriptBlock block(name);
        block.parameters = parameters;
        harness.engine().dispatchTag(block, CTolvane::EDispatch::kLive);
    }
    void writePng(const std::string& name, const std::shared_ptr<ISurface>& surface) {
        EXPECT_FALSE(harness.writePicture(name, surface));
    }
    // A gray rule picture and one in colour.
    void writeRules() {
        auto gray = makeSurface();
        ASSERT_FALSE(gray->create(64, 48, kSurfaceFormatGray, kSurfaceFlagNone));
        gray->lock();
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) gray->getRow(y)[x] = uint8_t(x * 4);
        gray->unlock();
        writePng("ramp.png", gray);
        auto colour = makeSurface();
        ASSERT_FALSE(colour->create(4, 4, kSurfaceFormatOpaque, kSurfaceFlagNone));
        writePng("colour.png", colour);
    }

    CEngineHarness harness;
    std::shared_ptr<CStage> stage;
    std::shared_ptr<CLua> lua = makeLuaHost();
    std::shared_ptr<CAnsweringDialog> dialog = std::make_shared<CAnsweringDialog>();
    std::shared_ptr<CEngineSaveHost> host;
    std::shared_ptr<CSaveData> saveData;
};

class RestorePathsTest : public ::testing::Test {
protected:
    CProcessSettingsScope processSettings; // each game sets the save folder
    std::string folder = testing_images::makeTempFolder("restore_paths");
};

// Every restore path, and every outcome of the load tag's transition: a restore whose transition does not
// run shows the restored screen at once, never the screen its reset emptied until the script's next flip; one
// whose transition runs shows it at the transition's end. Either way the loaded game waits at its click wait
// and a click goes on.
TEST_F(RestorePathsTest, EveryRestoreShowsWhatItRestored) {
    {
        CRestoringGame game(folder);
        game.start(kWaiting);
        ASSERT_EQ(game.harness.engine().getRunState(), S::STATUS_CLICK_WAIT);
        ASSERT_FALSE(game.saveData->save(true, true, "slot1.dat"));
    }
    using TRestore = std::function<void(CRestoringGame&)>;
    const auto loadTag = [](std::map<std::string, std::string> parameters) -> TRestore {
        return [parameters](CRestoringGame& game) {
            std::map<std::string, std::string> all = parameters;
            all["file"] = "slot1.dat";
            game.start(kWaiting, "other.iet");
            game.dispatch("load", all);
        };
    };
    struct SCase {
        const char* title;
        TRestore restore;
        bool transitionRuns;
        const char* logged; // the line the restore logs, if any
    };
    const SCase cases[] = {
        {"load without a transition", loadTag({}), false, nullptr},
        {"load at once", loadTag({{"type", "0"}}), false, nullptr},
        {"load with a crossfade", loadTag({{"type", "1"}, {"time", "100"}}), true, nullptr},
        {"load with a crossfade the player may not skip",
         loadTag({{"type", "1"}, {"time", "100"}, {"input", "0"}}), true, nullptr},
        {"load with a rule wipe", loadTag({{"type", "2"}, {"rule", "ramp"}, {"time", "100"}}), true, nullptr},
        {"load with a missing rule", loadTag({{"type", "2"}, {"rule", "nothere.png"}, {"time", "300"}}),
         false, "ルール画像が読み込めません。"},
        {"load with a rule not gray", loadTag({{"type", "2"}, {"rule", "colour"}, {"time", "300"}}), false,
         "グレースケールではありません。"},
        {"load with a type that is no transition", loadTag({{"type", "5"}, {"time", "300"}}), false, nullptr},
        {"load with an empty type", loadTag({{"type", ""}, {"time", "300"}}), false, nullptr},
        {"Lua's snapshot",
         [](CRestoringGame& game) {
             game.start(kWaiting);
             runWithEngine(*game.lua, "snapshot = engine:saveToMemory()");
             runWithEngine(*game.lua, "engine:loadFromMemory(snapshot)");
         },
         false, nullptr},
        // The skip runs past the flip without showing it; its end restores the state it reached.
        {"a debug skip's end",
         [](CRestoringGame& game) {
             game.start("[var name=step data=0]\n[@]\n" + std::string(kWaiting));
             ASSERT_EQ(game.harness.var("step"), "0");
             game.harness.engine().setDebugSkipTarget(6);
             game.harness.frame();
         },
         false, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        CRestoringGame game(folder);
        game.writeRules();
        c.restore(game);
        if (!c.transitionRuns) {
            EXPECT_EQ(game.drawnPixel(5, 5), 0x0000FFu) << game.harness.logText();
        }
        if (c.logged) {
            EXPECT_EQ(game.harness.logLinesWith(c.logged).size(), 1u) << game.harness.logText();
        }
        game.harness.frames(30);
        EXPECT_EQ(game.drawnPixel(5, 5), 0x0000FFu);
        EXPECT_EQ(game.harness.var("step"), "1") << game.harness.logText();
        EXPECT_EQ(game.harness.engine().getRunState(), S::STATUS_CLICK_WAIT);
        game.harness.input->click();
        game.harness.frames(2);
        EXPECT_EQ(game.harness.var("step"), "2");
    }
}

// The untagged bytes a snapshot holds for a caret's two run states and its file.
std::string caretStart(int32_t state, int32_t previous, const std::string& file) {
    CSerializer serializer;
    serializer.setUntagged(true);
    serializer.writeInt(state, 1);
    serializer.writeInt(previous, 2);
    serializer.writeString(file, 3);
    const std::shared_ptr<CMemory> bytes = serializer.finish();
    return std::string(reinterpret_cast<const char*>(bytes->getData()), 4 + 4 + 4 + file.size());
}

// A saved caret holding a run state the writer no longer writes (an earlier build wrote the transition's
// during every transition; an edited snapshot holds anything) loads into a game a click goes on from.
TEST_F(RestorePathsTest, AStateNoWriterMakesNowLoadsIntoAGameThatGoesOn) {
    struct SCase {
        const char* title;
        int32_t state;
        int32_t previous;
        bool clickWait; // the state before is kept: the game waits for the click; else it runs on
    };
    const SCase cases[] = {
        {"transition", S::STATUS_TRANSITION, S::STATUS_CLICK_WAIT, true},
        {"transition over a transition", S::STATUS_TRANSITION, S::STATUS_TRANSITION, false},
        {"wait without its flag", S::STATUS_WAITING, S::STATUS_CLICK_WAIT, true},
        {"dialog", S::STATUS_DIALOG, S::STATUS_CLICK_WAIT, true},
        {"no run state", 77, S::STATUS_CLICK_WAIT, true},
        {"no run state before either", -3, 1000, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        CRestoringGame game(folder);
        game.start(kWaiting);
        ASSERT_EQ(game.harness.engine().getRunState(), S::STATUS_CLICK_WAIT);
        ASSERT_EQ(game.harness.engine().getPreviousRunState(), S::STATUS_RUNNING);
        const std::shared_ptr<CMemory> snapshot = game.saveData->saveToMemory();
        std::string bytes(reinterpret_cast<const char*>(snapshot->getData()), snapshot->getSize());
        const std::string written = caretStart(S::STATUS_CLICK_WAIT, S::STATUS_RUNNING, "main.iet");
        const size_t at = bytes.find(written);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(bytes.find(written, at + 1), std::string::npos);
        bytes.replace(at, written.size(), caretStart(c.state, c.previous, "main.iet"));

        ASSERT_FALSE(game.saveData->loadFromMemory(
            std::make_shared<CMemory>(bytes.data(), static_cast<uint32_t>(bytes.size()))))
            << game.harness.logText();
        game.harness.frames(3);
        EXPECT_EQ(game.harness.var("step"), c.clickWait ? "1" : "2");
        game.harness.input->click();
        game.harness.frames(2);
        EXPECT_EQ(game.harness.var("step"), "2") << game.harness.logText();
    }
}

// A game saved while the dialog is up (the exit's autosave) asks again after its load, and its answer lands
// where the first one would have; once answered, a later save asks nothing.
TEST_F(RestorePathsTest, AGameSavedDuringTheDialogAsksAgainAfterItsLoad) {
    const char* const asking = "[lyc id=bg width=64 height=48 color=0000FF]\n[flip]\n"
                               "[var name=step data=1]\n"
                               "[dialog title=Name message=Taro varname=f.ok textfield=f.name]\n"
                               "[var name=step data=2]\n[@]\n[var name=step data=3]\n[stop]\n";
    {
        CRestoringGame game(folder);
        game.start(asking);
        ASSERT_EQ(game.harness.engine().getRunState(), S::STATUS_DIALOG);
        ASSERT_FALSE(game.saveData->save(true, true, "asking.dat"));
        game.dialog->answer(1, "Hanako");
        game.harness.frames(2);
        ASSERT_EQ(game.harness.var("step"), "2");
        ASSERT_FALSE(game.saveData->save(true, true, "answered.dat"));
    }
    CRestoringGame game(folder);
    game.start(asking, "other.iet");
    game.dispatch("load", {{"file", "asking.dat"}});
    game.harness.frames(3);
    ASSERT_EQ(game.dialog->requests.size(), 1u) << game.harness.logText();
    EXPECT_EQ(game.dialog->requests[0].title, "Name");
    EXPECT_EQ(game.dialog->requests[0].message, "Taro");
    EXPECT_TRUE(game.dialog->requests[0].withTextField);
    EXPECT_EQ(game.harness.engine().getRunState(), S::STATUS_DIALOG);
    EXPECT_EQ(game.harness.var("step"), "1");
    EXPECT_EQ(game.drawnPixel(5, 5), 0x0000FFu) << "the loaded screen under the dialog";
    game.dialog->answer(1, "Hanako");
    game.harness.frames(2);
    EXPECT_EQ(game.harness.var("f.ok"), "1");
    EXPECT_EQ(game.harness.var("f.name"), "Hanako");
    EXPECT_EQ(game.harness.var("step"), "2");
    EXPECT_EQ(game.harness.engine().getRunState(), S::STATUS_CLICK_WAIT);

    game.dispatch("load", {{"file", "answered.dat"}});
    game.harness.frames(3);
    EXPECT_EQ(game.dialog->requests.size(), 1u) << "an answered dialog is not asked again";
    EXPECT_EQ(game.harness.engine().getRunState(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(game.harness.var("step"), "2");
}

// A restore replaces the whole game, the dialog up over it included: a handler's restore while the player is
// asked (a title screen's idle timer loading or resetting) closes the dialog unanswered, so that nothing the
// old question gets lands in the restored game, and the restored game's own dialog opens and answers into its
// variables.
TEST_F(RestorePathsTest, EveryRestoreClosesTheDialogUpAndTheRestoredGameAsksItsOwn) {
    // A click wait, then the game's dialog.
    const char* const asking = "*top\n[lyc id=bg width=64 height=48 color=0000FF]\n[flip]\n"
                               "[var name=step data=1]\n[@]\n"
                               "[dialog title=Name message=Taro varname=f.ok textfield=f.name]\n"
                               "[var name=step data=2]\n[stop]\n";
    {
        CRestoringGame game(folder);
        game.start(asking);
        ASSERT_EQ(game.harness.engine().getRunState(), S::STATUS_CLICK_WAIT);
        ASSERT_FALSE(game.saveData->save(true, true, "slot1.dat"));
    }
    struct SCase {
        const char* title;
        const char* restore; // what the handler runs once, as "e:..."
        bool transitionRuns; // the restored game waits for its transition's end first
    };
    const SCase cases[] = {
        {"the reset tag", "e:tag{'reset'}", false},
        {"the load tag", "e:tag{'load', file='slot1.dat'}", false},
        {"the load tag with a crossfade", "e:tag{'load', file='slot1.dat', type='1', time='100'}", true},
        {"Lua's snapshot", "e:loadFromMemory(snapshot)", false},
        // The dialog does not open while a debug skip runs, and a skip goes on only once the dialog's wait is
        // left: here a jump back to the start left it, the dialog still up, and the skip ends at the click
        // wait.
        {"a debug skip's end", "e:tag{'jump', label='top'} e:debugSkip{line=5}", false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        CRestoringGame game(folder);
        game.start(asking);
        runWithEngine(*game.lua, "snapshot = engine:saveToMemory()");
        game.harness.input->click();
        game.harness.frames(2);
        ASSERT_EQ(game.harness.engine().getRunState(), S::STATUS_DIALOG);
        ASSERT_TRUE(game.dialog->isOpen());
        runWithEngine(*game.lua, std::string("function idle(e) e:setEventHandler{onEnterFrame = ''} ") +
                                     c.restore + " end\nengine:setEventHandler{onEnterFrame = 'idle'}");
        game.harness.frames(c.transitionRuns ? 30 : 3);

        EXPECT_FALSE(game.dialog->isOpen()) << "the old game's dialog is closed\n" << game.harness.logText();
        EXPECT_EQ(game.harness.var("step"), "1") << game.harness.logText();
        EXPECT_EQ(game.harness.engine().getRunState(), S::STATUS_CLICK_WAIT);
        game.harness.input->click();
        game.harness.frames(2);
        EXPECT_EQ(game.harness.engine().getRunState(), S::STATUS_DIALOG) << game.harness.logText();
        EXPECT_EQ(game.harness.logLinesWith("ダイアログを開けませんでした。").size(), 0u);
        EXPECT_EQ(game.dialog->requests.size(), 2u) << "the restored game asks its own";
        if (!game.dialog->isOpen()) continue;
        game.dialog->answer(1, "Hanako");
        game.harness.frames(2);
        EXPECT_EQ(game.harness.var("f.ok"), "1");
        EXPECT_EQ(game.harness.var("f.name"), "Hanako");
        EXPECT_EQ(game.harness.var("step"), "2");
    }
}

} // namespace
} // namespace restore_paths
} // namespace tolvane
