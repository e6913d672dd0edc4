/*
 * A ranged value control driven by left presses: a press on the knob runs a modal drag loop, and a
 * press elsewhere moves the proportional value by one getKnobProportion step towards the press.
 * Both paths go through setProportionalValue, which clamps to the range, and then through
 * performClick. Subclasses change the step, the knob and track rects and the vertical direction
 * through the virtual methods.
 */
#include "QFUserInterface/Controls/QFSlider.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Events/QFEvent.h"

#include <algorithm>

namespace {

constexpr float kTrackStep = 0.1f;

} // namespace

QFClassDescription* QFSlider::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFSlider, _minFloatValue, 'f'),
        QF_ATTRIBUTE(QFSlider, _maxFloatValue, 'f'),
    };
    static constexpr QFClassRecord kRecord { "QFSlider", "QFControl", &QFMakeBare<QFSlider>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFControl>(kRecord, this);
}

void QFSlider::initObject()
{
    QFControl::initObject();
    _controlType = QFControlTypeSlider;
    _continuous = true;
}

float QFSlider::getProportionalValue()
{
    const float range = _maxFloatValue - _minFloatValue;
    // Min 10, max 20 and value 15 give 0.5; equal bounds give 0 instead of dividing by zero.
    return range != 0 ? (getFloatValue() - _minFloatValue) / range : 0.0f;
}

void QFSlider::setProportionalValue(float proportion)
{
    proportion = std::clamp(proportion, 0.0f, 1.0f);
    // A proportion of 1.3 clamps to 1, which with min 10 and max 20 sets the value to 20.
    setFloatValue(_minFloatValue + proportion * (_maxFloatValue - _minFloatValue));
}

float QFSlider::getKnobProportion()
{
    return kTrackStep;
}

QFRect QFSlider::getKnobRect()
{
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    return appearance ? appearance->getKnobRectForControlType(_controlType, getBounds(), getProportionalValue(), 0) : getBounds();
}

QFRect QFSlider::getTrackRect()
{
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    return appearance ? appearance->getTrackRectForControlType(_controlType, getBounds()) : getBounds();
}

bool QFSlider::isValueInverted()
{
    return true;
}

void QFSlider::handleEvent(QFEvent* event)
{
    if (!event || event->getType() != QFMouseDownEvent || event->getMouseButton() != 1) {
        QFControl::handleEvent(event);
        return;
    }
    // A disabled slider swallows left presses without passing them on.
    if (!isEnabled())
        return;
    const QFPoint p = convertPointFromScreen(event->getMouseLocation());
    const QFRect knob = getKnobRect();
    if (QFPointInRect(p, knob)) {
        _dragKnob(p);
        return;
    }
    // Beside the knob: towards the press by one step. Past the knob's far edge means more,
    // except along an inverted vertical track, whose values grow upwards.
    bool beyond = isHorizontal() ? p.x > knob.x + knob.width : p.y > knob.y + knob.height;
    if (!isHorizontal() && isValueInverted())
        beyond = !beyond;
    const float step = getKnobProportion();
    setProportionalValue(getProportionalValue() + (beyond ? step : -step));
    performClick();
}

void QFSlider::_dragKnob(QFPoint start)
{
    const QFRect track = getTrackRect();
    const QFRect knob = getKnobRect();
    const bool horizontal = isHorizontal();
    const float travel = horizontal ? track.width - knob.width : track.height - knob.height;
    const float startValue = getProportionalValue();
    const bool inverted = !horizontal && isValueInverted();
    setHighlighted(true);
    while (QFEvent* next = nextEventForTracking()) {
        const int32_t type = next->getType();
        if (type == QFMouseMovedEvent || type == QFMouseUpEvent) {
            const QFPoint p = convertPointFromScreen(next->getMouseLocation());
            const float moved = horizontal ? p.x - start.x : p.y - start.y;
            // Offsets are measured from the press point and the start value, so the knob keeps its
            // grip: travel 180 and a 45-pixel move add 0.25.
            const float delta = travel > 0 ? moved / travel : 0.0f;
            const float before = getFloatValue();
            setProportionalValue(startValue + (inverted ? -delta : delta));
            // The action goes out only on a real change: on each move when continuous, otherwise
            // only at the release.
            if (getFloatValue() != before && (_continuous || type == QFMouseUpEvent))
                performClick();
        }
        if (type == QFMouseUpEvent)
            break;
    }
    // Reached on the release or when tracking yields no event, so the highlight is cleared either
    // way.
    setHighlighted(false);
}
