// CGameWindow: the game's window: it shrinks itself to fit a small screen, switches to full screen and back,
// and can keep its client aspect ratio while the user sizes it.
#pragma once

#include "app/window.h"

namespace tolvane {

class CGameWindow : public CWindow {
public:
    // On a screen too small for the client size, retries once with the largest size of the same aspect
    // ratio that fits beside the frame, centred along the other axis. True on failure.
    bool create(int x, int y, int clientWidth, int clientHeight, int icon, const std::string& className,
                const std::string& title, uint32_t style, int showCommand, CWindow* parent) override;
    int getX() const override { return fullscreen ? 0 : CWindow::getX(); }
    int getY() const override { return fullscreen ? 0 : CWindow::getY(); }
    bool onMessage(TWindowMessage& message, int64_t& result) override;

    virtual void toggleFullscreen();
    virtual bool isFullscreen() const { return fullscreen; }
    virtual bool isFixedAspectRatio() const { return fixedAspectRatio; }
    virtual void setFixedAspectRatio(bool on) { fixedAspectRatio = on; }

protected:
    // Keeps the proposed rectangle of a kMsgSizing at the client aspect ratio, the edge pair that moved from
    // current deciding which dimension drives.
    void adjustSizing(TWindowMessage& message, const TWindowRect& current);
    // The same rule for a size the window system reports after the fact (kMsgSize).
    void keepAspectAfterSizing();

private:
    TWindowRect sizedRect{}; // the outer rectangle at the last kMsgSize
    bool fullscreen = false;
    bool fixedAspectRatio = false;
    bool sizingByHeight = false;
    // Maximised since the last size taken as the player's (see keepAspectAfterSizing).
    bool leavingMaximized = false;
};

} // namespace tolvane
