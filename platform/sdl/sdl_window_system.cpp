#include "platform/sdl/sdl_window_system.h"

#include "platform/clock.h"
#include "platform/message_box_text.h"
#include "platform/sdl/end_signals.h"
#include "platform/sdl/sdl_gl_context.h"
#include "platform/sdl/sdl_native_window.h"
#include "platform/sdl/window_client_size.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

namespace tolvane {

namespace {

class CSdlPlatformWindow : public IPlatformWindow {
public:
    CSdlPlatformWindow(CSdlWindowSystem& system, SDL_Window* window, const SFrameExtents& frame)
        : system(system), window(window), native(window), id(SDL_GetWindowID(window)), frame(frame) {}
    ~CSdlPlatformWindow() override {
        system.forgetWindow(id);
        SDL_DestroyWindow(window);
    }

    uint32_t getId() const override { return id; }
    INativeWindow* getNativeWindow() override { return &native; }

    void show(int showCommand) override {
        switch (showCommand) {
        case kShowHide:
            SDL_HideWindow(window);
            break;
        case kShowMinimized:
            SDL_ShowWindow(window);
            if (!isMinimized()) system.expectStateChange(id, SDL_WINDOWEVENT_MINIMIZED);
            SDL_MinimizeWindow(window);
            break;
        case kShowMaximized:
            SDL_ShowWindow(window);
            if (!isMaximized()) system.expectStateChange(id, SDL_WINDOWEVENT_MAXIMIZED);
            SDL_MaximizeWindow(window);
            break;
        case kShowRestore:
            SDL_RestoreWindow(window);
            break;
        default:
            SDL_ShowWindow(window);
            if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
            break;
        }
    }

