#include "app/game_window.h"
#include "tests/support/fake_window_system.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

const uint32_t kFramed = kStyleCaption | kStyleSysMenu | kStyleMinimizeBox;

TEST(Window, CentresAndRoutesMessagesThroughHooksFirst) {
    CFakeWindowSystemScope scope;
    CWindow window;
    ASSERT_FALSE(
        window.create(kCentered, kCentered, 800, 600, 1, "Tolvane", "", kFramed, kShowNormal, nullptr));
    EXPECT_EQ(window.getX(), 560);
    EXPECT_EQ(window.getY(), 240);
    EXPECT_EQ(window.getStyle(), kFramed | kStyleClipChildren);
    EXPECT_EQ(windowList().front(), &window);

    std::vector<int> calls;
    window.addMessageHook(&calls, [&](CWindow&, TWindowMessage& message, int64_t& result) {
        calls.push_back(1);
        result = 7;
        return message.message != kMsgClose;
    });
    TWindowMessage message;
    message.windowId = window.getHandle()->getId();
    message.message = kMsgClose;
    EXPECT_EQ(windowProc(message), 7);
    window.removeMessageHook(&calls);
    EXPECT_EQ(windowProc(message), 0);
    EXPECT_EQ(calls.size(), 1u);
}

TEST(Window, TooLargeForTheScreenFailsWithoutAWindow) {
    CFakeWindowSystemScope scope;
    CWindow window;
    EXPECT_TRUE(window.create(0, 0, 2000, 600, 1, "Tolvane", "", kFramed, kShowNormal, nullptr));
    EXPECT_EQ(window.getHandle(), nullptr);
}

TEST(GameWindow, ShrinksToTheLargestSizeOfTheSameRatio) {
    CFakeWindowSystemScope scope;
    scope.system.screenWidth = 1024;
    scope.system.screenHeight = 600;
    scope.system.frameWidth = 16;
    scope.system.frameHeight = 39;
    CGameWindow window;
    ASSERT_FALSE(
        window.create(kCentered, kCentered, 800, 600, 1, "Tolvane", "", kFramed, kShowNormal, nullptr));
    // 561 high beside the frame, 4:3 -> 748 wide, centred horizontally at the top.
    EXPECT_EQ(window.getClientHeight(), 561);
    EXPECT_EQ(window.getClientWidth(), 748);
    EXPECT_EQ(window.getX(), (1024 - 748) / 2);
    EXPECT_EQ(window.getY(), 0);
}

TEST(GameWindow, FullScreenTogglesBackToTheCreatedPlaceAndStyle) {
    CFakeWindowSystemScope scope;
    CGameWindow window;
    ASSERT_FALSE(window.create(100, 50, 640, 480, 1, "Tolvane", "", kFramed, kShowNormal, nullptr));
    window.resize(0, 0, 320, 240, kStylePopup);
    window.toggleFullscreen();
    EXPECT_TRUE(window.isFullscreen());
    EXPECT_EQ(window.getX(), 0);
    EXPECT_TRUE(scope.system.windows[0].fullscreen);
    window.toggleFullscreen();
    const auto& state = scope.system.windows[0];
    EXPECT_FALSE(state.fullscreen);
    EXPECT_EQ(state.rect.left, 100);
    EXPECT_EQ(state.rect.top, 50);
    EXPECT_EQ(state.rect.right - state.rect.left, 640);
    EXPECT_EQ(state.style, kFramed | kStyleClipChildren);
}

TEST(GameWindow, FixedAspectSizingMovesTheOtherEdge) {
    CFakeWindowSystemScope scope;
    CGameWindow window;
    ASSERT_FALSE(window.create(0, 0, 400, 200, 1, "Tolvane", "", kFramed, kShowNormal, nullptr));
    window.setFixedAspectRatio(true);
    auto sizing = [&](uint32_t edge, TWindowRect rect) {
        TWindowMessage message;
        message.windowId = window.getHandle()->getId();
        message.message = kMsgSizing;
        message.wParam = edge;
        message.rect = rect;
        windowProc(message);
        return message.rect;
    };
    // The right edge drags: the width drives and the bottom follows.
    TWindowRect rect = sizing(kEdgeRight, TWindowRect{0, 0, 800, 200});
    EXPECT_EQ(rect.bottom, 400);
    EXPECT_EQ(rect.right, 800);
    // The bottom edge drags: the height drives and the right edge follows.
    rect = sizing(kEdgeBottom, TWindowRect{0, 0, 400, 450});
    EXPECT_EQ(rect.right, 900);
    // The height drove last and the bottom still moves: it keeps driving during a corner drag.
    rect = sizing(kEdgeBottomRight, TWindowRect{0, 0, 500, 600});
    EXPECT_EQ(rect.right, 1200);
    EXPECT_EQ(rect.bottom, 600);
    // Left and right edges of a height-driven drag stay.
    rect = sizing(kEdgeLeft, TWindowRect{100, 0, 400, 200});
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.bottom, 150);
}

// SDL reports a size only once the player has made it: the window is then corrected to the aspect.
TEST(GameWindow, FixedAspectCorrectsASizeReportedAfterTheFact) {
    CFakeWindowSystemScope scope;
    scope.system.frameWidth = 10;
    scope.system.frameHeight = 30;
    CGameWindow window;
    ASSERT_FALSE(
        window.create(0, 0, 400, 200, 1, "Tolvane", "", kStyleOverlappedWindow, kShowNormal, nullptr));
    window.setFixedAspectRatio(true);
    auto sized = [&](TWindowRect rect) {
        scope.system.windows[0].rect = rect;
        TWindowMessage message;
        message.windowId = window.getHandle()->getId();
        message.message = kMsgSize;
        message.wParam = kSizeRestored;
        windowProc(message);
        const TWindowRect& now = scope.system.windows[0].rect;
        return std::make_pair(now.right - now.left - 10, now.bottom - now.top - 30);
    };
    // Wider: the width drives, from the very first size reported after creation. Taller: the height drives.
    EXPECT_EQ(sized({0, 0, 810, 230}), std::make_pair(800, 400));
    EXPECT_EQ(sized({0, 0, 810, 630}), std::make_pair(1200, 600));
    // A report of the size it has changes nothing.
    EXPECT_EQ(sized(scope.system.windows[0].rect), std::make_pair(1200, 600));
    // A maximise sends no sizing: the size the window system gives a maximised window stays, and so does the
    // first one after it (the way back, or a late report of the maximised size once the game put the window
    // back); the player's next sizing is corrected again.
    TWindowMessage maximize;
    maximize.windowId = window.getHandle()->getId();
    maximize.message = kMsgSysCommand;
    maximize.wParam = kCommandMaximize;
    windowProc(maximize);
    scope.system.windows[0].maximized = true;
    EXPECT_EQ(sized({0, 0, 1034, 779}), std::make_pair(1024, 749));
    scope.system.windows[0].maximized = false;
    EXPECT_EQ(sized({0, 0, 1034, 779}), std::make_pair(1024, 749));
    EXPECT_EQ(sized({0, 0, 1210, 779}), std::make_pair(1200, 600));
    // Without the fixed aspect, or in a window the player cannot size, any size stays.
    window.setFixedAspectRatio(false);
    EXPECT_EQ(sized({0, 0, 510, 530}), std::make_pair(500, 500));
}

} // namespace
} // namespace tolvane
