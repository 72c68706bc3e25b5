#include "app/text_field.h"

#include "app/typed_text.h"
#include "app/widget_drawing.h"
#include "app/window.h"
#include "core/char_code.h"
#include "display/i_widget_stage.h"
#include "display/layer.h"
#include "platform/clock.h"
#include "text/text_layer.h"

#include <algorithm>

namespace tolvane {

namespace {
// The overlay's name among the stage's window overlays.
const char kOverlayName[] = "text field";
// Room between the box's edge and the text.
constexpr int kTextInset = 2;
constexpr int kCaretWidth = 2;
} // namespace

CTextField::CTextField(std::shared_ptr<IWidgetStage> stage, std::shared_ptr<CFontCache> fonts)
    : stage(std::move(stage)), fonts(std::move(fonts)), text(CharCodeKind) {}

CTextField::~CTextField() {
    if (host) {
        if (std::find(windowList().begin(), windowList().end(), host) != windowList().end()) {
            host->removeMessageHook(this);
            host->removeDrawnWindow(this);
        }
        if (IWindowSystem* system = getWindowSystem()) system->endTextInput();
    }
    if (overlay && stage) stage->setWindowOverlay(kOverlayName, nullptr);
}

bool CTextField::create(int newX, int newY, int newWidth, int newHeight, const std::string& initialText) {
    x = newX;
    y = newY;
    width = newWidth;
    height = newHeight;
    if (!stage || !stage->getWidgetRenderer()) return true;
    const bool first = !host;
    if (first) {
        if (windowList().empty()) return true;
        host = windowList().front();
        host->addMessageHook(this, [this](CWindow& window, TWindowMessage& message, int64_t& result) {
            return onParentMessage(window, message, result);
        });
        if (IWindowSystem* system = getWindowSystem()) system->beginTextInput(x, y, width, height);
        overlay = std::make_shared<CWidgetGroup>();
        stage->setWindowOverlay(kOverlayName, overlay);
    } else if (IWindowSystem* system = getWindowSystem()) {
        system->setTextInputRect(x, y, width, height);
    }
    // It stands for a child window with the keyboard focus, which takes the clicks made on it.
    host->setDrawnChildWindow(this, TRect<int>(x, y, width, height, true));
    if (!initialText.empty()) text.set(initialText);
    const auto renderer = stage->getWidgetRenderer();
    overlay->clearChildren();
    if (auto box = makeBoxLayer(*renderer, x, y, width, height, 0xFFFFFFFF, 0xFF7A7A7A)) overlay->add(box);
    // The font fills the field's height, as the edit control's font does; the text area is as high again
    // so that a line of that font always fits.
    const int fontSize = std::max(1, height - 2 * kTextInset);
    textLayer = makeWidgetTextLayer(renderer, fonts, x + kTextInset, y + kTextInset,
                                    std::max(1, width - 2 * kTextInset), height * 2, fontSize, 0x000000);
    overlay->add(textLayer);
    // The edit control's caret: a bar after the text as high as the font.
    caretLayer =
        makeBoxLayer(*renderer, x + kTextInset, y + kTextInset, kCaretWidth, fontSize, 0xFF000000, 0);
    if (caretLayer) overlay->add(caretLayer);
    redraw();
    // The guard counts from when the field is first drawn (its glyphs may take a while to load).
    if (first) creationTime = tickMs();
    return false;
}

bool CTextField::onParentMessage(CWindow&, TWindowMessage& message, int64_t&) {
    switch (message.message) {
    // A typed character and Backspace report the text as it was before them, as the edit control's own
    // character message does before the control applies it; Return reports the whole text before deciding.
    case kMsgTextInput:
        composition.clear();
        if (onChange) onChange(text.get());
        text.insert(message.text);
        redraw();
        return false;
    case kMsgTextEditing:
        composition.clear();
        {
            CTypedText shown(kCharCodeUtf8);
            shown.append(message.text);
            composition = shown.get();
        }
        redraw();
        return false;
    case kMsgKeyDown: {
        if (!composition.empty()) return true;
        if (message.wParam == kKeyReturn) {
            if (onChange) onChange(text.get());
            // Return never reaches the game; it decides only when it was pressed once the field had been up a
            // while (a late frame may hand it over well after it was pressed).
            if (tickDiff(message.time, creationTime) > int32_t(kDecideDelayMs) && onDecide) onDecide();
            return false;
        }
        // Backspace and Ctrl+V type a character of their own, which is reported as typed ones are; the caret
        // keys and Delete type none.
        const bool typesCharacter = message.wParam == kKeyBackspace || text.isPasteKey(message.wParam);
        const std::string before = text.get();
        const CLineEditor::EEdit edit = text.onKeyDown(message.wParam);
        if (typesCharacter && onChange) onChange(before);
        if (edit == CLineEditor::EEdit::kMoved || edit == CLineEditor::EEdit::kChanged) redraw();
        return edit == CLineEditor::EEdit::kNotEditing;
    }
    case kMsgKeyUp:
    case kMsgSysKeyUp:
        // Ctrl let go while Alt is held comes as a system key; the Alt keys go on to the window's rule for
        // the drawn windows that have the keyboard (CWindow).
        text.onKeyUp(message.wParam);
        return true;
    default:
        return true;
    }
}

void CTextField::redraw() {
    if (!textLayer) return;
    const SEditLine line =
        printEditLine(*textLayer, text.get(), text.getCaret(), composition, float(kCaretWidth), firstShown);
    shownText = line.shown;
    firstShown = line.firstShown;
    if (caretLayer) caretLayer->setLeft(textLayer->getLeft() + line.caretX);
}

} // namespace tolvane
