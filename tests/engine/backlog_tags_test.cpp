// The backlog in a running engine: pages recorded through the page hook, the backlog opened, turned and
// closed by its key roles, the "writebacklog" and "backloglayer" tags over a real stage, voice links
// replayed through the sound module, and the backlog saved and loaded with the game.
#include <gtest/gtest.h>

#include "core/dynamic_variables.h"
#include "core/pack_context.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/image_loaders.h"
#include "graphics/png.h"
#include "save/engine_save_host.h"
#include "save/save_data.h"
#include "script/engine_state_record.h"
#include "script/i_backlog.h"
#include "script/i_engine_input.h"
#include "tests/support/game_file_factory.h"
#include "tests/support/stage_fixture.h"
#include "text/backlog_tags.h"
#include "text/font_cache.h"
#include "text/font_renderer.h"
#include "text/linkable_text_layer.h"
#include "text/rendered_font.h"
#include "text/text_links.h"
#include "tools/rft_builder.h"

#include <malloc.h>

namespace tolvane {
namespace {

// A message layer with links: it keeps the click functions of the links opened on it.
class CLinkedLayer : public CTextLayer, public ITextLinks {
public:
    using CTextLayer::CTextLayer;
    // The click functions of links opened on this layer, in order; the tests call them the way a
    // click would.
    std::vector<TLinkFunction> clicks;
    // Counts enableLinks calls; a voice replay is expected to raise it to one.
    int enabled = 0;
    void beginLink(TLinkFunction click, TLinkFunction, TLinkFunction) override { clicks.push_back(click); }
    void endLink() override {}
    void enableLinks() override { ++enabled; }
    // A clone starts with no clicks and no count, and takes the property only when copyState is
    // asked for.
    std::shared_ptr<IDisplayObject> clone(bool copyState) override {
        auto copy = std::make_shared<CLinkedLayer>(fontRenderer, renderer);
        if (copyState) copy->property = property;
        return copy;
    }
};

// A stage with save data, a built font and two linked layers. message is where pages are printed
// and recorded from; shown is where the backlog puts the page it displays.
class BacklogEngineTest : public CStageFixture {
protected:
    // The save folder must exist, and SaveDataPath must point at it, before CSaveData is made.
    // saveDataOverride makes the engine save and load through this saveData, so that the tests can
    // drive it directly.
    void SetUp() override {
        CStageFixture::SetUp();
        harness.writeFile("save/.keep", "");
        CDynamicVariables::getInstance()->setString("SaveDataPath", harness.getFolder() + "/save");
        host = std::make_shared<CEngineSaveHost>(harness.lua, harness.input);
        saveData = std::make_shared<CSaveData>(*host);
        harness.saveDataOverride = saveData;
        host->attach(&harness.engine());
        rftbuilder::Options options;
        options.magic = "rft3";
        options.header = rftbuilder::makeHeader(false, false);
        harness.writeFile("fix_10.rft",
                          rftbuilder::fixedAdvanceFont(options, 5, 10, rftbuilder::asciiCodes()));
        // The font chain reads from the game folder, loads PNG images and draws through the
        // stage's renderer; both layers get their glyphs from fontRenderer.
        auto packs = std::make_shared<CPackContext>();
        auto factory = std::make_shared<CGameFileFactory>(harness.getFolder(), packs);
        auto loaders = std::make_shared<CImageLoaders>(factory);
        loaders->addLoader(std::make_shared<CPng>());
        auto cache = std::make_shared<CFontCache>();
        auto font = std::make_shared<CRenderedFont>(loaders, factory, cache);
        fontRenderer = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font},
                                                       stage->getRenderer(), cache);
        message = makeLayer();
        shown = makeLayer();
        // "backlog" finds shown, the empty name finds message, and any other name finds no layer.
        module()->setTextLayerFinder([this](const std::string& name) -> std::shared_ptr<CTextLayer> {
            if (name == "backlog") return shown;
            if (name.empty()) return message;
            return nullptr;
        });
    }