    void setGeometry(int x, int y, int outerWidth, int outerHeight, uint32_t style) override {
        frame = system.getFrame(style);
        // SDL places the client area and takes off the frame it has heard of when it moves a window: what
        // the window manager said of the frame so far must have reached it first.
        SDL_PumpEvents();
        SDL_SetWindowBordered(window, (style & kStylePopup) ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowResizable(window, (style & kStyleThickFrame) ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowSize(window, outerWidth - frame.left - frame.right,
                          outerHeight - frame.top - frame.bottom);
        SDL_SetWindowPosition(window, x + frame.left, y + frame.top);
    }

    void getOuterRect(TWindowRect& rect) const override {
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(window, &x, &y);
        readWindowClientSize(window, width, height);
        rect = TWindowRect{x, y, x + width, y + height};
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) return; // no frame around it then
        rect.left -= frame.left;
        rect.top -= frame.top;
        rect.right += frame.right;
        rect.bottom += frame.bottom;
    }

    bool isMinimized() const override { return (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0; }
    bool isMaximized() const override { return (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0; }
    void setFullscreen(bool on) override {
        SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    void setTitle(const std::string& utf8Title) override { SDL_SetWindowTitle(window, utf8Title.c_str()); }

private:
    CSdlWindowSystem& system;
    SDL_Window* window;
    CSdlNativeWindow native;
    uint32_t id;
    SFrameExtents frame; // what the window manager puts around the client area for the window's style
};

uint32_t mouseButtonMessage(uint8_t button, bool down) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return down ? kMsgLButtonDown : kMsgLButtonUp;
    case SDL_BUTTON_RIGHT:
        return down ? kMsgRButtonDown : kMsgRButtonUp;
    case SDL_BUTTON_MIDDLE:
        return down ? kMsgMButtonDown : kMsgMButtonUp;
    default:
        return kMsgNone;
    }
}

} // namespace

CSdlWindowSystem::~CSdlWindowSystem() {
    if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool CSdlWindowSystem::initialize() {
    // Frames reach the window through its surface. Letting SDL put a GPU renderer behind that surface would
    // start a GL context (with software rasteriser threads on a headless machine) for a plain copy, which
    // costs most of a second at start-up.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    // Closing the last window is the close button and nothing more: SDL would add a quit event, which stands
    // for a termination request here, and the button's handler would run twice.
    SDL_SetHintWithPriority(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0", SDL_HINT_OVERRIDE);
    // The signals that end the game are ours (platform/sdl/end_signals.h), not SDL's: it catches SIGINT and
    // SIGTERM only, and a closed terminal's SIGHUP would kill the game without its exit save.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return true;
    started = true;
    installEndSignalHandlers();
    // SDL turns text input on by itself; left on, an input method would take the game's keys.
    SDL_StopTextInput();
    CX11InputTimes::enable();
    postedEventType = SDL_RegisterEvents(1);
    return postedEventType == uint32_t(-1);
}

void CSdlWindowSystem::getScreenSize(int& width, int& height) {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        width = height = 0;
        return;
    }
    width = mode.w;
    height = mode.h;
}

void CSdlWindowSystem::getFrameExtras(uint32_t style, int& width, int& height) {
    const SFrameExtents frame = getFrame(style);
    width = frame.left + frame.right;
    height = frame.top + frame.bottom;
}

namespace {
Uint32 windowFlagsOf(uint32_t style) {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (style & kStylePopup) flags |= SDL_WINDOW_BORDERLESS;
    if (style & kStyleThickFrame) flags |= SDL_WINDOW_RESIZABLE;
    return flags;
}
} // namespace

SFrameExtents CSdlWindowSystem::getFrame(uint32_t style) {
    if (!started || (style & kStylePopup)) return SFrameExtents();
    // The window manager draws the frame outside the client area, and tells its size only of a window: a
    // hidden one of the same kind, never shown, asks it. Its answer holds for every window of that kind.
    const uint32_t kind = style & kStyleThickFrame;
    auto known = framesByKind.find(kind);
    if (known != framesByKind.end()) return known->second;
    SFrameExtents frame;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && SDL_strcmp(driver, "x11") == 0) {
        if (SDL_Window* probe = SDL_CreateWindow("", 0, 0, 64, 64, windowFlagsOf(style))) {
            if (!requestX11FrameExtents(probe, frame)) frame = SFrameExtents();
            SDL_DestroyWindow(probe);
        }
    }
    framesByKind[kind] = frame;
    return frame;
}

std::unique_ptr<IPlatformWindow> CSdlWindowSystem::createWindow(const std::string& utf8Title, int x, int y,
                                                                int outerWidth, int outerHeight,
                                                                uint32_t style) {
    if (!started) return nullptr;
    const Uint32 flags = windowFlagsOf(style);
    // SDL sizes the client area; the window manager puts the frame's top-left corner where a new window
    // asks to be.
    const SFrameExtents frame = getFrame(style);
    const int width = outerWidth - frame.left - frame.right, height = outerHeight - frame.top - frame.bottom;
    // Windows can take an OpenGL context for the GPU renderer; where OpenGL cannot be loaded the window is
    // made without, and the stage draws in software.
    SDL_Window* window = nullptr;
    if (openGlWindows && !glSwitchedOff())
        window = SDL_CreateWindow(utf8Title.c_str(), x, y, width, height, flags | SDL_WINDOW_OPENGL);
    if (!window) window = SDL_CreateWindow(utf8Title.c_str(), x, y, width, height, flags);
    if (!window) return nullptr;
    auto created = std::make_unique<CSdlPlatformWindow>(*this, window, frame);
    windows.push_back(created->getId());
    return created;
}

TGlContextFactory CSdlWindowSystem::getGlContextFactory() {
    return createSdlGlContext;
}

void CSdlWindowSystem::forgetWindow(uint32_t windowId) {
    windows.erase(std::remove(windows.begin(), windows.end(), windowId), windows.end());
    configuredSizes.erase(windowId);
    expectedStateChanges.erase(std::remove_if(expectedStateChanges.begin(), expectedStateChanges.end(),
                                              [windowId](const std::pair<uint32_t, uint8_t>& change) {
                                                  return change.first == windowId;
                                              }),
                               expectedStateChanges.end());
}

void CSdlWindowSystem::queueEndSignal() {
    if (takeEndSignal() == 0) return;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

bool CSdlWindowSystem::peekMessage(TWindowMessage& message) {
    if (!started) return false;
    queueEndSignal();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        message = TWindowMessage();
        if (take(event, message)) return true;
    }
    return false;
}

bool CSdlWindowSystem::take(const SDL_Event& event, TWindowMessage& message) {
    if (!translate(event, message)) return false;
    if (message.message == kMsgDestroy) exitTaken = true;
    return true;
}

bool CSdlWindowSystem::waitMessage(TWindowMessage& message, uint32_t timeoutMs) {
    if (!started) return false;
    queueEndSignal();
    SDL_Event event;
    // The window system's own events only tell the time of the input events after them: they go on waiting.
    const uint32_t start = tickMs();
    for (;;) {
        const int32_t left = int32_t(timeoutMs) - tickDiff(tickMs(), start);
        if (!SDL_WaitEventTimeout(&event, std::max(left, 0))) return false;
        message = TWindowMessage();
        // An event with no message of ours (a pad moved, a device came) still ends the wait: the caller's
        // next frame reads the devices.
        const bool made = take(event, message);
        if (event.type != SDL_SYSWMEVENT || made) return made;
    }
}

EEndRequest CSdlWindowSystem::peekEndRequest() {
    if (!started) return EEndRequest::kNone;
    if (exitTaken) return EEndRequest::kTerminate;
    queueEndSignal();
    SDL_PumpEvents();
    SDL_Event events[64];
    if (SDL_PeepEvents(events, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return EEndRequest::kTerminate;
    EEndRequest found = EEndRequest::kNone;
    // Only the first events of a kind are looked at: a close or an exit the game posted sits among few.
    int count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, postedEventType, postedEventType);
    for (int i = 0; i < count; ++i) {
        if (uint32_t(events[i].user.code) == kMsgDestroy) return EEndRequest::kTerminate;
        if (uint32_t(events[i].user.code) == kMsgClose) found = EEndRequest::kClose;
    }
    count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < count; ++i)
        if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) found = EEndRequest::kClose;
    return found;
}

void CSdlWindowSystem::postMessage(const TWindowMessage& message) {
    if (!started) return;
    SDL_Event event{};
    event.type = postedEventType;
    event.user.windowID = message.windowId;
    event.user.code = int32_t(message.message);
    event.user.data1 = reinterpret_cast<void*>(uintptr_t(message.wParam));
    event.user.data2 = reinterpret_cast<void*>(intptr_t(message.lParam));
    SDL_PushEvent(&event);
}

void CSdlWindowSystem::showMessageBox(const std::string& caption, const std::string& text, bool error) {
    writeMessageBoxText(caption, text);
    // SDL's simple box needs no window and no started video subsystem: a failure before start-up still
    // shows one whenever a display is there.
    const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
    if (!started) {
        const char* wanted = std::getenv("SDL_VIDEODRIVER");
        const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        driver = wanted ? wanted : display ? "x11" : nullptr;
    }
    if (messageBoxesSuppressed(driver)) return;
    // The box is a process SDL forks and waits for: it goes with the game, by an end signal or by the game's
    // death, and none is shown once the game is asked to end (its text is on standard error).
    CForkedChildScope boxProcess;
    if (boxProcess.endSignalArrived()) return;
    if (SDL_ShowSimpleMessageBox(error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION, caption.c_str(),
                                 text.c_str(), nullptr) != 0 &&
        !boxProcess.endSignalArrived())
        writeMessageBoxText("", std::string("(the message box could not be shown: ") + SDL_GetError() + ")");
}

void CSdlWindowSystem::beginTextInput(int x, int y, int width, int height) {
    if (!started) return;
    SDL_Rect rect{x, y, width, height};
    SDL_SetTextInputRect(&rect);
    if (textInputDepth++ == 0) SDL_StartTextInput();
}

void CSdlWindowSystem::endTextInput() {
    if (!started || textInputDepth == 0) return;
    if (--textInputDepth == 0) SDL_StopTextInput();
}

void CSdlWindowSystem::setTextInputRect(int x, int y, int width, int height) {
    if (!started || textInputDepth == 0) return;
    SDL_Rect rect{x, y, width, height};
    SDL_SetTextInputRect(&rect);
}

float CSdlWindowSystem::getDesktopScale() {
    float vertical = 0.0f;
    if (!started || SDL_GetDisplayDPI(0, nullptr, nullptr, &vertical) != 0 || vertical <= 0.0f) return 1.0f;
    return vertical / 96.0f;
}

void CSdlWindowSystem::setClipboardText(const std::string& utf8Text) {
    // SDL takes a zero-terminated text: the clipboard ends at an embedded zero, as a C string would.
    SDL_SetClipboardText(utf8Text.c_str());
}

std::string CSdlWindowSystem::getClipboardText() {
    if (!started) return std::string();
    // SDL hands over a copy of its own, empty when the clipboard holds no text.
    char* text = SDL_GetClipboardText();
    if (!text) return std::string();
    std::string utf8(text);
    SDL_free(text);
    return utf8;
}

void CSdlWindowSystem::showCursor(bool show) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

uint32_t CSdlWindowSystem::virtualKeyOf(int32_t key) {
    if (key >= SDLK_a && key <= SDLK_z) return uint32_t('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return uint32_t('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70u + uint32_t(key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 0x61u + uint32_t(key - SDLK_KP_1);
    switch (key) {
    case SDLK_BACKSPACE:
        return kKeyBackspace;
    case SDLK_TAB:
        return kKeyTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return kKeyReturn;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return kKeyShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return kKeyControl;
    case SDLK_LALT:
    case SDLK_RALT:
        return kKeyMenu;
    case SDLK_PAUSE:
        return 0x13;
    case SDLK_ESCAPE:
        return kKeyEscape;
    case SDLK_SPACE:
        return kKeySpace;
    case SDLK_PAGEUP:
        return 0x21;
    case SDLK_PAGEDOWN:
        return 0x22;
    case SDLK_END:
        return kKeyEnd;
    case SDLK_HOME:
        return kKeyHome;
    case SDLK_LEFT:
        return kKeyLeft;
    case SDLK_UP:
        return 0x26;
    case SDLK_RIGHT:
        return kKeyRight;
    case SDLK_DOWN:
        return 0x28;
    case SDLK_INSERT:
        return 0x2D;
    case SDLK_DELETE:
        return kKeyDelete;
    case SDLK_KP_0:
        return 0x60;
    default:
        return 0;
    }
}

void CSdlWindowSystem::expectStateChange(uint32_t windowId, uint8_t windowEvent) {
    expectedStateChanges.emplace_back(windowId, windowEvent);
}

bool CSdlWindowSystem::takeExpectedStateChange(uint32_t windowId, uint8_t windowEvent) {
    const auto found = std::find(expectedStateChanges.begin(), expectedStateChanges.end(),
                                 std::make_pair(windowId, windowEvent));
    if (found == expectedStateChanges.end()) return false;
    expectedStateChanges.erase(found);
    return true;
}

bool CSdlWindowSystem::translate(const SDL_Event& event, TWindowMessage& message) {
    // SDL queues a key's typed text right after the key: only the event after an Alt key is its text.
    const bool typedWithAlt = altKeyTyping;
    altKeyTyping = false;
    // SDL stamps an event on its own clock when it takes it from the window system; its age now carries it
    // over to ours.
    const int32_t age = int32_t(SDL_GetTicks() - event.common.timestamp);
    message.time = tickMs() - uint32_t(std::max(age, 0));
    // Keys and clicks may have waited in the window system's queue before SDL took them: the window system's
    // own time for them is the closer one.
    inputTimes.onEvent(event, message.time);
    inputTimes.getCurrent(message.time);
    uint32_t configuredId = 0;
    int configuredWidth = 0, configuredHeight = 0;
    if (readConfiguredSize(event, windows.data(), int(windows.size()), configuredId, configuredWidth,
                           configuredHeight)) {
        // SDL takes a full-screen window for the desktop's size from the moment it asks, and reports no
        // change when the window gets that size later (a window manager's doing) or another one (a player
        // sizing it where no window manager does): the server's word is the only news of it.
        const std::pair<int, int> size(configuredWidth, configuredHeight);
        auto known = configuredSizes.find(configuredId);
        const bool changed = known == configuredSizes.end() || known->second != size;
        configuredSizes[configuredId] = size;
        SDL_Window* window = SDL_GetWindowFromID(configuredId);
        if (!changed || !window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) return false;
        message.windowId = configuredId;
        message.message = kMsgSize;
        message.wParam = kSizeRestored;
        return true;
    }
    if (event.type == postedEventType) {
        message.windowId = event.user.windowID;
        message.message = uint32_t(event.user.code);
        message.wParam = uint64_t(reinterpret_cast<uintptr_t>(event.user.data1));
        message.lParam = int64_t(reinterpret_cast<intptr_t>(event.user.data2));
        return true;
    }
    switch (event.type) {
    case SDL_QUIT:
        // A signal that ends the game (queueEndSignal turns it into this): a closed terminal, a logout,
        // shutdown, a service manager or Ctrl+C asks the process to end. That is no window button the script
        // could take: the game ends through the exit path, saving as a closed window does.
        message.windowId = firstWindow();
        message.message = kMsgDestroy;
        return message.windowId != 0;
    case SDL_WINDOWEVENT:
        message.windowId = event.window.windowID;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            message.message = kMsgClose;
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
            message.message = kMsgSize;
            message.wParam = kSizeRestored;
            return true;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_MAXIMIZED: {
            const bool minimized = event.window.event == SDL_WINDOWEVENT_MINIMIZED;
            // A change this process asked for, or one of a full-screen window (which has no frame: SDL
            // minimises it when it loses the focus), is no press of a frame button.
            SDL_Window* window = SDL_GetWindowFromID(event.window.windowID);
            const bool fullscreen = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
            if (takeExpectedStateChange(event.window.windowID, event.window.event) || fullscreen) {
                message.message = kMsgSize;
                message.wParam = minimized ? kSizeMinimized : kSizeMaximized;
            } else {
                message.message = kMsgSysCommand;
                message.wParam = minimized ? kCommandMinimize : kCommandMaximize;
            }
            return true;
        }
        case SDL_WINDOWEVENT_EXPOSED:
            message.message = kMsgPaint;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            message.message = kMsgFocus;
            message.wParam = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? 1 : 0;
            return true;
        default:
            return false;
        }
    case SDL_DISPLAYEVENT:
        message.windowId = firstWindow();
        message.message = kMsgDisplayChange;
        return message.windowId != 0;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool down = event.type == SDL_KEYDOWN;
        message.windowId = event.key.windowID;
        message.wParam = virtualKeyOf(event.key.keysym.sym);
        message.lParam = event.key.repeat ? 1 : 0;
        const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0 || message.wParam == kKeyMenu;
        message.message = alt ? (down ? kMsgSysKeyDown : kMsgSysKeyUp) : (down ? kMsgKeyDown : kMsgKeyUp);
        // What the key types with Alt is a shortcut's letter, not text. Only the left Alt counts, without
        // Ctrl: the right one is AltGr on many layouts, which types the characters a text box must take ("@"
        // on a German keyboard), as Ctrl+Alt does on Windows.
        altKeyTyping =
            down && (event.key.keysym.mod & KMOD_LALT) != 0 && (event.key.keysym.mod & KMOD_CTRL) == 0;
        return message.wParam != 0;
    }
    case SDL_MOUSEMOTION:
        message.windowId = event.motion.windowID;
        message.message = kMsgMouseMove;
        message.x = event.motion.x;
        message.y = event.motion.y;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        message.windowId = event.button.windowID;
        message.message = mouseButtonMessage(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
        message.x = event.button.x;
        message.y = event.button.y;
        return message.message != kMsgNone;
    case SDL_MOUSEWHEEL:
        message.windowId = event.wheel.windowID;
        message.message = kMsgMouseWheel;
        message.lParam = int64_t(event.wheel.y) * 120;
        return event.wheel.y != 0;
    case SDL_TEXTINPUT:
        message.windowId = event.text.windowID;
        message.message = typedWithAlt ? kMsgSysChar : kMsgTextInput;
        message.text = event.text.text;
        return true;
    case SDL_TEXTEDITING:
        message.windowId = event.edit.windowID;
        message.message = kMsgTextEditing;
        message.text = event.edit.text;
        message.x = event.edit.start;
        message.y = event.edit.length;
        return true;
    case SDL_JOYAXISMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        // For the input objects, which read these themselves.
        rawEvent.assign(reinterpret_cast<const uint8_t*>(&event),
                        reinterpret_cast<const uint8_t*>(&event) + sizeof event);
        message.windowId = firstWindow();
        message.message = kMsgRawEvent;
        message.native = rawEvent.data();
        return message.windowId != 0;
    default:
        return false;
    }
}

} // namespace tolvane
