// IWindowSystem and IPlatformWindow: the windows, the event queue, the screen and the message boxes as the
// shell sees them. The executable installs the SDL implementation; tests install a fake one.
#pragma once

#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/window_message.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tolvane {

class INativeWindow;

// Window styles of our own; the window system maps them to what it can do.
enum : uint32_t {
    kStyleCaption = 0x01,
    kStyleSysMenu = 0x02,
    kStyleMinimizeBox = 0x04,
    kStyleMaximizeBox = 0x08,
    kStyleThickFrame = 0x10, // can be sized by the user
    kStylePopup = 0x20,      // no frame, no caption
    kStyleClipChildren = 0x40,
    kStyleOverlappedWindow =
        kStyleCaption | kStyleSysMenu | kStyleMinimizeBox | kStyleMaximizeBox | kStyleThickFrame,
};

// Show commands.
// kShowRestore brings a minimised or maximised window back to its size and place before that.
enum : int { kShowHide = 0, kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3, kShowRestore = 9 };

class IPlatformWindow {
public:
    virtual ~IPlatformWindow() = default;
    // Non-zero, unique among the open windows; messages name their window by it.
    virtual uint32_t getId() const = 0;
    // The renderers' view of the window.
    virtual INativeWindow* getNativeWindow() = 0;
    virtual void show(int showCommand) = 0;
    // Places the outer window and gives it a new style.
    virtual void setGeometry(int x, int y, int outerWidth, int outerHeight, uint32_t style) = 0;
    virtual void getOuterRect(TWindowRect& rect) const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isMaximized() const = 0;
    virtual void setFullscreen(bool on) = 0;
    virtual void setTitle(const std::string& utf8Title) = 0;
};

// A message waiting in the queue that asks the game to end: a window's close (which a script may take) or a
// termination request (the exit path, whatever the script holds).
enum class EEndRequest { kNone, kClose, kTerminate };

class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;
    virtual void getScreenSize(int& width, int& height) = 0;
    // Outer size minus client size of a window of this style.
    virtual void getFrameExtras(uint32_t style, int& width, int& height) = 0;
    // A new, hidden window of the outer rectangle; null on failure.
    virtual std::unique_ptr<IPlatformWindow> createWindow(const std::string& utf8Title, int x, int y,
                                                          int outerWidth, int outerHeight,
                                                          uint32_t style) = 0;
    // Takes the next waiting message, without waiting; false when none waits.
    virtual bool peekMessage(TWindowMessage& message) = 0;
    // Takes the next message, waiting up to timeoutMs for one (the calling thread sleeps meanwhile); false
    // when none came, or when the wait ended for an event that makes no message. A system that cannot wait
    // for its events sleeps the time out and looks once more.
    virtual bool waitMessage(TWindowMessage& message, uint32_t timeoutMs) {
        if (peekMessage(message)) return true;
        sleepMs(timeoutMs);
        return peekMessage(message);
    }
    // Queues a message behind those waiting. Safe from any thread.
    virtual void postMessage(const TWindowMessage& message) = 0;
    // Takes in what the system has for the queue and says whether a message that asks the game to end waits
    // there (a termination request before a close), taking nothing: the message loop handles it as ever once
    // it runs again. For code on the main thread that holds it and cannot return to the loop. A kMsgDestroy
    // the loop has already taken still counts: the exit path that it started must not be held either.
    virtual EEndRequest peekEndRequest() { return EEndRequest::kNone; }
    // Shows a box with an OK button and returns when it is closed. Caption and text (UTF-8) also go to
    // standard error, and no box is shown when no real display is in use, so nothing waits for a person.
    virtual void showMessageBox(const std::string& caption, const std::string& text, bool error) = 0;
    // The cursor's display count, as the mouse tag and the auto-hide use it.
    virtual void showCursor(bool show) = 0;
    // Makes OpenGL contexts for this system's windows; empty where the system has none (then the stage
    // draws in software).
    virtual TGlContextFactory getGlContextFactory() { return TGlContextFactory(); }
    // Whether windows made from now on can take an OpenGL context (they can unless told otherwise). Making
    // a window for OpenGL loads the driver, a large part of start-up that a forced software renderer never
    // uses.
    virtual void setOpenGlWindows(bool) {}
    // Text entry through the input method: between begin and end, typed characters arrive as kMsgTextInput
    // and the composition as kMsgTextEditing. Calls nest; the input method follows the outermost pair.
    // (x, y, width, height): where the text is typed, in client pixels, for the input method's windows.
    virtual void beginTextInput(int, int, int, int) {}
    virtual void endTextInput() {}
    // Moves where the text is typed (client pixels) while text input is on, as the window changes size.
    virtual void setTextInputRect(int, int, int, int) {}
    // Screen pixels per 96 dots per inch, for a dialog that follows the desktop's scaling.
    virtual float getDesktopScale() { return 1.0f; }
    // Puts UTF-8 text on the system clipboard; a system without one ignores it.
    virtual void setClipboardText(const std::string& /*utf8Text*/) {}
    // The system clipboard's text in UTF-8; empty when it holds none or the system has no clipboard.
    virtual std::string getClipboardText() { return std::string(); }
};

// The process-wide window system; null until the executable or a test installs one. The installer keeps
// ownership.
IWindowSystem* getWindowSystem();
void setWindowSystem(IWindowSystem* system);

// Whether the installed window system has a close or a termination request waiting (peekEndRequest): the
// way out for a wait on the main thread that cannot return to the message loop. False without one.
bool isEndRequested();

} // namespace tolvane
