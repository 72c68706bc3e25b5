/*
 * Clamps the bar's place and range as they are set, derives the thumb from the track left between
 * the two arrows, and maps a pointer to a part that press and drag turn into moves through
 * setPosition. A drag only acts after a press on the thumb has recorded its starting pointer and
 * position.
 */
#include "app/scroll_bar.h"

#include <algorithm>

namespace tolvane {

void CScrollBar::place(int newX, int newY, int newLength, int newThickness, bool newVertical) {
    x = newX;
    y = newY;
    length = std::max(0, newLength);
    thickness = std::max(0, newThickness);
    vertical = newVertical;
}

void CScrollBar::setRange(int newMaximum, int newPage, int newStep) {
    maximum = std::max(0, newMaximum);
    page = std::max(1, newPage);
    step = std::max(1, newStep);
    // chosen is left as it was, so a range that later grows past it restores it: with maximum 50
    // and chosen 70 the position is 50 until maximum is again 70 or more.
    position = std::min(chosen, maximum);
}

bool CScrollBar::setPosition(int wanted) {
    const int clamped = std::max(0, std::min(wanted, maximum));
    chosen = clamped;
    if (clamped == position) return false;
    position = clamped;
    return true;
}

int CScrollBar::trackLength() const {
    return std::max(0, length - 2 * thickness);
}

int CScrollBar::getThumbLength() const {
    const int track = trackLength();
    if (track < kMinThumbLength) return 0;
    // The thumb is to the track what a page is to the whole range.
    const long long whole = (long long)maximum + page;
    // Example: track 100, page 20, maximum 80 gives 100*20/100 = 20 pixels; maximum 980 would give
    // 2, raised to 8.
    return std::max(kMinThumbLength, int((long long)track * page / whole));
}

int CScrollBar::getThumbStart() const {
    const int travel = thumbTravel();
    if (maximum == 0 || travel <= 0) return thickness;
    // Adding maximum/2 rounds to the nearest pixel: travel 80, position 1, maximum 3 gives
    // (80+1)/3 = 27 pixels past the back arrow.
    return thickness + int(((long long)travel * position + maximum / 2) / maximum);
}

CScrollBar::EPart CScrollBar::partAt(int pointerX, int pointerY) const {
    const int across = vertical ? pointerX - x : pointerY - y;
    const int at = along(pointerX, pointerY);
    if (length == 0 || across < 0 || across >= thickness || at < 0 || at >= length) return EPart::kNone;
    // Arrows share a short bar between them.
    const int arrow = std::min(thickness, length / 2);
    if (at < arrow) return EPart::kBackArrow;
    if (at >= length - arrow) return EPart::kForwardArrow;
    const int thumbLength = getThumbLength();
    if (thumbLength == 0) return EPart::kNone;
    const int thumbStart = getThumbStart();
    if (at < thumbStart) return EPart::kBackTrack;
    if (at >= thumbStart + thumbLength) return EPart::kForwardTrack;
    return EPart::kThumb;
}

bool CScrollBar::press(int pointerX, int pointerY) {
    switch (partAt(pointerX, pointerY)) {
    case EPart::kBackArrow:
        return setPosition(position - step);
    case EPart::kForwardArrow:
        return setPosition(position + step);
    case EPart::kBackTrack:
        return setPosition(position - page);
    case EPart::kForwardTrack:
        return setPosition(position + page);
    case EPart::kThumb:
        dragging = true;
        dragPointer = along(pointerX, pointerY);
        dragPosition = position;
        return false;
    default:
        return false;
    }
}

bool CScrollBar::drag(int pointerX, int pointerY) {
    const int travel = thumbTravel();
    if (!dragging || travel <= 0) return false;
    // The thumb moves with the pointer; the position is the thumb's place on its way, rounded.
    const long long moved = (long long)(along(pointerX, pointerY) - dragPointer) * maximum;
    // Rounds half away from zero on both sides, so a drag back mirrors a drag forward; the long
    // long product keeps a large maximum from overflowing.
    const long long offset = moved >= 0 ? (moved + travel / 2) / travel : -((-moved + travel / 2) / travel);
    return setPosition(dragPosition + int(offset));
}

} // namespace tolvane