    // Ruby size 0 and a width of 64 keep each page to lines of plain characters that shownText can
    // count.
    std::shared_ptr<CLinkedLayer> makeLayer() {
        auto layer = std::make_shared<CLinkedLayer>(fontRenderer, stage->getRenderer());
        layer->property.face = layer->property.rubyface = "fix";
        layer->property.size = 10;
        layer->property.rubysize = 0;
        layer->property.width = 64.0f;
        return layer;
    }
    IBacklogModule* module() { return dynamic_cast<IBacklogModule*>(harness.engine().getBacklog()); }

    // What the "rp" tag does when it turns a page: the printed text goes to the backlog.
    void readPage(const std::string& text, const CScriptBlock& rp = CScriptBlock("rp"),
                  std::vector<CScriptBlock> extra = {}) {
        message->printText(text);
        // The print block goes after any extra blocks, so that a page read with no extras has it
        // as tag 0 (as the save test reads it back).
        CScriptBlock print("print");
        print.parameters["data"] = text;
        extra.push_back(print);
        // Only the CTextProperty part of the message layer's property is copied; the rest of the
        // look keeps its defaults.
        CFontProperty look;
        static_cast<CTextProperty&>(look) = message->property;
        module()->recordPage(harness.engine(), rp, *message, {look}, extra);
        // Cleared so that the next page prints onto an empty layer.
        message->clear();
    }
    // One count per line, each followed by ";". Example: a page "aaa" on one line gives "3;".
    std::string shownText() {
        std::string text;
        for (const auto& line : shown->getLines()) text += std::to_string(line->charCount) + ";";
        return text;
    }
    // The frame lets the engine act on the role before the test looks.
    void press(int role) {
        harness.input->triggerRole(role);
        harness.frame();
    }
    // Boots a game that waits with the backlog allowed, reads a page spoken by the voice "line1.ogg" and
    // opens the backlog; soundsBefore is how many sounds had been made before it opened.
    void openBacklogOverAVoicePage(size_t& soundsBefore) {
        harness.writeFile("main.iet", "[backlog allow=1]\n*loop\n[stop]\n[jump label=loop]\n");
        ASSERT_FALSE(harness.boot());
        harness.frames(2);
        // The voice block is recorded with the page, ahead of its print block; the backlog turns
        // it into the page's voice link.
        CScriptBlock voice("voice");
        voice.parameters = {{"id", "v"}, {"file", "line1.ogg"}};
        readPage("hi", CScriptBlock("rp"), {voice});
        // Counted after the page is recorded and before the backlog opens, so that any later sound
        // comes from a replay.
        soundsBefore = harness.effects().created.size();
        press(kRoleBacklogOpen);
    }

    std::shared_ptr<CEngineSaveHost> host;
    std::shared_ptr<CSaveData> saveData;
    std::shared_ptr<CFontRenderer> fontRenderer;
    std::shared_ptr<CLinkedLayer> message;
    std::shared_ptr<CLinkedLayer> shown;
};

// The open and close handlers set state to "in" and "out", which the key test reads to see that
// each one ran.
const char* const kWaitingGame = "[setonbacklogin handler=var name=state data=in]\n"
                                 "[setonbacklogout handler=var name=state data=out]\n"
                                 "[backlog allow=1]\n*loop\n[stop]\n[jump label=loop]\n";

