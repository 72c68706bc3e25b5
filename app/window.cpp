#include "app/window.h"

#include <algorithm>

namespace tolvane {

// The window registries are process-wide because window ids are: the one window system numbers every window
// of the process and delivers all their messages through one queue on the main thread, so an engine's
// window is found by its id whichever engine made it. Touched on the main thread only.
namespace {
// Platform window id to our window: the link from a message to the object that handles it.
std::map<uint32_t, CWindow*>& windowsById() {
    static std::map<uint32_t, CWindow*> windows;
    return windows;
}
} // namespace

std::deque<CWindow*>& windowList() {
    static std::deque<CWindow*> windows;
    return windows;
}

CWindow* findWindow(uint32_t windowId) {
    auto found = windowsById().find(windowId);
    return found == windowsById().end() ? nullptr : found->second;
}

int64_t windowProc(TWindowMessage& message) {
    CWindow* window = findWindow(message.windowId);
    return window ? window->dispatch(message) : 0;
}

CWindow::~CWindow() {
    CWindow::destroy();
    auto& list = windowList();
    auto found = std::find(list.begin(), list.end(), this);
    if (found != list.end()) list.erase(found);
    hooks.clear();
}

void CWindow::readScreenSize() {
    if (IWindowSystem* system = getWindowSystem()) system->getScreenSize(screenWidth, screenHeight);
}

bool CWindow::create(int newX, int newY, int width, int height, int /*icon: the desktop file's*/,
                     const std::string& newClassName, const std::string& title, uint32_t newStyle,
                     int newShowCommand, CWindow* newParent) {
    destroy();
    IWindowSystem* system = getWindowSystem();
    if (!system) return true;
    style = newStyle | kStyleClipChildren;
    className = newClassName;
    showCommand = newShowCommand;
    parent = newParent;
    readScreenSize();

    int outerWidth = screenWidth, outerHeight = screenHeight;
    if (width != 0 && height != 0) {
        system->getFrameExtras(style, frameExtraWidth, frameExtraHeight);
        outerWidth = width + frameExtraWidth;
        outerHeight = height + frameExtraHeight;
        if (outerWidth > screenWidth || outerHeight > screenHeight) return true;
    }
    if (newX == kCentered) newX = (screenWidth - outerWidth) / 2;
    if (newY == kCentered) newY = (screenHeight - outerHeight) / 2;
    x = newX;
    y = newY;
    clientWidth = width;
    clientHeight = height;
    aspectRatio = height != 0 ? float(width) / float(height) : 1.0f;

    handle = system->createWindow(title, x, y, outerWidth, outerHeight, style);
    if (!handle) return true;
    windowsById()[handle->getId()] = this;
    handle->show(showCommand);
    if (width == 0 || height == 0) {
        // A screen-sized window's frame takes from its client area.
        system->getFrameExtras(style, frameExtraWidth, frameExtraHeight);
    }
    if (!parent) windowList().push_back(this);
    return false;
}

void CWindow::resize(int newX, int newY, int width, int height, uint32_t newStyle) {
    IWindowSystem* system = getWindowSystem();
    if (!handle || !system) return;
    system->getFrameExtras(newStyle, frameExtraWidth, frameExtraHeight);
    const int outerWidth = width + frameExtraWidth, outerHeight = height + frameExtraHeight;
    if (newX == kCentered) newX = (screenWidth - outerWidth) / 2;
    if (newY == kCentered) newY = (screenHeight - outerHeight) / 2;
    handle->setGeometry(newX, newY, outerWidth, outerHeight, newStyle);
    handle->show(kShowNormal);
}

void CWindow::destroy() {
    if (handle) {
        windowsById().erase(handle->getId());
        handle.reset();
    }
    className.clear();
}

INativeWindow* CWindow::getDeviceContext() const {
    return handle ? handle->getNativeWindow() : nullptr;
}

void CWindow::addMessageHook(const void* owner, MessageHook hook) {
    hooks[owner] = std::move(hook);
}

void CWindow::removeMessageHook(const void* owner) {
    hooks.erase(owner);
}

void CWindow::setDrawnWindowInFront(const void* owner) {
    if (drawnInFront.insert(owner).second) ++drawnWindowChanges;
}

void CWindow::setDrawnChildWindow(const void* owner, const TRect<int>& area) {
    // Moving a child that is already there changes nothing the input has to hold back.
    if (drawnChildren.find(owner) == drawnChildren.end()) ++drawnWindowChanges;
    drawnChildren[owner] = area;
}

void CWindow::removeDrawnWindow(const void* owner) {
    if (drawnInFront.erase(owner) + drawnChildren.erase(owner) != 0) ++drawnWindowChanges;
}

bool CWindow::isOnDrawnChildWindow(const TPoint<int>& pixel) const {
    for (const auto& child : drawnChildren) {
        const TRect<int>& area = child.second;
        if (pixel.getX() >= area.getLeft() && pixel.getY() >= area.getTop() &&
            pixel.getX() < area.getLeft() + area.getWidth() &&
            pixel.getY() < area.getTop() + area.getHeight())
            return true;
    }
    return false;
}

bool CWindow::keyboardOwnerTakes(const TWindowMessage& message) {
    // A native window with the focus gets the Alt keys itself: none is a shortcut of this window (Alt+Enter,
    // Alt+F4 and the script's window buttons behind them), and Alt with a letter types nothing. The drawn
    // windows' hooks have seen them first, for the keys let go under Alt. Alt+F4 closes the owner's own
    // top-level window: the dialog in front is one, and it cannot be closed from outside; a child's is this
    // window, which ends the game at once through the exit path, as no script's button handler can stop.
    if (message.message != kMsgSysKeyDown && message.message != kMsgSysKeyUp &&
        message.message != kMsgSysChar)
        return false;
    if (!hasDrawnKeyboardOwner()) return false;
    if (message.message == kMsgSysKeyDown && message.wParam == kKeyF4 && drawnInFront.empty()) {
        IWindowSystem* system = getWindowSystem();
        if (system && handle) {
            TWindowMessage destroy;
            destroy.windowId = handle->getId();
            destroy.message = kMsgDestroy;
            system->postMessage(destroy);
        }
    }
    return true;
}

bool CWindow::onMessage(TWindowMessage&, int64_t&) {
    return true;
}

int64_t CWindow::dispatch(TWindowMessage& message) {
    if (message.message == kMsgDisplayChange) readScreenSize();
    int64_t result = 0;
    // A hook may remove itself or another: walk a copy.
    const auto current = hooks;
    for (const auto& hook : current)
        if (!hook.second(*this, message, result)) return result;
    if (keyboardOwnerTakes(message)) return 0;
    if (!onMessage(message, result)) return result;
    return 0;
}

} // namespace tolvane
