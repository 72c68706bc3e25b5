#include "app/dialog.h"

#include "app/typed_text.h"
#include "app/window.h"
#include "core/char_code.h"
#include "display/i_widget_stage.h"
#include "display/layer.h"
#include "platform/clock.h"
#include "platform/native_window.h"
#include "text/text_layer.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {
// The overlay's name among the stage's window overlays.
const char kOverlayName[] = "text dialog";
// The system's colours for a dialog face, its caption, edit fields and the focus.
constexpr uint32_t kFaceColour = 0xFFF0F0F0;
constexpr uint32_t kFrameColour = 0xFF646464;
constexpr uint32_t kCaptionColour = 0xFF2B579A;
constexpr uint32_t kFocusColour = 0xFF0078D7;
constexpr uint32_t kButtonColour = 0xFFE1E1E1;
constexpr uint32_t kButtonBorder = 0xFFADADAD;
// A scroll bar's track, thumb and arrow buttons.
constexpr uint32_t kTrackColour = 0xFFE9E9E9;
constexpr uint32_t kThumbColour = 0xFFC2C2C2;
constexpr uint32_t kArrowColour = 0xFF606060;
// Room between an edit box's edge and its text.
constexpr int kTextInset = 3;
constexpr int kCaretWidth = 2;

std::vector<std::string> splitLines(const std::string& message) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = message.find('\n', start);
        lines.push_back(message.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}
// Draws a scroll bar: its track, an arrow button at each end, and its thumb where the track has room for one.
void drawScrollBar(IGraphicsRenderer& renderer, CWidgetGroup& group, const CScrollBar& bar) {
    const int size = bar.getThickness(), length = bar.getLength();
    auto box = [&](int along, int extent, uint32_t fill, uint32_t border) {
        const int x = bar.isVertical() ? bar.getX() : bar.getX() + along;
        const int y = bar.isVertical() ? bar.getY() + along : bar.getY();
        if (auto layer = makeBoxLayer(renderer, x, y, bar.isVertical() ? size : extent,
                                      bar.isVertical() ? extent : size, fill, border))
            group.add(layer);
    };
    box(0, length, kTrackColour, kButtonBorder);
    const int arrow = std::min(size, length / 2);
    box(0, arrow, kButtonColour, kButtonBorder);
    box(length - arrow, arrow, kButtonColour, kButtonBorder);
    const EArrow back = bar.isVertical() ? EArrow::kUp : EArrow::kLeft;
    const EArrow forward = bar.isVertical() ? EArrow::kDown : EArrow::kRight;
    for (const auto& end : {std::make_pair(0, back), std::make_pair(length - arrow, forward)}) {
        const int x = bar.isVertical() ? bar.getX() : bar.getX() + end.first;
        const int y = bar.isVertical() ? bar.getY() + end.first : bar.getY();
        if (auto layer = makeArrowLayer(renderer, x, y, arrow, end.second, kArrowColour)) group.add(layer);
    }
    if (bar.getThumbLength() > 0) box(bar.getThumbStart(), bar.getThumbLength(), kThumbColour, kButtonBorder);
}
} // namespace

CDialog::CDialog(CWindow* parent, std::shared_ptr<IWidgetStage> stage, std::shared_ptr<CFontCache> fonts)
    : parent(parent), stage(std::move(stage)), fonts(std::move(fonts)), text(CharCodeKind) {}

CDialog::~CDialog() {
    destroy();
}