// Pages "aaa" and "bb" are recorded. Opening shows the newest (2 characters), page up reaches the
// oldest (3), and page down past the newest closes the backlog.
TEST_F(BacklogEngineTest, TheBacklogKeysOpenTurnAndCloseIt) {
    harness.writeFile("main.iet", kWaitingGame);
    ASSERT_FALSE(harness.boot());
    harness.frames(3);
    press(kRoleBacklogOpen);
    // With no page recorded, the open key leaves the engine waiting.
    EXPECT_EQ(harness.engine().getRunState(), CTolvane::STATUS_STOP) << "nothing read yet: nothing opens";
    readPage("aaa");
    readPage("bb");
    press(kRoleBacklogOpen);
    harness.frame(); // the backlogin handler's call returns in the next frame
    ASSERT_EQ(harness.engine().getRunState(), CTolvane::STATUS_BACKLOG);
    EXPECT_EQ(harness.var("state"), "in");
    EXPECT_EQ(shownText(), "2;") << "the newest page, not turned by the key that opened it";
    press(kRoleBacklogPageUp);
    EXPECT_EQ(shownText(), "3;");
    press(kRoleBacklogPageUp);
    EXPECT_EQ(shownText(), "3;") << "the oldest page stays";
    press(kRoleBacklogPageDown);
    EXPECT_EQ(shownText(), "2;");
    press(kRoleBacklogPageDown);
    harness.frame();
    EXPECT_EQ(harness.engine().getRunState(), CTolvane::STATUS_STOP) << "paging past the newest closes it";
    EXPECT_EQ(harness.var("state"), "out");
    EXPECT_EQ(shownText(), "0;");

    // The pages are still held after closing, so the key opens the backlog again, and the close
    // key ends it directly.
    press(kRoleBacklogOpen);
    harness.frame();
    ASSERT_EQ(harness.engine().getRunState(), CTolvane::STATUS_BACKLOG);
    press(kRoleBacklogClose);
    harness.frame();
    EXPECT_EQ(harness.engine().getRunState(), CTolvane::STATUS_STOP);
}

TEST_F(BacklogEngineTest, OpeningFadesTheHideListOutAndTheIndicatorInAndClosingTurnsThemBack) {
    // win is on the hide list and ind, made invisible, is the indicator layer.
    harness.writeFile("main.iet",
                      "[lyc id=win width=8 height=8 color=FF0000]\n"
                      "[lyc id=ind width=8 height=8 color=00FF00]\n[lyprop id=ind visible=0]\n[flip]\n"
                      "[backlog allow=1 hide=win layer=ind]\n*loop\n[stop]\n[jump label=loop]\n");
    ASSERT_FALSE(harness.boot());
    harness.frames(2);
    readPage("a");
    const auto layer = [this](const char* path) { return stage->getRootLayer()->findLayer(path); };
    press(kRoleBacklogOpen);
    ASSERT_EQ(harness.engine().getRunState(), CTolvane::STATUS_BACKLOG);
    // Seventy frames are left for the fades before the alphas are read.
    harness.frames(70);
    EXPECT_NEAR(layer("win")->getAlpha(), 0.0f, 0.01f);
    EXPECT_TRUE(layer("ind")->getVisible());
    EXPECT_NEAR(layer("ind")->getAlpha(), 1.0f, 0.01f);
    press(kRoleBacklogClose);
    ASSERT_EQ(harness.engine().getRunState(), CTolvane::STATUS_STOP);
    harness.frames(70);
    EXPECT_NEAR(layer("win")->getAlpha(), 1.0f, 0.01f);
    EXPECT_NEAR(layer("ind")->getAlpha(), 0.0f, 0.01f);
}

// The script never allows the backlog, so only a live exec of "backlog" opens it.
TEST_F(BacklogEngineTest, TheKeyNeedsTheBacklogAllowedButExecDoesNot) {
    harness.writeFile("main.iet", "[var name=n data=0]\n*loop\n[stop]\n[jump label=loop]\n"
                                  "*open\n[exec command=backlog]\n[return]\n");
    ASSERT_FALSE(harness.boot());
    harness.frames(2);
    readPage("a");
    press(kRoleBacklogOpen);
    EXPECT_EQ(harness.engine().getRunState(), CTolvane::STATUS_STOP);
    CScriptBlock exec("exec");
    exec.parameters["command"] = "backlog";
    harness.engine().dispatchTag(exec, CTolvane::EDispatch::kLive);
    harness.frames(3);
    EXPECT_EQ(harness.engine().getRunState(), CTolvane::STATUS_BACKLOG);
}

