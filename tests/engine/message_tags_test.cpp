// Message text, message-layer, link and click-wait glyph tags over a real stage whose message layers are text
// layers, with a pre-rendered font of fixed advances (10 x 20, ruby 5 x 10) so that every place is exact.
#include "core/dynamic_variables.h"
#include "core/serializer.h"
#include "display/layer.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "display/tween_registry.h"
#include "save/engine_save_host.h"
#include "save/save_data.h"
#include "script/engine_state_record.h"
#include "script/i_backlog.h"
#include "script/i_engine_input.h"
#include "script/i_message_layer.h"
#include "script/i_message_text.h"
#include "script/save_records.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/process_settings_scope.h"
#include "tests/support/stage_fixture.h"
#include "text/backlog_tags.h"
#include "text/linkable_text_layer.h"
#include "tools/rft_builder.h"
#include "tools/save_file_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

namespace tolvane {
namespace {

namespace rft = rftbuilder;
using CLinkableOneChar = CLinkableTextLayer::CLinkableOneChar;

// Runs of ASCII letters are one unit, so digits stand for text that may break anywhere.
// Every layer starts with the fixed font and an area of three characters by two lines (of 30 pixels: the ruby
// row is kept free); lines that start with a letter are text, not line tags.
const char* const kSetup =
    "[&linetag allow=0][fontdefault face=fix size=20 rubyface=fix rubysize=10 left=0 top=0 width=30 "
    "height=60 spacetop=0]\n[fontinit]\n";

class MessageTagsTest : public CStageFixture {
protected:
    void start(const std::string& script) {
        rft::Options options;
        options.magic = "rft3";
        options.header = rft::makeHeader(false, false);
        harness.writeFile("fix_20.rft", rft::fixedAdvanceFont(options, 10, 20, rft::asciiCodes()));
        harness.writeFile("fix_10.rft", rft::fixedAdvanceFont(options, 5, 10, rft::asciiCodes()));
        harness.writeFile("main.iet", kSetup + script);
        ASSERT_FALSE(harness.boot());
        harness.frames(2);
    }

    CLinkableTextLayer* layer(const std::string& name = "") {
        return dynamic_cast<CLinkableTextLayer*>(stage->getMessageLayer(name).get());
    }

    // The characters of every line, each line's count joined by "/".
    std::string lineCounts(const std::string& name = "") {
        std::string text;
        for (const auto& line : layer(name)->getLines())
            text += (text.empty() ? "" : "/") + std::to_string(line->charCount);
        return text;
    }

    std::vector<CScriptBlock>& page(const std::string& name = "") {
        SSaveRecords* records = realSaveData ? realSaveData->getRecords() : &harness.saveData->records;
        return records->pageTagRecords[name];
    }

    // The real save data over the engine, saving into a folder of its own.
    void useRealSaveData() {
        processSettings.setString("SaveDataPath", testing_images::makeTempFolder("msg_saves"));
        saveHost = std::make_shared<CEngineSaveHost>(harness.lua, harness.input);
        realSaveData = std::make_shared<CSaveData>(*saveHost);
        harness.saveDataOverride = realSaveData;
        saveHost->attach(&harness.engine());
    }
    CProcessSettingsScope processSettings;

    std::shared_ptr<CEngineSaveHost> saveHost;
    std::shared_ptr<CSaveData> realSaveData;
    std::string pageData(const std::string& name = "") {
        std::string text;
        for (const CScriptBlock& block : page(name))
            text += block.name + (block.hasParameter("data") ? "=" + block.getParameter("data") : "") + ";";
        return text;
    }

    bool waitsForClick() { return harness.engine().getRunState() == ITagContext::STATUS_CLICK_WAIT; }
    // A click, and the frames that take it in and play on to what follows it.
    void clickAndPlay() {
        harness.input->click();
        harness.frames(2);
    }
};

TEST_F(MessageTagsTest, PrintsWaitsAndTurnsThePage) {
    start("ABC[rt]DE[@]F[rp]GH[var name=done data=1][stop]\n");
    ASSERT_NE(layer(), nullptr);
    EXPECT_TRUE(waitsForClick());
    EXPECT_EQ(lineCounts(), "3/2");
    EXPECT_EQ(pageData(), "fontinit;print=ABC;rt;print=DE;");
    IMessageLayer* shown = stage->getCurrentMessageLayer();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getTextWidth(), 30.0f);
    EXPECT_EQ(shown->getLastLineWidth(), 20.0f);

    clickAndPlay();
    EXPECT_EQ(harness.var("done"), "1");
    EXPECT_EQ(lineCounts(), "2");
    // "rp" starts a new page of records.
    EXPECT_EQ(pageData(), "print=GH;");
}

TEST_F(MessageTagsTest, VarTagReadsTheCurrentLayer) {
    start("1234[var name=w system=get_message_layer_width][var name=h system=get_message_layer_height]"
          "[var name=t system=get_message_tags id=\"\"][stop]\n");
    EXPECT_EQ(harness.var("w"), "30");
    EXPECT_EQ(harness.var("h"), "60");
    EXPECT_EQ(harness.var("t.size"), "2");
    EXPECT_EQ(harness.var("t.1"), "print,data,1234");
    // With allfont the page's font stack comes first: the stack as the page began (set by the turn).
    harness.engine().dispatchTag(CScriptBlock("rp"), CTolvane::EDispatch::kLive);
    harness.engine().dispatchTag(CScriptBlock("print"), CTolvane::EDispatch::kLive);
    CScriptBlock fonts("var");
    fonts.parameters = {{"name", "f"}, {"system", "get_message_tags"}, {"id", ""}, {"allfont", "1"}};
    harness.engine().dispatchTag(fonts, CTolvane::EDispatch::kLive);
    EXPECT_EQ(harness.var("f.size"), "2");
    EXPECT_NE(harness.var("f.0").find(",face,fix,"), std::string::npos) << harness.var("f.0");
}

TEST_F(MessageTagsTest, OverflowContinuesOnANewPageAfterAClick) {
    start("1234567890[var name=done data=1][stop]\n");
    EXPECT_TRUE(waitsForClick());
    // The line the failing unit was tried on stays, empty, until the page turns.
    EXPECT_EQ(lineCounts(), "3/3/0");
    EXPECT_EQ(harness.var("s.overflowed"), "1");
    EXPECT_EQ(harness.logLinesWith("メッセージレイヤーがあふれました。(7890)").size(), 1u);
    // Only the placed part is on this page's records.
    EXPECT_EQ(pageData(), "fontinit;print=123456;");
    clickAndPlay();
    EXPECT_EQ(harness.var("done"), "1");
    EXPECT_EQ(lineCounts(), "3/1");
    EXPECT_EQ(pageData(), "print=7890;");
}

TEST_F(MessageTagsTest, OverflowOneDropsTheRest) {
    start("[font overflow=1]1234567890[var name=done data=1][stop]\n");
    EXPECT_FALSE(waitsForClick());
    EXPECT_EQ(harness.var("done"), "1");
    EXPECT_EQ(lineCounts(), "3/3/0");
    EXPECT_EQ(harness.var("s.overflowed"), "1");
}

// A page that cannot hold one line drops the unit with the too-wide line instead of turning pages for ever;
// what was placed before a unit too wide for the line stays recorded.
TEST_F(MessageTagsTest, UnitsThatNeverFitAreDropped) {
    start(
        "[print data=\"YY ABCDEFGH\"][font height=10]AB[ruby text=x]C[/ruby][var name=done data=1][stop]\n");
    EXPECT_FALSE(waitsForClick());
    EXPECT_EQ(harness.var("done"), "1");
    EXPECT_EQ(harness.logLinesWith("単体で一行に収まらないため無視されます。(ABCDEFGH)").size(), 1u);
    EXPECT_EQ(harness.logLinesWith("単体で一行に収まらないため無視されます。(AB)").size(), 1u);
    EXPECT_EQ(harness.logLinesWith("単体で一行に収まらないため無視されます。(C)").size(), 1u);
    EXPECT_EQ(harness.intVar("s.overflowed"), 0);
    EXPECT_EQ(pageData(), "fontinit;print=YY ;font;ruby;print=C;");
}

TEST_F(MessageTagsTest, RubyGroupIsPrintedWholeOnTheNextPage) {
    start("12345[ruby text=xyz]FG[/ruby][var name=done data=1][stop]\n");
    EXPECT_TRUE(waitsForClick());
    EXPECT_EQ(lineCounts(), "3/2/0");
    EXPECT_EQ(harness.logLinesWith("メッセージレイヤーがあふれました。(FG)").size(), 1u);
    clickAndPlay();
    EXPECT_EQ(harness.var("done"), "1");
    // One block of two base and three ruby characters.
    const auto& blocks = layer()->getLines()[0]->blocks;
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]->chars.size(), 2u);
    EXPECT_EQ(blocks[0]->rubyChars.size(), 3u);
    EXPECT_EQ(pageData(), "ruby;print=FG;/ruby;");
}

