// The ime tag and the dialog tag over the engine's own field, input-method entry and dialog: the script
// waits, the variable follows the typing in the game's character set, Return (or the dialog's answer) lets
// the script go on and the widgets go away at the next frame.
#include "app/dialog.h"
#include "app/widget_drawing.h"
#include "app/window.h"
#include "core/char_code.h"
#include "core/charset.h"
#include "core/dynamic_variables.h"
#include "display/layer.h"
#include "platform/clock.h"
#include "save/engine_save_host.h"
#include "save/save_data.h"
#include "script/tolvane_variables.h"
#include "tests/support/engine_harness.h"
#include "tests/support/fake_widget_stage.h"
#include "tests/support/fake_window_system.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/lua_harness.h"
#include "tests/support/process_settings_scope.h"
#include "tests/support/stage_fixture.h"
#include "text/font_cache.h"
#include "text/linkable_text_layer.h"
#include "tools/rft_builder.h"

#include <gtest/gtest.h>

#include <array>

namespace tolvane {
namespace {

using S = CTolvane;

const char kNihongo[] = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"; // 日本語
const char kNihonSjis[] = "\x93\xFA\x96\x7B";                   // 日本 in Shift-JIS
const char kEmoji[] = "\xF0\x9F\x98\x80";

// Hands the window a message as the message loop would.
void sendToWindow(CWindow& window, uint32_t code, uint64_t wParam, const std::string& text) {
    TWindowMessage message;
    message.windowId = window.getHandle()->getId();
    message.message = code;
    message.wParam = wParam;
    message.text = text;
    windowProc(message);
}

class TextEntryTagsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        processSettings.setCharCodeKind(GetParam());
        setTickSource(&clock);
        ASSERT_FALSE(window.create(0, 0, 640, 480, 1, "Tolvane", "", kStyleCaption, kShowNormal, nullptr));
        h.stageOverride = stage;
    }
    void TearDown() override { setTickSource(nullptr); }
    void send(uint32_t code, uint64_t wParam = 0, const std::string& text = std::string()) {
        sendToWindow(window, code, wParam, text);
    }
    // What the game's variables hold for typed UTF-8 text.
    std::string inGame(const std::string& utf8) const {
        return GetParam() == kCharCodeUtf8 ? utf8 : utf8ToCharCode(utf8, GetParam());
    }

    CProcessSettingsScope processSettings;
    CManualClock clock;
    CFakeWindowSystemScope windows;
    CWindow window;
    std::shared_ptr<CFakeWidgetStage> stage = std::make_shared<CFakeWidgetStage>();
    CEngineHarness h;
};

TEST_P(TextEntryTagsTest, FieldSitsOnTheScaledScreenAndFeedsTheVariable) {
    stage->screenScale = 1.5f;
    stage->screenOffsetX = 10.0f;
    h.writeFile("main.iet", "[ime type=field left=100 top=50 width=200 height=24 varname=name default=Ab]\n"
                            "[var name=after data=1]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_WAITING);
    ASSERT_EQ(stage->overlays.count("text field"), 1u);
    auto group = std::dynamic_pointer_cast<CWidgetGroup>(stage->overlays["text field"]);
    ASSERT_TRUE(group && !group->getChildren().empty());
    auto box = std::dynamic_pointer_cast<ILayer>(group->getChildren()[0]);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->getLeft(), 160.0f);
    EXPECT_EQ(box->getTop(), 75.0f);
    EXPECT_EQ(box->getWidth(), 300.0f);
    EXPECT_EQ(box->getHeight(), 36.0f);

    // While typing, the variable holds the text as it was before the last character typed or removed.
    send(kMsgTextInput, 0, kNihongo);
    EXPECT_EQ(h.var("name"), "Ab");
    send(kMsgKeyDown, 0x08);
    EXPECT_EQ(h.var("name"), inGame(std::string("Ab") + kNihongo));
    send(kMsgTextInput, 0, kEmoji); // refused by a Shift-JIS game
    EXPECT_EQ(h.var("name"), inGame(std::string("Ab") + "\xE6\x97\xA5\xE6\x9C\xAC"));
    h.frame();
    EXPECT_EQ(h.var("after"), "");

    // Return reports the whole text.
    clock.advance(1100);
    send(kMsgKeyDown, kKeyReturn);
    h.frame();
    EXPECT_EQ(h.var("after"), "1");
    EXPECT_EQ(h.var("name"), inGame(std::string("Ab") + "\xE6\x97\xA5\xE6\x9C\xAC" +
                                    (GetParam() == kCharCodeUtf8 ? kEmoji : "")));
    EXPECT_TRUE(stage->overlays.empty());
    send(kMsgTextInput, 0, "z"); // nobody listens any more
    EXPECT_EQ(h.var("name").back(), GetParam() == kCharCodeUtf8 ? '\x80' : '\x7B');
}