CDialog::SLayout CDialog::computeLayout(int parentWidth, int parentHeight,
                                        const std::vector<float>& lineWidths, bool twoButtons, bool textInput,
                                        int fontHeight, int minWidth, float scale, bool& failed) {
    SLayout layout;
    failed = parentWidth <= 0 || parentHeight <= 0;
    layout.fontHeight = int(float(fontHeight) * scale);
    int width = int(float(minWidth) * scale);
    layout.margin = int(12.0f * scale);
    layout.buttonWidth = int(96.0f * scale);
    layout.buttonHeight = int(32.0f * scale);
    // The message's box stands inside the margins: a line widens the dialog by its width and both margins,
    // so that it shows whole. The lines were measured in the scaled font already.
    if (!textInput)
        for (float measured : lineWidths) width = std::max(width, int(measured) + 2 * layout.margin);
    const int lineCount = std::max<int>(1, int(lineWidths.size()));
    int height = 3 * layout.margin + lineCount * layout.fontHeight + layout.buttonHeight;
    // A native dialog keeps its caption and frame on the screen; this one is drawn inside the window, so the
    // client area gets the window's size less the caption and the frame's lines on each side, and a larger
    // message scrolls.
    const int roomWidth = std::max(1, parentWidth - 2);
    const int roomHeight = std::max(1, parentHeight - kCaptionHeight - 2);
    if (width > roomWidth) {
        width = roomWidth;
        if (height > roomHeight) {
            height = roomHeight;
            layout.horizontalScroll = layout.verticalScroll = true;
        } else {
            height += kScrollBarSize;
            layout.horizontalScroll = true;
            if (height > roomHeight) {
                height = roomHeight;
                layout.verticalScroll = true;
            }
        }
    } else if (height > roomHeight) {
        width += kScrollBarSize;
        height = roomHeight;
        layout.verticalScroll = true;
        if (width > roomWidth) {
            width = roomWidth;
            layout.horizontalScroll = true;
        }
    }
    layout.width = width;
    layout.height = height;
    layout.x = (parentWidth - width) / 2;
    // Centred, but never so high that the caption leaves the top of the window.
    layout.y = std::max((parentHeight - height) / 2, kCaptionHeight + 1);
    layout.editX = layout.editY = layout.margin;
    layout.editWidth = width - 2 * layout.margin;
    layout.editHeight = height - 3 * layout.margin - layout.buttonHeight;
    layout.buttonY = height - layout.margin - layout.buttonHeight;
    if (twoButtons) {
        const int half = width / 2;
        layout.okX = (half - layout.buttonWidth) / 2;
        layout.cancelX = layout.okX + half;
    } else {
        layout.okX = (width - layout.buttonWidth) / 2;
        layout.cancelX = -1;
    }
    return layout;
}

bool CDialog::create(const std::string& newTitle, const std::string& message, bool newTwoButtons,
                     bool newTextInput, TCallback newCallback, int fontHeight, int minWidth,
                     bool scaleByDpi) {
    if (open_ || !parent || !stage) return true;
    const auto renderer = stage->getWidgetRenderer();
    if (!renderer) return true;
    scale = scaleByDpi && getWindowSystem() ? getWindowSystem()->getDesktopScale() : 1.0f;
    twoButtons = newTwoButtons;
    textInput = newTextInput;
    requestedFontHeight = fontHeight;
    requestedMinWidth = minWidth;

    lines = splitLines(message);
    lineWidths.clear();
    lineStarts.clear();
    auto measure =
        makeWidgetTextLayer(renderer, fonts, 0, 0, 1, 1, std::max(1, int(float(fontHeight) * scale)), 0);
    for (const std::string& line : lines) {
        lineWidths.push_back(textInput ? 0.0f : measureUtf8(*measure, line));
        if (!textInput) lineStarts.push_back(measureCharacterStarts(*measure, line));
    }
    if (placeInParent(true)) return true;

    callback = std::move(newCallback);
    title = newTitle;
    text.set(textInput ? message : std::string());
    firstShown = 0;
    composition.clear();
    focus = textInput ? kEditId : kOkId;
    pressed = 0;
    verticalScroll = CScrollBar();
    horizontalScroll = CScrollBar();
    placeScrollBars();
    open_ = true;
    parent->addMessageHook(this, [this](CWindow& window, TWindowMessage& message, int64_t& result) {
        return onMessage(window, message, result);
    });
    // It stands for a window of its own in front of the game's, which the game's input must see.
    parent->setDrawnWindowInFront(this);
    if (textInput)
        if (IWindowSystem* system = getWindowSystem())
            system->beginTextInput(layout.x + layout.editX, layout.y + layout.editY, layout.editWidth,
                                   layout.editHeight);
    overlay = std::make_shared<CWidgetGroup>();
    stage->setWindowOverlay(kOverlayName, overlay);
    redraw();
    // The guard counts from when the dialog is drawn: its first glyphs may take a while to load.
    openingTime = tickMs();
    return false;
}

bool CDialog::placeInParent(bool restoreMinimized) {
    // Centred in the client area as it is now.
    int areaWidth = 0, areaHeight = 0;
    readParentArea(areaWidth, areaHeight, restoreMinimized);
    bool failed = false;
    const SLayout placed = computeLayout(areaWidth, areaHeight, lineWidths, twoButtons, textInput,
                                         requestedFontHeight, requestedMinWidth, scale, failed);
    if (failed) return true;
    layout = placed;
    return false;
}

