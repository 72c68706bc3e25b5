// CSdlWindowSystem: the window system over SDL2. SDL's events become our message records; posted messages
// travel as SDL user events, so they keep their order with the rest of the queue.
#pragma once

#include "platform/sdl/x11_frame.h"
#include "platform/sdl/x11_input_times.h"
#include "platform/window_system.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

union SDL_Event;

namespace tolvane {

class CSdlWindowSystem : public IWindowSystem {
public:
    CSdlWindowSystem() = default;
    ~CSdlWindowSystem() override;

    // Starts SDL's video and event parts. True on failure (no display driver).
    bool initialize();

    void getScreenSize(int& width, int& height) override;
    void getFrameExtras(uint32_t style, int& width, int& height) override;
    std::unique_ptr<IPlatformWindow> createWindow(const std::string& utf8Title, int x, int y, int outerWidth,
                                                  int outerHeight, uint32_t style) override;
    bool peekMessage(TWindowMessage& message) override;
    EEndRequest peekEndRequest() override;
    bool waitMessage(TWindowMessage& message, uint32_t timeoutMs) override;
    void postMessage(const TWindowMessage& message) override;
    void showMessageBox(const std::string& caption, const std::string& text, bool error) override;
    void showCursor(bool show) override;
    void setClipboardText(const std::string& utf8Text) override;
    std::string getClipboardText() override;
    TGlContextFactory getGlContextFactory() override;
    void setOpenGlWindows(bool on) override { openGlWindows = on; }
    void beginTextInput(int x, int y, int width, int height) override;
    void endTextInput() override;
    void setTextInputRect(int x, int y, int width, int height) override;
    float getDesktopScale() override;

    // Forgets a window that is being destroyed.
    void forgetWindow(uint32_t windowId);
    // The window is being minimised or maximised (windowEvent: SDL's event for it) at our own request: the
    // event that reports it is no press of a frame button.
    void expectStateChange(uint32_t windowId, uint8_t windowEvent);

    // The frame the window manager gives a window of this style: measured once per kind of frame (none,
    // fixed, sizable) on a hidden window, and nothing where the window system cannot tell.
    SFrameExtents getFrame(uint32_t style);

    // The virtual key (0-255) of an SDL key code; 0 for keys without one.
    static uint32_t virtualKeyOf(int32_t sdlKey);

private:
    // Turns one SDL event into messages; false when it means nothing to us.
    bool translate(const SDL_Event& event, TWindowMessage& message);
    // translate, for a message handed to the loop.
    bool take(const SDL_Event& event, TWindowMessage& message);
    uint32_t firstWindow() const { return windows.empty() ? 0 : windows.front(); }
    // A signal that ends the game, caught since the last look, joins the queue as SDL's quit event.
    void queueEndSignal();
    // True (and forgotten) when the window's state change was asked for through expectStateChange.
    bool takeExpectedStateChange(uint32_t windowId, uint8_t windowEvent);

    bool started = false;
    bool openGlWindows = true;
    bool exitTaken = false; // the loop has taken a kMsgDestroy: the game is on its exit path
    uint32_t postedEventType = 0;
    std::vector<uint32_t> windows; // open windows in creation order
    std::vector<uint8_t> rawEvent; // the SDL event behind the last kMsgRawEvent
    int textInputDepth = 0;        // open beginTextInput calls
    bool altKeyTyping = false;     // the last event was a key pressed with Alt, whose text may follow
    CX11InputTimes inputTimes;     // when the X11 keys and clicks now being translated were made
    std::vector<std::pair<uint32_t, uint8_t>> expectedStateChanges; // see expectStateChange
    std::map<uint32_t, SFrameExtents> framesByKind;                 // see getFrame
    // The client size the X server last gave each window (see translate).
    std::map<uint32_t, std::pair<int, int>> configuredSizes;
};

} // namespace tolvane
