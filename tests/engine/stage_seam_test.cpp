// The display tags over the fake stage: what they ask of the stage seam, the records they declare or keep,
// and two engines in one process that share nothing.
#include <gtest/gtest.h>

#include "app/engine_builder.h"
#include "core/dynamic_variables.h"
#include "display/tween_registry.h"
#include "script/tolvane_variables.h"
#include "tests/support/engine_harness.h"
#include "tests/support/process_settings_scope.h"

#include <sys/stat.h>

namespace tolvane {
namespace {

using S = CTolvane;

class StageSeamTest : public ::testing::Test {
protected:
    CEngineHarness h;
    int scenes = 0;

    // Boots the scenario (ending in a stop), runs its first frame, then the frame at the same tick in which
    // the tweens it started get their first update.
    void start(const std::string& script) {
        const std::string name = "scene" + std::to_string(++scenes) + ".iet";
        h.writeFile(name, script + "\n[stop]\n");
        ASSERT_FALSE(h.boot(name));
        h.frame();
        h.frame(0);
    }
    ISaveData::TLayerRecords& records() { return h.saveData->layerRecords; }
    CFakeEngineStage& stage() { return *h.stage; }
};

TEST_F(StageSeamTest, LayerTagsBuildTheTableAndDeclareTheirRecords) {
    h.stage->unreadable = {"gone.png", "badmask.png"};
    start("[lyc id=a file=pic.png][lyc id=a.b width=4 height=2 color=00FF00][lyc id=a.c file=pic.png]\n"
          "[lyc id=x file=gone.png][lyc id=y file=pic.png mask=badmask.png]\n"
          "[lyc id=zz file=pic.png][lyrename id=a to=z][lydel id=z.c]");
    EXPECT_EQ(h.logLinesWith("指定されたファイルは見つからないか、非対応形式です。").size(), 2u);
    EXPECT_FALSE(stage().layer("x"));
    EXPECT_FALSE(stage().layer("y"));
    ASSERT_TRUE(stage().layer("z"));
    EXPECT_EQ(stage().layer("z")->file, "pic.png");
    ASSERT_TRUE(stage().layer("z.b"));
    EXPECT_EQ(stage().layer("z.b")->colour, 0xFF00FF00u) << "six digits are opaque";
    EXPECT_FALSE(stage().layer("z.c"));
    EXPECT_FALSE(stage().layer("a"));

    // Records follow the table: moved with the rename, gone with lydel, none for a failed lyc.
    EXPECT_EQ(records().count("a"), 0u);
    ASSERT_EQ(records().count("z.b"), 1u);
    EXPECT_EQ(records()["z.b"][0].getParameter("id"), "z.b");
    EXPECT_EQ(records().count("z.c"), 0u);
    EXPECT_EQ(records().count("x") + records().count("y"), 0u);
    EXPECT_EQ(records().count("zz"), 1u) << "a sibling whose name starts alike is not below z";

    // A new lyc over a group drops the records below it and keeps itself alone.
    CScriptBlock lyc("lyc");
    lyc.parameters = {{"id", "z"}, {"file", "other.png"}};
    h.engine().dispatchTag(lyc, S::EDispatch::kLive);
    EXPECT_FALSE(stage().layer("z.b"));
    EXPECT_EQ(records().count("z.b"), 0u);
    EXPECT_TRUE(stage().layer("zz"));
    EXPECT_EQ(records().count("zz"), 1u);
    ASSERT_EQ(records()["z"].size(), 1u);
    EXPECT_EQ(records()["z"][0].getParameter("file"), "other.png");

    // A replayed tag changes the stage but not the records.
    CScriptBlock replayed("lyc");
    replayed.parameters = {{"id", "r"}, {"file", "pic.png"}};
    h.engine().dispatchTag(replayed, S::EDispatch::kReplay);
    EXPECT_TRUE(stage().layer("r"));
    EXPECT_EQ(records().count("r"), 0u);
}

TEST_F(StageSeamTest, TweensRunInTheStagesRegistry) {
    start("[lyc id=a file=pic.png][lytween id=a param=left from=0 to=100 time=100]");
    auto layer = stage().layer("a");
    ASSERT_TRUE(layer);
    EXPECT_EQ(stage().tweens->countTweens(), 1u);
    EXPECT_EQ(layer->tweenIds.size(), 1u);
    h.frame(50);
    EXPECT_FLOAT_EQ(layer->getLeft(), 50.0f);
    h.frame(50);
    EXPECT_FLOAT_EQ(layer->getLeft(), 100.0f);
    EXPECT_EQ(stage().tweens->countTweens(), 0u);
    ASSERT_EQ(records()["a"].size(), 2u);
    EXPECT_EQ(records()["a"][1].name, "lyprop");
}

TEST_F(StageSeamTest, SyncWaitsAndDeleteRemovesTheLayerWhenTheTweenEnds) {
    start("[lyc id=a file=pic.png][lyc id=b file=pic.png]\n"
          "[lytween id=b param=alpha from=255 to=0 time=100 delete=1]\n"
          "[lytween id=a param=top from=0 to=10 time=200 sync=1]\n[var name=after data=1]");
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_WAITING);
    h.frame(100);
    EXPECT_FALSE(stage().layer("b")) << "deleted at its tween's end";
    EXPECT_EQ(records().count("b"), 0u);
    EXPECT_EQ(h.var("after"), "");
    h.frame(100);
    h.frame();
    EXPECT_EQ(h.var("after"), "1");
}

TEST_F(StageSeamTest, TweensetPlaysItsTweensInOrderAndBootForgetsAnOpenSet) {
    start(
        "[lyc id=a file=pic.png][tweenset]\n"
        "[lytween id=a param=left from=0 to=10 time=100]\n[lytween id=a param=left from=10 to=30 time=100]\n"
        "[/tweenset]");
    EXPECT_EQ(stage().tweens->countTweens(), 1u) << "one queue";
    auto layer = stage().layer("a");
    h.frame(100);
    EXPECT_FLOAT_EQ(layer->getLeft(), 10.0f);
    h.frame(100);
    EXPECT_FLOAT_EQ(layer->getLeft(), 30.0f);

    // A set left open at a boot is forgotten: the next lytween runs at once.
    start("[lyc id=c file=pic.png][tweenset]");
    start("[lyc id=c file=pic.png][lytween id=c param=left from=5 to=5 time=0]");
    EXPECT_FLOAT_EQ(stage().layer("c")->getLeft(), 5.0f);
}

TEST_F(StageSeamTest, TransitionsRunAsTweensAndResumeTheScript) {
    h.stage->unreadable = {"norule.png"};
    start("[trans type=2 rule=norule.png time=100]\n[trans type=1 time=100]\n[var name=after data=1]");
    EXPECT_EQ(h.logLinesWith("エクスターナルトランジション用のルール画像が読み込めません。").size(), 1u);
    EXPECT_EQ(stage().transitionStarts, 1);
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_TRANSITION);
    h.frame(100);
    h.frame();
    EXPECT_EQ(stage().transitionEnds, 1);
    EXPECT_EQ(h.var("after"), "1");

