// Typed text, the input-method entry, the text field and the text-input dialog over a fake window system
// and a stage that only keeps the overlays: what typing, Backspace, Return, the composition, the guards and
// the focus do.
#include "app/dialog.h"
#include "app/engine_input.h"
#include "app/ime.h"
#include "app/input.h"
#include "app/line_editor.h"
#include "app/scroll_bar.h"
#include "app/text_field.h"
#include "app/typed_text.h"
#include "app/widget_drawing.h"
#include "app/window.h"
#include "core/char_code.h"
#include "platform/clock.h"
#include "tests/support/fake_input_device.h"
#include "tests/support/fake_native_window.h"
#include "tests/support/fake_widget_stage.h"
#include "tests/support/fake_window_system.h"
#include "tests/support/process_settings_scope.h"
#include "text/font_cache.h"
#include "text/text_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace tolvane {
namespace {

// "日本" and the others below in UTF-8.
const char kNihon[] = "\xE6\x97\xA5\xE6\x9C\xAC";
const char kHon[] = "\xE6\x9C\xAC";
const char kEmoji[] = "\xF0\x9F\x98\x80"; // U+1F600, in no Japanese character set
const char kHangul[] = "\xED\x95\x9C";    // U+D55C, not in code page 932

TEST(TypedText, KeepsWholeCharactersTheGameCanHold) {
    struct SCase {
        int kind;
        std::string typed;
        std::string kept;
        bool refused;
    };
    const SCase cases[] = {
        {kCharCodeShiftJis, std::string("a") + kNihon + "\xEF\xBD\xB1",
         std::string("a") + kNihon + "\xEF\xBD\xB1", false},
        {kCharCodeShiftJis, std::string("a") + kEmoji + kHangul + "b", "ab", true},
        {kCharCodeUtf8, std::string("a") + kEmoji + kHangul, std::string("a") + kEmoji + kHangul, false},
        // Broken or forbidden bytes: a cut character, an overlong form, a surrogate, control characters.
        {kCharCodeUtf8, "x\xE6\x97", "x", true},
        {kCharCodeUtf8,
         "\xC0\xAF"
         "y",
         "y", true},
        {kCharCodeUtf8, "\xED\xA0\x80z", "z", true},
        {kCharCodeUtf8, "\t\x7F\x1Bq", "q", true},
        {kCharCodeShiftJis, "\\~?", "\\~?", false},
    };
    for (const SCase& c : cases) {
        CTypedText text(c.kind);
        EXPECT_EQ(text.append(c.typed), c.refused) << c.typed;
        EXPECT_EQ(text.get(), c.kept) << c.typed;
    }
}

TEST(TypedText, BackspaceTakesOffOneWholeCharacter) {
    CTypedText text(kCharCodeUtf8);
    text.set(std::string("a") + kNihon + kEmoji);
    EXPECT_TRUE(text.removeLast());
    EXPECT_EQ(text.get(), std::string("a") + kNihon);
    EXPECT_TRUE(text.removeLast());
    EXPECT_EQ(text.get(), "a\xE6\x97\xA5");
    EXPECT_TRUE(text.removeLast());
    EXPECT_TRUE(text.removeLast());
    EXPECT_EQ(text.get(), "");
    EXPECT_FALSE(text.removeLast());
}

TEST(LineEditor, EditsAtTheCaretAsATextBoxDoes) {
    CFakeWindowSystemScope windows;
    windows.system.clipboard = std::string("p") + kEmoji + kNihon + "\r\nsecond line";
    struct SStep {
        std::string typed; // inserted at the caret when not empty
        uint64_t key;      // pressed when typed is empty
    };
    struct SCase {
        int kind;
        std::vector<SStep> steps;
        std::string text;
        size_t caret;
    };
    const SCase cases[] = {
        // a c Left b End d Home Delete: a text box gives "bcd".
        {kCharCodeUtf8,
         {{"a", 0},
          {"c", 0},
          {"", kKeyLeft},
          {"b", 0},
          {"", kKeyEnd},
          {"d", 0},
          {"", kKeyHome},
          {"", kKeyDelete}},
         "bcd",
         0},
        // The caret steps over whole characters; Backspace and Delete take whole ones off either side of it.
        {kCharCodeUtf8,
         {{std::string("x") + kNihon + kEmoji, 0},
          {"", kKeyLeft},
          {"", kKeyLeft},
          {"", kKeyBackspace},
          {"", kKeyDelete},
          {"", kKeyRight},
          {"", kKeyRight}},
         std::string("x") + kEmoji,
         5},
        // At either end the keys change nothing.
        {kCharCodeUtf8,
         {{"", kKeyLeft}, {"", kKeyBackspace}, {"ab", 0}, {"", kKeyDelete}, {"", kKeyRight}},
         "ab",
         2},
        // Ctrl+V pastes the clipboard's first line at the caret, only what the game's character set holds;
        // V alone and V after Ctrl was let go are no paste.
        {kCharCodeUtf8,
         {{"ab", 0}, {"", kKeyLeft}, {"", 0x11}, {"", 'V'}},
         std::string("ap") + kEmoji + kNihon + "b",
         1 + 1 + 4 + 6},
        {kCharCodeShiftJis, {{"", 0x11}, {"", 'V'}}, std::string("p") + kNihon, 7},
        {kCharCodeUtf8, {{"", 'V'}, {"", 0x11}, {"", 0x11 | 0x100}, {"", 'V'}}, "", 0},
    };
    for (const SCase& c : cases) {
        CLineEditor editor(c.kind);
        for (const SStep& step : c.steps) {
            if (!step.typed.empty())
                editor.insert(step.typed);
            else if (step.key & 0x100)
                editor.onKeyUp(step.key & 0xFF);
            else
                editor.onKeyDown(step.key);
        }
        EXPECT_EQ(editor.get(), c.text) << c.text;
        EXPECT_EQ(editor.getCaret(), c.caret) << c.text;
    }
}

TEST(ScrollBar, ArrowsStepTheTrackPagesAndTheThumbFollowsADrag) {
    // A vertical bar of 17 across and 100 long: arrows of 17, a track of 66; 11 lines, 8 showing.
    CScrollBar bar;
    bar.place(200, 10, 100, 17, true);
    bar.setRange(3, 8, 1);
    EXPECT_EQ(bar.getThumbLength(), 66 * 8 / 11);
    EXPECT_EQ(bar.getThumbStart(), 17);
    using P = CScrollBar::EPart;
    EXPECT_EQ(bar.partAt(205, 12), P::kBackArrow);
    EXPECT_EQ(bar.partAt(205, 105), P::kForwardArrow);
    EXPECT_EQ(bar.partAt(205, 40), P::kThumb);
    EXPECT_EQ(bar.partAt(199, 40), P::kNone);

    EXPECT_FALSE(bar.press(205, 12)); // already at the top
    EXPECT_TRUE(bar.press(205, 105));
    EXPECT_EQ(bar.getPosition(), 1);
    EXPECT_EQ(bar.partAt(205, 90), P::kForwardTrack);
    EXPECT_TRUE(bar.press(205, 90)); // a page, held to the end
    EXPECT_EQ(bar.getPosition(), 3);
    EXPECT_EQ(bar.getThumbStart() + bar.getThumbLength(), 100 - 17);
    EXPECT_EQ(bar.partAt(205, 35), P::kBackTrack);

    // The thumb dragged back up by its whole travel comes to the start; the drag ends with the button.
    const int grab = 10 + bar.getThumbStart() + 2;
    EXPECT_FALSE(bar.press(205, grab));
    EXPECT_TRUE(bar.isDragging());
    EXPECT_TRUE(bar.drag(300, grab - 6)); // a third of the travel; across the bar does not matter
    EXPECT_EQ(bar.getPosition(), 2);
    bar.drag(205, grab - 100);
    EXPECT_EQ(bar.getPosition(), 0);
    bar.release();
    EXPECT_FALSE(bar.drag(205, grab));
    EXPECT_EQ(bar.getPosition(), 0);

    // A narrower range keeps the position within it; a bar with no room for a thumb has only arrows.
    bar.setPosition(3);
    bar.setRange(1, 8, 1);
    EXPECT_EQ(bar.getPosition(), 1);
    bar.place(0, 0, 40, 17, false);
    EXPECT_EQ(bar.getThumbLength(), 0);
    EXPECT_EQ(bar.partAt(20, 5), P::kNone);
    EXPECT_EQ(bar.partAt(30, 5), P::kForwardArrow);
}

// A main window over the fake window system, a stage that keeps the overlays, and a clock the test moves.
class TextEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTickSource(&clock);
        ASSERT_FALSE(window.create(0, 0, 640, 480, 1, "Tolvane", "", kStyleCaption, kShowNormal, nullptr));
    }
    void TearDown() override { setTickSource(nullptr); }

    // Sends a message to the main window as the window system would.
    void send(uint32_t code, uint64_t wParam = 0, const std::string& text = std::string(), int x = 0,
              int y = 0) {
        TWindowMessage message = make(code, wParam, text, x, y);
        windowProc(message);
    }
    // Sends a message whose key or click was made at madeAt, as a late frame hands it over now.
    void sendMadeAt(uint32_t madeAt, uint32_t code, uint64_t wParam, int x = 0, int y = 0) {
        TWindowMessage message = make(code, wParam, std::string(), x, y);
        message.time = madeAt;
        windowProc(message);
    }
    TWindowMessage make(uint32_t code, uint64_t wParam, const std::string& text, int x, int y) {
        TWindowMessage message;
        message.windowId = window.getHandle()->getId();
        message.message = code;
        message.wParam = wParam;
        message.text = text;
        message.x = x;
        message.y = y;
        return message;
    }
    void type(const std::string& text) { send(kMsgTextInput, 0, text); }
    void key(uint64_t virtualKey) { send(kMsgKeyDown, virtualKey); }

    CCharCodeScope utf8{kCharCodeUtf8};
    CManualClock clock;
    CFakeWindowSystemScope windows;
    CWindow window;
    std::shared_ptr<CFakeWidgetStage> stage = std::make_shared<CFakeWidgetStage>();
    std::shared_ptr<CFontCache> fonts = std::make_shared<CFontCache>();
};

