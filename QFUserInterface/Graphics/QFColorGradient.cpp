/*
 * Paints a rectangle as a linear gradient of one-pixel lines, one colour per line, for a gradient
 * of up to four colours. The colours and their positions sit in two parallel lists, beside an
 * angle. drawSwatch checks the rectangle, collects the paintable colours and turns the angle into
 * the side where the first colour sits. It then draws only the line offsets that can meet the
 * context's visible bounds, taking each line's colour from the alternating scratch blends. A
 * one-colour gradient fills instead, under a process-wide depth counter, so a gradient reached
 * again through its own colours stops.
 */
#include "QFUserInterface/Graphics/QFColorGradient.h"

#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Where the first colour sits; painting runs away from it.
enum Direction : int32_t { top, right, bottom, left };

constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kThreeQuarterPi = 2.356194490192345;

// A gradient among a one-colour gradient's colours paints itself; a gradient that holds itself
// must not do so for ever.
constexpr int32_t kMaximumSwatchNesting = 8;
// The depth of fills in progress through _fillWithSingleColor, shared by every gradient in the
// process.
int32_t gSwatchNesting = 0;

// Angles are not reduced modulo 2π: 1.0 gives right, π gives bottom, exactly π/4 gives top,
// exactly −3π/4 gives left, and 6.3 gives bottom.
Direction directionOfAngle(double angle)
{
    if (angle > kQuarterPi && angle <= kThreeQuarterPi)
        return right;
    if (angle > kThreeQuarterPi || angle < -kThreeQuarterPi)
        return bottom;
    if (angle >= -kThreeQuarterPi && angle < -kQuarterPi)
        return left;
    return top; // from −π/4 to π/4, and an angle that is no number
}

/** A non-negative extent in whole pixels, truncated. */
int32_t wholeExtent(float extent)
{
    // The minimum is taken in double, so an extent beyond the int32 range converts to its maximum
    // instead of overflowing the conversion; 20.7 gives 20.
    return int32_t(std::min(double(extent), double(std::numeric_limits<int32_t>::max())));
}

/** A line offset from a coordinate difference, kept well inside the 64-bit range. */
int64_t offsetOf(double difference)
{
    // ±1e15 lies far inside the int64 range, so the conversion is defined and the ±1 widening done
    // by callers cannot overflow.
    return int64_t(std::clamp(difference, -1e15, 1e15));
}

/** The offsets first..last (inclusive) of lines that may meet the visible bounds. */
struct OffsetRange {
    // first > last makes an empty range, which contains nothing and drives no loop iterations.
    int64_t first;
    int64_t last;
    bool contains(int64_t k) const { return k >= first && k <= last; }
};

/** Draws the line at `offset` across the rectangle. */
void drawGradientLine(QFGraphicsContext* gc, Direction direction, int32_t offset, float x, float y, float width, float height)
{
    // Offset 0 is the edge of the first colour. For top with y = 10, offset 3 is the row y = 13;
    // for bottom with height 20 it is row y + 16. Lines end at width − 1 or height − 1, so the
    // last pixel stays inside the rectangle.
    const float k = float(offset);
    switch (direction) {
    case top:
        gc->drawLine(x, y + k, x + width - 1, y + k);
        break;
    case bottom:
        gc->drawLine(x, y + height - 1 - k, x + width - 1, y + height - 1 - k);
        break;
    case right:
        gc->drawLine(x + width - 1 - k, y, x + width - 1 - k, y + height - 1);
        break;
    case left:
        gc->drawLine(x + k, y, x + k, y + height - 1);
        break;
    }
}

} // namespace

QFColorGradient::QFColorGradient() = default;

QFClassDescription* QFColorGradient::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_TO_MANY(QFColorGradient, _colors, "QFColor"),
        QF_TO_MANY(QFColorGradient, _positions, "QFNumber"),
        QF_ATTRIBUTE(QFColorGradient, _angle, 'f'),
    };
    static constexpr QFClassRecord kRecord { "QFColorGradient", "QFColor", &QFMakeBare<QFColorGradient>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFColor>(kRecord, this);
}

void QFColorGradient::initObject()
{
    QFColor::initObject();
    // Both lists exist from the start, and the colour at index i pairs with the position at index
    // i as _addColorAndPosition appends them.
    _colors = QFNew<QFList>();
    _positions = QFNew<QFList>();
}

void QFColorGradient::releaseObjects()
{
    // The gradient's own lists are released before the superclass tears down.
    QFRelease(_colors);
    QFRelease(_positions);
    QFColor::releaseObjects();
}

