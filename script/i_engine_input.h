// IEngineInput: the input as the interpreter's frame step sees it: key roles of the key configuration, raw
// key queries for push events and the debug reload key, and the touch binding's long-press switch.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tolvane {

class ISerializable;

// Key roles: the numbers the key configuration binds keys to and the frame step asks for.
enum : int {
    kRoleClick = 0,
    kRoleRightClickEnter = 1,
    kRoleRightClickLeave = 2,
    kRoleHide = 3,
    kRoleShow = 4,
    kRoleBacklogOpen = 5,
    kRoleBacklogClose = 6,
    kRoleBacklogPageUp = 7,
    kRoleBacklogPageDown = 8,
    kRoleAutoModeStart = 9,
    kRoleAutoModeStop = 10,
    kRoleAutoModeStopNoClick = 11,
    kRoleCommandSkipStart = 12,
    kRoleCommandSkipStop = 13,
    kRoleControlSkip = 14,
    kRoleAvoidOn = 15,
    kRoleAvoidOff = 16,
    kRoleCount = 17,
};

class IEngineInput {
public:
    virtual ~IEngineInput() = default;
    // Once per frame, touch first, then the keys.
    virtual void update(uint32_t now) = 0;
    // Clears every key state, so that a click already handled is not seen again.
    virtual void reset() = 0;
    // A key of the role was decided in this frame.
    virtual bool isRoleTriggered(int role) = 0;
    // A key of the control-skip role (14) is held.
    virtual bool isControlSkipHeld() = 0;
    virtual bool isDecide(int key) = 0;
    virtual bool isPush(int key) = 0;
    virtual void setLongPressEnabled(bool on) = 0;
    // The touch binding's click-wait flag (CTolvaneTouch::setClickWait): set on entering a click wait,
    // cleared when a full-window video starts, which drops the touch input made before it.
    virtual void setTouchClickWait(bool /*on*/) {}
    // A touch screen is attached ("s.windowstouch").
    virtual bool isTouchAvailable() { return false; }
    // Set while the dialog tag's dialog is open, so that taps made in it do not reach the game afterwards.
    virtual void setTouchGesturesSuppressed(bool /*on*/) {}
    // Boot: the key configuration goes back to its default bindings.
    virtual void resetKeyConfig() = 0;
    // The key configuration as saved games hold it; null when there is none to save.
    virtual ISerializable* getKeyConfigObject() = 0;
    // A key configuration with the default bindings, for a saved one to be read into.
    virtual std::unique_ptr<ISerializable> makeDefaultKeyConfig() = 0;
    // The role's keys become exactly keys (none when empty), in the key configuration's order.
    virtual void setRoleKeys(int /*role*/, const std::vector<int>& /*keys*/) {}
    // Moves the system cursor to a point of the game screen.
    virtual void warpPointer(int /*x*/, int /*y*/) {}

    // What scripts read and set (the Lua host's methods); an input without them answers false or nothing.
    virtual bool isDown(int /*key*/) { return false; }
    // A key or button is down or has just changed as of the last update: frames must go on running, as a
    // held key sends no event while it stays down.
    virtual bool isAnyKeyActive() { return false; }
    virtual bool isDownEdge(int /*key*/) { return false; }
    virtual bool isUpEdge(int /*key*/) { return false; }
    // The pointer in game coordinates.
    virtual void getPointer(float& x, float& y) { x = y = 0.0f; }
    // The active touches: id -> position in game coordinates.
    virtual std::map<int, std::pair<int, int>> getTouchPoints() { return {}; }
    virtual void setMaxTouches(int /*count*/) {}
    virtual void setFlickThreshold(int /*pixels*/) {}
    // A key's scripted answer (status -1 removes it; key -1 means every key; see CTolvaneInput).
    virtual void overrideKey(int /*key*/, int /*status*/) {}
    virtual void setUseGlobalCapture(bool /*on*/) {}
};

} // namespace tolvane