TEST_F(TextEntryTest, ImeTypesEditsComposesAndDecides) {
    auto layer = makeWidgetTextLayer(stage->renderer, fonts, 0, 0, 400, 100, 20, 0xFFFFFF);
    CIme ime;
    std::vector<std::string> changes;
    int decisions = 0;
    ime.setEnabled(layer, "ab");
    ime.setOnChange([&](const std::string& text) { changes.push_back(text); });
    ime.setOnDecide([&] { ++decisions; });

    type(kNihon);
    EXPECT_EQ(changes.back(), std::string("ab") + kNihon);
    key(0x08);
    EXPECT_EQ(ime.getText(), std::string("ab") + "\xE6\x97\xA5");
    // While composing, the composition shows underlined after the text and Backspace is the input
    // method's; the result then arrives as typed text.
    send(kMsgTextEditing, 0, kHon);
    EXPECT_EQ(ime.getComposition(), kHon);
    EXPECT_EQ(layer->getCharCount(), 3u + 1u + 1u); // "ab", the character, the composition, "_"
    key(0x08);
    EXPECT_EQ(ime.getText(), std::string("ab") + "\xE6\x97\xA5");
    type(kHon);
    EXPECT_EQ(ime.getComposition(), "");
    EXPECT_EQ(ime.getText(), std::string("ab") + kNihon);
    EXPECT_EQ(decisions, 0);

    key(kKeyReturn);
    EXPECT_EQ(decisions, 1);
    EXPECT_EQ(changes.back(), std::string("ab") + kNihon);
    EXPECT_TRUE(ime.isFinished());
    type("x"); // a finished entry takes nothing more
    EXPECT_EQ(ime.getText(), std::string("ab") + kNihon);
    ime.release();
    EXPECT_EQ(ime.getText(), "");
}

