#pragma once

#include <algorithm>
#include <cstdint>

// A rectangle of whole pixels: the left and top edges at x and y, covering [x, x + width) ×
// [y, y + height). Empty when either side is 0 or less. A plain value.
struct QFPlatformIntRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    int32_t right() const { return x + width; }
    int32_t bottom() const { return y + height; }
    bool contains(int32_t px, int32_t py) const { return px >= x && py >= y && px < right() && py < bottom(); }
    bool operator==(const QFPlatformIntRect&) const = default;

    /** The common part; an empty rectangle at the origin when there is none. */
    QFPlatformIntRect intersection(const QFPlatformIntRect& other) const
    {
        const int32_t left = std::max(x, other.x);
        const int32_t top = std::max(y, other.y);
        const int32_t r = std::min(right(), other.right());
        const int32_t b = std::min(bottom(), other.bottom());
        if (r <= left || b <= top)
            return {};
        return { left, top, r - left, b - top };
    }
    /** The smallest rectangle holding both; an empty one adds nothing. */
    QFPlatformIntRect unionWith(const QFPlatformIntRect& other) const
    {
        if (other.isEmpty())
            return *this;
        if (isEmpty())
            return other;
        const int32_t left = std::min(x, other.x);
        const int32_t top = std::min(y, other.y);
        return { left, top, std::max(right(), other.right()) - left, std::max(bottom(), other.bottom()) - top };
    }
};
