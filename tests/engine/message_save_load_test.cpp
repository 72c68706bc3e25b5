// Message layers through a save and a load in a new engine: a game saved at a click wait and loaded by a new
// engine shows what the player saw at the save, and the script after the wait shows the same in both.
#include <gtest/gtest.h>

#include "core/dynamic_variables.h"
#include "display/stage.h"
#include "save/engine_save_host.h"
#include "save/save_data.h"
#include "script/save_records.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/process_settings_scope.h"
#include "tests/support/saving_game.h"
#include "tests/support/stage_fixture.h"
#include "text/linkable_text_layer.h"
#include "tools/rft_builder.h"

#include <string>
#include <vector>

namespace tolvane {
namespace {

namespace rft = rftbuilder;

// A fixed font of 10 x 20 pixels for every ASCII character, in a place of five characters by four lines (of
// 30 pixels: the ruby row is kept free) at the top left.
const char* const kWideTextSetup =
    "[&linetag allow=0][fontdefault face=fix size=20 rubyface=fix rubysize=10 left=0 top=0 width=50 "
    "height=120 spacetop=0]\n[fontinit]\n";

// A saving game with a fixed font of its own and a picture.
class CTextGame : public CSavingGame {
public:
    explicit CTextGame(const std::string& saveFolder) : CSavingGame(saveFolder) {
        rft::Options options;
        options.magic = "rft3";
        options.header = rft::makeHeader(false, false);
        harness.writeFile("fix_20.rft", rft::fixedAdvanceFont(options, 10, 20, rft::asciiCodes()));
        harness.writeFile("fix_10.rft", rft::fixedAdvanceFont(options, 5, 10, rft::asciiCodes()));
        writeColourPicture(harness, "pic.png", 10, 10, 0xFF000080);
    }

    // Runs script until it waits for a click.
    void start(const std::string& script) {
        harness.writeFile("main.iet", kWideTextSetup + script);
        ASSERT_FALSE(harness.boot());
        harness.frames(2);
        ASSERT_EQ(harness.engine().getRunState(), ITagContext::STATUS_CLICK_WAIT) << harness.logText();
    }
    // Loads slot1.dat, written by another game over the same script, and shows the loaded screen.
    void load(const std::string& script) {
        harness.writeFile("main.iet", kWideTextSetup + script);
        harness.writeFile("other.iet", "[stop]\n");
        ASSERT_FALSE(harness.boot("other.iet"));
        ASSERT_FALSE(saveData->load("slot1.dat", false)) << harness.logText();
        harness.engine().dispatchTag(CScriptBlock("flip"), CTolvane::EDispatch::kLive);
        ASSERT_EQ(harness.engine().getRunState(), ITagContext::STATUS_CLICK_WAIT) << harness.logText();
    }
    void click() {
        harness.input->click();
        harness.frames(2);
    }