TEST_F(TextEntryTest, ImeInAShiftJisGameRefusesWhatItCannotHold) {
    CCharCodeScope sjis(kCharCodeShiftJis);
    CIme ime;
    ime.setEnabled(makeWidgetTextLayer(stage->renderer, fonts, 0, 0, 400, 100, 20, 0), "");
    type(std::string(kEmoji) + kNihon + kHangul);
    EXPECT_EQ(ime.getText(), kNihon);
}

TEST_F(TextEntryTest, FieldReportsEachChangeAndDecidesOnlyAfterASecond) {
    CTextField field(stage, fonts);
    std::vector<std::string> changes;
    int decisions = 0;
    ASSERT_FALSE(field.create(160, 75, 300, 36, "x"));
    field.setOnChange([&](const std::string& text) { changes.push_back(text); });
    field.setOnDecide([&] { ++decisions; });
    EXPECT_EQ(stage->overlays.count("text field"), 1u);

    // Each change reports the text as it was before the character typed or removed.
    type("y");
    EXPECT_EQ(changes, std::vector<std::string>{"x"});
    type(kNihon);
    EXPECT_EQ(changes.back(), "xy");
    key(0x08);
    EXPECT_EQ(changes.back(), std::string("xy") + kNihon);
    EXPECT_EQ(field.getText(), std::string("xy") + "\xE6\x97\xA5");
    send(kMsgTextEditing, 0, kHon);
    EXPECT_EQ(field.getShownText(), std::string("xy") + "\xE6\x97\xA5" + kHon);

    clock.advance(900);
    send(kMsgTextEditing, 0, "");
    key(kKeyReturn); // swallowed, but too early to decide
    EXPECT_EQ(decisions, 0);
    clock.advance(200);
    key(kKeyReturn);
    EXPECT_EQ(decisions, 1);
    EXPECT_EQ(changes.back(), std::string("xy") + "\xE6\x97\xA5");
}

TEST_F(TextEntryTest, FieldKeepsTheEndOfALongLineInView) {
    CTextField field(stage, fonts);
    ASSERT_FALSE(field.create(0, 0, 80, 20, ""));
    std::string typed;
    for (int i = 0; i < 40; ++i) typed += (i % 2 ? kHon : "a");
    type(typed);
    const std::string& shown = field.getShownText();
    EXPECT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), typed.size());
    EXPECT_EQ(typed.compare(typed.size() - shown.size(), shown.size(), shown), 0);
    EXPECT_NE(static_cast<unsigned char>(shown[0]) & 0xC0, 0x80); // it starts on a whole character
    EXPECT_EQ(shown.back(), kHon[2]);
    EXPECT_EQ(field.getText(), typed);
}

TEST_F(TextEntryTest, FieldEndsItsDrawingAndHookWhenItGoes) {
    {
        CTextField field(stage, fonts);
        ASSERT_FALSE(field.create(0, 0, 100, 20, ""));
        ASSERT_FALSE(field.create(10, 10, 200, 30, "")); // moved and resized, still one overlay
        EXPECT_EQ(field.getX(), 10);
        EXPECT_EQ(stage->overlays.size(), 1u);
    }
    EXPECT_TRUE(stage->overlays.empty());
    type("a"); // no hook left to reach
}

// The dialog and the field stand for windows of their own over the game's. The game's input reads the keys
// and buttons from the device, whichever window they were made on, and the device keeps a press made since
// its last read: the dialog is a window in front of the game's, and no press made on either, nor the release
// that closes the dialog, reaches the game.
class DrawnWindowInputTest : public TextEntryTest {
protected:
    void SetUp() override {
        TextEntryTest::SetUp();
        device.setWindow(window.getHandle()->getId());
        device.setClientSize(640, 480);
        input = std::make_unique<CInput>(window.getHandle()->getId(), &device);
    }
    void frame() {
        clock.advance(16);
        input->update(tickMs());
    }
    void click(int x, int y) {
        device.tapOnce(kVkLButton);
        send(kMsgLButtonDown, 0, "", x, y);
        send(kMsgLButtonUp, 0, "", x, y);
    }

    CFakeInputDevice device;
    std::unique_ptr<CInput> input;
    std::vector<bool> answers;
    CDialog::TCallback record = [this](const std::string&, bool decided) { answers.push_back(decided); };
};