TEST_F(BacklogEngineTest, RecordingFollowsTheTagsAndThePageParameter) {
    // pages is how many pages one readPage records for that script and rp parameter.
    struct SCase {
        const char* script;
        const char* rpBacklog; // null: no parameter
        int pages;
    } cases[] = {
        {"", nullptr, 1},
        {"[writebacklog]", nullptr, 0},
        {"[writebacklog mode=0]", nullptr, 0},
        {"[writebacklog mode=1]", nullptr, 1},
        {"[backloglayer write=0]", nullptr, 0},
        {"[backloglayer write=]", nullptr, 0},
        {"[backloglayer write=1]", "0", 0},
        {"[writebacklog mode=0]", "1", 1},
    };
    int run = 0;
    for (const SCase& c : cases) {
        // A script of its own each time: the engine keeps the scripts it loaded.
        const std::string file = "case" + std::to_string(run++) + ".iet";
        // clear=1 begins each case, so pages from an earlier case do not count here.
        harness.writeFile(file, std::string("[backloglayer clear=1]") + c.script + "\n[stop]\n");
        ASSERT_FALSE(harness.boot(file));
        harness.frames(2);
        CScriptBlock rp("rp");
        if (c.rpBacklog) rp.parameters["backlog"] = c.rpBacklog;
        readPage("a", rp);
        EXPECT_EQ(module()->getBacklog().getPageCount(), c.pages)
            << c.script << " " << (c.rpBacklog ? c.rpBacklog : "");
    }
}

TEST_F(BacklogEngineTest, BackloglayerBindsScrollsAndAnswers) {
    // Bound with an empty backlog: the size answers 0 and no "log" layer is placed.
    harness.writeFile("main.iet", "[backloglayer bind=1 get_page_size=empty]\n[stop]\n");
    ASSERT_FALSE(harness.boot());
    harness.frames(2);
    EXPECT_EQ(harness.intVar("empty"), 0);
    EXPECT_FALSE(stage->getRootLayer()->findLayer("log")) << "an empty backlog places nothing";
    for (int i = 0; i < 8; ++i) {
        // Each page takes the annotation set before it is read, so page i carries "note" followed
        // by i.
        harness.engine().getVariables().setString("s.backlog.annotation", "note" + std::to_string(i));
        readPage("abc");
    }
    // Turns "key=value key" text into the tag's parameters; a key with no "=" gets an empty value.
    // Example: "page=8 clear" gives page "8" and clear "".
    auto run = [&](const std::string& text) {
        CScriptBlock block("backloglayer");
        std::string rest = text;
        while (!rest.empty()) {
            const size_t space = rest.find(' ');
            const std::string pair = rest.substr(0, space);
            rest = space == std::string::npos ? "" : rest.substr(space + 1);
            const size_t equals = pair.find('=');
            block.parameters[pair.substr(0, equals)] =
                equals == std::string::npos ? "" : pair.substr(equals + 1);
        }
        harness.engine().dispatchTag(block, CTolvane::EDispatch::kLive);
    };
    // Nothing is drawn before the backlog layer is placed and flipped.
    EXPECT_EQ(litPixels(), 0);
    run("id=log set_margin_top=2.5 set_margin_middle=1 set_margin_bottom=3 bind=1 "
        "get_displayed_page_min=before");
    ASSERT_TRUE(stage->getRootLayer()->findLayer("log"));
    EXPECT_EQ(harness.intVar("before"), -1) << "the layout waits for the next update";
    // Like every layer a tag makes, the backlog's shows from the next flip of the pages.
    harness.engine().dispatchTag(CScriptBlock("flip"), CTolvane::EDispatch::kLive);
    harness.frame();
    // 8 pages of boxes 9 pixels high with 1 + 1 pixels between them, 2.5 + 3 of margins: 93.5 in a
    // 48-pixel picture.
    run("get_page_size=size get_displayed_page_min=min get_displayed_page_max=max get_scroll_max=limit "
        "page=7 get_page_annotation=note get_page_offset=offset");
    EXPECT_EQ(harness.intVar("size"), 8);
    EXPECT_EQ(harness.intVar("limit"), -45) << "-45.5 truncated toward zero";
    EXPECT_EQ(harness.var("note"), "note7");
    EXPECT_EQ(harness.intVar("offset"), 79);
    EXPECT_EQ(harness.intVar("max"), 7);
    // min is the first page on screen; only the pages from min on carry a text layer, which the
    // loop below checks page by page.
    const int min = harness.intVar("min");
    EXPECT_GT(min, 0);
    EXPECT_GT(litPixels(), 0) << "the pages on screen are drawn through the tree";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bool(module()->getBacklog().getPage(size_t(i)).textLayer), i >= min) << i;

    // Pages run from 0 to 7, so page 8 answers nothing, and clear is refused while the backlog is
    // bound.
    run("page=8 get_page_annotation=note get_page_offset=offset clear");
    EXPECT_EQ(harness.var("note"), "note7") << "a page out of range leaves the variables alone";
    EXPECT_EQ(module()->getBacklog().getPageCount(), 8) << "a shown backlog is not cleared";

    // Scrolling is the backlog layer's top, held between the limit and 0.
    CScriptBlock lyprop("lyprop");
    // A top of 100 lies beyond the upper bound, so the list sits at its start: page 0 comes first
    // on screen and the last pages fall below the picture.
    lyprop.parameters = {{"id", "log"}, {"top", "100"}};
    harness.engine().dispatchTag(lyprop, CTolvane::EDispatch::kLive);
    harness.frame();
    run("get_displayed_page_min=min get_displayed_page_max=max");
    EXPECT_EQ(harness.intVar("min"), 0);
    EXPECT_LT(harness.intVar("max"), 7);

    // Unbinding removes the layer, and the displayed range answers -1; once unbound, clear empties
    // the backlog.
    run("bind=0 get_displayed_page_min=min");
    EXPECT_FALSE(stage->getRootLayer()->findLayer("log"));
    EXPECT_EQ(harness.intVar("min"), -1);
    run("clear get_page_size=size");
    EXPECT_EQ(harness.intVar("size"), 0);
}

