// CWindow: one top-level or child window of ours. It creates the platform window, remembers its geometry,
// style and the screen size, and routes every message through the message hooks and then onMessage.
#pragma once

#include "core/geometry.h"
#include "platform/window_message.h"
#include "platform/window_system.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tolvane {

class CWindow;
class INativeWindow;

// A hook sees a message before the window does; false ends processing with result as the answer.
using MessageHook = std::function<bool(CWindow& window, TWindowMessage& message, int64_t& result)>;

// x or y of create and resize: centre on the screen.
constexpr int kCentered = std::numeric_limits<int>::max();

class CWindow {
public:
    CWindow() = default;
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;
    virtual ~CWindow();

    // True on failure: the outer window does not fit the screen, no window system is installed, or it made
    // no window. A client size of 0 makes a window of the screen's size. Title in UTF-8.
    virtual bool create(int x, int y, int clientWidth, int clientHeight, int icon,
                        const std::string& className, const std::string& title, uint32_t style,
                        int showCommand, CWindow* parent);
    // New style, position and outer size; the position, client size and style stored by create stay.
    virtual void resize(int x, int y, int clientWidth, int clientHeight, uint32_t style);
    // Safe to call twice.
    virtual void destroy();
    virtual int getX() const { return x; }
    virtual int getY() const { return y; }
    virtual int getClientWidth() const { return clientWidth; }
    virtual int getClientHeight() const { return clientHeight; }
    virtual float getAspectRatio() const { return aspectRatio; }
    virtual const std::string& getClassName() const { return className; }
    virtual uint32_t getStyle() const { return style; }
    virtual int getShowCommand() const { return showCommand; }
    virtual CWindow* getParent() const { return parent; }
    virtual int getScreenWidth() const { return screenWidth; }
    virtual int getScreenHeight() const { return screenHeight; }
    virtual IPlatformWindow* getHandle() const { return handle.get(); }
    // What the renderers present into; null before create.
    virtual INativeWindow* getDeviceContext() const;
    virtual void addMessageHook(const void* owner, MessageHook hook);
    virtual void removeMessageHook(const void* owner);
    // True lets the message go on to the default handling; false ends it with result.
    virtual bool onMessage(TWindowMessage& message, int64_t& result);

    int getFrameExtraWidth() const { return frameExtraWidth; }
    int getFrameExtraHeight() const { return frameExtraHeight; }
    // Runs the hooks, then onMessage; the answer of the one that ended processing, else 0.
    int64_t dispatch(TWindowMessage& message);
    // Re-reads the screen size (the display changed).
    void readScreenSize();

    // Windows the engine draws over this one in place of native ones, which the game's input must see as
    // such (owner: the object that draws it). One in front (the dialog) takes the foreground from this
    // window while it is open; one over a part of the client area (the ime field, area in client pixels)
    // has the keyboard focus and takes the presses made on it.
    void setDrawnWindowInFront(const void* owner);
    void setDrawnChildWindow(const void* owner, const TRect<int>& area);
    void removeDrawnWindow(const void* owner);
    bool hasDrawnWindowInFront() const { return !drawnInFront.empty(); }
    bool hasDrawnChildWindow() const { return !drawnChildren.empty(); }
    // The client pixel lies on a drawn child window.
    bool isOnDrawnChildWindow(const TPoint<int>& pixel) const;
    // Counts the drawn windows opened and closed, so that the input can tell that one came or went between
    // two of its reads.
    uint32_t getDrawnWindowChanges() const { return drawnWindowChanges; }
    // A drawn window has the keyboard: the one in front, else a child (which has the focus).
    bool hasDrawnKeyboardOwner() const { return !drawnInFront.empty() || !drawnChildren.empty(); }

protected:
    // The rule for the Alt keys while a drawn window has the keyboard; true when it took the message.
    bool keyboardOwnerTakes(const TWindowMessage& message);

    int x = 0, y = 0;
    int clientWidth = 0, clientHeight = 0;
    float aspectRatio = 1.0f;
    std::string className;
    uint32_t style = 0;
    int showCommand = 0;
    CWindow* parent = nullptr;
    int screenWidth = 0, screenHeight = 0;
    int frameExtraWidth = 0, frameExtraHeight = 0;
    std::unique_ptr<IPlatformWindow> handle;
    std::map<const void*, MessageHook> hooks;
    std::set<const void*> drawnInFront;
    std::map<const void*, TRect<int>> drawnChildren;
    uint32_t drawnWindowChanges = 0;
};

// Sends a message to the window it names (the window system's id); 0 when no window of ours has that id.
int64_t windowProc(TWindowMessage& message);
// The window of ours with that platform id, or null.
CWindow* findWindow(uint32_t windowId);

// The top-level windows in creation order; the first is the main window. Main thread only.
std::deque<CWindow*>& windowList();

} // namespace tolvane