TEST_F(DrawnWindowInputTest, DialogIsInFrontAndKeepsItsPressesFromTheGame) {
    CDialog dialog(&window, stage, fonts);
    ASSERT_FALSE(dialog.createDefault("", "Quit?", false, false, record));
    const CDialog::SLayout& layout = dialog.getLayout();
    const int okX = layout.x + layout.okX + 5, okY = layout.y + layout.buttonY + 5;
    device.setCursor(okX, okY);

    // While it is open the game's window is not the one in front: no key, no button, no pointer.
    device.hold(kVkLButton);
    device.hold('A');
    frame();
    EXPECT_FALSE(input->isActive());
    EXPECT_FALSE(input->isDown(kVkLButton));
    EXPECT_FALSE(input->isDown('A'));
    EXPECT_EQ(input->getPointerPixel(), TPoint<int>(-1, -1));
    device.hold(kVkLButton, false);
    device.hold('A', false);
    frame();

    // The click on OK closes it; the device still holds its press at the game's next read.
    clock.advance(CDialog::kAnswerGuardMs);
    click(okX, okY);
    ASSERT_EQ(answers, std::vector<bool>{true});
    input->reset(); // as the dialog tag does with the answer
    frame();
    EXPECT_TRUE(input->isActive());
    EXPECT_EQ(input->getPointerPixel(), TPoint<int>(okX, okY));
    EXPECT_FALSE(input->isDown(kVkLButton));
    EXPECT_FALSE(input->isDecide(kVkLButton));
    frame();
    EXPECT_FALSE(input->isUpEdge(kVkLButton));
    // A click after it is the game's.
    device.tapOnce(kVkLButton);
    frame();
    EXPECT_TRUE(input->isDownEdge(kVkLButton));
    frame();

    // A button pressed on the dialog and still held when Return answers, and Return itself, stay the
    // dialog's until they are let go: neither press nor release reaches the game; the next press does.
    ASSERT_FALSE(dialog.createDefault("", "Quit?", false, false, record));
    frame();
    clock.advance(CDialog::kAnswerGuardMs);
    device.hold(kVkLButton);
    send(kMsgLButtonDown, 0, "", layout.x + 2, layout.y + 2);
    device.hold(kKeyReturn);
    key(kKeyReturn);
    ASSERT_EQ(answers.size(), 2u);
    input->reset();
    frame();
    EXPECT_FALSE(input->isDown(kVkLButton));
    EXPECT_FALSE(input->isDown(kKeyReturn));
    device.hold(kVkLButton, false);
    device.hold(kKeyReturn, false);
    frame();
    EXPECT_FALSE(input->isUpEdge(kVkLButton));
    EXPECT_FALSE(input->isUpEdge(kKeyReturn));
    device.hold(kKeyReturn);
    frame();
    EXPECT_TRUE(input->isDownEdge(kKeyReturn));
}

TEST_F(DrawnWindowInputTest, DialogTakesTheWheelAndTheFingersFromTheGame) {
    CEngineInput engineInput(window.getHandle()->getId(), &device);
    engineInput.attach(window);
    TWindowMessage wheel = make(kMsgMouseWheel, 0, "", 10, 10);
    wheel.lParam = 120;
    TFingerEvent finger;
    finger.point = TPoint<int>(10, 10);
    TWindowMessage raw = make(kMsgRawEvent, 0, "", 0, 0);
    raw.native = &finger;
    auto lift = [&] {
        finger.kind = TFingerEvent::kUp;
        windowProc(raw);
        clock.advance(16);
        engineInput.update(tickMs());
        return engineInput.isRoleTriggered(kRoleClick);
    };

    // A notch and a finger put down on the dialog, the finger lifted after it closed.
    CDialog dialog(&window, stage, fonts);
    ASSERT_FALSE(dialog.createDefault("", "Long\nmessage", false, false, record));
    windowProc(wheel);
    finger.kind = TFingerEvent::kDown;
    windowProc(raw);
    dialog.destroy();
    engineInput.update(tickMs());
    EXPECT_FALSE(engineInput.isPush(kKeyWheelUp));
    EXPECT_FALSE(lift());

    // Without the dialog both are the game's.
    windowProc(wheel);
    EXPECT_TRUE(engineInput.isPush(kKeyWheelUp));
    finger.kind = TFingerEvent::kDown;
    windowProc(raw);
    clock.advance(16);
    engineInput.update(tickMs());
    EXPECT_TRUE(lift());
}

TEST_F(DrawnWindowInputTest, FieldTakesTheKeysAndTheClicksOnIt) {
    {
        CTextField field(stage, fonts);
        ASSERT_FALSE(field.create(100, 100, 200, 30, ""));
        frame();
        // A click on the field is the field's; one beside it is the game's.
        device.setCursor(150, 110);
        device.tapOnce(kVkLButton);
        frame();
        EXPECT_FALSE(input->isDown(kVkLButton));
        frame();
        EXPECT_FALSE(input->isUpEdge(kVkLButton));
        device.setCursor(50, 50);
        device.tapOnce(kVkLButton);
        frame();
        EXPECT_TRUE(input->isDownEdge(kVkLButton));
        frame();
        // Moved, it takes the clicks where it is now.
        ASSERT_FALSE(field.create(0, 0, 100, 100, ""));
        device.tapOnce(kVkLButton);
        frame();
        frame();
        EXPECT_FALSE(input->isDown(kVkLButton));
        EXPECT_FALSE(input->isUpEdge(kVkLButton));
        // It has the keyboard focus: the keys typed into it are its own.
        device.hold('A');
        frame();
        EXPECT_FALSE(input->isDown('A'));
    }
    // Gone, it keeps a held key until the key is let go.
    frame();
    EXPECT_FALSE(input->isDown('A'));
    device.hold('A', false);
    frame();
    EXPECT_FALSE(input->isUpEdge('A'));
    device.hold('A');
    frame();
    EXPECT_TRUE(input->isDownEdge('A'));
}