TEST_F(MessageTagsTest, RubyErrors) {
    start("[/ruby][ruby text=a][ruby text=b]X[/ruby][stop]\n");
    EXPECT_EQ(harness.logLinesWith("対になるrubyタグが見つかりません。").size(), 1u);
    EXPECT_EQ(harness.logLinesWith("rubyタグは二重にできません。").size(), 1u);
    const auto& blocks = layer()->getLines()[0]->blocks;
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]->rubyChars.size(), 1u);
}

TEST_F(MessageTagsTest, FontStack) {
    start("[font size=10][font color=FF0000 stack=0][/font]A[/font][/font][stop]\n");
    // The first "/font" pops the size-10 entry (whose colour was replaced) back to the base.
    EXPECT_EQ(layer()->property.size, 20u);
    EXPECT_EQ(layer()->property.color, 0xFFFFFFu);
    EXPECT_EQ(harness.logLinesWith("対になるfontタグが見つかりません。").size(), 2u);
}

TEST_F(MessageTagsTest, ChgmsgStacksAndReturns) {
    start("[chgmsg id=a][var name=first data=$s.current_message_layer]B[chgmsg id=b stack=0]CC"
          "[/chgmsg][var name=back data=$s.current_message_layer][/chgmsg][stop]\n");
    EXPECT_EQ(harness.var("first"), "a");
    EXPECT_EQ(harness.var("back"), "");
    EXPECT_EQ(lineCounts("a"), "1");
    EXPECT_EQ(lineCounts("b"), "2");
    // A layer used for the first time starts from the default font.
    EXPECT_EQ(layer("b")->property.face, "fix");
    EXPECT_EQ(harness.logLinesWith("メッセージレイヤーが b に変更されました。").size(), 1u);
    EXPECT_EQ(
        harness.logLinesWith("対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは  です。").size(),
        1u);
}

TEST_F(MessageTagsTest, ChgmsgWithoutIdMakesANumberedLayer) {
    start("[chgmsg][var name=name data=$s.current_message_layer][stop]\n");
    const std::string name = harness.var("name");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_NE(layer(name), nullptr);
}

// A layer hosted in the tree and then moved over it leaves both sides of the tree, so it is drawn once.
TEST_F(MessageTagsTest, RehostedLayerLeavesBothSidesOfTheTree) {
    start(
        "[chgmsg id=win layered=1]AB[flip][lyc id=other width=1 height=1][chgmsg id=win layered=0][stop]\n");
    const auto& root = stage->getRootLayer();
    EXPECT_EQ(root->getFrontChildren().count("win"), 0u);
    EXPECT_EQ(root->getEditChildren().count("win"), 0u);
    EXPECT_EQ(lineCounts("win"), "2");
}

// Hosted again, a layer leaves the page on screen showing a copy until the flip; moved over the tree before
// the flip, it takes that copy away too, so the text is not drawn twice (the copy standing still while the
// layer moves on).
TEST_F(MessageTagsTest, ALayerMovedOverTheTreeTakesTheCopyOnScreenAway) {
    start("[chgmsg id=win layered=1]AB[flip][@][chgmsg id=win layered=1][chgmsg id=win layered=0]"
          "[var name=done data=1][stop]\n");
    const int before = litPixels();
    ASSERT_GT(before, 0);
    clickAndPlay();
    ASSERT_EQ(harness.var("done"), "1");
    const auto& root = stage->getRootLayer();
    EXPECT_EQ(root->getFrontChildren().count("win"), 0u);
    EXPECT_EQ(root->getEditChildren().count("win"), 0u);
    EXPECT_EQ(litPixels(), before);
    EXPECT_EQ(lineCounts("win"), "2");
}

// Hosting a message layer again, in the tree or over it, moves the layer itself: a tween of the tween tags
// goes on moving what is shown, neither cut short nor left on an object nobody shows.
TEST_F(MessageTagsTest, RehostedLayerKeepsItsTweensRunning) {
    start("[chgmsg id=win layered=1]AB[flip][lytween id=~win param=left from=0 to=600 time=6000]"
          "[chgmsg id=win layered=1][wait time=2000][chgmsg id=win layered=0][stop]\n");
    harness.frame(1000);
    ASSERT_EQ(stage->getRootLayer()->findLayer("win")->getFrontPage(), stage->getMessageLayer("win"));
    EXPECT_GT(layer("win")->getLeft(), 50.0f);
    EXPECT_LT(layer("win")->getLeft(), 250.0f) << "hosted again";
    harness.frame(1500);
    ASSERT_EQ(harness.engine().getRunState(), ITagContext::STATUS_STOP);
    EXPECT_LT(layer("win")->getLeft(), 400.0f) << "moved over the tree";
    EXPECT_EQ(stage->getMessageLayerTweens("win").size(), 1u);
    harness.frame(4000);
    EXPECT_EQ(layer("win")->getLeft(), 600.0f);
    EXPECT_EQ(lineCounts("win"), "2");
}

// Hosting a hosted layer again puts a copy with the same text under the same path; naming it with no
// placement only makes it current.
TEST_F(MessageTagsTest, HostingAgainHostsACopy) {
    start("[chgmsg id=win layered=1]AB[chgmsg id=other][chgmsg id=win][var name=same data=1]"
          "[chgmsg id=win layered=1][stop]\n");
    ASSERT_TRUE(stage->getRootLayer()->findLayer("win"));
    EXPECT_EQ(stage->getRootLayer()->findLayer("win")->getFrontPage(), stage->getMessageLayer("win"));
    EXPECT_EQ(lineCounts("win"), "2");
    EXPECT_EQ(stage->getCurrentMessageLayerName(), "win");
}

// Hosting a shown layer again edits only the page being built: the window keeps the text until the flip.
TEST_F(MessageTagsTest, HostingAgainKeepsTheTextOnScreen) {
    start("[chgmsg id=win layered=1]AB[flip][@][chgmsg id=win layered=1][var name=done data=1][stop]\n");
    const int before = litPixels();
    ASSERT_GT(before, 0);
    clickAndPlay();
    ASSERT_EQ(harness.var("done"), "1");
    EXPECT_EQ(litPixels(), before);
}

TEST_F(MessageTagsTest, LinkClickJumpsAndDisablesTheLinks) {
    start("[link label=yes]YES[/link][rt][link label=no type=1 color=FF0000]NO[/link][stop]\n"
          "*yes\n[var name=picked data=yes][stop]\n*no\n[var name=picked data=no][stop]\n");
    const auto& links = layer()->getLinks();
    ASSERT_EQ(links.size(), 2u);
    ASSERT_EQ(links[0]->characters.size(), 3u);
    // Recorded with the file, so a replayed page jumps within the same script.
    ASSERT_EQ(page().size(), 8u);
    EXPECT_EQ(page()[1].getParameter("file"), "main.iet");

    ILayer& hit = *links[1]->characters[1]->highlight;
    hit.getEventHandler(ILayer::kEventClick)();
    harness.frames(2);
    EXPECT_EQ(harness.var("picked"), "no");
    EXPECT_FALSE(hit.getEventHandler(ILayer::kEventClick));
}

// The interpreter yields the frame once its time for it runs out, but not while a link's tags run: the
// frame's layout pass would end the link, and what is printed after it would answer no click. Once the link
// is ended, the frame yields by time as before.
TEST_F(MessageTagsTest, AFrameWhoseTimeRunsOutInALinkEndsAfterTheLink) {
    uint32_t slowFrame = 0, markFrame = 0;
    harness.lua->functions["slow"] = [&](const std::map<std::string, std::string>&) {
        harness.clock.advance(CTolvane::kMaxFrameWorkMs);
        slowFrame = harness.engine().getFrameCount();
    };
    harness.lua->functions["mark"] = [&](const std::map<std::string, std::string>&) {
        markFrame = harness.engine().getFrameCount();
    };
    // Fast blocks look at the clock only every kBlocksPerClockLook blocks of a frame, from its first block
    // on. After the wait the link's tags start a frame, and the fillers place a look right after the slow
    // step, between the link's two characters, and a later one after the link.
    auto fillers = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "[var name=filler data=1]";
        return text;
    };
    start("[wait time=10][link label=a type=1 color=FF0000]A" + fillers(CTolvane::kBlocksPerClockLook - 2) +
          "[calllua function=slow]B[/link]" + fillers(CTolvane::kBlocksPerClockLook) +
          "[calllua function=mark][stop]\n*a\n[var name=picked data=a][stop]\n");
    harness.frames(2);
    ASSERT_NE(markFrame, 0u);
    EXPECT_GT(markFrame, slowFrame) << "the frame yields once the link is ended";
    const auto& links = layer()->getLinks();
    ASSERT_EQ(links.size(), 1u);
    ASSERT_EQ(links[0]->characters.size(), 2u);
    ILayer* last = links[0]->characters[1]->highlight.get();
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(last->getEventHandler(ILayer::kEventClick));
    last->getEventHandler(ILayer::kEventClick)();
    harness.frames(2);
    EXPECT_EQ(harness.var("picked"), "a");
}

