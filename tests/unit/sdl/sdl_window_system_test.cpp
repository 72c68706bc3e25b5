// The SDL window system's windows on the offscreen driver: a window made while OpenGL windows are off takes
// no OpenGL context, so the stage draws it in software.
#include "platform/clock.h"
#include "platform/sdl/sdl_gl_context.h"
#include "platform/sdl/sdl_window_system.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace tolvane {
namespace {

// A software window on the offscreen driver, with what showing it queued already read.
class SdlWindowSystemTest : public ::testing::Test {
protected:
    void openWindow(uint32_t style) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (system.initialize()) GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
        system.setOpenGlWindows(false);
        window = system.createWindow("game", 0, 0, 64, 48, style);
        ASSERT_TRUE(window);
        TWindowMessage drained;
        while (system.peekMessage(drained)) {
        }
    }

    CSdlWindowSystem system;
    std::unique_ptr<IPlatformWindow> window;
};

TEST_F(SdlWindowSystemTest, WindowsTakeOpenGlOnlyWhileAllowed) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (system.initialize()) GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
    system.setOpenGlWindows(false);
    auto plain = system.createWindow("plain", 0, 0, 64, 48, kStylePopup);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(SDL_GetWindowFlags(SDL_GetWindowFromID(plain->getId())) & SDL_WINDOW_OPENGL);
    EXPECT_FALSE(system.getGlContextFactory()(*plain->getNativeWindow()));

    system.setOpenGlWindows(true);
    auto withGl = system.createWindow("gl", 0, 0, 64, 48, kStylePopup);
    ASSERT_TRUE(withGl);
    if (!(SDL_GetWindowFlags(SDL_GetWindowFromID(withGl->getId())) & SDL_WINDOW_OPENGL))
        GTEST_SKIP() << "no OpenGL here";
    EXPECT_TRUE(system.getGlContextFactory()(*withGl->getNativeWindow()));
}

// SDL reports the frame's minimise and maximise buttons only once the window manager has acted: they come as
// the window buttons, unless the change was the program's own.
TEST_F(SdlWindowSystemTest, MinimisedAndMaximisedEventsAreTheFrameButtons) {
    openWindow(kStyleOverlappedWindow);
    if (HasFatalFailure() || IsSkipped()) return;
    auto report = [&](uint8_t windowEvent) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = window->getId();
        event.window.event = windowEvent;
        SDL_PushEvent(&event);
        // Showing the window may have queued messages of its own before this one, and a poll ends at SDL's
        // sentinel of the previous round: a few rounds reach it.
        TWindowMessage message;
        for (int round = 0; round < 3; ++round)
            while (system.peekMessage(message))
                if (message.message == kMsgSysCommand ||
                    (message.message == kMsgSize && message.wParam != kSizeRestored))
                    return std::make_pair(message.message, uint32_t(message.wParam));
        return std::make_pair(uint32_t(kMsgNone), 0u);
    };
    EXPECT_EQ(report(SDL_WINDOWEVENT_MINIMIZED),
              std::make_pair(uint32_t(kMsgSysCommand), uint32_t(kCommandMinimize)));
    EXPECT_EQ(report(SDL_WINDOWEVENT_MAXIMIZED),
              std::make_pair(uint32_t(kMsgSysCommand), uint32_t(kCommandMaximize)));
    window->show(kShowMaximized); // the program's own: no button
    EXPECT_EQ(report(SDL_WINDOWEVENT_MAXIMIZED),
              std::make_pair(uint32_t(kMsgSize), uint32_t(kSizeMaximized)));
    EXPECT_EQ(report(SDL_WINDOWEVENT_MAXIMIZED),
              std::make_pair(uint32_t(kMsgSysCommand), uint32_t(kCommandMaximize)));
}