TEST(DialogLayout, FollowsTheMarginsButtonsAndScrollBars) {
    bool failed = false;
    // Three lines at scale 1: 3 * 12 + 3 * 20 + 32.
    CDialog::SLayout layout =
        CDialog::computeLayout(640, 480, {50.0f, 60.0f, 70.0f}, true, false, 20, 240, 1.0f, failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(layout.height, 128);
    EXPECT_EQ(layout.width, 240);
    EXPECT_EQ(layout.okX, 12);
    EXPECT_EQ(layout.cancelX, 132);
    EXPECT_EQ(layout.buttonWidth, 96);
    EXPECT_EQ(layout.buttonY, 128 - 12 - 32);
    EXPECT_EQ(layout.x, (640 - 240) / 2);
    EXPECT_EQ(layout.editWidth, 240 - 24);
    EXPECT_EQ(layout.editHeight, 128 - 36 - 32);
    EXPECT_FALSE(layout.horizontalScroll || layout.verticalScroll);

    // A message wider than the window scrolls in what the window has between the frame's side lines.
    layout = CDialog::computeLayout(640, 480, {900.0f}, false, false, 20, 240, 1.0f, failed);
    EXPECT_EQ(layout.width, 640 - 2);
    EXPECT_EQ(layout.x, 1);
    EXPECT_TRUE(layout.horizontalScroll);
    EXPECT_FALSE(layout.verticalScroll);
    EXPECT_EQ(layout.height, 36 + 20 + 32 + CDialog::kScrollBarSize);
    EXPECT_EQ(layout.okX, (640 - 2 - 96) / 2);
    EXPECT_EQ(layout.cancelX, -1);

    // A message taller than the window scrolls in what the window has below the caption and the frame.
    layout =
        CDialog::computeLayout(640, 100, std::vector<float>(10, 10.0f), false, false, 20, 240, 1.0f, failed);
    EXPECT_TRUE(layout.verticalScroll);
    EXPECT_EQ(layout.height, 100 - CDialog::kCaptionHeight - 2);
    EXPECT_EQ(layout.width, 240 + CDialog::kScrollBarSize);

    // The caption and the frame stay inside the window, however tall the message: a dialog that would fit
    // centred only with its caption above the window comes down below it.
    for (int lineCount : {1, 7, 8, 30}) {
        layout = CDialog::computeLayout(320, 240, std::vector<float>(size_t(lineCount), 10.0f), false, false,
                                        20, 240, 1.0f, failed);
        const int frameTop = layout.y - CDialog::kCaptionHeight - 1, frameBottom = layout.y + layout.height;
        EXPECT_GE(frameTop, 0) << lineCount;
        EXPECT_LT(frameBottom, 240) << lineCount;
        EXPECT_GE(layout.editHeight, layout.fontHeight) << lineCount;
        EXPECT_EQ(layout.verticalScroll, lineCount > 7) << lineCount;
    }
    // So do its side lines, however wide the message, with or without a vertical scroll bar.
    for (int lineCount : {1, 30})
        for (float lineWidth : {100.0f, 277.0f, 278.0f, 294.0f, 295.0f, 900.0f}) {
            layout = CDialog::computeLayout(320, 240, std::vector<float>(size_t(lineCount), lineWidth), false,
                                            false, 20, 240, 1.0f, failed);
            const int frameLeft = layout.x - 1, frameRight = layout.x + layout.width;
            EXPECT_GE(frameLeft, 0) << lineCount << " " << lineWidth;
            EXPECT_LT(frameRight, 320) << lineCount << " " << lineWidth;
            const float width = lineWidth + 24.0f + (lineCount > 1 ? float(CDialog::kScrollBarSize) : 0.0f);
            EXPECT_EQ(layout.horizontalScroll, width > 318.0f) << lineCount << " " << lineWidth;
        }
    layout =
        CDialog::computeLayout(320, 240, std::vector<float>(7, 10.0f), false, false, 20, 240, 1.0f, failed);
    EXPECT_EQ(layout.height, 3 * 12 + 7 * 20 + 32);
    EXPECT_EQ(layout.y, CDialog::kCaptionHeight + 1);
    layout = CDialog::computeLayout(320, 240, {10.0f}, false, false, 20, 240, 1.0f, failed);
    EXPECT_EQ(layout.y, (240 - (3 * 12 + 20 + 32)) / 2);

    // Text-input mode measures no line; scaling scales every number.
    layout = CDialog::computeLayout(640, 480, {900.0f}, false, true, 20, 240, 1.5f, failed);
    EXPECT_EQ(layout.width, 360);
    EXPECT_EQ(layout.margin, 18);
    EXPECT_EQ(layout.fontHeight, 30);
    // The lines are measured in the scaled font: their widths are not scaled again.
    layout = CDialog::computeLayout(640, 480, {400.0f}, false, false, 20, 240, 1.5f, failed);
    EXPECT_EQ(layout.width, 400 + 2 * 18);

    CDialog::computeLayout(0, 0, {1.0f}, false, true, 20, 240, 1.0f, failed);
    EXPECT_TRUE(failed);
}

TEST_F(TextEntryTest, DialogIgnoresEarlyAnswersAndAnswersWithTheLine) {
    CDialog dialog(&window, stage, fonts);
    std::vector<std::pair<std::string, bool>> answers;
    auto record = [&](const std::string& text, bool decided) { answers.emplace_back(text, decided); };
    ASSERT_FALSE(dialog.createDefault("Name", "Taro", true, true, record));
    EXPECT_TRUE(dialog.isOpen());
    EXPECT_TRUE(dialog.createDefault("again", "", false, false, record)); // one at a time
    EXPECT_EQ(stage->overlays.count("text dialog"), 1u);

    key(0x08);
    type(kNihon);
    send(kMsgTextEditing, 0, kHon);
    EXPECT_EQ(dialog.getComposition(), kHon);
    key(kKeyReturn); // the input method's while it composes
    type(kHon);
    clock.advance(300);
    key(kKeyReturn);
    EXPECT_TRUE(answers.empty());
    clock.advance(300);
    key(kKeyReturn);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, std::string("Tar") + kNihon + kHon);
    EXPECT_TRUE(answers[0].second);
    EXPECT_FALSE(dialog.isOpen());
    EXPECT_TRUE(stage->overlays.empty());

    ASSERT_FALSE(dialog.createDefault("", "keep", false, true, record));
    clock.advance(600);
    key(0x1B);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::make_pair(std::string("keep"), false));
}