void CDialog::followWindow() {
    if (!open_ || !stage) return;
    // A window with no client area (minimised) keeps the dialog where it was until it comes back; only the
    // player brings it back.
    if (placeInParent(false)) return;
    placeScrollBars();
    if (textInput)
        if (IWindowSystem* system = getWindowSystem())
            system->setTextInputRect(layout.x + layout.editX, layout.y + layout.editY, layout.editWidth,
                                     layout.editHeight);
    redraw();
}

int CDialog::messageViewWidth() const {
    return std::max(0, layout.editWidth - (layout.verticalScroll ? kScrollBarSize : 0));
}

int CDialog::messageViewHeight() const {
    return std::max(0, layout.editHeight - (layout.horizontalScroll ? kScrollBarSize : 0));
}

int CDialog::getVisibleLines() const {
    return messageViewHeight() / std::max(1, layout.fontHeight);
}

void CDialog::placeScrollBars() {
    const int bar = kScrollBarSize;
    const int left = layout.x + layout.editX, top = layout.y + layout.editY;
    const int viewWidth = messageViewWidth(), viewHeight = messageViewHeight();
    // Lines scroll whole, a page at a time, as in a multi-line edit control; the width scrolls by pixels.
    const bool vertical = layout.verticalScroll && !textInput;
    const bool horizontal = layout.horizontalScroll && !textInput;
    verticalScroll.place(left + viewWidth, top, vertical ? viewHeight : 0, bar, true);
    const int visible = std::max(1, getVisibleLines());
    verticalScroll.setRange(vertical ? int(lines.size()) - visible : 0, visible, 1);
    float widest = 0.0f;
    for (const SCharacterStarts& starts : lineStarts) widest = std::max(widest, starts.xs.back());
    horizontalScroll.place(left, top + viewHeight, horizontal ? viewWidth : 0, bar, false);
    horizontalScroll.setRange(horizontal ? int(std::ceil(widest)) - viewWidth : 0, std::max(1, viewWidth),
                              std::max(1, layout.fontHeight));
}

void CDialog::readParentArea(int& width, int& height, bool restoreMinimized) const {
    INativeWindow* native = parent->getDeviceContext();
    if (!native) {
        width = parent->getClientWidth();
        height = parent->getClientHeight();
        return;
    }
    // A minimised parent has no client area to centre in: it comes back first.
    native->getClientSize(width, height);
    if ((width <= 0 || height <= 0) && restoreMinimized && native->isMinimized()) {
        native->restore();
        native->getClientSize(width, height);
    }
}

bool CDialog::createDefault(const std::string& newTitle, const std::string& message, bool twoButtons,
                            bool newTextInput, TCallback newCallback) {
    return create(newTitle, message, twoButtons, newTextInput, std::move(newCallback), 20, 240, false);
}

void CDialog::destroy() {
    if (!open_) return;
    open_ = false;
    if (textInput)
        if (IWindowSystem* system = getWindowSystem()) system->endTextInput();
    if (std::find(windowList().begin(), windowList().end(), parent) != windowList().end()) {
        parent->removeMessageHook(this);
        parent->removeDrawnWindow(this);
    }
    if (stage) stage->setWindowOverlay(kOverlayName, nullptr);
    overlay.reset();
    editLayer.reset();
    callback = nullptr;
}

bool CDialog::open(const SRequest& request, TCompletion done) {
    return create(
        request.title, request.message, request.withCancel, request.withTextField,
        [done](const std::string& answerText, bool decided) {
            if (done) done(decided ? 1 : 0, answerText);
        },
        request.fontSize, request.minWidth, request.desktopScale);
}

void CDialog::answer(bool decided, uint32_t madeAt) {
    // The guard counts to when the key or click was made, not to when it is handled: a late frame hands
    // over keys pressed before the dialog was there.
    if (tickDiff(madeAt, openingTime) < int32_t(kAnswerGuardMs)) return;
    // The callback may open the next dialog: it gets a closed one.
    TCallback done = std::move(callback);
    const std::string answerText = text.get();
    destroy();
    if (done) done(answerText, decided);
}

void CDialog::moveFocus() {
    if (focus == kEditId)
        focus = kOkId;
    else if (focus == kOkId && layout.cancelX >= 0)
        focus = kCancelId;
    else
        focus = kEditId;
}