TEST_F(MessageTagsTest, ALinkToAMissingLabelSaysSo) {
    for (const char* link : {"[link label=nowhere]", "[link label=nowhere call=1]"}) {
        SCOPED_TRACE(link);
        harness.log.clear();
        start(std::string(link) + "A[/link][stop]\n");
        ASSERT_EQ(layer()->getLinks().size(), 1u);
        layer()->getLinks()[0]->characters[0]->highlight->getEventHandler(ILayer::kEventClick)();
        harness.frames(2);
        EXPECT_EQ(harness.logLinesWith("指定された場所は見つかりません。").size(), 1u) << harness.logText();
        EXPECT_EQ(harness.engine().getRunState(), ITagContext::STATUS_STOP)
            << "the script stays where it was";
    }
}

// A link is a button of the message window, under the pointer rules of a layer's: at a click wait one that
// runs something (a call, a handler alone) takes the click, which turns no page; while the window is hidden,
// the avoid picture covers the screen or a full-window video plays, the player cannot see it, and the click
// presses nothing and leaves the links on for the next one.
TEST_F(MessageTagsTest, ALinkClickTakesTheClickAndPressesNothingOutOfSight) {
    struct SCase {
        const char* name;
        const char* link;
        std::function<void(CEngineHarness&)> enter; // the state the click meets, after the text waits
        std::function<void(CEngineHarness&)> leave; // with the player's click
        const char* ranFirst;                       // "ran" once the first click is played
    };
    const SCase cases[] = {
        {"call at a click wait", "[link label=sub call=1]", nullptr, nullptr, "1"},
        {"handler alone at a click wait", "[link handler=var name=ran data=1]", nullptr, nullptr, "1"},
        {"hidden window", "[link label=sub call=1]",
         [](CEngineHarness& h) {
             h.input->triggerRole(kRoleHide);
             h.frame();
             ASSERT_EQ(h.engine().getRunState(), CTolvane::STATUS_HIDDEN);
         },
         [](CEngineHarness& h) {
             h.input->triggerRole(kRoleShow);
             h.input->click();
         },
         "0"},
        {"avoid picture", "[link label=sub call=1]",
         [](CEngineHarness& h) { h.engine().getModes().setAvoid(true); },
         [](CEngineHarness& h) {
             h.frame(); // the click meets the picture
             h.engine().getModes().setAvoid(false);
         },
         "0"},
        // No video plays: the state ends in the frame the link's click reaches the engine.
        {"full-window video", "[link label=sub call=1]",
         [](CEngineHarness& h) { h.engine().setRunState(CTolvane::STATUS_VIDEO); }, nullptr, "0"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(std::string("[var name=ran data=0][var name=turned data=0][hide allow=1]") + c.link +
              "A[/link][@][var name=turned data=1][stop]\n" + "*sub\n[var name=ran data=1][return]\n");
        ASSERT_EQ(harness.engine().getRunState(), CTolvane::STATUS_CLICK_WAIT);
        ASSERT_EQ(layer()->getLinks().size(), 1u);
        ILayer& hit = *layer()->getLinks()[0]->characters[0]->highlight;
        if (c.enter) c.enter(harness);
        // The click reaches the link wherever the link still answers the pointer.
        if (auto click = hit.getEventHandler(ILayer::kEventClick)) click();
        if (c.leave)
            c.leave(harness);
        else if (!c.enter)
            harness.input->click();
        harness.frames(2);
        EXPECT_EQ(harness.var("ran"), c.ranFirst);
        EXPECT_EQ(harness.var("turned"), "0") << "the link's click turned the page";
        EXPECT_EQ(harness.engine().getRunState(), CTolvane::STATUS_CLICK_WAIT);
        if (std::string(c.ranFirst) == "1") continue;
        // Dropped: the links stay on, and the link answers once the player sees it.
        ASSERT_TRUE(hit.getEventHandler(ILayer::kEventClick)) << "the unseen link switched the links off";
        hit.getEventHandler(ILayer::kEventClick)();
        harness.frames(2);
        EXPECT_EQ(harness.var("ran"), "1");
        EXPECT_EQ(harness.var("turned"), "0");
    }
}

// Hiding the window or opening the backlog switches the page's links off while the player cannot see them;
// bringing it back switches on only what was on: the links of a choice made stay off.
TEST_F(MessageTagsTest, LinksSwitchedOffStayOffOnceTheWindowIsBack) {
    struct SCase {
        const char* name;
        const char* script;
        bool choose; // the player clicks the link first
        bool onAfter;
    };
    const SCase cases[] = {
        {"links on", "[link label=a call=1]A[/link][stop]\n*a\n[return]\n", false, true},
        {"a choice made", "[link label=a call=1]A[/link][stop]\n*a\n[return]\n", true, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(std::string("[hide allow=1]") + c.script);
        ILayer& hit = *layer()->getLinks()[0]->characters[0]->highlight;
        if (c.choose) {
            hit.getEventHandler(ILayer::kEventClick)();
            harness.frames(2);
        }
        harness.input->triggerRole(kRoleHide);
        harness.frame();
        ASSERT_EQ(harness.engine().getRunState(), CTolvane::STATUS_HIDDEN);
        EXPECT_FALSE(hit.getEventHandler(ILayer::kEventClick));
        harness.input->triggerRole(kRoleShow);
        harness.frames(2);
        ASSERT_EQ(harness.engine().getRunState(), CTolvane::STATUS_STOP);
        EXPECT_EQ(bool(hit.getEventHandler(ILayer::kEventClick)), c.onAfter);
    }
}

TEST_F(MessageTagsTest, LinkresetEnablesLinksAgain) {
    start("[link label=a]A[/link][linkdisable][var name=off data=1][stop]\n*a\n[stop]\n");
    CLinkableOneChar* character = layer()->getLinks()[0]->characters[0];
    EXPECT_FALSE(character->highlight->getEventHandler(ILayer::kEventClick));
    harness.engine().dispatchTag(CScriptBlock("linkreset"), CTolvane::EDispatch::kLive);
    EXPECT_TRUE(character->highlight->getEventHandler(ILayer::kEventClick));
}

TEST_F(MessageTagsTest, HoverPulsesAndEnds) {
    start("[link label=a]AB[/link][stop]\n*a\n[stop]\n");
    CLinkableOneChar* first = layer()->getLinks()[0]->characters[0];
    first->highlight->getEventHandler(ILayer::kEventRollover)();
    harness.frames(1);
    EXPECT_NE(first->highlightState, 0);
    harness.frames(10, 50);
    EXPECT_GT(first->highlight->getAlpha(), 0.0f);
    first->highlight->getEventHandler(ILayer::kEventRollout)();
    harness.frames(30, 50);
    EXPECT_EQ(first->highlight->getAlpha(), 0.0f);
    EXPECT_EQ(stage->getTweens().countTweens(), 0u);
}

// A character without advance (one the font lacks) gets no highlight: nothing to light, and a surface of
// no width cannot be made.
TEST_F(MessageTagsTest, CharacterWithoutAdvanceHasNoHighlight) {
    start("[link label=a][print data=\"A\x7f"
          "B\"][/link][stop]\n*a\n[stop]\n");
    const auto& characters = layer()->getLinks()[0]->characters;
    ASSERT_EQ(characters.size(), 3u);
    EXPECT_TRUE(characters[0]->highlight);
    EXPECT_FALSE(characters[1]->highlight);
    EXPECT_TRUE(characters[2]->highlight);
}

// A copy of a linked layer takes the highlights; no handler of it may still point at the source's
// characters, which go away with the source.
TEST_F(MessageTagsTest, CloneLeavesNoHandlerOnADeletedCharacter) {
    start("[link label=a]AB[/link][stop]\n*a\n[stop]\n");
    std::shared_ptr<ILayer> source = stage->getMessageLayer("");
    auto copy = std::dynamic_pointer_cast<CLinkableTextLayer>(source->clone(true));
    ASSERT_TRUE(copy);
    harness.engine().dispatchTag(CScriptBlock("rp"), CTolvane::EDispatch::kLive);
    source.reset();
    int highlights = 0;
    for (const auto& block : copy->getLines()[0]->blocks)
        for (const auto& c : block->chars) {
            auto* linked = dynamic_cast<CLinkableOneChar*>(c.get());
            ASSERT_NE(linked, nullptr);
            if (!linked->highlight) continue;
            ++highlights;
            for (int kind : {ILayer::kEventClick, ILayer::kEventRollover, ILayer::kEventRollout})
                if (auto handler = linked->highlight->getEventHandler(kind)) handler();
        }
    EXPECT_EQ(highlights, 2);
    EXPECT_TRUE(copy->getLinks().empty());
}

TEST_F(MessageTagsTest, ClickWaitGlyphShowsDuringTheWait) {
    start("[lyc id=g width=4 height=4 color=FF0000][lyc id=p width=4 height=4 color=00FF00][flip]"
          "[glyph layer=g rplayer=p]A[@]B[@][rp][chgmsg id=w][glyph layer=g homing=1 left=2]C[@][stop]\n");
    const auto g = stage->getRootLayer()->findLayer("g");
    const auto p = stage->getRootLayer()->findLayer("p");
    ASSERT_TRUE(g && p);
    EXPECT_TRUE(g->getVisible());
    EXPECT_FALSE(p->getVisible());
    clickAndPlay();
    // Before "rp" the page-end glyph stands.
    EXPECT_FALSE(g->getVisible());
    EXPECT_TRUE(p->getVisible());
    clickAndPlay();
    EXPECT_FALSE(p->getVisible());
    // Homing: the glyph itself leaves the tree for a holder behind the last character, at its offset there.
    EXPECT_FALSE(stage->getRootLayer()->findLayer("g"));
    EXPECT_TRUE(g->getVisible());
    EXPECT_EQ(g->getLeft(), 2.0f);
    const auto& block = layer("w")->getLines()[0]->blocks.back();
    auto holder = std::dynamic_pointer_cast<CLayerSet>(block->attachedLayer);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->getLeft(), 10.0f);
    EXPECT_EQ(holder->getFrontChildren().at(""), g);
}

// A line that fills the text area leaves no room beside it for the homing glyph unless it may hang: the room
// is the glyph's own width, not its holder's, which has none.
TEST_F(MessageTagsTest, HomingGlyphBesideAFullLineOnlyWhenItMayHang) {
    start("[lyc id=g width=4 height=4 color=FF0000][flip][glyph layer=g homing=1][font hung=0]123[@]"
          "[chgmsg id=w][glyph layer=g homing=1][font hung=1]456[@][stop]\n");
    for (const char* name : {"", "w"}) {
        const bool hung = *name != '\0';
        SCOPED_TRACE(hung);
        ASSERT_TRUE(waitsForClick());
        const auto& blocks = layer(name)->getLines()[0]->blocks;
        ASSERT_EQ(blocks.size(), 3u);
        const auto& holder = (hung ? blocks.back() : blocks.front())->attachedLayer;
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->getLeft(), hung ? 10.0f : 0.0f);
        EXPECT_EQ(holder->getTop(), hung ? 0.0f : 30.0f);
        EXPECT_FALSE((hung ? blocks.front() : blocks.back())->attachedLayer);
        clickAndPlay();
    }
}

