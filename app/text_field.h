// CTextField: a one-line edit field over the game, drawn by the engine (a white box, the text in the system
// fonts at the field's height and the caret) in window pixels. It takes the main window's text-input,
// text-editing and key messages while it lives, edits as a text box does (CLineEditor), reports every
// change and decides with Return once it has been up for a second. Its texts are UTF-8.
#pragma once

#include "app/line_editor.h"
#include "platform/window_message.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CFontCache;
class CTextLayer;
class CWidgetGroup;
class CWindow;
class ILayer;
class IWidgetStage;

class CTextField {
public:
    // Drawn as a window overlay of stage, with glyphs from fonts.
    CTextField(std::shared_ptr<IWidgetStage> stage, std::shared_ptr<CFontCache> fonts);
    virtual ~CTextField();
    CTextField(const CTextField&) = delete;
    CTextField& operator=(const CTextField&) = delete;

    // Places the field at (x, y), width x height client pixels of the main window, with the initial text; a
    // second call moves and resizes it, and the input method's windows with it (an empty text keeps the
    // typed one). True on failure (no main window, or nothing to draw with).
    virtual bool create(int x, int y, int width, int height, const std::string& text);
    virtual int getX() const { return x; }
    virtual int getY() const { return y; }
    virtual int getWidth() const { return width; }
    virtual int getHeight() const { return height; }
    virtual const std::string& getText() const { return text.get(); }
    virtual void setOnChange(std::function<void(const std::string&)> function) {
        onChange = std::move(function);
    }
    virtual void setOnDecide(std::function<void()> function) { onDecide = std::move(function); }
    // The main window's hook: false ends the message (it was the field's).
    virtual bool onParentMessage(CWindow& window, TWindowMessage& message, int64_t& result);

    const std::string& getComposition() const { return composition; }
    size_t getCaret() const { return text.getCaret(); }
    // The drawn field; null before create.
    const std::shared_ptr<CWidgetGroup>& getOverlay() const { return overlay; }
    // The text in view: the end of the text that fits the box, then the composition.
    const std::string& getShownText() const { return shownText; }

    // Return decides only after the field has been up this long, so the key that led to it cannot.
    static constexpr uint32_t kDecideDelayMs = 1000;

private:
    void redraw();

    int x = 0, y = 0, width = 0, height = 0;
    std::function<void(const std::string&)> onChange;
    std::function<void()> onDecide;
    uint32_t creationTime = 0;
    std::shared_ptr<IWidgetStage> stage;
    std::shared_ptr<CFontCache> fonts;
    CWindow* host = nullptr; // the main window, whose messages the field takes
    CLineEditor text;
    std::string composition;
    std::string shownText;
    size_t firstShown = 0; // the typed text's byte where the view starts
    std::shared_ptr<CWidgetGroup> overlay;
    std::shared_ptr<CTextLayer> textLayer;
    std::shared_ptr<ILayer> caretLayer;
};

} // namespace tolvane
