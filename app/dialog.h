// CDialog: the text-input dialog of the dialog tag, drawn by the engine over the game window: a box centred
// in the window's client area with a caption, a message (read only, with scroll bars where it does not fit)
// or one line of text to edit as a text box (CLineEditor), and OK (optionally Cancel). While it is open it
// takes the window's keys, mouse buttons and typed text, and it is laid out and centred again whenever the
// window changes size or mode; it answers once, through its callback. Its texts are UTF-8.
#pragma once

#include "app/line_editor.h"
#include "app/scroll_bar.h"
#include "app/widget_drawing.h"
#include "platform/window_message.h"
#include "script/i_text_dialog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFontCache;
class CTextLayer;
class CWidgetGroup;
class CWindow;
class IWidgetStage;

class CDialog : public ITextDialog {
public:
    // The callback receives the edit line's text and true for OK or Return, false for Cancel or Escape.
    using TCallback = std::function<void(const std::string& text, bool decided)>;

    // Control ids, as the focus order and the commands name them.
    enum : int { kEditId = 100, kOkId = 101, kCancelId = 102 };

    // Where the dialog's parts sit: client area in the parent's client pixels, the parts inside it.
    struct SLayout {
        int x = 0, y = 0;          // the client area's corner in the parent's client area
        int width = 0, height = 0; // client size
        int margin = 0, fontHeight = 0, buttonWidth = 0, buttonHeight = 0;
        int editX = 0, editY = 0, editWidth = 0, editHeight = 0;
        int buttonY = 0, okX = 0, cancelX = 0; // cancelX < 0: no Cancel button
        bool horizontalScroll = false, verticalScroll = false;
    };

    // Keys and clicks made within this time of the opening (or before it) do not answer, so the key that
    // opened the dialog cannot answer it.
    static constexpr uint32_t kAnswerGuardMs = 500;
    // The size of a scroll bar across, before scaling.
    static constexpr int kScrollBarSize = 17;
    // The caption's height above the client area.
    static constexpr int kCaptionHeight = 24;

    // The dialog is drawn as a window overlay of stage, in glyphs from fonts, over parent (the main window).
    CDialog(CWindow* parent, std::shared_ptr<IWidgetStage> stage, std::shared_ptr<CFontCache> fonts);
    ~CDialog() override;

    // True on failure: a dialog already open, no parent or an empty parent client area, nothing to draw with.
    virtual bool create(const std::string& title, const std::string& message, bool twoButtons, bool textInput,
                        TCallback callback, int fontHeight, int minWidth, bool scaleByDpi);
    // With font height 20, minimum width 240 and no scaling.
    virtual bool createDefault(const std::string& title, const std::string& message, bool twoButtons,
                               bool textInput, TCallback callback);
    virtual void destroy();
    bool isOpen() const override { return open_; }
    // The hook on the parent while the dialog is open: false ends the message (it was the dialog's).
    virtual bool onMessage(CWindow& window, TWindowMessage& message, int64_t& result);

    // --- ITextDialog ---
    bool open(const SRequest& request, TCompletion done) override;
    void close() override { destroy(); }
    // The parent's client area changed: the open dialog is laid out again in it and centred, keeping what
    // was typed, the focus and the scroll positions.
    void followWindow() override;

    // Lays a dialog out in a parent client area of parentWidth x parentHeight: lineWidths are the widths of
    // the message's lines measured in the font at its scaled height (only read in message mode). failed is
    // set for an empty client area.
    static SLayout computeLayout(int parentWidth, int parentHeight, const std::vector<float>& lineWidths,
                                 bool twoButtons, bool textInput, int fontHeight, int minWidth, float scale,
                                 bool& failed);

    const SLayout& getLayout() const { return layout; }
    int getFocus() const { return focus; }
    const std::string& getText() const { return text.get(); }
    size_t getCaret() const { return text.getCaret(); }
    const std::string& getComposition() const { return composition; }
    // The message's scroll bars (message mode): the vertical one counts lines, the horizontal one pixels.
    const CScrollBar& getVerticalScroll() const { return verticalScroll; }
    const CScrollBar& getHorizontalScroll() const { return horizontalScroll; }
    // Lines of the message that show at once.
    int getVisibleLines() const;

private:
    // The parent's client size now (the window may have been resized since it was made); a minimised
    // parent is first brought back when restoreMinimized says so.
    void readParentArea(int& width, int& height, bool restoreMinimized) const;
    // Lays the dialog out in the parent as it is now; true (and the layout unchanged) when it has no area.
    bool placeInParent(bool restoreMinimized);
    // Places the message's scroll bars over the layout and gives them their ranges.
    void placeScrollBars();
    // The part of the edit area the message shows in, beside the scroll bars (relative to the client area).
    int messageViewWidth() const;
    int messageViewHeight() const;
    // Answers when madeAt, the time of the key or click, lies past the guard.
    void answer(bool decided, uint32_t madeAt);
    void moveFocus();
    // The control under client point (x, y) of the parent; 0 for none.
    int controlAt(int x, int y) const;
    void redraw();

    CWindow* parent;
    std::shared_ptr<IWidgetStage> stage;
    std::shared_ptr<CFontCache> fonts;
    bool open_ = false;
    bool textInput = false;
    TCallback callback;
    uint32_t openingTime = 0;
    SLayout layout;
    std::string title;
    // What the layout is made from, kept to lay the dialog out again when the window changes.
    std::vector<float> lineWidths;
    bool twoButtons = false;
    int requestedFontHeight = 0, requestedMinWidth = 0;
    float scale = 1.0f;
    std::vector<std::string> lines;              // the message's lines (message mode)
    std::vector<SCharacterStarts> lineStarts;    // where each line's characters start
    CScrollBar verticalScroll, horizontalScroll; // present when the layout says so
    CLineEditor text;                            // the edit line (text-input mode)
    size_t firstShown = 0;                       // the edit line's byte where its view starts
    std::string composition;
    int focus = kEditId;
    int pressed = 0; // the button the left button went down on
    std::shared_ptr<CWidgetGroup> overlay;
    std::shared_ptr<CTextLayer> editLayer;
};

} // namespace tolvane
