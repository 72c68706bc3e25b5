// Rectangles, points and sizes over int or float that carry coordinates through the display tree and the
// renderers. They are objects with virtual accessors so that a pointer to one can be handed around.
#pragma once

namespace tolvane {

// A rectangle with inclusive edges: right = left + width - 1 and bottom = top + height - 1, for float too
// (the float rectangle also counts its last unit inclusively). Every setter keeps that invariant.
template <typename T> class TRect {
public:
    TRect() = default;
    // With bySize, a and b are width and height; otherwise they are the right and bottom edges.
    TRect(T left, T top, T a, T b, bool bySize) : left(left), top(top) {
        if (bySize) {
            width = a;
            height = b;
            right = left + width - 1;
            bottom = top + height - 1;
        } else {
            right = a;
            bottom = b;
            width = right - left + 1;
            height = bottom - top + 1;
        }
    }
    virtual ~TRect() = default;

    virtual T getLeft() const { return left; }
    virtual T getTop() const { return top; }
    virtual T getWidth() const { return width; }
    virtual T getHeight() const { return height; }
    virtual T getRight() const { return right; }
    virtual T getBottom() const { return bottom; }
    virtual T getArea() const { return width * height; }

    // With keepSize the rectangle moves; without it the opposite edge stays and the size follows.
    virtual void setLeft(T value, bool keepSize) {
        left = value;
        if (keepSize)
            right = left + width - 1;
        else
            width = right - left + 1;
    }
    virtual void setLeft(T value) { setLeft(value, false); }
    virtual void setTop(T value, bool keepSize) {
        top = value;
        if (keepSize)
            bottom = top + height - 1;
        else
            height = bottom - top + 1;
    }
    virtual void setTop(T value) { setTop(value, false); }
    virtual void setRight(T value, bool keepSize) {
        right = value;
        if (keepSize)
            left = right - width + 1;
        else
            width = right - left + 1;
    }
    virtual void setRight(T value) { setRight(value, false); }
    virtual void setBottom(T value, bool keepSize) {
        bottom = value;
        if (keepSize)
            top = bottom - height + 1;
        else
            height = bottom - top + 1;
    }
    virtual void setBottom(T value) { setBottom(value, false); }
    virtual void setWidth(T value) {
        width = value;
        right = left + width - 1;
    }
    virtual void setHeight(T value) {
        height = value;
        bottom = top + height - 1;
    }

    bool operator==(const TRect& other) const {
        return left == other.left && top == other.top && width == other.width && height == other.height;
    }
    bool operator!=(const TRect& other) const { return !(*this == other); }

protected:
    T left{};
    T top{};
    T width{};
    T height{};
    T right{-1};
    T bottom{-1};
};

template <typename T> class TPoint {
public:
    TPoint() = default;
    TPoint(T x, T y) : x(x), y(y) {}
    virtual ~TPoint() = default;

    virtual T getX() const { return x; }
    virtual T getY() const { return y; }
    virtual void setX(T value) { x = value; }
    virtual void setY(T value) { y = value; }

    bool operator==(const TPoint& other) const { return x == other.x && y == other.y; }
    bool operator!=(const TPoint& other) const { return !(*this == other); }

protected:
    T x{};
    T y{};
};

template <typename T> class TSize {
public:
    TSize() = default;
    TSize(T width, T height) : width(width), height(height) {}
    virtual ~TSize() = default;

    virtual T getWidth() const { return width; }
    virtual T getHeight() const { return height; }
    virtual void setWidth(T value) { width = value; }
    virtual void setHeight(T value) { height = value; }

    bool operator==(const TSize& other) const { return width == other.width && height == other.height; }
    bool operator!=(const TSize& other) const { return !(*this == other); }

protected:
    T width{};
    T height{};
};

} // namespace tolvane
