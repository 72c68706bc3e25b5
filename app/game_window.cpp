#include "app/game_window.h"

#include <cmath>

namespace tolvane {

bool CGameWindow::create(int newX, int newY, int width, int height, int icon, const std::string& name,
                         const std::string& title, uint32_t newStyle, int newShowCommand,
                         CWindow* newParent) {
    bool failed =
        CWindow::create(newX, newY, width, height, icon, name, title, newStyle, newShowCommand, newParent);
    const int availableWidth = screenWidth - frameExtraWidth;
    const int availableHeight = screenHeight - frameExtraHeight;
    if (failed && width > 0 && height > 0 && getWindowSystem() && availableWidth > 0 && availableHeight > 0) {
        const float ratio = float(width) / float(height);
        if (float(availableWidth) / float(availableHeight) > ratio) {
            const int fitted = int(std::floor(float(availableHeight) * ratio + 0.5f));
            failed = CWindow::create((screenWidth - fitted) / 2, 0, fitted, availableHeight, icon, name,
                                     title, newStyle, newShowCommand, newParent);
        } else {
            const int fitted = int(std::floor(float(availableWidth) / ratio + 0.5f));
            failed = CWindow::create(0, (screenHeight - fitted) / 2, availableWidth, fitted, icon, name,
                                     title, newStyle, newShowCommand, newParent);
        }
    }
    // The first size the window system reports after this is the player's first resize, measured from here.
    if (!failed && handle) handle->getOuterRect(sizedRect);
    return failed;
}

void CGameWindow::toggleFullscreen() {
    if (!handle) return;
    if (handle->isMinimized()) handle->show(kShowNormal);
    fullscreen = !fullscreen;
    if (fullscreen) {
        handle->setFullscreen(true);
        return;
    }
    handle->setFullscreen(false);
    // Back to the style, place and size of creation, whatever resize did since.
    IWindowSystem* system = getWindowSystem();
    int extraWidth = 0, extraHeight = 0;
    if (system) system->getFrameExtras(style, extraWidth, extraHeight);
    handle->setGeometry(x, y, clientWidth + extraWidth, clientHeight + extraHeight, style);
    handle->show(kShowNormal);
    // The size it comes back at is no sizing by the player.
    sizedRect = TWindowRect{x, y, x + clientWidth + extraWidth, y + clientHeight + extraHeight};
}

bool CGameWindow::onMessage(TWindowMessage& message, int64_t&) {
    if (message.message == kMsgSizing && fixedAspectRatio && handle) {
        TWindowRect current;
        handle->getOuterRect(current);
        adjustSizing(message, current);
    }
    if ((message.message == kMsgSysCommand && message.wParam == kCommandMaximize) ||
        (message.message == kMsgSize && message.wParam == kSizeMaximized))
        leavingMaximized = true;
    if (message.message == kMsgSize && message.wParam == kSizeRestored) keepAspectAfterSizing();
    return true;
}

void CGameWindow::keepAspectAfterSizing() {
    // A maximised or full-screen window has the size the window system gave it, which the player did not
    // drag (no sizing precedes a maximise): it is kept as it is, and the next sizing is measured from the
    // size before.
    if (!handle || fullscreen || handle->isMaximized()) return;
    TWindowRect now;
    handle->getOuterRect(now);
    const TWindowRect before = sizedRect;
    sizedRect = now;
    // The first size after a maximise is the window system's way back (or a report of the maximised size
    // that arrives after the game has put the window back): no sizing either, only where the next starts.
    if (leavingMaximized) {
        leavingMaximized = false;
        return;
    }
    if (!fixedAspectRatio || !(style & kStyleThickFrame) || before.right == before.left) return;
    // A window system that reports a size only once it has changed (no kMsgSizing on the way): the size the
    // player gave is corrected as the proposed rectangle of a sizing would have been, the dimension that
    // moved driving.
    const bool widthMoved = now.right - now.left != before.right - before.left;
    const bool heightMoved = now.bottom - now.top != before.bottom - before.top;
    if (!widthMoved && !heightMoved) return;
    TWindowMessage sizing;
    sizing.message = kMsgSizing;
    sizing.wParam = widthMoved && heightMoved ? kEdgeBottomRight : widthMoved ? kEdgeRight : kEdgeBottom;
    sizing.rect = now;
    sizingByHeight = false;
    adjustSizing(sizing, before);
    const TWindowRect& fitted = sizing.rect;
    if (fitted.right == now.right && fitted.bottom == now.bottom) return;
    sizedRect = fitted;
    handle->setGeometry(fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top,
                        style);
}

void CGameWindow::adjustSizing(TWindowMessage& message, const TWindowRect& current) {
    IWindowSystem* system = getWindowSystem();
    if (!handle || !system) return;
    int extraWidth = 0, extraHeight = 0;
    system->getFrameExtras(style, extraWidth, extraHeight);
    const int ew = extraWidth + 1, eh = extraHeight + 1;
    TWindowRect& proposed = message.rect;

    bool heightDrives;
    if (!sizingByHeight)
        heightDrives = proposed.left == current.left && proposed.right == current.right;
    else
        heightDrives = proposed.top != current.top || proposed.bottom != current.bottom;

    const uint32_t edge = uint32_t(message.wParam);
    if (heightDrives) {
        const int c = int(float(proposed.bottom - proposed.top - eh + 1) * aspectRatio);
        if (edge == kEdgeTopLeft || edge == kEdgeBottomLeft)
            proposed.left = proposed.right - c - ew + 1;
        else if (edge == kEdgeTop || edge == kEdgeTopRight || edge == kEdgeBottom || edge == kEdgeBottomRight)
            proposed.right = proposed.left + c + ew - 1;
        sizingByHeight = true;
    } else {
        const int c = int(float(proposed.right - proposed.left - ew + 1) / aspectRatio);
        if (edge == kEdgeTopLeft || edge == kEdgeTopRight)
            proposed.top = proposed.bottom - c - eh + 1;
        else if (edge == kEdgeLeft || edge == kEdgeRight || edge == kEdgeBottomLeft ||
                 edge == kEdgeBottomRight)
            proposed.bottom = proposed.top + c + eh - 1;
        sizingByHeight = false;
    }
}

} // namespace tolvane
