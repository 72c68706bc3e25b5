// TWindowMessage: one message for a window of ours, the record that the window system's events become
// before they go through a window's hooks and its message handler. Codes and parameters are our own.
#pragma once

#include "platform/clock.h"

#include <cstdint>
#include <string>

namespace tolvane {

enum WindowMessageCode : uint32_t {
    kMsgNone = 0,
    kMsgDestroy, // the window is going away (or the process is asked to end): the game saves, posts kMsgQuit
    kMsgClose,   // the close button or the window manager's close request
    kMsgQuit,    // ends the message loop
    kMsgSize,    // wParam: kSizeRestored, kSizeMinimized or kSizeMaximized; x, y: the client size
    kMsgSizing,  // wParam: the dragged edge (kEdge*); rect: the proposed outer rectangle, to adjust
    kMsgPaint,   // the window system lost the window's pixels (exposed)
    kMsgDisplayChange, // the screen's resolution changed
    kMsgKeyDown,       // wParam: virtual key (0-255); lParam: 1 for a repeat
    kMsgKeyUp,
    kMsgSysKeyDown, // a key pressed while Alt is held, and Alt itself (virtual key 0x12)
    kMsgSysKeyUp,
    kMsgMouseMove, // x, y: client coordinates
    kMsgLButtonDown,
    kMsgLButtonUp,
    kMsgRButtonDown,
    kMsgRButtonUp,
    kMsgMButtonDown,
    kMsgMButtonUp,
    kMsgMouseWheel, // lParam: the delta, 120 per notch up, -120 per notch down
    // The frame's minimise or maximise button (or the window manager's shortcut for it); wParam:
    // kCommandMinimize or kCommandMaximize. X11 and Wayland tell only once the window is minimised or
    // maximised, so this comes then, in place of the kMsgSize of that state.
    kMsgSysCommand,
    kMsgTextInput,   // text: UTF-8
    kMsgTextEditing, // text: UTF-8 composition; x: cursor; y: selection length
    // text: UTF-8 typed with Alt held (a shortcut's letter, as the window system reports it): no text box
    // takes it.
    kMsgSysChar,
    kMsgFocus, // wParam: 1 gained, 0 lost
    // The window system holds the main thread in a loop of its own (moving, sizing, a menu): frames must go
    // on from another thread meanwhile. The layer sends these around such loops, and tests fire them.
    kMsgEnterSizeMove,
    kMsgExitSizeMove,
    kMsgEnterMenuLoop,
    kMsgExitMenuLoop,
    kMsgCaptureChanged,
    kMsgNcLButtonDown, // wParam: the hit-test area (kHit*)
    kMsgNcRButtonDown,
    kMsgContextMenu,
    kMsgHScroll, // wParam: kScrollEnd ends the scroll
    kMsgVScroll,
    // Raw events the input objects read (keyboard state, joystick, touch) travel as this code with the
    // window system's own event in native; nothing here interprets them.
    kMsgRawEvent,
    kMsgUser = 0x400, // first code free for the engine's own messages
};

enum : uint32_t { kSizeRestored = 0, kSizeMinimized = 1, kSizeMaximized = 2 };
enum : uint32_t { kCommandMinimize = 1, kCommandMaximize = 2 };
enum : uint32_t { kScrollEnd = 8 };
enum : uint32_t {
    kHitCaption = 2,
    kHitSysMenu = 3,
    kHitHScroll = 6,
    kHitVScroll = 7,
    kHitMinButton = 8,
    kHitMaxButton = 9,
    kHitClose = 20
};
// The dragged edge or corner of a kMsgSizing.
enum : uint32_t {
    kEdgeLeft = 1,
    kEdgeRight = 2,
    kEdgeTop = 3,
    kEdgeTopLeft = 4,
    kEdgeTopRight = 5,
    kEdgeBottom = 6,
    kEdgeBottomLeft = 7,
    kEdgeBottomRight = 8,
};

// Virtual keys the window system reports and the shell, its dialogs and text boxes read.
enum : uint32_t {
    kKeyBackspace = 0x08,
    kKeyTab = 0x09,
    kKeyReturn = 0x0D,
    kKeyShift = 0x10,
    kKeyControl = 0x11,
    kKeyMenu = 0x12,
    kKeyEscape = 0x1B,
    kKeySpace = 0x20,
    kKeyEnd = 0x23,
    kKeyHome = 0x24,
    kKeyLeft = 0x25,
    kKeyRight = 0x27,
    kKeyDelete = 0x2E,
    kKeyF4 = 0x73,
    kKeyF10 = 0x79,
};

struct TWindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct TWindowMessage {
    uint32_t windowId = 0; // the target window; 0 for a thread message such as kMsgQuit
    uint32_t message = kMsgNone;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    int x = 0, y = 0;
    TWindowRect rect;
    std::string text;
    const void* native = nullptr; // the window system's event for kMsgRawEvent, valid during dispatch
    // When the player made it (tickMs clock): a message may be handled well after its key or click when a
    // frame runs late. The window system sets it from its own event time; a message made without one
    // counts as made now.
    uint32_t time = tickMs();
};

} // namespace tolvane
