// CScrollBar: one scroll bar of an engine-drawn widget, as a native one behaves: an arrow at each end steps,
// a press on the track beside the thumb moves a page towards the pointer, and the thumb follows the pointer
// while it is dragged. It keeps the place (window pixels), the range and the position; the widget draws it
// from the thumb's place and reads the position.
#pragma once

namespace tolvane {

class CScrollBar {
public:
    enum class EPart { kNone, kBackArrow, kBackTrack, kThumb, kForwardTrack, kForwardArrow };

    // The thumb never gets shorter than this, however long the range.
    static constexpr int kMinThumbLength = 8;

    // The bar runs from (x, y) along its axis for length pixels and is thickness across; its arrows are
    // thickness long. A bar of no length has no parts.
    void place(int x, int y, int length, int thickness, bool vertical);
    // Positions run from 0 to maximum; page is how much shows at once, step what an arrow moves. The
    // position is the one last moved to, kept within the new range: a range that shrinks for a while (a
    // larger window, full screen) and grows again gives the player's position back.
    void setRange(int maximum, int page, int step);
    // Moves to position, kept within the range; true when it moved.
    bool setPosition(int position);
    int getPosition() const { return position; }
    int getMaximum() const { return maximum; }

    EPart partAt(int x, int y) const;
    // A press of the left button at (x, y): an arrow steps, the track pages, the thumb starts a drag. True
    // when the position moved.
    bool press(int x, int y);
    // The pointer moved to (x, y): a dragged thumb follows it. True when the position moved.
    bool drag(int x, int y);
    void release() { dragging = false; }
    bool isDragging() const { return dragging; }

    // The thumb along the axis, from the bar's start; a length of 0 when the track has no room for one.
    int getThumbStart() const;
    int getThumbLength() const;
    int getX() const { return x; }
    int getY() const { return y; }
    int getLength() const { return length; }
    int getThickness() const { return thickness; }
    bool isVertical() const { return vertical; }

private:
    // The track between the arrows: its length, and how far the thumb can travel along it.
    int trackLength() const;
    int thumbTravel() const { return trackLength() - getThumbLength(); }
    // The pointer's distance along the axis from the bar's start.
    int along(int pointerX, int pointerY) const { return vertical ? pointerY - y : pointerX - x; }

    int x = 0, y = 0, length = 0, thickness = 0;
    bool vertical = true;
    int maximum = 0, page = 1, step = 1;
    int position = 0;
    int chosen = 0; // the position last moved to, which a change of range keeps when it can
    bool dragging = false;
    int dragPointer = 0, dragPosition = 0; // where the drag started: the pointer along the axis, the position
};

} // namespace tolvane