TEST_P(TextEntryTagsTest, InputMethodEntryWritesIntoAnOwnLayerWhenTheMessageLayerHasNoText) {
    h.writeFile("main.iet", "[ime varname=name]\n[var name=after data=1]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_WAITING);
    EXPECT_EQ(stage->uiObjects.size(), 1u);
    send(kMsgTextEditing, 0, "\xE3\x81\xAB"); // composing: nothing reaches the variable yet
    EXPECT_EQ(h.var("name"), "");
    send(kMsgTextInput, 0, kNihongo);
    send(kMsgKeyDown, 0x08);
    EXPECT_EQ(h.var("name"), inGame("\xE6\x97\xA5\xE6\x9C\xAC"));
    send(kMsgKeyDown, kKeyReturn);
    h.frame();
    EXPECT_EQ(h.var("after"), "1");
    EXPECT_TRUE(stage->uiObjects.empty());
}

TEST_P(TextEntryTagsTest, FieldAndInputMethodFollowTheScreenWhenTheWindowChangesMode) {
    stage->screenScale = 1.5f;
    stage->screenOffsetX = 10.0f;
    h.writeFile("main.iet", "[ime type=field left=100 top=50 width=200 height=24 varname=name default=Ab]\n"
                            "[ime varname=other]\n[var name=after data=1]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    const std::array<int, 4> fieldBefore{160, 75, 300, 36};
    EXPECT_EQ(windows.system.textInputRect, fieldBefore);
    send(kMsgTextInput, 0, "x");
    // Full screen: the screen is larger and sits lower in the window.
    stage->screenScale = 2.0f;
    stage->screenOffsetX = 0.0f;
    stage->screenOffsetY = 30.0f;
    h.engine().updateWindowMode();
    auto group = std::dynamic_pointer_cast<CWidgetGroup>(stage->overlays["text field"]);
    ASSERT_TRUE(group && !group->getChildren().empty());
    auto box = std::dynamic_pointer_cast<ILayer>(group->getChildren()[0]);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->getLeft(), 200.0f);
    EXPECT_EQ(box->getTop(), 130.0f);
    EXPECT_EQ(box->getWidth(), 400.0f);
    EXPECT_EQ(box->getHeight(), 48.0f);
    const std::array<int, 4> fieldAfter{200, 130, 400, 48};
    EXPECT_EQ(windows.system.textInputRect, fieldAfter);
    send(kMsgTextInput, 0, "y"); // the typing goes on where it was
    clock.advance(1100);
    send(kMsgKeyDown, kKeyReturn);
    EXPECT_EQ(h.var("name"), "Abxy");
    h.frame();
    EXPECT_TRUE(stage->overlays.empty());

    // The input method's windows follow the entry (our own layer over the whole screen, 24 pixels high).
    ASSERT_EQ(stage->uiObjects.size(), 1u);
    const std::array<int, 4> entryBefore{0, 30, 1600, 48};
    EXPECT_EQ(windows.system.textInputRect, entryBefore);
    stage->screenScale = 1.0f;
    stage->screenOffsetX = 40.0f;
    stage->screenOffsetY = 0.0f;
    h.engine().updateWindowMode();
    const std::array<int, 4> entryAfter{40, 0, 800, 24};
    EXPECT_EQ(windows.system.textInputRect, entryAfter);
    EXPECT_TRUE(stage->overlays.empty()); // the decided field stays gone
    send(kMsgKeyDown, kKeyReturn);
    h.frame();
    EXPECT_EQ(h.var("after"), "1");
    EXPECT_EQ(windows.system.textInputDepth, 0);
}

// Neither the field nor the input method's entry is saved, and nothing else could end their wait: a game
// saved while the player types (the exit's autosave) asks again after its load, and goes on after Return.
// What was typed before stays in the variable.
TEST_P(TextEntryTagsTest, AGameSavedAtATextEntryAsksAgainAfterItsLoad) {
    struct SCase {
        const char* title;
        bool field;        // asked in the field overlay; otherwise in the entry's own layer
        const char* after; // what the script sets once this entry is decided
    };
    const SCase cases[] = {{"field", true, "1"}, {"input method entry", false, "2"}};
    CDynamicVariables::getInstance()->setString("SaveDataPath",
                                                testing_images::makeTempFolder("entry_saves"));
    auto host = std::make_shared<CEngineSaveHost>(h.lua, h.input);
    auto saveData = std::make_shared<CSaveData>(*host);
    h.saveDataOverride = saveData;
    host->attach(&h.engine());
    h.writeFile("main.iet", "[ime type=field left=10 top=10 width=200 height=24 varname=name default=Ab]\n"
                            "[var name=after data=1]\n"
                            "[ime varname=name default=Ab]\n"
                            "[var name=after data=2]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        auto asked = [&] {
            return c.field ? stage->overlays.count("text field") == 1u : stage->uiObjects.size() == 1u;
        };
        const std::string before = h.var("after");
        ASSERT_TRUE(asked());
        send(kMsgTextInput, 0, "x");
        send(kMsgTextInput, 0, "y");
        const std::string typed = h.var("name"); // the field's variable lags a character behind
        ASSERT_FALSE(saveData->save(true, true, "slot1.dat"));
        clock.advance(1100);
        send(kMsgKeyDown, kKeyReturn);
        h.frame();
        ASSERT_EQ(h.var("after"), c.after);
        if (c.field) {
            ASSERT_FALSE(asked());
        }

        ASSERT_FALSE(saveData->load("slot1.dat", false)) << h.logText();
        h.frame();
        EXPECT_EQ(h.engine().getRunState(), S::STATUS_WAITING);
        EXPECT_EQ(h.var("after"), before);
        EXPECT_EQ(h.var("name"), typed);
        ASSERT_TRUE(asked()) << "asked again";
        EXPECT_GT(windows.system.textInputDepth, 0);
        send(kMsgTextInput, 0, "z");
        clock.advance(1100);
        send(kMsgKeyDown, kKeyReturn);
        h.frame();
        EXPECT_EQ(h.var("after"), c.after);
        EXPECT_EQ(h.var("name"), "Abz") << "the entry starts again from its default";
    }
    EXPECT_TRUE(stage->overlays.empty());
    EXPECT_TRUE(stage->uiObjects.empty());
    EXPECT_EQ(windows.system.textInputDepth, 0);
}

