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

// Discs that cover what can be seen are always drawn up to this many; beyond, those that less
// than kUnseen of the light gets through to are left out, and the search for that point ends
// after kMaximumSearch discs.
constexpr int64_t kExactCoveringDiscs = 4096;
constexpr double kUnseen = 1.0 / 1024.0;
constexpr int64_t kMaximumSearch = int64_t(1) << 22;

/** An alpha as the pixels get it: 0 to 255. */
int32_t alphaByte(float alpha)
{
    return int32_t(QFClampColorComponent(alpha) * 255.0f);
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

    // The disc of a radius from 0 to 2n − 1 blends the colours of its pair by this fraction.
    auto pairOf = [&](int64_t radius) { return radius >= n ? colors + 2 : colors; };
    auto fractionOf = [&](int64_t radius) { return float(radius >= n ? radius - n : radius) / float(n); };
    // Its alpha as the pixels get it, worked out without taking a scratch colour: the context
    // takes the colour object it holds for no change, so each colour set must be the other one.
    auto alphaOf = [&](int64_t radius) {
        QFColor** pair = pairOf(radius);
        return alphaByte(QFBlendColorComponent(pair[0]->getAlphaComponent(), pair[1]->getAlphaComponent(), fractionOf(radius)));
    };

    // Discs run from radius 2n − 1 down to 0. One that cannot reach the visible bounds is left
    // out. Those that cover them whole paint all of them evenly, each over the larger ones:
    // below an opaque one nothing shows, and below very many translucent ones next to nothing.
    const QFRect visible = gc->getVisibleBoundsInUserSpace();
    if (!(visible.width > 0.0f && visible.height > 0.0f))
        return;
    double nearest, farthest;
    distancesToRect(cx, cy, visible, &nearest, &farthest);
    const int64_t smallestReaching = int64_t(std::min(std::floor(nearest), 1e15)) - 1;
    const int64_t smallestCovering = std::max<int64_t>(int64_t(std::min(std::ceil(farthest), 1e15)) + 1, 0);
    int64_t largest = 2 * int64_t(n) - 1;
    double through = 1.0;
    for (int64_t radius = smallestCovering; radius < largest; radius++) {
        through *= 1.0 - alphaOf(radius) / 255.0;
        const int64_t searched = radius - smallestCovering + 1;
        if (through == 0.0 || (searched >= kExactCoveringDiscs && through < kUnseen) || searched >= kMaximumSearch) {
            largest = radius;
            break;
        }
    }

    // A transparent disc changes no pixel: it is not drawn.
    for (int64_t radius = largest; radius >= 0 && radius >= smallestReaching; radius--) {
        if (alphaOf(radius) == 0)
            continue;
        QFColor** pair = pairOf(radius);
        gc->setColor(getScratchBlend(pair[0], pair[1], fractionOf(radius)));
        gc->fillCircle(cx, cy, float(radius));
    }
}