TEST_F(TextEntryTest, DialogTabMovesTheFocusAndButtonsAnswer) {
    CDialog dialog(&window, stage, fonts);
    std::vector<std::pair<std::string, bool>> answers;
    auto record = [&](const std::string& text, bool decided) { answers.emplace_back(text, decided); };
    ASSERT_FALSE(dialog.createDefault("", "", true, true, record));
    EXPECT_EQ(dialog.getFocus(), CDialog::kEditId);
    const int order[] = {CDialog::kOkId, CDialog::kCancelId, CDialog::kEditId, CDialog::kOkId};
    for (int expected : order) {
        key(0x09);
        EXPECT_EQ(dialog.getFocus(), expected);
    }
    key(0x09);
    key(0x09);
    type("a"); // the edit line has the focus again
    EXPECT_EQ(dialog.getText(), "a");

    // A click on Cancel: ignored while the guard lasts, then it answers.
    const CDialog::SLayout& layout = dialog.getLayout();
    const int cancelX = layout.x + layout.cancelX + 5, buttonY = layout.y + layout.buttonY + 5;
    send(kMsgLButtonDown, 0, "", cancelX, buttonY);
    send(kMsgLButtonUp, 0, "", cancelX, buttonY);
    EXPECT_TRUE(answers.empty());
    clock.advance(CDialog::kAnswerGuardMs);
    send(kMsgLButtonDown, 0, "", cancelX, buttonY);
    send(kMsgLButtonUp, 0, "", cancelX, buttonY);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::make_pair(std::string("a"), false));

    // With one button the focus goes edit -> OK -> edit; a message dialog starts on OK.
    ASSERT_FALSE(dialog.createDefault("", "line one\nline two", false, false, record));
    EXPECT_EQ(dialog.getFocus(), CDialog::kOkId);
    EXPECT_EQ(dialog.getLayout().height, 3 * 12 + 2 * 20 + 32);
    key(0x09);
    EXPECT_EQ(dialog.getFocus(), CDialog::kEditId);
    key(0x09);
    EXPECT_EQ(dialog.getFocus(), CDialog::kOkId);
    type("ignored");
    clock.advance(CDialog::kAnswerGuardMs);
    key(0x20); // the space bar presses the focused button
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::make_pair(std::string(), true));
}

// A late frame hands over keys and clicks made a while before: the guards count to when each was made, so a
// key pressed before the dialog or field was there never answers it, however late it is handled.
TEST_F(TextEntryTest, GuardsCountToWhenTheKeyOrClickWasMade) {
    const int32_t guard = int32_t(CDialog::kAnswerGuardMs);
    enum EHow { kReturn, kEscape, kSpaceOnOk, kClickOnCancel };
    const struct {
        EHow how;
        int32_t madeAfterOpening;
        bool answers;
    } cases[] = {
        {kReturn, -10, false},     {kReturn, guard - 1, false},  {kReturn, guard, true},
        {kEscape, -200, false},    {kEscape, guard + 100, true}, {kSpaceOnOk, -1, false},
        {kSpaceOnOk, guard, true}, {kClickOnCancel, 100, false}, {kClickOnCancel, guard, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "how " << c.how << ", made " << c.madeAfterOpening << " ms after");
        CDialog dialog(&window, stage, fonts);
        int answers = 0;
        const uint32_t opened = clock.now();
        // A message dialog with two buttons starts with the focus on OK.
        ASSERT_FALSE(
            dialog.createDefault("", "x", true, false, [&answers](const std::string&, bool) { ++answers; }));
        clock.advance(CDialog::kAnswerGuardMs * 2); // handled well after the guard
        const uint32_t madeAt = opened + uint32_t(c.madeAfterOpening);
        const CDialog::SLayout& layout = dialog.getLayout();
        const int cancelX = layout.x + layout.cancelX + 5, buttonY = layout.y + layout.buttonY + 5;
        switch (c.how) {
        case kReturn:
            sendMadeAt(madeAt, kMsgKeyDown, kKeyReturn);
            break;
        case kEscape:
            sendMadeAt(madeAt, kMsgKeyDown, 0x1B);
            break;
        case kSpaceOnOk:
            sendMadeAt(madeAt, kMsgKeyDown, 0x20);
            break;
        case kClickOnCancel:
            sendMadeAt(madeAt, kMsgLButtonDown, 0, cancelX, buttonY);
            sendMadeAt(madeAt, kMsgLButtonUp, 0, cancelX, buttonY);
            break;
        }
        EXPECT_EQ(answers, c.answers ? 1 : 0);
        EXPECT_EQ(dialog.isOpen(), !c.answers);
        dialog.destroy();
    }

    // The field decides on a Return pressed more than a second after it came up, not on one handled then.
    CTextField field(stage, fonts);
    int decisions = 0;
    const uint32_t created = clock.now();
    ASSERT_FALSE(field.create(160, 75, 300, 36, "x"));
    field.setOnDecide([&] { ++decisions; });
    clock.advance(CTextField::kDecideDelayMs * 2);
    sendMadeAt(created + CTextField::kDecideDelayMs, kMsgKeyDown, kKeyReturn);
    EXPECT_EQ(decisions, 0);
    sendMadeAt(created + CTextField::kDecideDelayMs + 1, kMsgKeyDown, kKeyReturn);
    EXPECT_EQ(decisions, 1);
}

