// CFakeWindowSystem: a window system for tests, with no display: a screen and frame size the test chooses,
// windows that present into recording fake windows, a plain message queue and recorded message boxes.
#pragma once

#include "platform/window_system.h"
#include "tests/support/fake_native_window.h"

#include <array>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

class CFakeWindowSystem : public IWindowSystem {
public:
    struct SBox {
        std::string caption;
        std::string text;
    };
    struct SWindowState {
        TWindowRect rect;
        uint32_t style = 0;
        bool visible = false;
        bool fullscreen = false;
        bool minimized = false;
        bool maximized = false;
        bool openGl = false; // made to take an OpenGL context
    };

    int screenWidth = 1920;
    int screenHeight = 1080;
    // Frame extras of a window with a caption; a popup window has none.
    int frameWidth = 0;
    int frameHeight = 0;
    bool failCreate = false;
    bool openGlWindows = true;

    void getScreenSize(int& width, int& height) override;
    void getFrameExtras(uint32_t style, int& width, int& height) override;
    void setOpenGlWindows(bool on) override { openGlWindows = on; }
    std::unique_ptr<IPlatformWindow> createWindow(const std::string& utf8Title, int x, int y, int outerWidth,
                                                  int outerHeight, uint32_t style) override;
    bool peekMessage(TWindowMessage& message) override;
    void postMessage(const TWindowMessage& message) override;
    // kMsgDestroy in the queue or taken from it is a termination request, kMsgClose in the queue a close.
    EEndRequest peekEndRequest() override;
    int endRequestLooks = 0; // calls of peekEndRequest
    void showMessageBox(const std::string& caption, const std::string& text, bool error) override;
    void showCursor(bool) override {}
    void beginTextInput(int x, int y, int width, int height) override {
        ++textInputDepth;
        textInputRect = {x, y, width, height};
    }
    void endTextInput() override {
        if (textInputDepth > 0) --textInputDepth;
    }
    void setTextInputRect(int x, int y, int width, int height) override {
        if (textInputDepth > 0) textInputRect = {x, y, width, height};
    }
    std::string getClipboardText() override { return clipboard; }

    std::vector<SBox> boxes;
    std::string clipboard; // what a paste reads, UTF-8
    // Open beginTextInput calls, and where the text is typed (x, y, width, height).
    int textInputDepth = 0;
    std::array<int, 4> textInputRect{};
    // The state of every window made, by id (kept after the window is gone).
    std::vector<SWindowState> windows;
    std::vector<uint32_t> queuedCodes() const;

private:
    mutable std::mutex queueMutex;
    std::deque<TWindowMessage> queue;
    bool exitTaken = false;
};

// Installs a fake window system for the life of the object.
class CFakeWindowSystemScope {
public:
    CFakeWindowSystemScope() { setWindowSystem(&system); }
    ~CFakeWindowSystemScope() { setWindowSystem(nullptr); }
    CFakeWindowSystem system;
};

} // namespace tolvane