TEST_F(BacklogEngineTest, AVoiceLinkPlaysTheVoiceAgain) {
    size_t before = 0;
    ASSERT_NO_FATAL_FAILURE(openBacklogOverAVoicePage(before));
    // The one recorded voice gives the shown page exactly one link.
    ASSERT_EQ(shown->clicks.size(), 1u);
    // Running the link's click makes one effect sound for the recorded file and enables the
    // layer's links once.
    shown->clicks[0]();
    ASSERT_EQ(harness.effects().created.size(), before + 1);
    EXPECT_EQ(harness.effects().created.back(), "line1.ogg");
    EXPECT_EQ(shown->enabled, 1);
}

// The game's own message layer, not a stand-in: the voice must become a link a click on its characters runs.
TEST_F(BacklogEngineTest, AVoiceLinkOnAMessageLayerPlaysTheVoiceAgain) {
    auto linkable = std::make_shared<CLinkableTextLayer>(fontRenderer, stage->getRenderer(),
                                                         std::weak_ptr<CTweenRegistry>());
    static_cast<CTextProperty&>(linkable->property) = message->property;
    module()->setTextLayerFinder([&](const std::string& name) -> std::shared_ptr<CTextLayer> {
        if (name == "backlog") return linkable;
        return name.empty() ? message : nullptr;
    });
    size_t before = 0;
    ASSERT_NO_FATAL_FAILURE(openBacklogOverAVoicePage(before));
    ASSERT_EQ(linkable->getLinks().size(), 1u);
    ASSERT_FALSE(linkable->getLinks()[0]->characters.empty());
    // The first character's highlight layer carries the link's click handler; calling it is the
    // click.
    ILayer& hit = *linkable->getLinks()[0]->characters[0]->highlight;
    hit.getEventHandler(ILayer::kEventClick)();
    linkable->update(CMatrix2D(), 1.0f);
    ASSERT_EQ(harness.effects().created.size(), before + 1);
    EXPECT_EQ(harness.effects().created.back(), "line1.ogg");
    EXPECT_TRUE(hit.getEventHandler(ILayer::kEventClick))
        << "the replay enables the links the click disabled";
    module()->getBacklog().unbindBackLogLayer();
}

