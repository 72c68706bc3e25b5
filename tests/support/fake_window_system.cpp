/*
 * Implements the fake window system's windows and message queue. Each window made appends an
 * SWindowState to the system's windows, and its id is its one-based position there. The window it
 * hands back reads and writes that entry through the system instead of holding state, so the entry
 * outlives the window. Its native window's client size is the outer size less the frame extras of
 * its style. One mutex guards the queue for peekMessage, postMessage, peekEndRequest and
 * queuedCodes.
 */
#include "tests/support/fake_window_system.h"

namespace tolvane {

namespace {

class CFakePlatformWindow : public IPlatformWindow {
public:
    CFakePlatformWindow(CFakeWindowSystem& system, uint32_t id, int clientWidth, int clientHeight)
        : system(system), id(id), native(clientWidth, clientHeight) {}
    uint32_t getId() const override { return id; }
    INativeWindow* getNativeWindow() override { return &native; }
    void show(int showCommand) override {
        // Any command but kShowHide makes the window visible; minimized and maximized are set only
        // by their own command, so a plain show clears both.
        state().visible = showCommand != kShowHide;
        state().minimized = showCommand == kShowMinimized;
        state().maximized = showCommand == kShowMaximized;
    }
    void setGeometry(int x, int y, int outerWidth, int outerHeight, uint32_t style) override {
        // The rect keeps edges, not sizes: x 10 with outer width 100 gives right 110.
        state().rect = TWindowRect{x, y, x + outerWidth, y + outerHeight};
        state().style = style;
    }
    void getOuterRect(TWindowRect& rect) const override { rect = system.windows[id - 1].rect; }
    bool isMinimized() const override { return system.windows[id - 1].minimized; }
    bool isMaximized() const override { return system.windows[id - 1].maximized; }
    void setFullscreen(bool on) override { state().fullscreen = on; }
    void setTitle(const std::string&) override {}

private:
    // Ids start at 1, since createWindow passes the vector's size after its push.
    CFakeWindowSystem::SWindowState& state() { return system.windows[id - 1]; }
    CFakeWindowSystem& system;
    uint32_t id;
    CFakeNativeWindow native;
};

} // namespace

void CFakeWindowSystem::getScreenSize(int& width, int& height) {
    width = screenWidth;
    height = screenHeight;
}

void CFakeWindowSystem::getFrameExtras(uint32_t style, int& width, int& height) {
    // Only windows without kStylePopup get frame extras.
    const bool framed = !(style & kStylePopup);
    width = framed ? frameWidth : 0;
    height = framed ? frameHeight : 0;
}

std::unique_ptr<IPlatformWindow> CFakeWindowSystem::createWindow(const std::string&, int x, int y,
                                                                 int outerWidth, int outerHeight,
                                                                 uint32_t style) {
    // No state is pushed on failure, so the next window's id is unchanged.
    if (failCreate) return nullptr;
    SWindowState state;
    state.rect = TWindowRect{x, y, x + outerWidth, y + outerHeight};
    state.style = style;
    state.openGl = openGlWindows;
    windows.push_back(state);
    int extraWidth = 0, extraHeight = 0;
    getFrameExtras(style, extraWidth, extraHeight);
    return std::make_unique<CFakePlatformWindow>(*this, uint32_t(windows.size()), outerWidth - extraWidth,
                                                 outerHeight - extraHeight);
}

bool CFakeWindowSystem::peekMessage(TWindowMessage& message) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (queue.empty()) return false;
    message = queue.front();
    queue.pop_front();
    // Remembered because the message has left the queue, so peekEndRequest still reports
    // termination afterwards.
    if (message.message == kMsgDestroy) exitTaken = true;
    return true;
}

void CFakeWindowSystem::postMessage(const TWindowMessage& message) {
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.push_back(message);
}

void CFakeWindowSystem::showMessageBox(const std::string& caption, const std::string& text, bool) {
    boxes.push_back(SBox{caption, text});
}

EEndRequest CFakeWindowSystem::peekEndRequest() {
    std::lock_guard<std::mutex> lock(queueMutex);
    ++endRequestLooks;
    if (exitTaken) return EEndRequest::kTerminate;
    EEndRequest found = EEndRequest::kNone;
    for (const TWindowMessage& message : queue) {
        // A destroy anywhere wins over a close, even one queued before it.
        if (message.message == kMsgDestroy) return EEndRequest::kTerminate;
        if (message.message == kMsgClose) found = EEndRequest::kClose;
    }
    return found;
}

std::vector<uint32_t> CFakeWindowSystem::queuedCodes() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    std::vector<uint32_t> codes;
    for (const TWindowMessage& message : queue) codes.push_back(message.message);
    return codes;
}

} // namespace tolvane