    // A click finishes the running transition: it flips once and the script goes on.
    start("[trans type=1 time=1000]\n[var name=clicked data=1]");
    const int ends = stage().transitionEnds;
    h.input->click();
    h.frame();
    h.frame();
    EXPECT_EQ(stage().transitionEnds, ends + 1);
    EXPECT_EQ(h.var("clicked"), "1");
}

TEST_F(StageSeamTest, ScreenshotsNeedACapture) {
    {
        CProcessSettingsScope processSettings;
        processSettings.setString("SaveDataPath", h.getFolder() + "/save");
        start("[savess file=early]\n[takess]\n[savess file=shot width=8 height=4]");
    }
    EXPECT_EQ(h.logLinesWith("takessタグを実行せずにsavessタグが実行されました。").size(), 1u);
    EXPECT_EQ(stage().captures, 1);
    struct stat info;
    EXPECT_EQ(stat((h.getFolder() + "/save/shot.png").c_str(), &info), 0);
}

// Two engines of one process, each over its own stage, run tweens, variables and layers in step and share
// nothing: a tween advances once per frame of its own engine, and one engine going away leaves the other's
// tweens and completions alone.
TEST(TwoEngines, RunSideBySideWithoutInterfering) {
    CEngineHarness h;
    struct SSecond {
        std::shared_ptr<CFakeEngineStage> stage = std::make_shared<CFakeEngineStage>();
        std::shared_ptr<CFakeSaveData> saveData = std::make_shared<CFakeSaveData>();
        std::vector<std::string> log;
        std::unique_ptr<CTolvane> engine;
    } second;
    SEngineServices services;
    services.stage = second.stage;
    services.saveData = second.saveData;
    services.console = [&second](const std::string& line) { second.log.push_back(line); };
    addStandardTagModules(services, second.stage);
    second.engine = std::make_unique<CTolvane>(services);

    h.writeFile(
        "a.iet",
        "[var name=who data=a][lyc id=pic file=a.png]\n"
        "[lytween id=pic param=left from=0 to=100 time=100 sync=1]\n[var name=done data=a]\n[stop]\n");
    h.writeFile("b.iet",
                "[var name=who data=b][lyc id=pic file=b.png][lyc id=only.b file=b.png]\n"
                "[lytween id=pic param=left from=0 to=40 time=200 sync=1]\n[var name=done data=b]\n[stop]\n");
    ASSERT_FALSE(h.boot("a.iet"));
    CDynamicVariables::getInstance()->setString("ini.Boot", "b.iet");
    ASSERT_FALSE(second.engine->boot(false));
    auto frameBoth = [&](uint32_t ms) {
        h.frame(ms);
        second.engine->update(tickMs());
    };

    frameBoth(16);
    frameBoth(0);
    frameBoth(50);
    EXPECT_FLOAT_EQ(h.stage->layer("pic")->getLeft(), 50.0f);
    EXPECT_FLOAT_EQ(second.stage->layer("pic")->getLeft(), 10.0f) << "advanced by its own frames only";
    EXPECT_EQ(h.stage->layer("pic")->file, "a.png");
    EXPECT_FALSE(h.stage->layer("only.b"));
    EXPECT_EQ(h.var("who"), "a");
    EXPECT_EQ(second.engine->getVariables().getString("who"), "b");
    EXPECT_EQ(h.saveData->layerRecords.count("only.b"), 0u);
    EXPECT_EQ(second.saveData->layerRecords.count("only.b"), 1u);

    frameBoth(50);
    frameBoth(16);
    EXPECT_EQ(h.var("done"), "a") << "its tween's end resumed engine a";
    EXPECT_EQ(second.engine->getVariables().getString("done"), "") << "b still waits for its own tween";

    // Engine b goes while its tween still runs; a's stage and script are untouched and b's completion never
    // runs.
    h.writeFile("a2.iet", "[lyc id=next file=a.png][lytween id=next param=top from=0 to=8 time=100 sync=1]\n"
                          "[var name=again data=1]\n[stop]\n");
    CScriptBlock jump("jump");
    jump.parameters["file"] = "a2.iet";
    h.engine().dispatchTag(jump, S::EDispatch::kLive);
    second.engine.reset();
    EXPECT_EQ(second.stage->tweens->countTweens(), 0u);
    h.frame();
    h.frame(0);
    h.frame(100);
    h.frame();
    EXPECT_FLOAT_EQ(h.stage->layer("next")->getTop(), 8.0f);
    EXPECT_EQ(h.var("again"), "1");
}

} // namespace
} // namespace tolvane