// with.dat is saved with the backlog, without.dat without it, and snapshot in memory. The
// backloglayer tag then changes the layer id and includefont and empties the backlog, so every
// later load must bring its own state back.
TEST_F(BacklogEngineTest, TheBacklogIsSavedWithTheGameAndLoadedBack) {
    harness.writeFile("main.iet", "[backloglayer includefont=0 id=log]\n[stop]\n");
    ASSERT_FALSE(harness.boot());
    harness.frames(2);
    readPage("abc");
    readPage("de");
    auto snapshot = saveData->saveToMemory();
    ASSERT_TRUE(snapshot);
    ASSERT_FALSE(saveData->save(true, false, "with.dat"));
    ASSERT_FALSE(saveData->save(false, false, "without.dat"));
    CScriptBlock settings("backloglayer");
    settings.parameters = {{"clear", ""}, {"id", "other"}, {"includefont", "1"}};
    harness.engine().dispatchTag(settings, CTolvane::EDispatch::kLive);
    EXPECT_EQ(module()->getBacklog().getPageCount(), 0);

    // Loading with.dat restores both pages, the layer id "log" and includefont 0, replacing what
    // the tag set after the save.
    ASSERT_FALSE(saveData->load("with.dat", false));
    CBackLog& loaded = module()->getBacklog();
    ASSERT_EQ(loaded.getPageCount(), 2);
    EXPECT_EQ(loaded.getPageTags(1)[0].getParameter("data"), "de");
    CEngineStateRecord record;
    harness.engine().captureState(record);
    EXPECT_EQ(*record.backlogMessageLayer, "log");
    EXPECT_FALSE(*record.backlogIncludeFont);

    ASSERT_FALSE(saveData->load("without.dat", false));
    EXPECT_EQ(module()->getBacklog().getPageCount(), 0) << "a game saved without its backlog has none";
    ASSERT_FALSE(saveData->loadFromMemory(snapshot));
    EXPECT_EQ(module()->getBacklog().getPageCount(), 2) << "snapshots hold the backlog";
}

// "scetween" fills and clears the lists the backlog turns its pages with, and they are saved with it.
TEST_F(BacklogEngineTest, ScetweenFillsTheBacklogsPageTurningListsWhichSaveWithIt) {
    // down_in gets an alpha tween and up_out a top tween; down_out gets one and then loses it to
    // init, which leaves the lists at 1, 0, 0, 1.
    harness.writeFile("main.iet", "[scetween mode=add type=backlog_down_in param=alpha diff=255 time=300]"
                                  "[scetween mode=add type=backlog_up_out param=top diff=8]"
                                  "[scetween mode=add type=backlog_down_out param=left]"
                                  "[scetween mode=init type=backlog_down_out][stop]\n");
    ASSERT_FALSE(harness.boot());
    harness.frames(2);
    auto lists = [&] {
        CBackLog& backlog = module()->getBacklog();
        std::string sizes;
        for (bool up : {false, true})
            for (bool out : {false, true}) sizes += std::to_string(backlog.getTweenList(up, out).size());
        return sizes;
    };
    ASSERT_EQ(lists(), "1001") << "down_in, down_out, up_in, up_out";
    const CTextLayer::CTweenInfo& downIn = module()->getBacklog().getTweenList(false, false)[0];
    EXPECT_EQ(downIn.param, CTextLayer::kTweenAlpha);
    // An alpha difference of 255 is kept as 1.0. The down lists keep a false direction and the up
    // lists a true one.
    EXPECT_FLOAT_EQ(downIn.diff, 1.0f);
    EXPECT_EQ(downIn.time, 300);
    EXPECT_FALSE(downIn.direction);
    EXPECT_TRUE(module()->getBacklog().getTweenList(true, true)[0].direction);

    auto snapshot = saveData->saveToMemory();
    ASSERT_TRUE(snapshot);
    // Emptying down_in after the snapshot gives "0001"; loading the snapshot brings it back with
    // its time of 300.
    CScriptBlock init("scetween");
    init.parameters = {{"mode", "init"}, {"type", "backlog_down_in"}};
    harness.engine().dispatchTag(init, CTolvane::EDispatch::kLive);
    EXPECT_EQ(lists(), "0001");
    ASSERT_FALSE(saveData->loadFromMemory(snapshot));
    EXPECT_EQ(lists(), "1001");
    EXPECT_EQ(module()->getBacklog().getTweenList(false, false)[0].time, 300);
}

