// The plain look of every standard control: bodies by control type, then their moving parts.

#include "QFUserInterface/Appearance/QFAppearance.h"

#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace {

// Made on the first call and kept for the process, then shared by every appearance; drawControl
// paints it as the mark of types 8, 14, 16 and 39 when intValue is 1.
QFColor* clipMarkColor()
{
    static QFColor* color = QFColor::newWithRedGreenBlue(0.8f, 0.1f, 0.2f);
    return color;
}

void fillRect(QFGraphicsContext* context, QFRect rect)
{
    context->fillRect(rect.x, rect.y, rect.width, rect.height);
}

// These types are all drawn as one filled, bevelled button: push, pop-up and pull-down buttons,
// the four scroller arrows, the text field arrows, header and data fields, and the combo box
// button. Switch and radio buttons have their own branches in drawControl.
bool isButtonBezel(int32_t type)
{
    switch (type) {
    case 1:
    case 4:
    case 5:
    case 10:
    case 11:
    case 12:
    case 13:
    case 18:
    case 19:
    case 22:
    case 23:
    case 25:
        return true;
    default:
        return false;
    }
}

} // namespace

void QFDrawArrowTriangle(QFGraphicsContext* context, int32_t direction, float x, float y, float halfSize)
{
    // Adding 0.5 and truncating rounds a non-negative centre to the nearest whole pixel: x = 10.6
    // gives 11, x = 10.4 gives 10.
    const float cx = std::trunc(x + 0.5f);
    const float cy = std::trunc(y + 0.5f);
    QFPoint corners[3];
    // An unknown direction still opens, fills and ends a path, so the context's begin and end
    // calls stay paired.
    bool known = true;
    switch (direction) {
    case 0: {
        const float s = halfSize + 1;
        corners[0] = { cx - s, cy }, corners[1] = { cx + s, cy }, corners[2] = { cx, cy - s };
        break;
    }
    case 1:
        corners[0] = { cx - halfSize, cy }, corners[1] = { cx + halfSize, cy }, corners[2] = { cx, cy + halfSize };
        break;
    case 2:
        corners[0] = { cx, cy - halfSize }, corners[1] = { cx, cy + halfSize }, corners[2] = { cx - halfSize, cy };
        break;
    case 3:
        corners[0] = { cx, cy - halfSize }, corners[1] = { cx, cy + halfSize }, corners[2] = { cx + halfSize, cy };
        break;
    default:
        known = false;
        break;
    }
    context->beginPath();
    if (known) {
        context->moveTo(corners[0].x, corners[0].y);
        context->lineTo(corners[1].x, corners[1].y);
        context->lineTo(corners[2].x, corners[2].y);
        context->lineTo(corners[0].x, corners[0].y);
        context->closePath();
    }
    context->fillPath();
    context->endPath();
}

void QFAppearance::_drawBevel(QFGraphicsContext* context, QFRect rect, bool pressed)
{
    // right and bottom are the last pixel inside the rect: {0, 0, 10, 10} puts the outer lines on
    // 0 and 9 and the inner white line from 1 to 8.
    const float right = rect.x + rect.width - 1;
    const float bottom = rect.y + rect.height - 1;
    const float innerLeft = rect.x + 1;
    const float innerTop = rect.y + 1;
    const float innerRight = right - 1;
    const float innerBottom = bottom - 1;
    context->setLineWidth(1);
    // Raised: black bottom and right, dark grey top and left, and a white inner line top-left.
    // Pressed swaps black and dark grey and moves the white line to the inner bottom-right.
    if (!pressed) {
        context->setColor(getBlackColor());
        context->drawLine(right, bottom, right, rect.y);
        context->drawLine(right, bottom, rect.x, bottom);
        context->setColor(getDarkGrayColor());
        context->drawLine(rect.x, rect.y, right, rect.y);
        context->drawLine(rect.x, rect.y, rect.x, bottom);
        context->setColor(getWhiteColor());
        context->drawLine(innerLeft, innerTop, innerRight, innerTop);
        context->drawLine(innerLeft, innerTop, innerLeft, innerBottom);
    } else {
        context->setColor(getBlackColor());
        context->drawLine(rect.x, rect.y, right, rect.y);
        context->drawLine(rect.x, rect.y, rect.x, bottom);
        context->setColor(getDarkGrayColor());
        context->drawLine(right, bottom, right, rect.y);
        context->drawLine(right, bottom, rect.x, bottom);
        context->setColor(getWhiteColor());
        context->drawLine(innerRight, innerBottom, innerRight, innerTop);
        context->drawLine(innerRight, innerBottom, innerLeft, innerBottom);
    }
}