// A homing glyph is drawn as the layer it is, with its opacity and its animation, behind the text and not
// in its place in the tree; after the wait it is back in the tree, hidden.
TEST_F(MessageTagsTest, HomingGlyphIsDrawnAsItsLayer) {
    writeColourPicture("f1.png", 4, 4, 0xFF00FF00u);
    start("[lyc id=g width=4 height=4 color=FF0000][lyprop id=g left=50 top=40 alpha=128]"
          "[anime mode=init id=a file=f1.png][lyprop id=a left=50 top=40 visible=0][flip]"
          "[glyph layer=g homing=1 left=2]C[@][glyph layer=a homing=1 left=2]D[@][var name=done "
          "data=1][stop]\n");
    ASSERT_TRUE(waitsForClick());
    const uint32_t halfRed = drawnPixel(13, 1);
    EXPECT_NEAR(int(halfRed >> 16), 0x80, 2);
    EXPECT_EQ(halfRed & 0xFFFF, 0u);
    EXPECT_EQ(drawnPixel(51, 41), 0u) << "not in its place in the tree";

    clickAndPlay();
    ASSERT_TRUE(waitsForClick());
    EXPECT_EQ(drawnPixel(23, 1), 0x00FF00u) << "the animation's frame";
    EXPECT_EQ(drawnPixel(13, 1), 0u);
    const auto g = stage->getRootLayer()->findLayer("g");
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->getVisible());

    clickAndPlay();
    EXPECT_EQ(harness.var("done"), "1");
    ASSERT_TRUE(stage->getRootLayer()->findLayer("a"));
    EXPECT_FALSE(stage->getRootLayer()->findLayer("a")->getVisible());
    EXPECT_FALSE(layer()->getLines()[0]->blocks.back()->attachedLayer);
    EXPECT_EQ(stage->getRootLayer()->findLayer("a")->getLeft(), 2.0f);
    EXPECT_EQ(drawnPixel(23, 1), 0u);
}

// The homing glyph goes back to the page on screen too: the same layer as a glyph in place shows at the next
// wait where the homing one left it, with no flip between.
TEST_F(MessageTagsTest, AGlyphBackFromTheTextShowsInPlaceAtTheNextWait) {
    start("[lyc id=g width=4 height=4 color=FF0000][flip][glyph layer=g homing=1 left=2 top=30]C[@]"
          "[glyph layer=g homing=0]D[@][stop]\n");
    ASSERT_TRUE(waitsForClick());
    EXPECT_EQ(drawnPixel(13, 31), 0xFF0000u) << "behind the text";
    clickAndPlay();
    ASSERT_TRUE(waitsForClick());
    EXPECT_EQ(drawnPixel(3, 31), 0xFF0000u) << "in place";
    EXPECT_EQ(drawnPixel(13, 31), 0u);
}

TEST_F(MessageTagsTest, ProhibitAndIndentRecordsRollOverWithThePage) {
    start("[prohibit head=A][indent pair=\"()\"][wordparts parts=xy]Q[rp]R[stop]\n");
    SSaveRecords& records = harness.saveData->records;
    EXPECT_EQ(records.prohibitRecords[""].name, "prohibit");
    EXPECT_EQ(records.indentRecords[""].name, "indent");
    EXPECT_EQ(records.wordPartsRecords[""].name, "wordparts");
    EXPECT_EQ(records.pageProhibitRecords.count(""), 0u);
    EXPECT_EQ(layer()->getLineStartForbidden().count("A"), 1u);
    EXPECT_EQ(pageData(), "print=R;");
}

// A load replays the recorded page into its layer: the text, its font and its links come back, and a link of
// the replayed page still jumps.
TEST_F(MessageTagsTest, LoadReplaysThePage) {
    useRealSaveData();
    start("[chgmsg id=win stack=0][font face=fix size=20 rubyface=fix rubysize=10 width=30 height=60]12[link "
          "label=a]3[/link][rt]"
          "45[@][rp]6789[stop]\n*a\n[var name=picked data=a][stop]\n");
    ASSERT_TRUE(waitsForClick());
    ASSERT_FALSE(realSaveData->save(false, true, "slot1.dat"));
    clickAndPlay();
    ASSERT_EQ(lineCounts("win"), "3/1");

    ASSERT_FALSE(realSaveData->load("slot1.dat", false)) << harness.logText();
    EXPECT_EQ(harness.var("s.current_message_layer"), "win");
    EXPECT_EQ(stage->getCurrentMessageLayerName(), "win");
    EXPECT_EQ(lineCounts("win"), "3/2");
    EXPECT_EQ(layer("win")->property.face, "fix");
    EXPECT_EQ(pageData("win"), "font;print=12;link;print=3;/link;rt;print=45;");
    const auto& links = layer("win")->getLinks();
    ASSERT_EQ(links.size(), 1u);
    ASSERT_EQ(links[0]->characters.size(), 1u);
    links[0]->characters[0]->highlight->getEventHandler(ILayer::kEventClick)();
    harness.frames(2);
    EXPECT_EQ(harness.var("picked"), "a");
}

// The text module's fields of the saved state (default font, tween lists, glyphs, font stacks), as a tagged
// record holds them.
std::string textFields(CTolvane& engine) {
    CEngineStateRecord record;
    engine.getMessageText()->captureState(record);
    CSerializer serializer;
    for (const auto& [tag, field] : record.moduleFields) field->save(serializer, tag);
    std::shared_ptr<CMemory> bytes = serializer.finish();
    return std::string(reinterpret_cast<const char*>(bytes->getData()), bytes->getSize());
}

const char* const kTextState =
    "[lyc id=g width=4 height=4 color=FF0000][lyc id=p width=4 height=4 color=00FF00][flip]"
    "[fontdefault color=FF0000][glyph layer=g rplayer=p rpleft=3]"
    "[scetween mode=add type=in param=top diff=5 time=10][scetween mode=add type=out param=alpha diff=-255]"
    "[scetween mode=add type=show param=entirexscale diff=50 ease=easein_sine]"
    "[scetween mode=add type=hide param=rotate diff=90 randomdelay=1]"
    "[chgmsg id=win stack=0][fontinit][font color=00FF00][glyph layer=g homing=1 left=2]"
    "[scetween mode=add type=show param=left diff=7 delay=3]A[rp]B[@][stop]\n";