bool QFColorGradient::isEqual(QFObject* other)
{
    if (other == this)
        return true;
    // This is exact class identity rather than kind-of, so a gradient never equals an instance of
    // a class derived from it.
    if (!other || other->getClassDescription() != getClassDescription())
        return false;
    auto* gradient = static_cast<QFColorGradient*>(other);
    // The same list, or both null, counts as equal; otherwise the first list must be non-null and
    // compare equal to the second.
    auto listsEqual = [](QFList* a, QFList* b) { return a == b || (a && a->isEqual(b)); };
    return listsEqual(_colors, gradient->_colors) && listsEqual(_positions, gradient->_positions) && _angle == gradient->_angle;
}

uintptr_t QFColorGradient::getHash()
{
    const float angle = _angle + 0.0f; // -0 equals 0
    uint32_t bits;
    std::memcpy(&bits, &angle, sizeof bits);
    // Only the angle's bits and the colour count are mixed in; the colours and positions
    // themselves do not enter the hash.
    return uintptr_t(bits) * 31 + uintptr_t(getColorCount());
}

bool QFColorGradient::isSolid()
{
    return false;
}

QFColor* QFColorGradient::createWithHalfAlpha()
{
    auto* half = QFAutorelease(QFNew<QFColorGradient>());
    half->_angle = _angle;
    // Positions are copied as they are, while each colour is replaced by its own half-alpha copy;
    // for a nested gradient this repeats the copy one level down.
    if (_positions)
        half->_positions->addObjectsFromList(_positions);
    for (int32_t i = 0; i < getColorCount(); i++) {
        QFObject* color = _colors->getObjectAtIndex(i);
        // Entries that are not colours are skipped, so the copy can hold fewer colours than
        // positions.
        if (color && color->isKindOfClassWithName(QFSTR("QFColor")))
            half->_colors->addObject(static_cast<QFColor*>(color)->createWithHalfAlpha());
    }
    return half;
}

float QFColorGradient::getAngle()
{
    return _angle;
}

void QFColorGradient::addToAngle(float delta)
{
    // The angle is not wrapped and grows without bound; directionOfAngle reads it as it stands.
    _angle += delta;
}

void QFColorGradient::_addColorAndPosition(QFColor* color, double position)
{
    _colors->addObject(color);
    // The position is narrowed to float and stored as an autoreleased number. Colours and
    // positions are appended together so their indices stay paired.
    _positions->addObject(QFNumber::createWithFloat(float(position)));
}

void QFColorGradient::addColorsFromGradient(QFColorGradient* other)
{
    if (!other)
        return;
    if (other->_colors)
        _colors->addObjectsFromList(other->_colors);
    if (other->_positions)
        _positions->addObjectsFromList(other->_positions);
    // The other gradient's angle replaces this one's, while the lists are appended to rather than
    // replaced.
    _angle = other->_angle;
}

int32_t QFColorGradient::getColorCount()
{
    return _colors ? _colors->getCount() : 0;
}

QFColor* QFColorGradient::getColorAtIndex(int32_t index)
{
    QFAssertOr(_colors, return nullptr);
    return static_cast<QFColor*>(_colors->getObjectAtIndex(index));
}

void QFColorGradient::setColorAtIndex(QFColor* color, int32_t index)
{
    QFAssertOr(_colors, return);
    _colors->setObjectAtIndex(color, index);
}

int32_t QFColorGradient::_getPaintableColors(QFColor* colors[4])
{
    const int32_t count = getColorCount();
    // Zero colours and five or more both answer 0, so drawSwatch paints nothing for them; the
    // caller's array must hold four entries.
    if (count < 1 || count > 4)
        return 0;
    // Decoded lists are the archive's: anything but colours paints nothing.
    for (int32_t i = 0; i < count; i++) {
        QFObject* color = _colors->getObjectAtIndex(i);
        if (!color || !color->isKindOfClassWithName(QFSTR("QFColor")))
            return 0;
        colors[i] = static_cast<QFColor*>(color);
    }
    return count;
}

void QFColorGradient::_fillWithSingleColor(QFGraphicsContext* gc, QFColor* color, float x, float y, float width, float height)
{
    // At depth 8 the fill is skipped without painting. The counter rises before setColor and
    // fillRect, so a fill that leads back here sees the deeper level, and it falls again
    // afterwards.
    if (gSwatchNesting >= kMaximumSwatchNesting)
        return;
    gSwatchNesting++;
    gc->setColor(color);
    gc->fillRect(x, y, width, height);
    gSwatchNesting--;
}