int CDialog::controlAt(int x, int y) const {
    const int cx = x - layout.x, cy = y - layout.y;
    auto inside = [cx, cy](int left, int top, int width, int height) {
        return cx >= left && cy >= top && cx < left + width && cy < top + height;
    };
    if (inside(layout.okX, layout.buttonY, layout.buttonWidth, layout.buttonHeight)) return kOkId;
    if (layout.cancelX >= 0 &&
        inside(layout.cancelX, layout.buttonY, layout.buttonWidth, layout.buttonHeight))
        return kCancelId;
    if (inside(layout.editX, layout.editY, layout.editWidth, layout.editHeight)) return kEditId;
    return 0;
}

bool CDialog::onMessage(CWindow&, TWindowMessage& message, int64_t&) {
    if (!open_) return true;
    switch (message.message) {
    case kMsgKeyDown:
        switch (message.wParam) {
        case kKeyTab:
            moveFocus();
            redraw();
            break;
        case kKeyReturn:
            if (composition.empty()) answer(true, message.time);
            break;
        case kKeyEscape:
            if (composition.empty()) answer(false, message.time);
            break;
        case kKeySpace:
            // A focused button is pressed by the space bar.
            if (focus == kOkId || focus == kCancelId) answer(focus == kOkId, message.time);
            break;
        default: {
            // The edit line takes its editing keys while it has the focus and nothing is being composed;
            // Ctrl is followed everywhere, so that Ctrl+V pastes once the line has the focus again.
            if (message.wParam != kKeyControl && (!textInput || focus != kEditId || !composition.empty()))
                break;
            const CLineEditor::EEdit edit = text.onKeyDown(message.wParam);
            if (edit == CLineEditor::EEdit::kMoved || edit == CLineEditor::EEdit::kChanged) redraw();
            break;
        }
        }
        return false;
    case kMsgKeyUp:
        text.onKeyUp(message.wParam);
        return false;
    case kMsgSysKeyUp:
        // Ctrl let go while Alt is held comes as a system key; the Alt keys go on to the window's rule for
        // the drawn windows that have the keyboard (CWindow).
        text.onKeyUp(message.wParam);
        return true;
    case kMsgTextInput:
        if (textInput && focus == kEditId) {
            composition.clear();
            text.insert(message.text);
            redraw();
        }
        return false;
    case kMsgTextEditing:
        if (textInput && focus == kEditId) {
            CTypedText shown(kCharCodeUtf8);
            shown.append(message.text);
            composition = shown.get();
            redraw();
        }
        return false;
    case kMsgLButtonDown: {
        // A press on a scroll bar scrolls; on a control it focuses it, and on a button it also arms the
        // button for the release.
        for (CScrollBar* bar : {&verticalScroll, &horizontalScroll}) {
            if (bar->partAt(message.x, message.y) == CScrollBar::EPart::kNone) continue;
            if (bar->press(message.x, message.y)) redraw();
            pressed = 0;
            return false;
        }
        const int control = controlAt(message.x, message.y);
        pressed = control == kEditId ? 0 : control;
        if (control != 0) {
            focus = control;
            redraw();
        }
        return false;
    }
    case kMsgMouseMove:
        for (CScrollBar* bar : {&verticalScroll, &horizontalScroll})
            if (bar->drag(message.x, message.y)) redraw();
        return true;
    case kMsgLButtonUp: {
        verticalScroll.release();
        horizontalScroll.release();
        // A button answers when the button goes up over the button it went down on.
        const int released = controlAt(message.x, message.y);
        const int wasPressed = pressed;
        pressed = 0;
        if (wasPressed != 0 && released == wasPressed) answer(wasPressed == kOkId, message.time);
        return false;
    }
    case kMsgMouseWheel: {
        // A notch scrolls three lines, as the system's default; a message with no vertical bar but a
        // horizontal one scrolls sideways.
        const int notches = int(message.lParam / 120);
        CScrollBar& bar = verticalScroll.getLength() > 0 ? verticalScroll : horizontalScroll;
        const int stride = &bar == &verticalScroll ? 3 : 3 * std::max(1, layout.fontHeight);
        if (notches != 0 && bar.getLength() > 0 && bar.setPosition(bar.getPosition() - notches * stride))
            redraw();
        return false;
    }
    case kMsgRButtonDown:
    case kMsgRButtonUp:
    case kMsgMButtonDown:
    case kMsgMButtonUp:
        // The dialog is modal: the game sees none of this while it is open.
        return false;
    default:
        return true;
    }
}