// A drawn window with the keyboard takes the Alt keys as a native one with the focus does: none reaches the
// window's own handling, and Alt with a letter types nothing. Alt+F4 closes the owner's top-level window: the
// field's is the game's (its exit, queued), the dialog is its own and refuses. Ctrl let go under Alt is let
// go for Ctrl+V.
TEST_F(TextEntryTest, WindowsThatOwnTheKeyboardTakeTheAltKeys) {
    windows.system.clipboard = "XY";
    for (const bool dialogOwns : {true, false}) {
        SCOPED_TRACE(dialogOwns ? "dialog" : "field");
        auto dialog = std::make_unique<CDialog>(&window, stage, fonts);
        auto field = std::make_unique<CTextField>(stage, fonts);
        if (dialogOwns)
            ASSERT_FALSE(dialog->createDefault("Name", "Alex", true, true, [](const std::string&, bool) {}));
        else
            ASSERT_FALSE(field->create(0, 0, 200, 24, "Alex"));
        const auto text = [&] { return dialogOwns ? dialog->getText() : field->getText(); };
        clock.advance(2000);
        for (uint64_t key : {uint64_t(kKeyMenu), uint64_t(kKeyReturn), uint64_t('A'), uint64_t(kKeyF4)}) {
            send(kMsgSysKeyDown, key);
            send(kMsgSysKeyUp, key);
        }
        send(kMsgSysChar, 0, "a");
        EXPECT_EQ(text(), "Alex");
        EXPECT_EQ(windows.system.queuedCodes(),
                  dialogOwns ? std::vector<uint32_t>{} : std::vector<uint32_t>{kMsgDestroy});
        TWindowMessage queued;
        while (windows.system.peekMessage(queued)) {
        }
        key(kKeyControl);
        send(kMsgSysKeyUp, kKeyControl);
        key('V');
        type("!");
        EXPECT_EQ(text(), "Alex!");
        EXPECT_TRUE(!dialogOwns || dialog->isOpen());
    }
}

// The field edits at its caret and keeps the caret in view; Backspace and Ctrl+V report the text before them
// as typed characters do, the caret keys and Delete report nothing.
TEST_F(TextEntryTest, FieldEditsAtItsCaretAndKeepsItInView) {
    windows.system.clipboard = "XY";
    CTextField field(stage, fonts);
    std::vector<std::string> changes;
    ASSERT_FALSE(field.create(0, 0, 80, 20, ""));
    field.setOnChange([&](const std::string& text) { changes.push_back(text); });
    for (const char* typed : {"a", "c"}) type(typed);
    key(kKeyLeft);
    type("b");
    key(kKeyEnd);
    type("d");
    key(kKeyHome);
    key(kKeyDelete);
    EXPECT_EQ(field.getText(), "bcd");
    EXPECT_EQ(changes, (std::vector<std::string>{"", "a", "ac", "abc"}));
    key(0x11);
    key('V');
    EXPECT_EQ(field.getText(), "XYbcd");
    EXPECT_EQ(changes.back(), "bcd");
    EXPECT_EQ(field.getCaret(), 2u);

    // A line longer than the box: Home shows its start, End its end, and the caret moving back from the
    // end leaves the view where it is until it reaches the view's start.
    send(kMsgKeyUp, 0x11);
    std::string typed;
    for (int i = 0; i < 30; ++i) typed += char('a' + i % 26);
    key(kKeyEnd);
    type(typed);
    const std::string atEnd = field.getShownText();
    ASSERT_LT(atEnd.size(), field.getText().size());
    EXPECT_EQ(field.getText().compare(field.getText().size() - atEnd.size(), atEnd.size(), atEnd), 0);
    key(kKeyLeft);
    EXPECT_EQ(field.getShownText(), atEnd);
    key(kKeyHome);
    EXPECT_EQ(field.getText().compare(0, field.getShownText().size(), field.getShownText()), 0);
}

// A message of more lines than the window holds: the vertical bar's arrows, track, thumb and the wheel
// bring its last lines into view.
TEST_F(TextEntryTest, DialogScrollBarsBringTheRestOfTheMessageIntoView) {
    auto* native = static_cast<CFakeNativeWindow*>(window.getDeviceContext());
    native->resize(320, 240);
    CDialog dialog(&window, stage, fonts);
    std::string message;
    for (int i = 1; i <= 11; ++i) message += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
    ASSERT_FALSE(dialog.createDefault("T", message, false, false, [](const std::string&, bool) {}));
    ASSERT_TRUE(dialog.getLayout().verticalScroll);
    // The window holds the caption and the frame above and below the dialog's face.
    EXPECT_EQ(dialog.getVisibleLines(), (240 - CDialog::kCaptionHeight - 2 - 36 - 32) / 20);
    // The shown lines, top to bottom, as the text layers on the dialog's face hold them.
    const auto shownLines = [&] {
        std::vector<float> tops;
        for (const auto& child :
             std::dynamic_pointer_cast<CWidgetGroup>(stage->overlays.at("text dialog"))->getChildren())
            if (auto text = std::dynamic_pointer_cast<CTextLayer>(child))
                if (text->getTop() >= float(dialog.getLayout().y + dialog.getLayout().editY) &&
                    text->getTop() < float(dialog.getLayout().y + dialog.getLayout().buttonY))
                    tops.push_back(text->getTop());
        return tops.size();
    };
    EXPECT_EQ(shownLines(), 7u);
    const CScrollBar& bar = dialog.getVerticalScroll();
    EXPECT_EQ(bar.getMaximum(), 4);
    const int x = bar.getX() + 5;
    auto click = [&](int y) {
        send(kMsgLButtonDown, 0, "", x, y);
        send(kMsgLButtonUp, 0, "", x, y);
    };
    click(bar.getY() + bar.getLength() - 3); // the down arrow
    EXPECT_EQ(bar.getPosition(), 1);
    click(bar.getY() + bar.getLength() - 20); // the track below the thumb
    EXPECT_EQ(bar.getPosition(), 4);
    EXPECT_EQ(shownLines(), 7u);
    TWindowMessage wheel;
    wheel.windowId = window.getHandle()->getId();
    wheel.message = kMsgMouseWheel;
    wheel.lParam = 120;
    windowProc(wheel);
    EXPECT_EQ(bar.getPosition(), 1);
    // The thumb dragged to the bottom.
    const int thumb = bar.getY() + bar.getThumbStart() + 2;
    send(kMsgLButtonDown, 0, "", x, thumb);
    send(kMsgMouseMove, 0, "", x, thumb + 200);
    EXPECT_EQ(bar.getPosition(), 4);
    send(kMsgLButtonUp, 0, "", x, thumb + 200);
    EXPECT_TRUE(dialog.isOpen());
    // Full screen holds the whole message, so the bar goes for a while; back in the window it comes back
    // where the player left it, and a smaller range only keeps it within itself.
    native->resize(640, 480);
    dialog.followWindow();
    EXPECT_EQ(bar.getMaximum(), 0);
    EXPECT_EQ(shownLines(), 11u);
    native->resize(320, 240);
    dialog.followWindow();
    EXPECT_EQ(bar.getPosition(), 4);
    native->resize(320, 260);
    dialog.followWindow();
    EXPECT_EQ(bar.getPosition(), 3);
    native->resize(320, 240);
    dialog.followWindow();
    EXPECT_EQ(bar.getPosition(), 4);

    // A long line gets a horizontal bar that scrolls by pixels, the wheel sideways when it is the only one.
    dialog.destroy();
    ASSERT_FALSE(
        dialog.createDefault("T", std::string(80, 'w'), false, false, [](const std::string&, bool) {}));
    const CScrollBar& across = dialog.getHorizontalScroll();
    ASSERT_GT(across.getMaximum(), 0);
    EXPECT_EQ(dialog.getVerticalScroll().getLength(), 0);
    wheel.lParam = -120;
    windowProc(wheel);
    EXPECT_EQ(across.getPosition(), 3 * 20);
}