// The text module's fields come back from a save: the default font, each layer's font stack as its page
// began (its top in force again), the four tween lists and the click-wait glyphs.
TEST_F(MessageTagsTest, TextFieldsComeBackAfterALoad) {
    useRealSaveData();
    start(kTextState);
    ASSERT_TRUE(waitsForClick());
    CTolvane& engine = harness.engine();
    const std::string saved = textFields(engine);
    ASSERT_FALSE(realSaveData->save(false, true, "slot1.dat"));
    using TParameters = std::map<std::string, std::string>;
    const std::pair<const char*, TParameters> changes[] = {
        {"fontdefault", {{"color", "0000FF"}}},
        {"font", {{"color", "0000FF"}}},
        {"glyph", {}},
        {"scetween", {{"mode", "init"}, {"type", "show"}}},
        {"scetween", {{"mode", "init"}, {"type", "in"}}},
        {"rp", {}},
        {"chgmsg", {{"id", ""}, {"stack", "0"}}},
        {"scetween", {{"mode", "init"}, {"type", "hide"}}},
        {"glyph", {}},
    };
    for (const auto& [name, parameters] : changes) {
        CScriptBlock block(name);
        block.parameters.insert(parameters.begin(), parameters.end());
        engine.dispatchTag(block, CTolvane::EDispatch::kLive);
    }
    ASSERT_NE(textFields(engine), saved);

    ASSERT_FALSE(realSaveData->load("slot1.dat", false)) << harness.logText();
    EXPECT_EQ(textFields(engine), saved);
    EXPECT_EQ(stage->getCurrentMessageLayerName(), "win");
    EXPECT_EQ(layer("win")->property.color, 0x00FF00u) << "the top of the page's font stack";
    EXPECT_EQ(lineCounts("win"), "1");
    // "fontdefault" is no tag of a page: only the saved field brings it back.
    engine.dispatchTag(CScriptBlock("fontinit"), CTolvane::EDispatch::kLive);
    EXPECT_EQ(layer("win")->property.color, 0xFF0000u);
    // The glyphs are hidden until a wait shows them; the homing one of "win" follows the text.
    const auto g = stage->getRootLayer()->findLayer("g");
    const auto p = stage->getRootLayer()->findLayer("p");
    ASSERT_TRUE(g && p);
    EXPECT_FALSE(p->getVisible());
    harness.frames(2);
    ASSERT_TRUE(waitsForClick());
    engine.getMessageText()->showClickWaitGlyph(false);
    const auto& block = layer("win")->getLines()[0]->blocks.back();
    ASSERT_TRUE(block->attachedLayer);
    EXPECT_EQ(block->attachedLayer->getLeft() + g->getLeft(), 12.0f);
    EXPECT_FALSE(stage->getRootLayer()->findLayer("g"));
}

// Reads an object's scope with a function of its own.
class CScopeReader : public ISerializable {
public:
    explicit CScopeReader(std::function<void(CSerializer&)> read) : read(std::move(read)) {}
    void save(CSerializer&) override {}
    void load(CSerializer& s) override { read(s); }

private:
    std::function<void(CSerializer&)> read;
};

// The text fields in the record's layout: a reader that knows only the field tags, the element encodings and
// the tags inside the objects finds the values the tags set.
TEST_F(MessageTagsTest, TextFieldsFollowTheRecordLayout) {
    start(kTextState);
    CEngineStateRecord record;
    harness.engine().getMessageText()->captureState(record);
    CSerializer writer;
    for (uint32_t tag : {18u, 59u, 25u, 63u}) record.moduleFields.at(tag)->save(writer, tag);
    CSerializer reader;
    reader.beginRead(writer.finish());
    uint32_t count = 0;
    std::string name;

    // Click-wait glyphs by layer: homing 1, page layer named 3, layer 4, page layer 5, x 6, page x 8.
    ASSERT_FALSE(reader.readCount(count, 18, 0));
    ASSERT_EQ(count, 2u);
    bool homing = true, hasPageLayer = false;
    std::string layerPath, pageLayerPath;
    int32_t x = -1, pageX = -1;
    CScopeReader glyph([&](CSerializer& s) {
        s.readBool(homing, 1);
        s.readBool(hasPageLayer, 3);
        s.readString(layerPath, 4);
        s.readString(pageLayerPath, 5);
        s.readInt(x, 6);
        s.readInt(pageX, 8);
        int32_t pageY = 0;
        s.readInt(pageY, 9); // the last field written: the next element follows it
    });
    reader.readString(name, 0);
    reader.readObjectField(glyph, 0);
    EXPECT_EQ(name, "");
    EXPECT_EQ(std::make_tuple(homing, hasPageLayer, layerPath, pageLayerPath, x, pageX),
              std::make_tuple(false, true, std::string("g"), std::string("p"), 0, 3));
    reader.readString(name, 0);
    reader.readObjectField(glyph, 0);
    EXPECT_EQ(name, "win");
    EXPECT_EQ(std::make_tuple(homing, layerPath, x), std::make_tuple(true, std::string("g"), 2));

    // "show" tween lists by layer, each a counted list of tweens: param 5, entire 8.
    ASSERT_FALSE(reader.readCount(count, 59, 0));
    ASSERT_EQ(count, 2u);
    const struct {
        const char* layer;
        int32_t param;
        bool entire;
    } shows[] = {{"", CTextLayer::kTweenXScale, true}, {"win", CTextLayer::kTweenLeft, false}};
    for (const auto& show : shows) {
        reader.readString(name, 0);
        EXPECT_EQ(name, show.layer);
        uint32_t tweens = 0;
        reader.readCount(tweens, 0, 0);
        ASSERT_EQ(tweens, 1u);
        int32_t param = -1;
        bool entire = !show.entire;
        CScopeReader tween([&](CSerializer& s) {
            s.readInt(param, 5);
            s.readBool(entire, 8);
            bool direction = false;
            s.readBool(direction, 1); // the last field written
        });
        reader.readObjectField(tween, 0);
        EXPECT_EQ(param, show.param);
        EXPECT_EQ(entire, show.entire);
    }

    // Font stacks as each page began, oldest first, and the default font as an object of its own.
    ASSERT_FALSE(reader.readCount(count, 25, 0));
    ASSERT_EQ(count, 2u);
    // The first layer's page began with its "fontinit".
    reader.readString(name, 0);
    EXPECT_EQ(name, "");
    uint32_t fonts = 0;
    reader.readCount(fonts, 0, 0);
    ASSERT_EQ(fonts, 1u);
    CFontProperty base, top, defaultFont;
    reader.readObjectField(base, 0);
    EXPECT_EQ(base.face, "fix");
    reader.readString(name, 0);
    EXPECT_EQ(name, "win");
    reader.readCount(fonts, 0, 0);
    ASSERT_EQ(fonts, 2u);
    reader.readObjectField(base, 0);
    reader.readObjectField(top, 0);
    EXPECT_EQ(base.color, 0xFF0000u);
    EXPECT_EQ(top.color, 0x00FF00u);
    reader.readObjectField(defaultFont, 63);
    EXPECT_EQ(defaultFont.color, 0xFF0000u);
    EXPECT_EQ(defaultFont.face, "fix");
    EXPECT_FALSE(reader.isDamaged());
}

// A save whose text field is damaged is refused with a message, and the running game is left as it was.
TEST_F(MessageTagsTest, DamagedTextFieldIsRefused) {
    useRealSaveData();
    start(kTextState);
    ASSERT_TRUE(waitsForClick());
    const std::string before = textFields(harness.engine());
    const std::string folder = CDynamicVariables::getInstance()->getString("SaveDataPath");

    // A count that the bytes after it cannot hold, at the top of a field or inside one of its entries.
    struct CDamagedField : ISavedField {
        explicit CDamagedField(bool inner) : inner(inner) {}
        void save(CSerializer& s, uint32_t tag) override {
            s.beginField(tag, false);
            s.writeRawInt(inner ? 1 : 0x10000000);
            if (!inner) return;
            s.writeRawString("win");
            s.writeRawInt(0x10000000);
        }
        void load(CSerializer&, uint32_t) override {}
        bool inner;
    };
    const struct {
        uint32_t tag;
        bool inner;
    } cases[] = {{13, false}, {18, false}, {25, true}, {60, true}, {87, true}};
    for (const auto& c : cases) {
        CEngineStateRecord record;
        saveHost->captureState(record);
        record.records = *realSaveData->getRecords();
        record.moduleFields[c.tag] = std::make_shared<CDamagedField>(c.inner);
        CSerializer serializer;
        record.save(serializer);
        std::shared_ptr<CMemory> payload = serializer.finish();
        const std::string file = savefilebuilder::build(
            'S', 1003, std::string(reinterpret_cast<const char*>(payload->getData()), payload->getSize()));
        testing_images::writeBytes(folder + "/damaged.dat", std::vector<uint8_t>(file.begin(), file.end()));

        harness.log.clear();
        EXPECT_TRUE(realSaveData->load("damaged.dat", false)) << c.tag;
        EXPECT_EQ(harness
                      .logLinesWith("cannot load damaged.dat: the saved field " + std::to_string(c.tag) +
                                    " is damaged")
                      .size(),
                  1u)
            << harness.logText();
        EXPECT_EQ(textFields(harness.engine()), before) << c.tag;
        EXPECT_EQ(lineCounts("win"), "1");
        EXPECT_TRUE(waitsForClick());
    }
}