void QFAppearance::_drawReliefDisc(QFGraphicsContext* context, float cx, float cy, float radius, QFColor* face)
{
    // A dark shadow down-left and up-right, a black edge down-right and a white one up-left,
    // then the face: a disc with a one-pixel relief.
    context->setColor(getDarkGrayColor());
    context->fillCircle(cx - 1, cy + 1, radius);
    context->fillCircle(cx + 1, cy - 1, radius);
    context->setColor(getBlackColor());
    context->fillCircle(cx + 1, cy + 1, radius);
    context->setColor(getWhiteColor());
    context->fillCircle(cx - 1, cy - 1, radius);
    // The face is filled last, over the four offset discs, so only a one-pixel crescent of each
    // stays visible.
    context->setColor(face);
    context->fillCircle(cx, cy, radius);
}

// bezelStyle is not read. highlighted is collapsed to a bool for every body except scrollers,
// where its part code picks which arrow looks pressed.
void QFAppearance::drawControl(QFGraphicsContext* context, int32_t type, QFRect rect, int32_t, int32_t intValue,
    bool enabled, int32_t highlighted, bool emphasised)
{
    // Any non-zero part code counts, so a scroller with either arrow pressed also gets the pressed
    // track background.
    const bool pressed = highlighted != 0;
    // The default ring is stroked 2 pixels outside the rect, inside a saved state so its width and
    // colour do not reach the bezel below.
    if (emphasised && type == QFControlTypePushButton) {
        context->saveGraphicsState();
        context->setLineWidth(2);
        context->setColor(getAccentColor());
        const QFRect ring = QFExpandRect(rect, 2);
        context->strokeRect(ring.x, ring.y, ring.width, ring.height);
        context->restoreGraphicsState();
    }
    const float x = rect.x;
    const float y = rect.y;
    const float w = rect.width;
    const float h = rect.height;

    if (isButtonBezel(type)) {
        // intValue 1 replaces the type's background with the halfway mix of light and dark grey,
        // whatever enabled and pressed are.
        context->setColor(intValue == 1 ? _mix(getLightGrayColor(), getDarkGrayColor())
                                        : getBackgroundColorForControlType(type, enabled, pressed));
        fillRect(context, rect);
        _drawBevel(context, rect, pressed);
        const QFRect inner = QFExpandRect(rect, -1);
        // q is half the inner height, so arrows sit a half-height in from the inner right edge. A
        // pop-up of {0, 0, 100, 20} has inner {1, 1, 98, 18}, q = 9, ir = 98, and its arrows are
        // centred at x = 89.
        const float q = inner.height / 2;
        const float ir = inner.x + inner.width - 1;
        const float ib = inner.y + inner.height - 1;
        context->setColor(getBlackColor());
        switch (type) {
        case 4:
            // Two stacked arrows 2 pixels apart around the middle; the helper draws the up one
            // with half size 4.
            QFDrawArrowTriangle(context, 0, ir - q, inner.y + q - 1, 3);
            QFDrawArrowTriangle(context, 1, ir - q, inner.y + q + 1, 3);
            break;
        case 5:
            QFDrawArrowTriangle(context, 1, ir - q, ib - q, 5);
            break;
        case 10:
            QFDrawArrowTriangle(context, 2, ir - q + 1, ib - q, 3);
            break;
        case 11: {
            // The right arrow is traced here at whole-pixel corners, 3 pixels wide from px.
            const float px = std::round(ir - q - 1);
            const float cy = std::round(ib - q);
            context->beginPath();
            context->moveTo(px, cy - 3);
            context->lineTo(px, cy + 3);
            context->lineTo(px + 3, cy);
            context->lineTo(px, cy - 3);
            context->closePath();
            context->fillPath();
            context->endPath();
            break;
        }
        case 12:
            QFDrawArrowTriangle(context, 0, ir - q, ib - q + 1, 3);
            break;
        case 13:
        case 25:
            QFDrawArrowTriangle(context, 1, ir - q, ib - q - 1, 3);
            break;
        default:
            break;
        }
        // Expanding inner by 1 gives back the full rect, so the four scroller arrows get a black
        // outline on their outer edge. The return keeps the type switch below from running.
        if (type >= QFControlTypeScrollerLeftButton && type <= QFControlTypeScrollerDownButton)
            drawBorder(context, 1, QFExpandRect(inner, 1));
        return;
    }

    switch (type) {
    case 17:
    case 24:
        context->setColor(getBackgroundColorForControlType(type, enabled, pressed));
        fillRect(context, rect);
        drawBorder(context, 8, rect);
        if (type == QFControlTypeComboBox) {
            // The combo box button is a square as high as the rect at its right end, inset by 1,
            // then moved 1 right. {0, 0, 100, 20} gives {81, 1, 18, 18}. Type 25 is a button
            // bezel, so the recursive call ends there.
            QFRect button = QFExpandRect({ x + w - 1 - h, y, h, h }, -1);
            button.x += 1;
            drawControl(context, QFControlTypeComboBoxButton, button, 4, intValue, enabled, highlighted, false);
        }
        break;
    case 8:
    case 14:
    case 16:
    case 39:
        context->setColor(getBackgroundColorForControlType(type, enabled, pressed));
        fillRect(context, rect);
        // The mark covers the top quarter when the control is taller than wide, otherwise the
        // right quarter: w = 100, h = 10 fills from x + 75, 25 wide. The border is drawn over it
        // afterwards.
        if (intValue == 1) {
            context->setColor(clipMarkColor());
            if (h > w)
                context->fillRect(x, y, w, h / 4);
            else
                context->fillRect(x + 3 * w / 4, y, w / 4, h);
        }
        drawBorder(context, 2, rect);
        break;
    case 9:
    case 35:
    case 36: {
        // A square scroller counts as vertical. firstType + 1 relies on the enum order, left to
        // right (10, 11) and up to down (12, 13).
        const bool horizontal = h < w;
        const int32_t firstType = horizontal ? QFControlTypeScrollerLeftButton : QFControlTypeScrollerUpButton;
        const QFRect first = getKnobRectForControlType(firstType, rect, 0, 0);
        const QFRect second = getKnobRectForControlType(firstType + 1, rect, 0, 0);
        // Part code 3 presses the first arrow and 2 the second.
        drawControl(context, firstType, first, 4, 0, enabled, highlighted == 3, false);
        drawControl(context, firstType + 1, second, 4, 0, enabled, highlighted == 2, false);
        // The track is the rect minus two lengths of the first button, taken from the right or
        // bottom end: w = 200 with 16-wide buttons gives a track 168 wide at x.
        const QFRect track = horizontal ? QFRect { x, y, w - 2 * first.width, h } : QFRect { x, y, w, h - 2 * first.height };
        context->setColor(getBackgroundColorForControlType(type, enabled, pressed));
        fillRect(context, track);
        drawBorder(context, 2, track);
        break;
    }
    case 2: {
        // The box is 12 high, centred vertically, and the same inset is used from the left: h = 20
        // gives inset 4 and box {x + 4, y + 4, 12, 12}.
        const float inset = (h - 12) / 2;
        const QFRect box { x + inset, y + inset, h - 2 * inset, h - 2 * inset };
        context->setColor(getFrameColorForControlType(type, enabled, pressed));
        fillRect(context, box);
        drawBorder(context, 4, box);
        context->setLineWidth(2);
        context->setColor(enabled ? getBlackColor() : getDarkGrayColor());
        if (intValue == 1) {
            // The tick's x offsets are taken from the rect's left edge, its y offsets from the
            // box's top.
            context->drawLine(x + 3, box.y + 4, x + 6, box.y + 7);
            context->drawLine(x + 6, box.y + 7, x + 13, box.y + 0);
        } else if (intValue == -1) {
            // intValue -1 draws a bar 2 high and 2r wide; h = 20 gives r = 4 and a bar 8 wide at
            // the box centre. Any other value draws the empty box.
            const float r = std::min(std::trunc(h / 2 - 1), 4.0f);
            const float cx = box.x + box.width / 2;
            const float cy = box.y + box.height / 2;
            context->fillRect(cx - r, cy - 1, 2 * r, 2);
        }
        break;
    }
    case 3: {
        const float cx = x + h / 2;
        const float cy = y + h / 2;
        // r is at most 5: h = 20 gives 5, so intValue 1 draws an inner dot of radius 3, and -1 a
        // bar 6 wide and 3 high.
        const float r = std::min(std::trunc(h / 2 - 1), 5.0f);
        _drawReliefDisc(context, cx, cy, r, getFrameColorForControlType(type, enabled, pressed));
        context->setColor(enabled ? getBlackColor() : getDarkGrayColor());
        if (intValue == 1)
            context->fillCircle(cx, cy, r - 2);
        else if (intValue == -1)
            context->fillRect(cx - (r - 2), cy - 1.5f, 2 * (r - 2), 3);
        break;
    }
    case 15:
        // Only the dial body; drawControlPart adds its dot.
        _drawReliefDisc(context, x + h / 2, y + h / 2, std::trunc(h / 2), getFrameColorForControlType(type, enabled, pressed));
        break;
    case 20:
        context->saveGraphicsState();
        context->setColor(getFrameColorForControlType(type, enabled, pressed));
        // intValue 1 points the arrow down, any other value right. Its centre sits h/2 in from the
        // bottom-right pixel.
        QFDrawArrowTriangle(context, intValue == 1 ? 1 : 3, x + w - 1 - h / 2, y + h - 1 - h / 2, 5);
        context->restoreGraphicsState();
        break;
    case 21:
        context->setColor(getControlColor());
        fillRect(context, rect);
        drawBorder(context, 3, rect);
        break;
    case 40: {
        // When pressed, a dark fill with a raised border is drawn under the grip.
        if (pressed) {
            context->setColor(getDarkGrayColor());
            fillRect(context, rect);
            drawBorder(context, 4, rect);
        }
        context->saveGraphicsState();
        context->translateBy(x, y);
        context->setLineWidth(1);
        // Three black lines, 20 long and 2 apart, each with a white line one pixel above or left.
        // They are horizontal when w >= h. In translated coordinates, w = 100, h = 8 puts them at
        // y = 2, 4 and 6, from x = 40 to 60.
        for (int32_t pair = 0; pair < 3; ++pair) {
            if (w >= h) {
                const float x0 = std::trunc(w / 2 - 10);
                const float y0 = std::trunc(h / 2) - 2 + 2 * float(pair);
                context->setColor(getBlackColor());
                context->drawLine(x0, y0, x0 + 20, y0);
                context->setColor(getWhiteColor());
                context->drawLine(x0, y0 - 1, x0 + 20, y0 - 1);
            } else {
                const float y0 = std::trunc(h / 2 - 10);
                const float x0 = std::trunc(w / 2) - 2 + 2 * float(pair);
                context->setColor(getBlackColor());
                context->drawLine(x0, y0, x0, y0 + 20);
                context->setColor(getWhiteColor());
                context->drawLine(x0 - 1, y0, x0 - 1, y0 + 20);
            }
        }
        context->restoreGraphicsState();
        break;
    }
    // Types not handled above, such as 0, 6, 7, 26 to 34, 37, 38, 41 and 42, draw no body here.
    default:
        break;
    }
}

