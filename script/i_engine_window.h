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
};

} // namespace tolvane