// The window changes size while the dialog is open: it is laid out again and centred in the client area as
// it is now, and keeps its text, caret and focus; its buttons answer at their new place.
TEST_F(TextEntryTest, DialogFollowsTheWindowWhenItChanges) {
    auto* native = static_cast<CFakeNativeWindow*>(window.getDeviceContext());
    CDialog dialog(&window, stage, fonts);
    std::vector<bool> answers;
    ASSERT_FALSE(dialog.createDefault("", "ab", true, true,
                                      [&](const std::string&, bool decided) { answers.push_back(decided); }));
    key(kKeyLeft);
    EXPECT_EQ(dialog.getLayout().x, (640 - 240) / 2);
    native->resize(1280, 960);
    dialog.followWindow();
    EXPECT_EQ(dialog.getLayout().x, (1280 - 240) / 2);
    EXPECT_EQ(dialog.getLayout().y, (960 - dialog.getLayout().height) / 2);
    EXPECT_EQ(windows.system.textInputRect[0], dialog.getLayout().x + dialog.getLayout().editX);
    EXPECT_EQ(dialog.getText(), "ab");
    EXPECT_EQ(dialog.getCaret(), 1u);
    EXPECT_EQ(dialog.getFocus(), CDialog::kEditId);
    // A minimised window has no area: the dialog stays where it was, and the window stays minimised.
    native->minimize();
    dialog.followWindow();
    EXPECT_EQ(dialog.getLayout().x, (1280 - 240) / 2);
    EXPECT_EQ(native->getRestoreCount(), 0);

    clock.advance(CDialog::kAnswerGuardMs);
    const CDialog::SLayout& layout = dialog.getLayout();
    send(kMsgLButtonDown, 0, "", layout.x + layout.okX + 5, layout.y + layout.buttonY + 5);
    send(kMsgLButtonUp, 0, "", layout.x + layout.okX + 5, layout.y + layout.buttonY + 5);
    EXPECT_EQ(answers, std::vector<bool>{true});
}

// The message's lines are measured in the dialog's font: a long one widens the dialog past its minimum to
// show whole between the margins, and one wider than the area the dialog is centred in gives it the area's
// width, a scroll bar, and a line cut at the edit area's edge. The area is the window's client area as it is
// now (a minimised window comes back first).
TEST_F(TextEntryTest, DialogWidensToItsMessageInTheAreaShownNow) {
    auto* native = static_cast<CFakeNativeWindow*>(window.getDeviceContext());
    CDialog dialog(&window, stage, fonts);
    const auto none = [](const std::string&, bool) {};
    const std::string line = "a rather long message line that is wider than the game window itself";
    const float measured =
        measureUtf8(*makeWidgetTextLayer(stage->renderer, fonts, 0, 0, 640, 40, 20, 0), line);
    ASSERT_GT(measured, 320.0f);
    ASSERT_LT(measured, 800.0f - 24.0f);
    // The shown message: the text layer at the edit area's corner.
    const auto shownWidth = [&] {
        const CDialog::SLayout& layout = dialog.getLayout();
        for (const auto& child :
             std::dynamic_pointer_cast<CWidgetGroup>(stage->overlays.at("text dialog"))->getChildren())
            if (auto text = std::dynamic_pointer_cast<CTextLayer>(child))
                if (text->getLeft() == float(layout.x + layout.editX) &&
                    text->getTop() == float(layout.y + layout.editY))
                    return text->getTextWidth();
        return -1.0f;
    };
    struct SCase {
        int clientWidth;
        int x, width;
        bool scrolls;
    };
    const SCase cases[] = {
        {800, (800 - int(measured) - 24) / 2, int(measured) + 24, false},
        {320, 1, 318, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.clientWidth);
        native->resize(c.clientWidth, 480);
        ASSERT_FALSE(dialog.createDefault("T", line, false, false, none));
        const CDialog::SLayout& layout = dialog.getLayout();
        EXPECT_EQ(layout.x, c.x);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.horizontalScroll, c.scrolls);
        EXPECT_LE(shownWidth(), float(layout.editWidth));
        EXPECT_GT(shownWidth(), c.scrolls ? float(layout.editWidth) - 20.0f : measured - 0.5f);
        dialog.destroy();
    }

    native->minimize();
    ASSERT_FALSE(dialog.createDefault("T", "", false, false, none));
    EXPECT_EQ(native->getRestoreCount(), 1);
    EXPECT_EQ(dialog.getLayout().x, (320 - 240) / 2);
}

} // namespace
} // namespace tolvane
