// CFakeEngineWindow: a game window that records the message boxes shown on it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "script/i_engine_window.h"

namespace tolvane {

// Each setter keeps only its last argument and each toggle only counts calls, so fullscreen and
// minimized change only when a test assigns them directly.
class CFakeEngineWindow : public IEngineWindow {
public:
    bool fullscreen = false;
    bool minimized = false;
    // One pair per showMessageBox call, appended in call order, with repeated boxes kept.
    std::vector<std::pair<std::string, std::string>> messageBoxes; // caption, text
    std::string title;
    bool cursorVisible = true;
    int fullscreenToggles = 0;
    int minimizeToggles = 0;
    std::string clipboard; // UTF-8

    bool isFullscreen() const override { return fullscreen; }
    bool isMinimized() const override { return minimized; }
    void showMessageBox(const std::string& caption, const std::string& text) override {
        messageBoxes.emplace_back(caption, text);
    }
    void setTitle(const std::string& utf8Title) override { title = utf8Title; }
    void setCursorVisible(bool visible) override { cursorVisible = visible; }
    // Counts the request without flipping fullscreen, so isFullscreen keeps returning whatever the
    // test set.
    void toggleFullscreen() override { ++fullscreenToggles; }
    void toggleMinimized() override { ++minimizeToggles; }
    void setClipboardText(const std::string& utf8Text) override { clipboard = utf8Text; }
};

} // namespace tolvane
