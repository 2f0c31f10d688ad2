/*
 * Plain value types for points, sizes and rectangles in integer page coordinates, with only
 * arithmetic, comparison and clipping on them. Every rectangle query follows the half-open rule
 * stated below, so widths and containment agree.
 */
#pragma once
// Integer page geometry with the Windows meaning: a rectangle includes its
// left/top edge and excludes its right/bottom edge; y grows downward.

#include "wintypes.h"

#include <algorithm>

struct TPoint {
    int x = 0;
    int y = 0;
    constexpr TPoint() = default;
    constexpr TPoint(int x_, int y_) : x(x_), y(y_) {}
    constexpr TPoint operator+(const TPoint& o) const { return {x + o.x, y + o.y}; }
    constexpr TPoint operator-(const TPoint& o) const { return {x - o.x, y - o.y}; }
    TPoint& operator+=(const TPoint& o) { x += o.x; y += o.y; return *this; }
    TPoint& operator-=(const TPoint& o) { x -= o.x; y -= o.y; return *this; }
    constexpr bool operator==(const TPoint&) const = default;
};

struct TSize {
    int cx = 0;
    int cy = 0;
    constexpr TSize() = default;
    constexpr TSize(int cx_, int cy_) : cx(cx_), cy(cy_) {}
    constexpr bool operator==(const TSize&) const = default;
};

struct TRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    constexpr TRect() = default;
    constexpr TRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    constexpr TRect(const TPoint& tl, const TPoint& br)
        : left(tl.x), top(tl.y), right(br.x), bottom(br.y) {}

    // Width and Height are signed: a rectangle with right below left gives a negative width until
    // Normalized swaps the edges.
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr TPoint TopLeft() const { return {left, top}; }
    constexpr TPoint BottomRight() const { return {right, bottom}; }
    // Empty means no pixel is inside: TRect(0, 0, 5, 0) has zero height and is empty, as is any
    // inverted rectangle.
    constexpr bool IsEmpty() const { return left >= right || top >= bottom; }
    // Only the all-zero rectangle is null; TRect(3, 3, 3, 3) is empty but not null.
    constexpr bool IsNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    constexpr bool Contains(const TPoint& p) const {
        // Half-open test: in TRect(0, 0, 10, 10), the point (10, 5) is outside, while (0, 5) is
        // inside.
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // Left/top become the smaller coordinates.
    TRect Normalized() const {
        return {std::min(left, right), std::min(top, bottom), std::max(left, right),
                std::max(top, bottom)};
    }
    // The part both rectangles cover; empty (IsEmpty) where they do not meet.
    TRect Intersected(const TRect& o) const {
        // TRect(0, 0, 10, 10) with TRect(5, 5, 20, 20) gives (5, 5, 10, 10); with TRect(20, 0, 30,
        // 10) it gives left 20 past right 10, which is empty and left inverted.
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
    TRect& Offset(int dx, int dy) {
        left += dx; right += dx; top += dy; bottom += dy;
        return *this;
    }
    TRect& Inflate(int dx, int dy) {
        // A negative dx or dy shrinks the rectangle, and shrinking past its centre inverts it.
        left -= dx; right += dx; top -= dy; bottom += dy;
        return *this;
    }
    constexpr bool operator==(const TRect&) const = default;
};
