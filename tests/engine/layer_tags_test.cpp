// Scenarios that build scenes with the layer tags over a real stage and check the frames and the files the
// screenshot tags write.
#include <gtest/gtest.h>

#include "core/dynamic_variables.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "tests/support/process_settings_scope.h"
#include "tests/support/stage_fixture.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

namespace tolvane {
namespace {

class LayerTagsTest : public CStageFixture {
protected:
    void SetUp() override {
        CStageFixture::SetUp();
        processSettings.setString("SaveDataPath", harness.getFolder() + "/save");
    }
    CProcessSettingsScope processSettings;

    // Runs the scenario until it stops, then draws one frame into the window.
    void run(const std::string& script) {
        harness.writeFile("main.iet", script + "\n[stop]\n");
        ASSERT_FALSE(harness.boot());
        harness.frames(2);
        stage->draw();
    }
    uint32_t screen(int x, int y) { return harness.nativeWindow.getScreen().pixel(x, y) & 0xFFFFFF; }
    ISaveData::TLayerRecords& records() { return harness.saveData->layerRecords; }
    std::shared_ptr<CSurface> readPng(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto surface = makeSurface();
        if (bytes.empty() || CPng().decode(surface, bytes.data(), bytes.size())) return nullptr;
        return surface;
    }
};

TEST_F(LayerTagsTest, ColourLayersShowAfterFlipInNumericOrder) {
    run("[lyc id=bg width=64 height=48 color=0000FF]\n"
        "[lyc id=g.10 width=8 height=8 color=FF0000]\n"
        "[lyc id=g.9 width=16 height=8 color=00FF00]\n[flip]\n[lyc id=late width=64 height=48 "
        "color=FFFFFF]\n");
    EXPECT_EQ(screen(2, 2), 0xFF0000u) << "10 is drawn over 9";
    EXPECT_EQ(screen(12, 2), 0x00FF00u);
    EXPECT_EQ(screen(30, 30), 0x0000FFu) << "a layer made after the flip waits on the back page";
    auto red = stage->getRootLayer()->findLayer("g.10");
    ASSERT_TRUE(red);
    EXPECT_EQ(red->getAnchorX(), 4.0f);
    EXPECT_EQ(red->getAnchorY(), 4.0f);
    EXPECT_EQ(stage->getRootLayer()->findLayer("g")->getKind(), CLayerSet::kKindGroup);
    ASSERT_EQ(records().count("g.10"), 1u);
    EXPECT_EQ(records()["g.10"].size(), 1u);
    EXPECT_EQ(records()["g.10"][0].name, "lyc");
}

TEST_F(LayerTagsTest, EightDigitColoursCarryAlpha) {
    run("[lyc id=a width=4 height=2 color=80FF0000]\n[lyc id=b width=4 height=2 color=0x80FF0000]\n"
        "[lyc id=c width=4 height=2 color=0xFF0000]\n");
    for (const char* id : {"a", "b"}) {
        auto surface = stage->getRootLayer()->findLayer(id)->getSurface();
        ASSERT_TRUE(surface) << id;
        EXPECT_EQ(surface->getFormat(), kSurfaceFormatAlpha) << id;
        EXPECT_EQ(surface->getPixel(TPoint<int>(1, 1)), 0x80FF0000u) << id;
    }
    auto opaque = stage->getRootLayer()->findLayer("c")->getSurface();
    EXPECT_EQ(opaque->getFormat(), kSurfaceFormatOpaque);
    EXPECT_EQ(opaque->getPixel(TPoint<int>(0, 0)), 0xFFFF0000u);
}

TEST_F(LayerTagsTest, MissingPictureIsReportedAndKeepsTheOldLayer) {
    run("[lyc id=a width=4 height=4 color=FFFFFF]\n[lyc id=a file=nothing.png]\n"
        "[lyc id=a width=4 height=4 color=FF0000 mask=nothing.png]\n");
    EXPECT_EQ(harness.logLinesWith("指定されたファイルは見つからないか、非対応形式です。").size(), 2u)
        << harness.logText();
    EXPECT_EQ(stage->getRootLayer()->findLayer("a")->getSurface()->getPixel(TPoint<int>(0, 0)), 0xFFFFFFFFu);
}

TEST_F(LayerTagsTest, ImageFilesLoadThroughTheSurfacePool) {
    auto picture = makeSurface();
    ASSERT_FALSE(picture->create(2, 2, kSurfaceFormatOpaque, kSurfaceFlagNone));
    picture->fill(0xFF123456);
    ASSERT_FALSE(harness.writePicture("pic.png", picture, -1));
    run("[lyc id=p file=pic.png]\n[flip]\n");
    EXPECT_EQ(screen(1, 1), 0x123456u);
    EXPECT_EQ(screen(2, 2), 0u) << "parts no layer covers are clear";
}

TEST_F(LayerTagsTest, DeletionAndRenamingKeepRecordsInStep) {
    run("[lyc id=a.b.c width=1 height=1 color=FFFFFF]\n[lyc id=a.d width=1 height=1 color=FFFFFF]\n"
        "[lyc id=x width=1 height=1 color=FFFFFF]\n[lyrename id=a to=z]\n[lydel id=x]\n[lyrename id=nope "
        "to=q]\n");
    EXPECT_FALSE(stage->getRootLayer()->findLayer("a"));
    ASSERT_TRUE(stage->getRootLayer()->findLayer("z.b.c"));
    EXPECT_FALSE(stage->getRootLayer()->findLayer("x"));
    EXPECT_EQ(records().count("a.b.c"), 0u);
    ASSERT_EQ(records().count("z.b.c"), 1u);
    EXPECT_EQ(records()["z.b.c"][0].getParameter("id"), "z.b.c");
    EXPECT_EQ(records().count("z.d"), 1u);
    EXPECT_EQ(records().count("x"), 0u);
    EXPECT_EQ(harness.logLinesWith("指定されたレイヤーが見つかりません。").size(), 1u);
}

TEST_F(LayerTagsTest, DeletionErasesTheRecordsOfTheLayersItRemovedOnly) {
    // The root and a message layer are no layers of the tree: deleting them removes nothing, so their
    // property records, and the position a save restores from them, stay.
    run("[lyc id=a.b width=1 height=1 color=FFFFFF][lyc id=t.u width=1 height=1 color=FFFFFF]\n"
        "[lyprop id=! left=10][lyprop id=~ left=3]\n"
        "[lydel id=!][lydel id=~][animedel id=!][lydel id=nothing][lydel id=a]\n"
        "[lytween id=! param=top from=0 to=1 time=20 delete=1][lytween id=t param=top from=0 to=1 time=20 "
        "delete=1]\n");
    harness.frames(3, 20);
    EXPECT_FALSE(stage->getRootLayer()->findLayer("t")) << "the tween's end deleted its layer";
    for (const char* gone : {"a", "a.b", "t", "t.u"}) EXPECT_EQ(records().count(gone), 0u) << gone;
    ASSERT_EQ(records().count("!"), 1u);
    EXPECT_EQ(records()["!"].front().getParameter("left"), "10");
    ASSERT_EQ(records().count("~"), 1u);
    EXPECT_EQ(records()["~"].front().getParameter("left"), "3");
}

TEST_F(LayerTagsTest, ScreenshotsAreWrittenInsideTheSaveFolder) {
    // A link in the save folder that leads out of it is no way out either.
    const std::string save = harness.getFolder() + "/save/";
    mkdir(save.c_str(), 0755);
    ASSERT_EQ(symlink("..", (save + "up").c_str()), 0);
    run("[lyc id=bg width=64 height=48 color=FF0000]\n[flip]\n[takess]\n"
        "[lyc id=bg width=64 height=48 color=00FF00]\n[flip]\n"
        "[savess file=shots/first]\n[savess file=small.dat width=16 height=9]\n"
        "[savess file=../escape]\n[savess file=/tmp/absolute]\n[savess width=0]\n"
        "[savess file=up/escape]\n");
    auto first = readPng(save + "shots/first.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getWidth(), 64);
    EXPECT_EQ(first->getHeight(), 48);
    EXPECT_EQ(first->getPixel(TPoint<int>(10, 10)) & 0xFFFFFF, 0xFF0000u) << "the picture of takess time";
    auto small = readPng(save + "small.dat");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->getWidth(), 16);
    EXPECT_EQ(small->getHeight(), 9);
    EXPECT_EQ(harness.logLinesWith("保存先のファイル名が不正です。").size(), 3u);
    EXPECT_EQ(harness.logLinesWith("不正なパラメータです。").size(), 1u);
    EXPECT_EQ(std::fopen((harness.getFolder() + "/escape.png").c_str(), "rb"), nullptr);
    EXPECT_EQ(screen(5, 5), 0x00FF00u);
}

// While it lives, a write past the first bytes of any file fails (EFBIG) as a full disk would make it fail,
// half-way through a picture.
class CShortFileLimit {
public:
    explicit CShortFileLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CShortFileLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

TEST_F(LayerTagsTest, APictureWriteThatFailsHalfWayLeavesTheOldPicture) {
    const std::string oldPicture(200, 'p');
    struct Case {
        const char* script;
        const char* failure;
    } cases[] = {
        {"[lyc id=bg width=64 height=48 color=FF0000]\n[flip]\n[takess]\n[savess file=shot]\n",
         "スクリーンショットを保存できませんでした。"},
        {"[lyc id=bg width=64 height=48 color=FF0000]\n[lysave id=bg file=shot]\n",
         "レイヤーの画像を保存できませんでした。"},
    };
    int run = 0;
    for (const Case& c : cases) {
        const std::string start = "shot" + std::to_string(++run) + ".iet";
        harness.writeFile("save/shot.png", oldPicture);
        harness.writeFile(start, std::string(c.script) + "[stop]\n");
        {
            const CShortFileLimit limit(48); // the PNG signature and header fit, the pixels do not
            ASSERT_FALSE(harness.boot(start));
            harness.frames(2);
        }
        EXPECT_EQ(harness.logLinesWith(c.failure).size(), 1u) << c.script << harness.logText();
        std::ifstream in(harness.getFolder() + "/save/shot.png", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                  oldPicture)
            << c.script;
    }
}

// A move that the script makes in a frame whose update pass has already dealt with an earlier move of the
// same layer must survive the clear after that frame's draw, though that draw does not show it: a square
// moved by a tween and moved again on its back page in the tween's last frame (the waits before the move
// span that frame, whichever frame the tween counts from), flipped a frame later; a square moved twice while
// a group above it is fully transparent, shown again at the end. The square sits under an intermediate
// group whose second child at the corner keeps the group's surface where it was, so that only the square's
// own place can move it.
TEST_F(LayerTagsTest, AMoveMadeAfterTheUpdatePassIsKeptUntilItShows) {
    std::vector<std::string> cases;
    for (int wait = 96; wait <= 136; wait += 8)
        cases.push_back("[lytween id=p.q.a param=left from=0 to=20 time=100][wait time=" +
                        std::to_string(wait) + "]\n[lyprop id=p.q.a top=20]\n[wait time=1]\n[flip]\n");
    cases.push_back("[lyprop id=p alpha=0][flip]\n[wait time=100]\n[lyprop id=p.q.a left=20][flip]\n"
                    "[wait time=100]\n[lyprop id=p.q.a top=20][flip]\n[wait time=100]\n"
                    "[lyprop id=p alpha=255][flip]\n");
    for (const std::string& steps : cases) {
        SCOPED_TRACE(steps);
        CEngineHarness game;
        auto shown = attachStage(game);
        game.writeFile("main.iet", "[lyc id=p.q.a width=8 height=8 color=FF0000]\n"
                                   "[lyc id=p.q.b width=1 height=1 color=0000FF]\n"
                                   "[lyprop id=p.q intermediate_render=1][flip]\n[wait time=100]\n" +
                                       steps + "[wait time=100]\n[var name=f.done data=1]\n[stop]\n");
        ASSERT_FALSE(game.boot());
        // Drawn after every frame's script step, as the window draws.
        for (int frame = 0; frame < 60 && game.var("f.done") != "1"; ++frame) {
            game.frame();
            shown->draw();
        }
        ASSERT_EQ(game.var("f.done"), "1") << game.logText();
        EXPECT_EQ(game.nativeWindow.getScreen().pixel(24, 24) & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(game.nativeWindow.getScreen().pixel(24, 4) & 0xFFFFFF, 0u);
        EXPECT_EQ(game.nativeWindow.getScreen().pixel(4, 4) & 0xFFFFFF, 0u);
    }
}

TEST_F(LayerTagsTest, SavessBeforeTakessIsReported) {
    run("[savess file=x]\n");
    EXPECT_EQ(harness.logLinesWith("takessタグを実行せずにsavessタグが実行されました。").size(), 1u);
}

TEST_F(LayerTagsTest, DebugSkipBuildsPlaceholdersAndSkipsFlip) {
    harness.writeFile("main.iet", "[stop]\n");
    ASSERT_FALSE(harness.boot());
    harness.engine().setDebugSkipTarget(5);
    CScriptBlock lyc("lyc");
    lyc.parameters = {{"id", "p"}, {"file", "none.png"}};
    harness.engine().dispatchTag(lyc, CTolvane::EDispatch::kLive);
    ASSERT_TRUE(stage->getRootLayer()->findLayer("p"));
    EXPECT_FALSE(stage->getRootLayer()->findLayer("p")->getSurface());
    harness.engine().dispatchTag(CScriptBlock("flip"), CTolvane::EDispatch::kLive);
    EXPECT_TRUE(stage->getRootLayer()->getFrontChildren().empty());
}

} // namespace
} // namespace tolvane
