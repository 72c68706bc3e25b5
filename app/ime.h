// CIme: text entry through the input method, drawn by the engine into a text layer of the game: the typed
// text, the composition underlined while the input method composes it, and an insertion mark. It listens to
// the main window's text-input, text-editing and key messages and reports every change and the decision
// (Return) through callbacks. Its texts are UTF-8.
#pragma once

#include "app/typed_text.h"
#include "platform/window_message.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CTextLayer;
class CWindow;

class CIme {
public:
    CIme();
    virtual ~CIme();
    CIme(const CIme&) = delete;
    CIme& operator=(const CIme&) = delete;

    // Starts entry into layer with the initial text, listening to the main window (the first window).
    virtual void setEnabled(std::shared_ptr<CTextLayer> layer, const std::string& text);
    virtual const std::string& getText() const { return text.get(); }
    virtual void setOnChange(std::function<void(const std::string&)> function) {
        onChange = std::move(function);
    }
    virtual void setOnDecide(std::function<void()> function) { onDecide = std::move(function); }
    // The main window's hook: false ends the message (it was the entry's).
    virtual bool onMessage(CWindow& window, TWindowMessage& message, int64_t& result);
    // Reports the text and draws it again.
    virtual void onTextChanged();
    // Goes on in another layer, which shows the text typed so far at once; the input method's windows follow.
    virtual void moveToLayer(std::shared_ptr<CTextLayer> newLayer);
    // Ends the entry: the texts are cleared and the main window is let go.
    virtual void release();
    // How the game screen sits in the window (window = game * scale + offset), for the place of the input
    // method's windows over the layer; set it again when the window changes mode or size.
    virtual void setScreenPlacement(float scale, float offsetX, float offsetY);

    const std::string& getComposition() const { return composition; }
    bool isFinished() const { return finished; }

private:
    // Where the text is typed, in client pixels: the layer's line.
    void getTextInputRect(int& x, int& y, int& width, int& height) const;

    std::shared_ptr<CTextLayer> layer; // none until enabled
    CTypedText text;
    std::function<void(const std::string&)> onChange;
    std::function<void()> onDecide;
    CWindow* hookWindow = nullptr; // the window the hook is on, while enabled
    bool finished = false;
    bool textInput = false; // the window system's text input was begun
    std::string composition;
    float placementScale = 1.0f, placementX = 0.0f, placementY = 0.0f;
};

} // namespace tolvane