// A handler's dialog over a text field (Lua's onEnterFrame asking while the field waits): a game saved then
// asks both again after its load, the dialog first and then the field, as the player met them, and each
// answer lands where the first would have.
TEST_P(TextEntryTagsTest, ADialogSavedOverAFieldAsksBothAgainInTheirOrder) {
    std::shared_ptr<CLua> lua = makeLuaHost();
    h.luaOverride = lua;
    defineEngineSetter(*lua);
    h.dialog = std::make_shared<CDialog>(&window, stage, std::make_shared<CFontCache>());
    CDynamicVariables::getInstance()->setString("SaveDataPath",
                                                testing_images::makeTempFolder("dialog_over_field"));
    auto host = std::make_shared<CEngineSaveHost>(lua, h.input);
    auto saveData = std::make_shared<CSaveData>(*host);
    h.saveDataOverride = saveData;
    host->attach(&h.engine());
    h.writeFile("main.iet", "[ime type=field left=10 top=10 width=200 height=24 varname=name default=Ab]\n"
                            "[var name=after data=1]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    ASSERT_EQ(stage->overlays.count("text field"), 1u);
    runWithEngine(*lua, "function ask(e) e:setEventHandler{onEnterFrame = ''} "
                        "e:tag{'dialog', title='Q', varname='ok'} end\n"
                        "engine:setEventHandler{onEnterFrame = 'ask'}");
    h.frame();
    ASSERT_EQ(h.engine().getRunState(), S::STATUS_DIALOG);
    ASSERT_FALSE(saveData->save(true, true, "slot1.dat"));

    ASSERT_FALSE(saveData->load("slot1.dat", false)) << h.logText();
    h.frame();
    ASSERT_EQ(h.engine().getRunState(), S::STATUS_DIALOG) << "the dialog asked first\n" << h.logText();
    EXPECT_EQ(stage->overlays.count("text field"), 0u) << "the field not yet";
    clock.advance(600);
    send(kMsgKeyDown, kKeyReturn);
    EXPECT_EQ(h.intVar("ok"), 1);
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_WAITING);
    ASSERT_EQ(stage->overlays.count("text field"), 1u) << "then the field\n" << h.logText();
    EXPECT_EQ(h.var("after"), "");
    send(kMsgTextInput, 0, "z");
    clock.advance(1100);
    send(kMsgKeyDown, kKeyReturn);
    h.frame();
    EXPECT_EQ(h.var("after"), "1");
    EXPECT_EQ(h.var("name"), "Abz");
}