// A message layer hosted in the tree and renamed keeps its page, prohibit and indent records and its text
// state (an indent its page began in among it) under the new name, and a load rebuilds the page there.
TEST_F(MessageTagsTest, RenamedLayerKeepsItsPageThroughALoad) {
    useRealSaveData();
    start("[chgmsg id=win layered=1][prohibit head=Q][indent pair=\"()\"][font color=00FF00]"
          "(A[rp]BC[lyrename id=win to=box][var name=current data=$s.current_message_layer][@][stop]\n");
    ASSERT_TRUE(waitsForClick());
    EXPECT_EQ(harness.var("current"), "box");
    SSaveRecords& records = *realSaveData->getRecords();
    EXPECT_EQ(pageData("box"), "print=BC;");
    EXPECT_EQ(records.pageTagRecords.count("win"), 0u);
    EXPECT_EQ(records.prohibitRecords.count("box"), 1u);
    EXPECT_EQ(records.indentRecords.count("box"), 1u);
    ASSERT_FALSE(realSaveData->save(false, true, "slot1.dat"));

    harness.engine().dispatchTag(CScriptBlock("rp"), CTolvane::EDispatch::kLive);
    ASSERT_FALSE(realSaveData->load("slot1.dat", false)) << harness.logText();
    EXPECT_EQ(stage->getCurrentMessageLayerName(), "box");
    EXPECT_EQ(stage->getMessageLayer("win"), nullptr);
    EXPECT_EQ(stage->getRootLayer()->findLayer("box")->getFrontPage(), stage->getMessageLayer("box"))
        << "hosted in the tree under its new name";
    EXPECT_EQ(lineCounts("box"), "2");
    EXPECT_EQ(layer("box")->property.color, 0x00FF00u);
    EXPECT_EQ(layer("box")->getLineStartForbidden().count("Q"), 1u);
    EXPECT_EQ(layer("box")->getIndentDepth(), 1);
}

// A message layer hosted in a renamed branch comes back where the property tags put it: the records kept
// under "~" and its path move with it, each naming the new path.
TEST_F(MessageTagsTest, RenamedBranchKeepsItsMessageLayerPlaceThroughALoad) {
    useRealSaveData();
    start("[chgmsg id=box.m layered=1]"
          "[lyprop id=~box.m left=7 top=5]A[lyrename id=box to=win][@][stop]\n");
    ASSERT_TRUE(waitsForClick());
    ASSERT_TRUE(layer("win.m")) << harness.logText();
    ASSERT_FALSE(realSaveData->save(false, true, "slot1.dat"));
    CScriptBlock moved("lyprop");
    moved.parameters = {{"id", "~win.m"}, {"left", "30"}};
    harness.engine().dispatchTag(moved, CTolvane::EDispatch::kLive);
    realSaveData->getRecords()->layerRecords.clear();

    harness.log.clear();
    ASSERT_FALSE(realSaveData->load("slot1.dat", false)) << harness.logText();
    EXPECT_TRUE(harness.logLinesWith("指定されたレイヤーが見つかりません").empty()) << harness.logText();
    ASSERT_TRUE(layer("win.m")) << harness.logText();
    EXPECT_EQ(int(layer("win.m")->getLeft()), 7);
    EXPECT_EQ(int(layer("win.m")->getTop()), 5);
    const ISaveData::TLayerRecords& records = realSaveData->getRecords()->layerRecords;
    EXPECT_EQ(records.count("~box.m"), 0u);
    ASSERT_EQ(records.count("~win.m"), 1u);
    for (const CScriptBlock& record : records.at("~win.m")) EXPECT_EQ(record.getParameter("id"), "~win.m");
}

// A layered message layer named inside a picture, which holds no layers, is hosted nowhere in the tree; it
// still belongs to that path, and renaming the picture takes it along by name: its entry, its tweens, its
// text, its records and the current layer's name all follow, and a load keeps it there. A message layer that
// is only called by a name under the path, drawn over the tree, stays as it is.
TEST_F(MessageTagsTest, RenamedPictureTakesTheLayeredMessageLayerNamedInsideIt) {
    useRealSaveData();
    writeColourPicture("frame.png", 40, 30, 0xFF0000FF);
    start("[chgmsg id=box.n]N[/chgmsg]"
          "[lyc id=box file=frame.png][chgmsg id=box.m layered=1][lyprop id=~box.m left=7 top=5]"
          "[lytween id=~box.m param=alpha from=255 to=0 time=100000]A"
          "[lyrename id=box to=panel][lyprop id=~panel.m top=9]B"
          "[var name=current data=$s.current_message_layer][@][stop]\n");
    ASSERT_TRUE(waitsForClick()) << harness.logText();
    EXPECT_EQ(harness.var("current"), "panel.m");
    EXPECT_EQ(stage->getCurrentMessageLayerName(), "panel.m");
    EXPECT_EQ(stage->getMessageLayer("box.m"), nullptr);
    ASSERT_TRUE(layer("panel.m")) << harness.logText();
    EXPECT_EQ(stage->getCurrentMessageLayerObject(), stage->getMessageLayer("panel.m"));
    EXPECT_EQ(lineCounts("panel.m"), "2") << "the text after the rename joins the text before it";
    EXPECT_EQ(int(layer("panel.m")->getTop()), 9) << "~panel.m names the moved layer";
    EXPECT_EQ(stage->getMessageLayerTweens("box.m").size(), 0u);
    EXPECT_EQ(stage->getMessageLayerTweens("panel.m").size(), 1u);
    EXPECT_EQ(pageData("panel.m"), "print=A;print=B;");
    EXPECT_EQ(realSaveData->getRecords()->pageTagRecords.count("box.m"), 0u);
    ASSERT_TRUE(layer("box.n")) << "a message layer drawn over the tree is no part of the branch";
    EXPECT_EQ(lineCounts("box.n"), "1");
    const ISaveData::TLayerRecords& records = realSaveData->getRecords()->layerRecords;
    EXPECT_EQ(records.count("~box.m"), 0u);
    ASSERT_EQ(records.count("~panel.m"), 1u);
    for (const CScriptBlock& record : records.at("~panel.m"))
        EXPECT_EQ(record.getParameter("id"), "~panel.m");
    ASSERT_FALSE(realSaveData->save(false, true, "slot1.dat"));

    harness.engine().dispatchTag(CScriptBlock("rp"), CTolvane::EDispatch::kLive);
    ASSERT_FALSE(realSaveData->load("slot1.dat", false)) << harness.logText();
    EXPECT_EQ(stage->getCurrentMessageLayerName(), "panel.m");
    EXPECT_EQ(stage->getMessageLayer("box.m"), nullptr);
    ASSERT_TRUE(layer("panel.m"));
    EXPECT_EQ(lineCounts("panel.m"), "2");
    EXPECT_EQ(int(layer("panel.m")->getLeft()), 7);
    EXPECT_EQ(int(layer("panel.m")->getTop()), 9);
    EXPECT_TRUE(stage->getRootLayer()->findLayer("panel")) << "the picture comes back";
    EXPECT_FALSE(stage->getRootLayer()->findLayer("panel.m")) << "and holds no layer, as before the save";
    EXPECT_FALSE(stage->getRootLayer()->findLayer("box")) << "nothing is left at the old path";
}

// A layered message layer hosted in a deleted group goes with it: the stage and the text module forget it,
// its page and layer records go, and a load rebuilds neither the layer nor the group around it. One hosted
// elsewhere, and the current layer, stay.
TEST_F(MessageTagsTest, DeletedGroupTakesItsLayeredMessageLayerThroughALoad) {
    useRealSaveData();
    start("[chgmsg id=keep.m layered=1]K[/chgmsg]"
          "[lyc id=grp.bg width=8 height=8 color=0000FF][chgmsg id=grp.m layered=1]"
          "[lyprop id=~grp.m left=20 top=10]Hi[/chgmsg][flip][lydel id=grp][flip]"
          "[var system=get_layer_info name=before][@][stop]\n");
    ASSERT_TRUE(waitsForClick()) << harness.logText();
    EXPECT_EQ(stage->getMessageLayer("grp.m"), nullptr);
    ASSERT_TRUE(layer("keep.m"));
    const SSaveRecords& records = *realSaveData->getRecords();
    EXPECT_EQ(records.pageTagRecords.count("grp.m"), 0u);
    EXPECT_EQ(records.pageTagRecords.count("keep.m"), 1u);
    for (const char* path : {"grp", "grp.bg", "grp.m", "~grp.m"})
        EXPECT_EQ(records.layerRecords.count(path), 0u) << path;
    const int litAtSave = litPixels();
    ASSERT_FALSE(realSaveData->save(false, true, "slot1.dat"));

    ASSERT_FALSE(realSaveData->load("slot1.dat", false)) << harness.logText();
    harness.engine().dispatchTag(CScriptBlock("flip"), CTolvane::EDispatch::kLive);
    CScriptBlock listing("var");
    listing.parameters = {{"system", "get_layer_info"}, {"name", "after"}};
    harness.engine().dispatchTag(listing, CTolvane::EDispatch::kLive);
    std::string listed;
    for (int i = 0; i < harness.intVar("after.size"); ++i)
        listed += harness.var("after." + std::to_string(i) + ".id") + " ";
    EXPECT_EQ(listed, "keep keep.m ");
    EXPECT_EQ(harness.intVar("after.size"), harness.intVar("before.size"));
    EXPECT_EQ(stage->getMessageLayer("grp.m"), nullptr);
    ASSERT_TRUE(layer("keep.m"));
    EXPECT_EQ(lineCounts("keep.m"), "1");
    EXPECT_EQ(litPixels(), litAtSave) << "the screen after the load is the one at the save";

    // The name starts afresh: a new layer of that name shows no text of the deleted one.
    CScriptBlock again("chgmsg");
    again.parameters = {{"id", "grp.m"}, {"layered", "1"}};
    harness.engine().dispatchTag(again, CTolvane::EDispatch::kLive);
    ASSERT_TRUE(layer("grp.m"));
    EXPECT_EQ(lineCounts("grp.m"), "0");
}

