// CMultiTouchBase: recognises taps, long presses, drags and flicks from touch-down, move and up events, and
// reports them through hooks that derived classes fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include "core/geometry.h"

namespace tolvane {

struct TouchRecord {
    TPoint<int> point;
    uint32_t time = 0;
    TPoint<int> startPoint;
    uint32_t startTime = 0;
    uint32_t downTime = 0;
    std::deque<std::pair<TPoint<int>, uint32_t>> history; // earlier points, oldest first
};

// Flick directions.
enum : int { kFlickUp = 0, kFlickRight = 1, kFlickDown = 2, kFlickLeft = 3 };

class CMultiTouchBase {
public:
    static constexpr size_t kMaxHistory = 99;
    // A finger landing later than this after the previous one does not join the gesture.
    static constexpr int32_t kJoinMs = 499;
    // A lift later than this after the touch-down is no flick.
    static constexpr int32_t kFlickMs = 500;
    // A long press needs the finger down longer than this, never farther than kLongPressSlop from the start.
    static constexpr int32_t kLongPressMs = 1000;
    static constexpr int kLongPressSlop = 10;

    virtual ~CMultiTouchBase() = default;

    // Long-press detection, once per frame.
    virtual void update();
    virtual TPoint<int> getGesturePoint() const { return gesturePoint; }
    virtual int getTouchCount() const { return (int)touches.size(); }
    virtual std::map<int, TouchRecord> getTouches() const { return touches; }
    virtual void SetMaxTouches(int count) { maxTouches = count; }
    virtual void SetLongPressEnabled(bool on) { longPressEnabled = on; }
    // A negative threshold switches flick detection off.
    virtual void SetFlickThreshold(int pixels) { flickThreshold = pixels; }
    virtual void onTouchDown(int id, const TPoint<int>& point, uint32_t time);
    virtual void onTouchMove(int id, const TPoint<int>& point, uint32_t time);
    virtual void releaseAllTouches();
    virtual void onTouchUp(int id, const TPoint<int>& point, uint32_t time);

    virtual void OnFirstTouch() {}
    virtual void OnGestureBegin(int) {}
    virtual void OnLongPress() {}
    virtual void OnDrag() {}
    virtual void OnTap(int) {}
    virtual void OnFlick(int) {}
    virtual void OnAllReleased() {}

    int getFingerCount() const { return fingerCount; }
    bool isLongPressEnabled() const { return longPressEnabled; }

protected:
    std::map<int, TouchRecord> touches;
    TPoint<int> gesturePoint{-1, -1};
    int fingerCount = 0;
    uint32_t lastDownTime = 0;
    bool longPressFired = false;
    int maxTouches = -1;
    bool longPressEnabled = false;
    int flickThreshold = 40;
};

} // namespace tolvane
