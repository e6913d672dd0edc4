/*
 * Draws a one-pixel line covering both end pixels: one fill when straight, pixel by pixel when
 * slanted, the context's own line when very long.
 */
#include "QFUserInterface/Appearance/QFPixelLine.h"

#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Beyond this many steps a slanted line is not worth plotting pixel by pixel.
constexpr double kLongestPlottedLine = 16384;

} // namespace

void QFDrawPixelLine(QFGraphicsContext* context, float x1, float y1, float x2, float y2)
{
    const double left = std::floor(double(x1)), top = std::floor(double(y1));
    const double right = std::floor(double(x2)), bottom = std::floor(double(y2));
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return;
    const double dx = right - left, dy = bottom - top;
    // One fill whatever the order: (5, 2) to (2, 2) fills from x 2, 4 wide.
    if (dx == 0 || dy == 0) {
        context->fillRect(float(std::min(left, right)), float(std::min(top, bottom)), float(std::fabs(dx) + 1),
            float(std::fabs(dy) + 1));
        return;
    }
    const double steps = std::max(std::fabs(dx), std::fabs(dy));
    if (steps > kLongestPlottedLine) {
        context->drawLine(x1, y1, x2, y2);
        return;
    }
    const int32_t count = int32_t(steps);
    // count + 1 pixels with t running from 0 to exactly 1, so both ends are plotted.
    for (int32_t i = 0; i <= count; ++i) {
        const double t = double(i) / steps;
        context->fillRect(float(left + std::round(dx * t)), float(top + std::round(dy * t)), 1, 1);
    }
}