// A message carries when SDL took its event in, on the engine's clock, not when it was read: a key read late
// still tells when it was pressed.
TEST_F(SdlWindowSystemTest, MessagesTellWhenTheirEventCameOnTheEngineClock) {
    openWindow(kStylePopup);
    if (HasFatalFailure() || IsSkipped()) return;
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = window->getId();
    event.key.keysym.sym = SDLK_RETURN;
    const uint32_t before = tickMs();
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    const uint32_t pushed = tickMs();
    // Read it well after: the engine's clock moves on meanwhile.
    const uint32_t kAgeMs = 300;
    while (tickDiff(tickMs(), pushed) < int32_t(kAgeMs)) SDL_Delay(10);
    TWindowMessage message;
    bool found = false;
    for (int round = 0; round < 3 && !found; ++round)
        while (!found && system.peekMessage(message))
            found = message.message == kMsgKeyDown && message.wParam == kKeyReturn;
    ASSERT_TRUE(found);
    // The two clocks count whole milliseconds from different origins: a step of rounding either way.
    EXPECT_GE(tickDiff(message.time, before), -2);
    EXPECT_LT(tickDiff(message.time, pushed), int32_t(kAgeMs) / 2);
}

// X11 stamps keys and clicks when they happen, on a clock of its own: a key that waited in its queue through
// a long frame still tells when it was pressed, and only the events SDL made from it take that time. The gap
// between the clocks is the smallest seen; a server time far behind is a clock that moved, measured anew.
TEST_F(SdlWindowSystemTest, X11InputTimesCarryTheServerStampOverToTheEngineClock) {
#if defined(SDL_VIDEO_DRIVER_X11)
    openWindow(kStylePopup);
    if (HasFatalFailure() || IsSkipped()) return;
    // An X11 key press of server time serverTime, as SDL hands it over before the key event made from it.
    SDL_SysWMmsg native[3]{};
    int used = 0;
    auto pressAt = [&](unsigned long serverTime) {
        SDL_SysWMmsg& wm = native[used++];
        SDL_VERSION(&wm.version);
        wm.subsystem = SDL_SYSWM_X11;
        wm.msg.x11.event.type = KeyPress;
        wm.msg.x11.event.xkey.time = serverTime;
        SDL_Event event{};
        event.type = SDL_SYSWMEVENT;
        event.syswm.msg = &wm;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        event = SDL_Event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = window->getId();
        event.key.keysym.sym = SDLK_RETURN;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    };
    auto read = [&](uint32_t kind, uint32_t& time) {
        TWindowMessage message;
        for (int round = 0; round < 3; ++round)
            while (system.peekMessage(message))
                if (message.message == kind) {
                    time = message.time;
                    return true;
                }
        return false;
    };
    auto readKey = [&](uint32_t& time) { return read(kMsgKeyDown, time); };
    const unsigned long kServerTime = 4000000000ul; // near the server clock's wrap
    uint32_t first = 0, second = 0, third = 0;
    pressAt(kServerTime);
    ASSERT_TRUE(readKey(first));
    // Pressed 100 ms after the first, taken in 300 ms after it: it keeps the time it was pressed.
    const uint32_t kLateMs = 300;
    while (tickDiff(tickMs(), first) < int32_t(kLateMs)) SDL_Delay(10);
    pressAt(kServerTime + 100);
    ASSERT_TRUE(readKey(second));
    EXPECT_EQ(tickDiff(second, first), 100);
    // A click no X11 event came before (pushed, as a program or a test does) has no time of the server's.
    const uint32_t beforeClick = tickMs();
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.windowID = window->getId();
    click.button.button = SDL_BUTTON_LEFT;
    click.button.state = SDL_PRESSED;
    ASSERT_EQ(SDL_PushEvent(&click), 1);
    uint32_t clicked = 0;
    ASSERT_TRUE(read(kMsgLButtonDown, clicked));
    EXPECT_GE(tickDiff(clicked, beforeClick), -2);
    // A server time far behind: the server's clock moved, and the key counts as made when it came.
    const uint32_t before = tickMs();
    pressAt(kServerTime - 2 * uint32_t(CX11InputTimes::kMaxLagMs));
    ASSERT_TRUE(readKey(third));
    EXPECT_GE(tickDiff(third, before), -2);
#else
    GTEST_SKIP() << "SDL talks to no X11 here";
#endif
}

} // namespace
} // namespace tolvane
