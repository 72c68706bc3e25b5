/*
 * Tracks each finger by id and turns its events into gesture hooks. The first finger starts a
 * one-finger gesture. Fingers landing within kJoinMs of the previous one restart the gesture with
 * the larger count. The last lift reports a tap unless a flick was found. update, called each
 * frame, fires the long press; lifts after it report nothing until every finger is up.
 */
#include "app/touch_base.h"

#include <cstdlib>
#include <vector>

#include "platform/clock.h"

namespace tolvane {

void CMultiTouchBase::onTouchDown(int id, const TPoint<int>& point, uint32_t time) {
    // maxTouches -1 means no cap. The cap compares fingerCount rather than touches, so fingers
    // that did not join the gesture do not count toward it.
    if (maxTouches >= 0 && fingerCount >= maxTouches) return;
    if (touches.empty()) OnFirstTouch();
    TouchRecord record;
    record.point = record.startPoint = point;
    record.time = record.startTime = record.downTime = time;
    touches[id] = record;
    // After a long press, new fingers are tracked but start no gesture.
    if (longPressFired) return;
    if (touches.size() == 1) {
        fingerCount = 1;
        gesturePoint = point;
        OnGestureBegin(1);
        lastDownTime = time;
    } else if (tickDiff(time, lastDownTime) > kJoinMs) {
        lastDownTime = time;
    } else {
        fingerCount = (int)touches.size();
        // A multi-finger gesture has no single point, so the point is reported as (-1, -1).
        gesturePoint = TPoint<int>(-1, -1);
        OnGestureBegin(fingerCount);
        lastDownTime = time;
    }
}

void CMultiTouchBase::onTouchMove(int id, const TPoint<int>& point, uint32_t time) {
    auto found = touches.find(id);
    if (found == touches.end()) return;
    TouchRecord& record = found->second;
    // Each move stores the previous point before replacing it, keeping at most kMaxHistory entries
    // and dropping the oldest.
    if (record.history.size() >= kMaxHistory) record.history.pop_front();
    record.history.emplace_back(record.point, record.time);
    record.point = point;
    record.time = time;
    // Only a lone finger drags; with several down, moves update their records silently.
    if (!longPressFired && touches.size() == 1) {
        gesturePoint = point;
        OnDrag();
    }
}

void CMultiTouchBase::onTouchUp(int id, const TPoint<int>&, uint32_t time) {
    auto found = touches.find(id);
    if (found == touches.end()) return;
    const TouchRecord& record = found->second;
    bool flicked = false;
    // A flick needs a one-finger gesture, at least one move and a lift within kFlickMs. It is
    // measured from the oldest kept history point to the last moved point.
    if (!longPressFired && flickThreshold >= 0 && fingerCount == 1 && !record.history.empty() &&
        tickDiff(time, record.downTime) <= kFlickMs) {
        const TPoint<int>& start = record.history.front().first;
        // A start with a negative coordinate is not measured.
        if (start.getX() >= 0 && start.getY() >= 0) {
            // The lift's own point is not used: some screens report it where the finger left the glass.
            const int dx = record.point.getX() - start.getX();
            const int dy = record.point.getY() - start.getY();
            // The larger axis decides, and a tie tests the vertical axis only. E.g. threshold 40,
            // dx 50, dy -30 gives a right flick; dx 30, dy 30 gives no flick.
            if (std::abs(dx) > std::abs(dy) && std::abs(dx) > flickThreshold) {
                OnFlick(dx > 0 ? kFlickRight : kFlickLeft);
                flicked = true;
            } else if (std::abs(dy) > flickThreshold) {
                OnFlick(dy > 0 ? kFlickDown : kFlickUp);
                flicked = true;
            }
        }
    }
    touches.erase(found);
    // Fingers lifted after a long press report no tap; the flag resets when the last one leaves.
    if (longPressFired) {
        if (touches.empty()) {
            longPressFired = false;
            OnAllReleased();
        }
        return;
    }
    if (touches.empty()) {
        // The tap carries the finger count of the last joined gesture, not the number of touches
        // just lifted.
        if (!flicked) OnTap(fingerCount);
        fingerCount = 0;
        OnAllReleased();
    }
}

void CMultiTouchBase::releaseAllTouches() {
    // The ids are copied first because onTouchUp erases from touches.
    std::vector<int> ids;
    for (const auto& entry : touches) ids.push_back(entry.first);
    const uint32_t now = tickMs();
    for (int id : ids) onTouchUp(id, TPoint<int>(-1, -1), now);
}

void CMultiTouchBase::update() {
    // Runs only while the gesture counts one finger and no long press has fired.
    if (longPressFired || !longPressEnabled || fingerCount != 1 || touches.empty()) return;
    const TouchRecord& record = touches.begin()->second;
    // The finger must have been down longer than kLongPressMs, and every stored point plus the
    // current one must stay within kLongPressSlop of the start on each axis. E.g. from a start of
    // (100,100), (108,95) passes but (112,100) fails.
    if (tickDiff(tickMs(), record.downTime) <= kLongPressMs) return;
    auto near = [&record](const TPoint<int>& point) {
        return std::abs(point.getX() - record.startPoint.getX()) <= kLongPressSlop &&
               std::abs(point.getY() - record.startPoint.getY()) <= kLongPressSlop;
    };
    for (const auto& entry : record.history)
        if (!near(entry.first)) return;
    // The finger's latest point is not in the history yet: a finger dragged away and held there is no
    // long press either.
    if (!near(record.point)) return;
    OnLongPress();
    longPressFired = true;
    // longPressFired stays set until every finger has lifted, which blocks further gestures and
    // taps.
    fingerCount = 0;
}

} // namespace tolvane