void QFColorGradient::drawSwatch(float x, float y, float width, float height)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    QFAssertOr(gc, return);
    // Each gradient line is one pixel wide, and the width is set before any early return.
    gc->setLineWidth(1.0f);
    // Non-finite and non-positive sizes return here, before any of the visible-bounds arithmetic.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) || width <= 0.0f
        || height <= 0.0f)
        return;
    QFColor* colors[4];
    const int32_t count = _getPaintableColors(colors);
    if (count == 0)
        return;
    if (count == 1) {
        _fillWithSingleColor(gc, colors[0], x, y, width, height);
        return;
    }

    const Direction direction = directionOfAngle(_angle);
    // right and left draw vertical lines stepping along x, so the line count is the width; top and
    // bottom step along y. fillRect(0, 0, 100, 20) painted from the top gives n = 20.
    const bool vertical = direction == right || direction == left;
    const int32_t n = wholeExtent(vertical ? width : height);
    if (n <= 0)
        return;

    // Only lines that meet what can be seen are drawn. Each line spans the rectangle across, so
    // the rectangle must meet the visible bounds across the direction; along it, the line at
    // offset k lies at base + k (top, left) or base − k (bottom, right).
    const QFRect visible = gc->getVisibleBoundsInUserSpace();
    const double crossStart = vertical ? y : x, crossEnd = crossStart + (vertical ? height : width);
    const double visibleCrossStart = vertical ? visible.y : visible.x;
    const double visibleCrossEnd = visibleCrossStart + (vertical ? visible.height : visible.width);
    // The negated test also treats NaN visible sizes as empty.
    if (!(visible.width > 0.0f && visible.height > 0.0f) || crossEnd < visibleCrossStart || crossStart > visibleCrossEnd)
        return;
    const double alongStart = vertical ? visible.x : visible.y;
    const double alongEnd = alongStart + (vertical ? visible.width : visible.height);
    OffsetRange range;
    // Example, top with y = 10 and visible y 0..15: offsets run from floor(−10) − 1 = −11 to
    // ceil(5) + 1 = 6, later clamped to 0..6, which are rows 10..16. The one-line margin covers
    // lines that only partly overlap the edge.
    if (direction == top || direction == left) {
        const double base = vertical ? x : y;
        range = { offsetOf(std::floor(alongStart - base)) - 1, offsetOf(std::ceil(alongEnd - base)) + 1 };
    } else {
        // Example, bottom with y = 0 and height 20: base 19, and visible y 0..15 gives offsets
        // 3..20, later clamped to 3..19.
        const double base = vertical ? double(x) + width - 1 : double(y) + height - 1;
        range = { offsetOf(std::floor(base - alongEnd)) - 1, offsetOf(std::ceil(base - alongStart)) + 1 };
    }

    if (count == 2) {
        // The range is clamped to the n lines that exist. t = k / n reaches (n − 1) / n on the
        // last line, so with n = 20 the far edge is 0.95 of the way to the second colour.
        const int64_t first = std::max<int64_t>(range.first, 0), last = std::min<int64_t>(range.last, n - 1);
        for (int64_t k = first; k <= last; k++) {
            gc->setColor(getScratchBlend(colors[0], colors[1], float(k) / float(n)));
            drawGradientLine(gc, direction, int32_t(k), x, y, width, height);
        }
        return;
    }

    // Three colours: c0→c1 over the first half, c1→c2 over the second; four: c0→c1, c2→c3.
    const int32_t m = n / 2;
    QFColor* secondFrom = count == 3 ? colors[1] : colors[2];
    QFColor* secondTo = count == 3 ? colors[2] : colors[3];
    // Offset k draws line k and line m + k; both halves' visible offsets, in order of k.
    const OffsetRange firstHalf { std::max<int64_t>(range.first, 0), std::min<int64_t>(range.last, m - 1) };
    // Line m + k is visible when k lies in the visible range shifted down by m.
    const OffsetRange secondHalf { std::max<int64_t>(range.first - m, 0), std::min<int64_t>(range.last - m, m - 1) };
    OffsetRange spans[2] = { firstHalf, secondHalf };
    // Sorting by first lets next skip offsets already drawn when the two spans overlap, so no
    // offset is visited twice.
    if (spans[1].first < spans[0].first)
        std::swap(spans[0], spans[1]);
    int64_t next = 0;
    for (const OffsetRange& span : spans) {
        for (int64_t k = std::max(span.first, next); k <= span.last; k++) {
            // Both halves use the same t, so offset 0 starts each half exactly on its first
            // colour; with three colours the second half starts at c1, where the first half was
            // heading.
            const float t = float(k) / float(m);
            if (firstHalf.contains(k)) {
                gc->setColor(getScratchBlend(colors[0], colors[1], t));
                drawGradientLine(gc, direction, int32_t(k), x, y, width, height);
            }
            if (secondHalf.contains(k)) {
                gc->setColor(getScratchBlend(secondFrom, secondTo, t));
                // m + k is at most 2m − 1 ≤ n − 1, an int32 extent, so the narrowing keeps the
                // value.
                drawGradientLine(gc, direction, int32_t(m + k), x, y, width, height);
            }
        }
        next = std::max(next, span.last + 1);
    }
}