// A load makes the saved current message layer current again, not the last of the layered layers it makes
// again: the text after the load goes where it went before the save.
TEST_F(MessageTagsTest, ALoadKeepsTheSavedCurrentLayerOverLayeredOnes) {
    useRealSaveData();
    start("[chgmsg id=w layered=1]W[/chgmsg]A[save file=slot1.dat]\n"
          "[if estimate=\"$g.loaded != 1\"]\n[var name=g.loaded data=1]\n[load file=slot1.dat]\n[/if]\n"
          "B[var name=current data=$s.current_message_layer][stop]\n");
    ASSERT_EQ(harness.var("g.loaded"), "1") << harness.logText();
    ASSERT_EQ(harness.engine().getRunState(), ITagContext::STATUS_STOP);
    EXPECT_EQ(harness.var("current"), "");
    EXPECT_EQ(stage->getCurrentMessageLayerName(), "");
    EXPECT_EQ(lineCounts(""), "2");
    EXPECT_EQ(lineCounts("w"), "1");
    EXPECT_EQ(stage->getRootLayer()->findLayer("w")->getFrontPage(), stage->getMessageLayer("w"));
}

// A message layer that remembers the tween lists the text tags hand it.
class CListRecordingLayer : public CLinkableTextLayer {
public:
    explicit CListRecordingLayer(const IMessageLayerStage::SMessageLayerParts& parts)
        : CLinkableTextLayer(nullptr, parts.renderer, parts.tweens) {}
    void playTweens(const TTweenList& list, bool onlyNew) override { played.push_back({list, onlyNew}); }
    void clearWithTweens(const TTweenList& list) override {
        cleared.push_back(list);
        CLinkableTextLayer::clearWithTweens({});
    }
    std::vector<std::pair<TTweenList, bool>> played;
    std::vector<TTweenList> cleared;
};

TEST_F(MessageTagsTest, TweenListsReachTheLayer) {
    harness.engine();
    stage->setMessageLayerMaker(
        [](const IMessageLayerStage::SMessageLayerParts& parts) -> std::shared_ptr<ILayer> {
            return std::make_shared<CListRecordingLayer>(parts);
        });
    start("[scetween mode=add type=show param=alpha diff=255 time=300]"
          "[scetween mode=add type=show param=entirexscale diff=50 msec=200 time=100 ease=easeinout_bounce "
          "randomdelay=1 delay=30][scetween mode=add type=out param=rotate diff=90 ease=easeout_quad msec=50]"
          "[scetween mode=add type=in param=size][scetween mode=add type=nothing param=left]"
          "[scein][@][rp][scetween mode=init type=show][scein][stop]\n");
    auto* recording = dynamic_cast<CListRecordingLayer*>(stage->getMessageLayer("").get());
    ASSERT_NE(recording, nullptr);
    ASSERT_TRUE(waitsForClick());
    ASSERT_EQ(recording->played.size(), 2u);
    const CTextLayer::TTweenList& show = recording->played[0].first;
    ASSERT_EQ(show.size(), 2u);
    EXPECT_EQ(show[0].param, CTextLayer::kTweenAlpha);
    EXPECT_FALSE(show[0].entire);
    EXPECT_FLOAT_EQ(show[0].diff, 1.0f);
    EXPECT_EQ(show[0].time, 300);
    EXPECT_EQ(show[0].ease, 31);
    EXPECT_FALSE(show[0].direction);
    EXPECT_EQ(show[1].param, CTextLayer::kTweenXScale);
    EXPECT_TRUE(show[1].entire);
    EXPECT_FLOAT_EQ(show[1].diff, 0.5f);
    EXPECT_EQ(show[1].time, 100);
    EXPECT_EQ(show[1].delay, 30);
    EXPECT_EQ(show[1].ease, 30);
    EXPECT_TRUE(show[1].randomdelay);
    EXPECT_FALSE(recording->played[0].second);
    // "@" plays the "in" list on the new characters only.
    ASSERT_EQ(recording->played[1].first.size(), 1u);
    EXPECT_EQ(recording->played[1].first[0].param, 6);
    EXPECT_TRUE(recording->played[1].second);

    clickAndPlay();
    ASSERT_EQ(recording->cleared.size(), 1u);
    ASSERT_EQ(recording->cleared[0].size(), 1u);
    EXPECT_EQ(recording->cleared[0][0].param, CTextLayer::kTweenRotate);
    EXPECT_EQ(recording->cleared[0][0].ease, 2);
    EXPECT_EQ(recording->cleared[0][0].time, 50);
    EXPECT_TRUE(recording->cleared[0][0].direction);
    // The emptied "show" list is what the second "scein" plays (the interpreter plays the "in" list around
    // its waits as well).
    ASSERT_GE(recording->played.size(), 3u);
    EXPECT_TRUE(recording->played[2].first.empty());
    EXPECT_FALSE(recording->played[2].second);
}

// A load brings the "in" lists back to the layers that play them at "stop" and "wait": to the current one and
// to one a later chgmsg makes again.
TEST_F(MessageTagsTest, StopAndWaitPlayTheInListAfterALoad) {
    useRealSaveData();
    stage->setMessageLayerMaker(
        [](const IMessageLayerStage::SMessageLayerParts& parts) -> std::shared_ptr<ILayer> {
            return std::make_shared<CListRecordingLayer>(parts);
        });
    start("[chgmsg id=w][scetween mode=add type=in param=alpha diff=-255 time=3000]W[chgmsg id=\"\" stack=0]"
          "[scetween mode=add type=in param=alpha diff=-255 time=3000]A[stop]\n");
    ASSERT_FALSE(realSaveData->save(false, true, "slot1.dat"));
    ASSERT_FALSE(realSaveData->load("slot1.dat", false)) << harness.logText();
    CTolvane& engine = harness.engine();
    for (const char* name : {"", "w"}) {
        SCOPED_TRACE(name);
        CScriptBlock select("chgmsg");
        select.parameters = {{"id", name}, {"stack", "0"}};
        engine.dispatchTag(select, CTolvane::EDispatch::kLive);
        auto* recording = dynamic_cast<CListRecordingLayer*>(stage->getMessageLayer(name).get());
        ASSERT_NE(recording, nullptr);
        for (const char* tag : {"stop", "wait"}) {
            recording->played.clear();
            CScriptBlock block(tag);
            if (std::string(tag) == "wait") block.parameters["time"] = "300";
            engine.dispatchTag(block, CTolvane::EDispatch::kLive);
            ASSERT_FALSE(recording->played.empty()) << tag;
            ASSERT_EQ(recording->played.back().first.size(), 1u) << tag;
            EXPECT_EQ(recording->played.back().first[0].param, CTextLayer::kTweenAlpha);
            EXPECT_EQ(recording->played.back().first[0].time, 3000);
        }
    }
}

TEST_F(MessageTagsTest, TheHiddenWindowPlaysItsHideListAndTheShowListWhenItComesBack) {
    harness.engine();
    stage->setMessageLayerMaker(
        [](const IMessageLayerStage::SMessageLayerParts& parts) -> std::shared_ptr<ILayer> {
            return std::make_shared<CListRecordingLayer>(parts);
        });
    start("[scetween mode=add type=hide param=alpha diff=-255 time=300]"
          "[scetween mode=add type=show param=top diff=8 time=200][hide allow=1]\n[@]\n[stop]\n");
    auto* recording = dynamic_cast<CListRecordingLayer*>(stage->getMessageLayer("").get());
    ASSERT_NE(recording, nullptr);
    ASSERT_TRUE(waitsForClick());
    recording->played.clear();
    harness.input->triggerRole(kRoleHide);
    harness.frame();
    ASSERT_EQ(harness.engine().getRunState(), ITagContext::STATUS_HIDDEN);
    ASSERT_EQ(recording->played.size(), 1u);
    ASSERT_EQ(recording->played[0].first.size(), 1u);
    EXPECT_EQ(recording->played[0].first[0].param, CTextLayer::kTweenAlpha);
    EXPECT_FALSE(recording->played[0].second) << "every character, not only new ones";
    harness.input->triggerRole(kRoleShow);
    harness.frame();
    ASSERT_TRUE(waitsForClick());
    ASSERT_EQ(recording->played.size(), 2u);
    ASSERT_EQ(recording->played[1].first.size(), 1u);
    EXPECT_EQ(recording->played[1].first[0].param, CTextLayer::kTweenTop);
}

