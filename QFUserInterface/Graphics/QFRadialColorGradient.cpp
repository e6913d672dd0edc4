#include "QFUserInterface/Graphics/QFRadialColorGradient.h"

#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

/** The distances from (cx, cy) to the nearest and the farthest point of the rectangle. */
void distancesToRect(double cx, double cy, const QFRect& rect, double* nearest, double* farthest)
{
    const double left = rect.x, top = rect.y, right = double(rect.x) + rect.width, bottom = double(rect.y) + rect.height;
    const double nx = std::max({ left - cx, 0.0, cx - right });
    const double ny = std::max({ top - cy, 0.0, cy - bottom });
    const double fx = std::max(std::fabs(cx - left), std::fabs(cx - right));
    const double fy = std::max(std::fabs(cy - top), std::fabs(cy - bottom));
    *nearest = std::hypot(nx, ny);
    *farthest = std::hypot(fx, fy);
}

bool isOpaque(QFColor* color)
{
    return color->getAlphaComponent() >= 1.0f;
}

} // namespace

QFClassDescription* QFRadialColorGradient::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFRadialColorGradient", "QFColorGradient", &QFMakeBare<QFRadialColorGradient> };
    static QFClassSlot slot;
    return slot.describe<QFColorGradient>(kRecord, this);
}

void QFRadialColorGradient::drawSwatch(float x, float y, float width, float height)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    QFAssertOr(gc, return);
    gc->setLineWidth(1.0f);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) || width <= 0.0f
        || height <= 0.0f)
        return;
    QFColor* colors[4];
    const int32_t count = _getPaintableColors(colors);
    if (count == 1) {
        _fillWithSingleColor(gc, colors[0], x, y, width, height);
        return;
    }
    if (count != 4)
        return;

    const float cx = x + width / 2.0f;
    const float cy = y + height / 2.0f;
    const float halfDiagonal = std::sqrt((height / 2.0f) * (height / 2.0f) + (width / 2.0f) * (width / 2.0f));
    const int32_t n = int32_t(std::min(double(halfDiagonal * 0.5f), double(std::numeric_limits<int32_t>::max() / 2)));
    if (n <= 0)
        return;

    // Discs run from radius 2n − 1 down to 0. One that cannot reach the visible bounds is left
    // out; of those that cover them whole, the smallest hides the larger ones when it is opaque.
    const QFRect visible = gc->getVisibleBoundsInUserSpace();
    if (!(visible.width > 0.0f && visible.height > 0.0f))
        return;
    double nearest, farthest;
    distancesToRect(cx, cy, visible, &nearest, &farthest);
    const int64_t smallestReaching = int64_t(std::min(std::floor(nearest), 1e15)) - 1;
    const int64_t smallestCovering = int64_t(std::min(std::ceil(farthest), 1e15)) + 1;
    int64_t largest = 2 * int64_t(n) - 1;
    if (smallestCovering < largest) {
        const bool outerPair = smallestCovering >= n;
        if (outerPair ? isOpaque(colors[2]) && isOpaque(colors[3]) : isOpaque(colors[0]) && isOpaque(colors[1]))
            largest = smallestCovering;
    }

    for (int64_t k = std::min<int64_t>(n - 1, largest - n); k >= 0; k--) {
        const int64_t radius = n + k;
        if (radius < smallestReaching)
            break;
        gc->setColor(getScratchBlend(colors[2], colors[3], float(k) / float(n)));
        gc->fillCircle(cx, cy, float(radius));
    }
    for (int64_t k = std::min<int64_t>(n - 1, largest); k >= 0 && k >= smallestReaching; k--) {
        gc->setColor(getScratchBlend(colors[0], colors[1], float(k) / float(n)));
        gc->fillCircle(cx, cy, float(k));
    }
}