void CDialog::redraw() {
    if (!overlay || !stage) return;
    const auto renderer = stage->getWidgetRenderer();
    if (!renderer) return;
    overlay->clearChildren();
    const int left = layout.x, top = layout.y;
    const int h = std::max(1, layout.fontHeight);
    // The frame with its caption, then the face.
    if (auto frame = makeBoxLayer(*renderer, left - 1, top - kCaptionHeight - 1, layout.width + 2,
                                  layout.height + kCaptionHeight + 2, kCaptionColour, kFrameColour))
        overlay->add(frame);
    auto caption =
        makeWidgetTextLayer(renderer, fonts, left + 6, top - kCaptionHeight + 4,
                            std::max(1, layout.width - 12), kCaptionHeight * 2, kCaptionHeight - 8, 0xFFFFFF);
    printUtf8(*caption, title);
    overlay->add(caption);
    if (auto face = makeBoxLayer(*renderer, left, top, layout.width, layout.height, kFaceColour, 0))
        overlay->add(face);

    const int editLeft = left + layout.editX, editTop = top + layout.editY;
    if (textInput) {
        if (auto box = makeBoxLayer(*renderer, editLeft, editTop, layout.editWidth, layout.editHeight,
                                    0xFFFFFFFF, focus == kEditId ? kFocusColour : 0xFF7A7A7A))
            overlay->add(box);
        editLayer = makeWidgetTextLayer(renderer, fonts, editLeft + kTextInset,
                                        editTop + std::max(0, (layout.editHeight - h) / 2),
                                        std::max(1, layout.editWidth - 2 * kTextInset), h * 2, h, 0x000000);
        const SEditLine line = printEditLine(*editLayer, text.get(), text.getCaret(), composition,
                                             float(kCaretWidth), firstShown);
        firstShown = line.firstShown;
        overlay->add(editLayer);
        if (focus == kEditId)
            if (auto caret = makeBoxLayer(*renderer, int(editLayer->getLeft() + line.caretX),
                                          int(editLayer->getTop()), kCaretWidth, h, 0xFF000000, 0))
                overlay->add(caret);
    } else {
        // The read-only message on the dialog's face, one line per line, from the scroll bars' positions:
        // the lines that fit whole below the first one shown, and of each the characters that fit whole
        // beside the view's edges.
        const int viewWidth = messageViewWidth();
        const int scrollX = horizontalScroll.getPosition();
        const int rows = getVisibleLines();
        for (int row = 0; row < rows; ++row) {
            const size_t index = size_t(verticalScroll.getPosition() + row);
            if (index >= lines.size()) break;
            const SCharacterStarts& starts = lineStarts[index];
            const size_t count = starts.offsets.size() - 1;
            size_t first = 0;
            while (first < count && starts.xs[first] < float(scrollX)) ++first;
            size_t last = first;
            while (last < count && starts.xs[last + 1] - float(scrollX) <= float(viewWidth)) ++last;
            if (last == first) continue;
            const float x = float(editLeft) + starts.xs[first] - float(scrollX);
            auto message =
                makeWidgetTextLayer(renderer, fonts, int(x), editTop + row * h, 1, h * 2, h, 0x000000);
            message->property.width = 1.0e6f;
            message->setLeft(x);
            printUtf8(*message, lines[index].substr(starts.offsets[first],
                                                    starts.offsets[last] - starts.offsets[first]));
            overlay->add(message);
        }
        for (const CScrollBar* bar : {&verticalScroll, &horizontalScroll})
            if (bar->getLength() > 0) drawScrollBar(*renderer, *overlay, *bar);
    }

    auto button = [&](int id, int x, const char* label) {
        const int buttonLeft = left + x, buttonTop = top + layout.buttonY;
        if (auto box = makeBoxLayer(*renderer, buttonLeft, buttonTop, layout.buttonWidth, layout.buttonHeight,
                                    kButtonColour, focus == id ? kFocusColour : kButtonBorder))
            overlay->add(box);
        const int size = std::max(1, std::min(h, layout.buttonHeight - 8));
        auto caption = makeWidgetTextLayer(renderer, fonts, 0, 0, std::max(1, layout.buttonWidth), size * 2,
                                           size, 0x000000);
        const float labelWidth = measureUtf8(*caption, label);
        caption->setLeft(float(buttonLeft) + std::max(0.0f, (float(layout.buttonWidth) - labelWidth) / 2.0f));
        caption->setTop(float(buttonTop + (layout.buttonHeight - size) / 2));
        printUtf8(*caption, label);
        overlay->add(caption);
    };
    button(kOkId, layout.okX, "OK");
    if (layout.cancelX >= 0) button(kCancelId, layout.cancelX, "Cancel");
}

} // namespace tolvane