// The last flag is not read.
void QFAppearance::drawControlPart(QFGraphicsContext* context, int32_t type, QFRect rect, float value, float proportion,
    bool enabled, bool highlighted, bool)
{
    switch (type) {
    case 8: {
        const QFRect r = getTitleRectForControlType(type, rect);
        // The bar fills the value's share of the title rect width from the left. Below 2 pixels
        // nothing is drawn: a width of 150 at value 0.01 gives 1.5.
        const float v = value * r.width;
        if (v >= 2) {
            const QFRect bar { r.x, r.y, v, r.height };
            context->setColor(getFrameColorForControlType(type, enabled, highlighted));
            fillRect(context, bar);
            drawBorder(context, 4, bar);
        }
        break;
    }
    case 9:
    case 35:
    case 36: {
        const QFRect knob = getKnobRectForControlType(type, rect, value, proportion);
        context->setColor(getFrameColorForControlType(type, enabled, highlighted));
        fillRect(context, knob);
        // The raised border and the black outline go on the knob grown by 1, so the outline lies
        // just outside the filled knob.
        const QFRect grown = QFExpandRect(knob, 1);
        drawBorder(context, 4, grown);
        drawBorder(context, 1, grown);
        break;
    }
    case 14:
    case 16: {
        const QFRect knob = getKnobRectForControlType(type, rect, value, proportion);
        context->setColor(getFrameColorForControlType(type, enabled, highlighted));
        fillRect(context, knob);
        drawBorder(context, 4, knob);
        break;
    }
    case 15: {
        // The angle spans about 270 degrees: value 0 is about -135 degrees, 0.5 is 0 (straight up,
        // as dotY subtracts), and 1 is about +135. With h = 30, r = 13, and value 0.5 puts the dot
        // at (cx, cy - 13).
        const float a = (value - 0.5f) * 3.141f * 0.5f * 3.0f;
        const float r = std::trunc(rect.height / 2) - 2;
        const float cx = rect.x + rect.height / 2;
        const float cy = rect.y + rect.height / 2;
        const float dotX = cx + r * std::sin(a);
        const float dotY = cy - r * std::cos(a);
        context->setColor(getBlackColor());
        context->fillCircle(dotX, dotY, 2);
        // The white dot is offset one pixel down-right over the black one.
        context->setColor(getWhiteColor());
        context->fillCircle(dotX + 1, dotY + 1, 2);
        break;
    }
    case 39: {
        // The current level uses value. The peak rect is asked for with proportion as its value,
        // and only its last 2 pixels are painted: the top of a vertical meter or the right end of
        // a horizontal one. Each part is skipped when shorter than 2 pixels.
        const bool vertical = rect.height > rect.width;
        const QFRect level = getKnobRectForControlType(type, rect, value, proportion);
        if ((vertical ? level.height : level.width) >= 2) {
            context->setColor(getFrameColorForControlType(type, enabled, false));
            fillRect(context, level);
        }
        const QFRect peak = getKnobRectForControlType(type, rect, proportion, proportion);
        if ((vertical ? peak.height : peak.width) >= 2) {
            context->setColor(getFrameColorForControlType(type, enabled, true));
            if (vertical)
                context->fillRect(peak.x, peak.y, peak.width, 2);
            else
                context->fillRect(peak.x + peak.width - 2, peak.y, 2, peak.height);
        }
        break;
    }
    default:
        break;
    }
}