// A long session: past the backlog's page limit, reading more pages keeps nothing more. Every page is a
// block of the script not read before, so the already-read marks see each one.
class LongSessionTest : public CStageFixture {};

TEST_F(LongSessionTest, TenThousandPagesPastTheLimitKeepTheMemoryFlat) {
    rftbuilder::Options options;
    options.magic = "rft3";
    options.header = rftbuilder::makeHeader(false, false);
    harness.writeFile("fix_20.rft", rftbuilder::fixedAdvanceFont(options, 10, 20, rftbuilder::asciiCodes()));
    constexpr int kPages = 10200;
    // Each page prints "AB" and one digit, turns with rp and waits, so the script reads one page a
    // frame until it sets done.
    std::string script =
        "[&linetag allow=0][fontdefault face=fix size=20 left=0 top=0 width=60 height=40][fontinit]\n";
    for (int page = 0; page < kPages; ++page)
        script += "AB" + std::to_string(page % 10) + "[rp][wait time=10]\n";
    script += "[var name=done data=1][stop]\n";
    harness.writeFile("main.iet", script);
    ASSERT_FALSE(harness.boot("main.iet", 0));
    IBacklog* backlog = harness.engine().getBacklog();
    // One page a frame; heapAt is the heap once the backlog is full.
    size_t heapAt = 0;
    for (int frame = 0; frame < kPages + 50 && harness.var("done") != "1"; ++frame) {
        harness.frame();
        if (frame == 200) {
            // By frame 200 the backlog already holds its limit of kPageLimit + 1 pages, so every
            // later page replaces one; the heap is measured from here.
            ASSERT_EQ(backlog->getPageCount(), int32_t(CBackLog::kPageLimit + 1));
            heapAt = mallinfo2().uordblks;
        }
    }
    ASSERT_EQ(harness.var("done"), "1");
    EXPECT_EQ(backlog->getPageCount(), int32_t(CBackLog::kPageLimit + 1));
    // Three blocks a page, all read once, in order: one run, not 30,600 marks.
    const auto& marks = harness.engine().getReadMarks();
    // Every page's blocks were read in order, so the marks of main.iet merge into a single run
    // that covers at least three blocks a page.
    ASSERT_EQ(marks.count("main.iet"), 1u);
    EXPECT_GE(marks.at("main.iet").size(), size_t(3 * kPages));
    EXPECT_EQ(marks.at("main.iet").getRunCount(), 1u);
    // The heap of glibc's allocator (sanitizers bring their own, which this does not see): a few bytes a page
    // at most, where a mark per block kept well over a hundred.
    const size_t heapEnd = mallinfo2().uordblks;
    // Sixty-four KiB over about 10,000 further pages allows roughly 6.5 bytes a page.
    EXPECT_LT(heapEnd, heapAt + 64 * 1024) << "grew " << (heapEnd - heapAt) << " bytes over 10,000 pages";
}

} // namespace
} // namespace tolvane
