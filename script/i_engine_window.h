// IEngineWindow: what the interpreter needs of the game window.
#pragma once

#include <string>

namespace tolvane {

class IEngineWindow {
public:
    virtual ~IEngineWindow() = default;
    virtual bool isFullscreen() const = 0;
    // True while the window is minimised; a window that cannot tell answers false.
    virtual bool isMinimized() const { return false; }
    // Texts in the game's character set.
    virtual void showMessageBox(const std::string& caption, const std::string& text) = 0;
    // The window's title, in UTF-8.
    virtual void setTitle(const std::string& /*utf8Title*/) {}
    // Shows or hides the system cursor over the window.
    virtual void setCursorVisible(bool /*visible*/) {}
    // Switches between a window and full screen.
    virtual void toggleFullscreen() {}
    // Minimises the window, or restores it when it is minimised.
    virtual void toggleMinimized() {}
    // Puts the text (UTF-8) on the clipboard; the outcome is not reported.
    virtual void setClipboardText(const std::string& /*utf8Text*/) {}
};

} // namespace tolvane