// A voiced passage from the script to the backlog: the voice tags are on the page, the page in the backlog,
// and a click on the passage there plays the voice again.
TEST_F(MessageTagsTest, AVoicedPageReachesTheBacklogWithAReplayLink) {
    start("[backlog allow=1][rp][voice id=v file=line1.ogg]AB[/voice]"
          "[var name=t system=get_message_tags id=\"\"][rp][stop]\n");
    EXPECT_EQ(harness.var("t.size"), "3");
    EXPECT_EQ(harness.var("t.0").substr(0, 6), "voice,");
    EXPECT_EQ(harness.var("t.2"), "/voice");
    ASSERT_EQ(harness.effects().created.size(), 1u);

    auto* module = dynamic_cast<IBacklogModule*>(harness.engine().getBacklog());
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->getBacklog().getPageCount(), 1);
    std::string names;
    for (const CScriptBlock& tag : module->getBacklog().getPageTags(0)) names += tag.name + ";";
    EXPECT_EQ(names, "voice;print;/voice;");

    harness.input->triggerRole(kRoleBacklogOpen);
    harness.frame();
    ASSERT_EQ(harness.engine().getRunState(), ITagContext::STATUS_BACKLOG);
    CLinkableTextLayer* shown = layer("backlog");
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->getLinks().size(), 1u);
    ASSERT_EQ(shown->getLinks()[0]->characters.size(), 2u);
    ILayer& hit = *shown->getLinks()[0]->characters[0]->highlight;
    hit.getEventHandler(ILayer::kEventClick)();
    shown->update(CMatrix2D(), 1.0f);
    ASSERT_EQ(harness.effects().created.size(), 2u);
    EXPECT_EQ(harness.effects().created.back(), "line1.ogg");
}

// The voice a backlog link plays again stops the looping sound its slot holds now, as a voice tag would: the
// slot's record ends with it, so that a load does not start that loop again.
TEST_F(MessageTagsTest, AVoicePlayedAgainFromTheBacklogEndsTheRecordOfTheLoopItStops) {
    start("[backlog allow=1][rp][voice id=v file=line1.ogg]AB[/voice][rp][seplay id=v file=loop.ogg loop=1]"
          "[seplay id=w file=loop.ogg loop=1][stop]\n");
    harness.input->triggerRole(kRoleBacklogOpen);
    harness.frame();
    CLinkableTextLayer* shown = layer("backlog");
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->getLinks().size(), 1u);
    shown->getLinks()[0]->characters[0]->highlight->getEventHandler(ILayer::kEventClick)();
    shown->update(CMatrix2D(), 1.0f);
    ASSERT_EQ(harness.effects().created.back(), "line1.ogg");
    CEngineStateRecord record;
    harness.engine().captureState(record);
    EXPECT_TRUE(record.records.effectSlotRecords.at("v").name.empty());
    EXPECT_EQ(record.records.effectSlotRecords.at("w").name, "seplay") << "another slot keeps its loop";
}

// The backlog's own message layer exists once the game names it, and the text goes on where it was.
TEST_F(MessageTagsTest, TheBacklogMakesTheMessageLayerItIsGiven) {
    start("[chgmsg id=win]AB[backlog messagelayer=log][lyprop id=~log left=5]C[stop]\n");
    EXPECT_TRUE(harness.logLinesWith("指定されたレイヤーが見つかりません。").empty()) << harness.logText();
    ASSERT_NE(stage->getMessageLayer("log"), nullptr);
    EXPECT_EQ(stage->getCurrentMessageLayerName(), "win");
    EXPECT_EQ(lineCounts("win"), "3");
}

// "/font" with nothing to close only says so: a page that keeps it would repeat the line on every load.
TEST_F(MessageTagsTest, AnUnmatchedEndFontIsNotRecorded) {
    start("[/font]AB[stop]\n");
    EXPECT_EQ(harness.logLinesWith("対になるfontタグが見つかりません。").size(), 1u);
    EXPECT_EQ(pageData(), "fontinit;print=AB;");
}

// Text in a face no font has shows nothing, however many blocks it spans; the next face that loads is used.
TEST_F(MessageTagsTest, AFaceThatNoFontHasShowsNothing) {
    start("1[font face=nosuch]23[font face=fix size=10]45[stop]\n");
    ASSERT_EQ(layer()->getLines().size(), 1u);
    const auto& blocks = layer()->getLines()[0]->blocks;
    ASSERT_EQ(blocks.size(), 5u);
    for (size_t i : {1, 2}) {
        EXPECT_TRUE(blocks[i]->chars.empty()) << i;
        EXPECT_EQ(blocks[i]->width, 0.0f) << i;
    }
    EXPECT_EQ(blocks[3]->width, 5.0f);
    EXPECT_EQ(layer()->getTextWidth(), 20.0f);
}

// A page lower than one line never holds a unit. With overflow 0 turning pages would repeat for ever, so the
// unit is dropped as too wide; with overflow 1 the overflow drops the rest as it always does.
TEST_F(MessageTagsTest, APageLowerThanOneLineFollowsTheOverflowSetting) {
    struct SCase {
        const char* overflow;
        const char* warning;
        int overflowed;
    };
    start("[stop]\n");
    for (const SCase& c : {SCase{"0", "単体で一行に収まらないため無視されます。(AB)", 0},
                           SCase{"1", "メッセージレイヤーがあふれました。(AB)", 1}}) {
        SCOPED_TRACE(c.overflow);
        harness.log.clear();
        const std::string name = std::string("page") + c.overflow + ".iet";
        harness.writeFile(name, std::string(kSetup) + "[font height=10 overflow=" + c.overflow +
                                    "]AB[var name=done data=1][stop]\n");
        ASSERT_FALSE(harness.boot(name));
        harness.frames(2);
        EXPECT_FALSE(waitsForClick());
        EXPECT_EQ(harness.var("done"), "1");
        EXPECT_EQ(harness.logLinesWith(c.warning).size(), 1u) << harness.logText();
        EXPECT_EQ(harness.intVar("s.overflowed"), c.overflowed);
        harness.engine().getVariables().setInt("s.overflowed", 0);
    }
}

// Opening the backlog shows the page before the one waiting, alone in the bound layer and in the look it
// was read in: in a layer of its own ("backlog") and in the message layer itself.
class BacklogPageTest : public MessageTagsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BacklogPageTest, OpeningShowsTheEarlierPageAlone) {
    const std::string bound = GetParam();
    start("[fontdefault top=18 height=30][fontinit][backlog allow=1 messagelayer=\"" + bound +
          "\"]AB[@][rp]CD[@][stop]\n");
    clickAndPlay();
    ASSERT_TRUE(waitsForClick());
    const int onePage = litPixels();
    ASSERT_GT(onePage, 0);
    if (!bound.empty()) layer("")->clear(); // the message window hidden for the backlog

    harness.input->triggerRole(kRoleBacklogOpen);
    harness.frames(2);
    ASSERT_EQ(harness.engine().getRunState(), ITagContext::STATUS_BACKLOG);
    EXPECT_EQ(lineCounts(bound), "2");
    EXPECT_EQ(layer(bound)->property.top, 18.0f);
    EXPECT_EQ(layer(bound)->property.face, "fix");
    EXPECT_EQ(litPixels(), onePage);
    EXPECT_EQ(drawnPixel(1, 1), 0u) << "nothing above the text area";
}

INSTANTIATE_TEST_SUITE_P(BoundLayers, BacklogPageTest, ::testing::Values("backlog", ""));

// The scrolling backlog shows its pages with a copy of the message layer made with the engine: binding it
// leaves the links on screen clickable and shows the pages even while the message layer is hidden.
TEST_F(MessageTagsTest, ScrollingBacklogLeavesTheLinksOnScreen) {
    start("AB[rp][link label=yes]YES[/link][backloglayer id=bl bind=1][backloglayer bind=0][stop]\n"
          "*yes\n[var name=picked data=yes][stop]\n");
    const auto& links = layer()->getLinks();
    ASSERT_EQ(links.size(), 1u);
    ILayer* hit = links[0]->characters[0]->highlight.get();
    ASSERT_NE(hit, nullptr) << "the link on screen lost its hit area";
    hit->getEventHandler(ILayer::kEventClick)();
    harness.frames(2);
    EXPECT_EQ(harness.var("picked"), "yes");
}

TEST_F(MessageTagsTest, ScrollingBacklogShowsPagesOfAHiddenLayer) {
    start("[chgmsg id=w][lyprop id=~w visible=0]AB[rp][backloglayer id=bl bind=1][flip][stop]\n");
    ASSERT_NE(layer("w"), nullptr);
    ASSERT_FALSE(layer("w")->getVisible()) << harness.logText();
    EXPECT_GT(litPixels(), 0) << "the page in the backlog";
}

} // namespace
} // namespace tolvane