TEST_P(TextEntryTagsTest, DialogCutsItsTextByCharactersInTheGameCharacterSet) {
    h.dialog = std::make_shared<CDialog>(&window, stage, std::make_shared<CFontCache>());
    h.writeFile("main.iet", "[dialog title=Q message=Go varname=ok textfield=name textfieldsize=2]\n"
                            "[dialog varname=second]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    ASSERT_EQ(h.engine().getRunState(), S::STATUS_DIALOG);
    send(kMsgKeyDown, 0x08);
    send(kMsgKeyDown, 0x08);
    send(kMsgTextInput, 0, kNihongo);
    clock.advance(600);
    send(kMsgKeyDown, kKeyReturn);
    EXPECT_EQ(h.intVar("ok"), 1);
    EXPECT_EQ(h.var("name"),
              GetParam() == kCharCodeUtf8 ? std::string("\xE6\x97\xA5\xE6\x9C\xAC") : kNihonSjis);
    h.frame();
    ASSERT_EQ(h.engine().getRunState(), S::STATUS_DIALOG); // the second dialog
    clock.advance(600);
    send(kMsgKeyDown, 0x1B);
    EXPECT_EQ(h.intVar("second"), 0);
    EXPECT_NE(h.engine().getRunState(), S::STATUS_DIALOG);
}

TEST(TextEntryTags, WithoutAWindowOrALayerNothingWaitsForTyping) {
    CEngineHarness h; // the fake stage makes no layers, and no window is open
    h.writeFile("main.iet", "[ime varname=a]\n[ime type=field width=10 height=10 varname=b]\n[var name=after "
                            "data=1]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.var("after"), "1");
    EXPECT_EQ(h.logLinesWith("テキストを入力できません。").size(), 1u);
    EXPECT_EQ(h.logLinesWith("テキストフィールドを作成できませんでした。").size(), 1u);
}

// A handler that takes away the branch hosting the message layer the player types into never leaves the
// entry typing into a layer no longer shown. The current layer, which the stage makes again over the tree,
// takes the entry with the text typed so far; a layer no longer current is not made again, and the entry
// ends as Return ends it, with a log line. A rename moves the layer itself, and the entry stays in it.
TEST(TextEntryTags, InputMethodEntryFollowsItsMessageLayerWhenAHandlerTakesItsBranch) {
    struct SCase {
        const char* title;
        const char* handler;
        const char* shownIn; // the message layer that shows the typing after the handler; empty: none
        bool entryGoesOn;    // the player still types after the handler
    };
    const SCase cases[] = {
        {"group deleted", "[lydel id=box][flip]", "box.m", true},
        {"group replaced", "[lyc id=box width=4 height=4 color=000080][flip]", "box.m", true},
        {"group renamed", "[lyrename id=box to=win][flip]", "win.m", true},
        {"group deleted while another layer is current", "[chgmsg id=other stack=0][lydel id=box][flip]", "",
         false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        CProcessSettingsScope processSettings;
        CFakeWindowSystemScope windows;
        CWindow window;
        ASSERT_FALSE(window.create(0, 0, 64, 48, 1, "Tolvane", "", kStyleCaption, kShowNormal, nullptr));
        CEngineHarness h;
        const std::shared_ptr<CStage> stage = attachStage(h);
        rftbuilder::Options options;
        options.magic = "rft3";
        options.header = rftbuilder::makeHeader(false, false);
        h.writeFile("fix_20.rft", rftbuilder::fixedAdvanceFont(options, 10, 20, rftbuilder::asciiCodes()));
        h.writeFile("main.iet",
                    std::string("[&linetag allow=0][fontdefault face=fix size=20 left=0 top=0 width=60 "
                                "height=40 spacetop=0]\n[fontinit]\n"
                                "[lyc id=t width=1 height=1 color=000000]\n"
                                "[chgmsg id=box.m layered=1][lyprop id=~box.m left=0 top=20][flip]\n"
                                "[lytween id=t param=alpha from=0 to=255 time=100 label=handler call=1]\n"
                                "[ime varname=name]\n[var name=after data=1]\n[stop]\n*handler\n") +
                        c.handler + "\n[var name=handled data=1]\n[return]\n");
        ASSERT_FALSE(h.boot());
        h.frame();
        ASSERT_EQ(h.engine().getRunState(), CTolvane::STATUS_WAITING) << h.logText();
        auto type = [&](uint32_t code, uint64_t wParam, const std::string& text) {
            sendToWindow(window, code, wParam, text);
        };
        // The characters the message layer called name holds (the insertion mark among them), or -1 when
        // there is none.
        auto shownIn = [&](const std::string& name) {
            auto* layer = dynamic_cast<CLinkableTextLayer*>(stage->getMessageLayer(name).get());
            return layer ? int(layer->getCharCount()) : -1;
        };
        auto litPixels = [&] {
            stage->draw();
            int lit = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) lit += (h.nativeWindow.getScreen().pixel(x, y) & 0xFFFFFF) != 0;
            return lit;
        };
        type(kMsgTextInput, 0, "AB");
        ASSERT_EQ(shownIn("box.m"), 3) << "A, B and the insertion mark";
        for (int i = 0; i < 20 && h.var("handled").empty(); ++i) h.frame(50);
        ASSERT_EQ(h.var("handled"), "1") << h.logText();
        h.frame();
        const std::string ended = "the entry ends with the text typed so far";
        if (c.entryGoesOn) {
            EXPECT_EQ(shownIn(c.shownIn), 3) << "what was typed shows where the player types";
            const int litBefore = litPixels();
            type(kMsgTextInput, 0, "C");
            EXPECT_EQ(shownIn(c.shownIn), 4);
            EXPECT_GT(litPixels(), litBefore) << "the character typed is on the screen";
            EXPECT_EQ(h.var("after"), "");
            EXPECT_TRUE(h.logLinesWith(ended).empty());
            type(kMsgKeyDown, kKeyReturn, "");
            h.frames(2);
            EXPECT_EQ(h.var("name"), "ABC");
        } else {
            h.frames(2);
            EXPECT_EQ(h.logLinesWith(ended).size(), 1u) << h.logText();
            EXPECT_EQ(h.var("name"), "AB");
            EXPECT_EQ(windows.system.textInputDepth, 0);
            type(kMsgTextInput, 0, "C"); // nobody types any more
            EXPECT_EQ(h.var("name"), "AB");
        }
        EXPECT_EQ(h.var("after"), "1") << "the script goes on";
    }
}

INSTANTIATE_TEST_SUITE_P(Charsets, TextEntryTagsTest, ::testing::Values(kCharCodeShiftJis, kCharCodeUtf8));

} // namespace
} // namespace tolvane
