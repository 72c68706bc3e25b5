// Typed text, the input-method entry, the text field and the text-input dialog over a fake window system
// and a stage that only keeps the overlays: what typing, Backspace, Return, the composition, the guards and
// the focus do.
#include "app/dialog.h"
#include "app/ime.h"
#include "app/text_field.h"
#include "app/typed_text.h"
#include "app/widget_drawing.h"
#include "app/window.h"
#include "core/char_code.h"
#include "platform/clock.h"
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
        TWindowMessage message;
        message.windowId = window.getHandle()->getId();
        message.message = code;
        message.wParam = wParam;
        message.text = text;
        message.x = x;
        message.y = y;
        windowProc(message);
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

    layout = CDialog::computeLayout(640, 480, {900.0f}, false, false, 20, 240, 1.0f, failed);
    EXPECT_EQ(layout.width, 640);
    EXPECT_TRUE(layout.horizontalScroll);
    EXPECT_FALSE(layout.verticalScroll);
    EXPECT_EQ(layout.height, 36 + 20 + 32 + CDialog::kScrollBarSize);
    EXPECT_EQ(layout.okX, (640 - 96) / 2);
    EXPECT_EQ(layout.cancelX, -1);

    layout =
        CDialog::computeLayout(640, 100, std::vector<float>(10, 10.0f), false, false, 20, 240, 1.0f, failed);
    EXPECT_TRUE(layout.verticalScroll);
    EXPECT_EQ(layout.height, 100);
    EXPECT_EQ(layout.width, 240 + CDialog::kScrollBarSize);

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

// The message's lines are measured in the dialog's font: a long one widens the dialog past its minimum to
// show whole between the margins, and one wider than the area the dialog is centred in gives it the area's
// width, a scroll bar, and a line cut at the edit area's edge. The area is the window's client area as it is
// now (a minimised window comes back first), or the part of it that the stage's overlays reach.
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
        std::array<int, 4> overlayArea;
        int x, width;
        bool scrolls;
    };
    const SCase cases[] = {
        {800, {}, (800 - int(measured) - 24) / 2, int(measured) + 24, false},
        {320, {}, 0, 320, true},
        {800, {100, 0, 300, 480}, 100, 300, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.clientWidth);
        native->resize(c.clientWidth, 480);
        std::copy(c.overlayArea.begin(), c.overlayArea.end(), stage->overlayArea);
        ASSERT_FALSE(dialog.createDefault("T", line, false, false, none));
        const CDialog::SLayout& layout = dialog.getLayout();
        EXPECT_EQ(layout.x, c.x);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.horizontalScroll, c.scrolls);
        EXPECT_LE(shownWidth(), float(layout.editWidth));
        EXPECT_GT(shownWidth(), c.scrolls ? float(layout.editWidth) - 20.0f : measured - 0.5f);
        dialog.destroy();
    }

    std::fill(std::begin(stage->overlayArea), std::end(stage->overlayArea), 0);
    native->minimize();
    ASSERT_FALSE(dialog.createDefault("T", "", false, false, none));
    EXPECT_EQ(native->getRestoreCount(), 1);
    EXPECT_EQ(dialog.getLayout().x, (800 - 240) / 2);
}

} // namespace
} // namespace tolvane