    CLinkableTextLayer* messageLayer(const std::string& name) {
        return dynamic_cast<CLinkableTextLayer*>(stage->getMessageLayer(name).get());
    }
    // The characters of each line of the message layer, joined by "/"; "none" without the layer.
    std::string lineCounts(const std::string& name) {
        CLinkableTextLayer* layer = messageLayer(name);
        if (!layer) return "none";
        std::string text;
        for (const auto& line : layer->getLines())
            text += (text.empty() ? "" : "/") + std::to_string(line->charCount);
        return text;
    }
    // What the player sees: the layers of the tree (as the layer information lists them), the lines of the
    // message layer box.m and how many pixels of the screen are lit.
    std::string shown() {
        std::vector<std::string> paths;
        stage->listLayerPaths(paths);
        std::string text = "layers:";
        for (const std::string& path : paths) text += " " + path;
        text += "; box.m: " + lineCounts("box.m") + "; lit: ";
        stage->draw();
        int lit = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                lit += (harness.nativeWindow.getScreen().pixel(x, y) & 0xFFFFFF) != 0;
        return text + std::to_string(lit);
    }
};

class MessageSaveLoadTest : public ::testing::Test {
protected:
    CProcessSettingsScope processSettings; // each game sets the save folder
    std::string folder = testing_images::makeTempFolder("message_saves");
};

// Every tag that takes away a branch, or puts a layer in its place, takes the layered message layer hosted in
// it along, the current one too: its text leaves the screen, a load brings back neither it nor its group,
// and the name starts afresh, the same in the running game and in a loaded one.
TEST_F(MessageSaveLoadTest, AMessageLayerGoesWithTheBranchThatHostedIt) {
    const char* const hosted = "[chgmsg id=box.m layered=1][lyprop id=~box.m left=20 top=10]WWW";
    struct SCase {
        const char* title;
        std::string script;
    };
    const SCase cases[] = {
        {"lyc over its group", std::string(hosted) + "[/chgmsg][flip][lyc id=box width=10 height=10 "
                                                     "color=000080][flip]"},
        {"anime over its group",
         std::string(hosted) + "[/chgmsg][flip][anime mode=init id=box file=pic.png][flip]"},
        {"lyrename onto its group",
         std::string(hosted) + "[/chgmsg][lyc id=tmp width=10 height=10 color=000080][flip][lyrename id=tmp "
                               "to=box][flip]"},
        {"lydel of its group while current", std::string(hosted) + "[flip][lydel id=box][flip]"},
        {"lyc over its group while current",
         std::string(hosted) + "[flip][lyc id=box width=10 height=10 color=000080][flip]"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string script = c.script + "[@][chgmsg id=box.m layered=0]AB[flip][@][stop]\n";
        std::string atSave, after;
        {
            CTextGame game(folder);
            game.start(script);
            const SSaveRecords& records = *game.saveData->getRecords();
            EXPECT_EQ(records.layerRecords.count("~box.m"), 0u);
            EXPECT_EQ(records.pageTagRecords.count("box.m"), 0u);
            atSave = game.shown();
            ASSERT_FALSE(game.saveData->save(false, true, "slot1.dat"));
            game.click();
            after = game.shown();
            EXPECT_EQ(game.lineCounts("box.m"), "2") << "the old text is gone";
        }
        CTextGame game(folder);
        game.load(script);
        EXPECT_EQ(game.shown(), atSave);
        game.click();
        EXPECT_EQ(game.shown(), after);
    }
}

// Indent and word parts are two settings: once the page that set them has ended, a load restores both,
// whichever came last.
TEST_F(MessageSaveLoadTest, IndentAndWordPartsBothOutliveTheirPage) {
    for (const char* settings : {"[indent pair=\"()\"][wordparts parts=12]", "[wordparts parts=12][indent "
                                                                             "pair=\"()\"]"}) {
        SCOPED_TRACE(settings);
        // After the wait: an opener that indents, and a run of word parts that is one unit.
        const std::string script = std::string(settings) + "First[rp][@](1122[@][stop]\n";
        const auto layout = [](CTextGame& game) {
            CLinkableTextLayer* layer = game.messageLayer("");
            return "indent " + std::to_string(layer->getIndentDepth()) + ", units " +
                   std::to_string(layer->getLines().at(0)->blocks.size());
        };
        std::string shown;
        {
            CTextGame game(folder);
            game.start(script);
            ASSERT_FALSE(game.saveData->save(false, true, "slot1.dat"));
            game.click();
            shown = layout(game);
            EXPECT_EQ(shown, "indent 1, units 2");
        }
        CTextGame game(folder);
        game.load(script);
        game.click();
        EXPECT_EQ(layout(game), shown);
    }
}

// A quotation left open at the end of a page goes on indented on the next one. A game saved there comes back
// with the indent open, as the player saw it: the lines start at the same x and wrap at the same characters,
// and a closer or an indentmodify on the new page ends it as in the running game. A page that began with
// no indent open starts at the left edge after a load too.
TEST_F(MessageSaveLoadTest, AnIndentLeftOpenAcrossAPageComesBackWithALoad) {
    struct SCase {
        const char* title;
        std::string script;
        int clicksBeforeSave; // waits passed before the one on the page saved
        const char* savedLines;
    };
    // Five digits of 10 pixels (each a unit of its own) to a line, four lines to a page; "(" opens an indent
    // at x 10.
    const std::string indent = "[indent pair=\"()\"]";
    const SCase cases[] = {
        {"turned by rp", indent + "(123456789012[rp]34567890[@]12)345[@][stop]", 0, "10:4/10:4"},
        {"turned by an overflow", indent + "(123456789012345678901234[@]12)345[@][stop]", 1, "10:4/10:4"},
        {"nested", "[indent pair=\"()\" nest=1]((12345678[rp]901234[@]5)6)7[@][stop]", 0, "20:3/20:3"},
        {"indentmodify after the turn",
         indent + "(123456789012[rp]3456[@][indentmodify unindent=1][rt]78[@][stop]", 0, "10:4"},
        {"closed before the turn", indent + "(12)34567890123456[rp]7890123[@]456[@][stop]", 0, "0:5/0:2"},
    };
    // The lines of the message layer: each one's x of its first character and how many it holds.
    const auto lines = [](CTextGame& game) {
        CLinkableTextLayer* layer = game.messageLayer("");
        layer->finishLayout();
        std::string text;
        for (const auto& line : layer->getLines()) {
            float x = -1.0f;
            for (const auto& block : line->blocks)
                if (!block->chars.empty() && x < 0.0f) x = line->getLeft() + block->x;
            if (!text.empty()) text += "/";
            text += std::to_string(int(x)) + ":" + std::to_string(line->charCount);
        }
        return text;
    };
    const auto screen = [](CTextGame& game) {
        game.stage->draw();
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) pixels.push_back(game.harness.nativeWindow.getScreen().pixel(x, y));
        return pixels;
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string script = c.script + "\n";
        std::string atSave, after;
        std::vector<uint32_t> pixelsAtSave;
        {
            CTextGame game(folder);
            game.start(script);
            for (int i = 0; i < c.clicksBeforeSave; ++i) game.click();
            atSave = lines(game);
            EXPECT_EQ(atSave, c.savedLines);
            pixelsAtSave = screen(game);
            ASSERT_FALSE(game.saveData->save(false, true, "slot1.dat"));
            game.click();
            after = lines(game);
        }
        CTextGame game(folder);
        game.load(script);
        EXPECT_EQ(lines(game), atSave);
        EXPECT_TRUE(screen(game) == pixelsAtSave) << "the loaded screen differs from the one at the save";
        game.click();
        EXPECT_EQ(lines(game), after) << "the text after the wait";
    }
}

} // namespace
} // namespace tolvane
