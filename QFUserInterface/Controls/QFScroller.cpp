/*
 * A scroll bar built on the slider: its value is the scroll position, its stored knob proportion
 * is the visible fraction, and its action reaches the clip view when no responder is set. Left
 * presses on an arrow are handled here by a timed repeat loop that steps the value, sends the
 * action and waits on the root view's pump; other presses fall through to the slider's knob drag
 * and track click. drawRect reads the pressed-arrow flags set by that loop to choose the drawn
 * state, and the loop clears them before the handler returns.
 */
#include "QFUserInterface/Controls/QFScroller.h"

#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Views/QFClipView.h"
#include "QFUserInterface/Views/QFRootView.h"

#include <algorithm>
#include <cstring>

namespace {

// Held arrows: the first step, this wait, then a step after each short wait on the pump.
constexpr double kArrowRepeatDelay = 0.3;
// Seconds between repeated steps once the first delay has passed.
constexpr double kArrowRepeatInterval = 0.02;

// Arrow rects and arrow presses exist only when an appearance is current and it draws scroller
// buttons.
bool hasArrowButtons()
{
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    return appearance && appearance->hasScrollerButtons();
}

} // namespace

QFClassDescription* QFScroller::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        // Recorded as a back reference, in keeping with the clip view not being retained.
        QF_BACK_REFERENCE(QFScroller, _clipView, "QFClipView"),
        QF_ATTRIBUTE(QFScroller, _knobProportion, 'f'),
    };
    static constexpr QFClassRecord kRecord { "QFScroller", "QFSlider", &QFMakeBare<QFScroller>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFSlider>(kRecord, this);
}

void QFScroller::initObject()
{
    QFSlider::initObject();
    _controlType = QFControlTypeScroller;
    // Continuous, so each knob move during a drag sends the action, not only the release.
    _continuous = true;
}

void QFScroller::setKnobProportion(float proportion)
{
    setNeedsDisplay();
    _knobProportion = proportion;
}

QFResponder* QFScroller::getResponder()
{
    if (QFResponder* own = QFSlider::getResponder())
        return own;
    return _clipView;
}

float QFScroller::getKnobProportion()
{
    return _knobProportion / (1 - _knobProportion);
}

QFRect QFScroller::getKnobRect()
{
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    return appearance ? appearance->getKnobRectForControlType(QFControlTypeScroller, getBounds(), getFloatValue(), _knobProportion)
                      : getBounds();
}

QFRect QFScroller::getTrackRect()
{
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    return appearance ? appearance->getTrackRectForControlType(QFControlTypeScroller, getBounds()) : getBounds();
}

bool QFScroller::canScroll()
{
    if (_knobProportion >= 1)
        return false;
    const QFRect knob = getKnobRect();
    const QFRect track = getTrackRect();
    const QFRect bounds = getBounds();
    // Orientation comes from the bounds; a square scroller skips both length checks and depends
    // only on the proportion and the enabled state.
    if (bounds.width > bounds.height && knob.width == track.width)
        return false;
    if (bounds.height > bounds.width && knob.height == track.height)
        return false;
    return isEnabled();
}

QFRect QFScroller::getIncrementArrowRect()
{
    if (!hasArrowButtons())
        return { 0, 0, 0, 0 };
    const QFRect b = getBounds();
    if (b.width > b.height)
        return { b.x + b.width - b.height, b.y, b.height, b.height };
    return { b.x, b.y + b.height - b.width, b.width, b.width };
}

QFRect QFScroller::getDecrementArrowRect()
{
    QFRect r = getIncrementArrowRect();
    const QFRect b = getBounds();
    if (b.width > b.height)
        r.x -= r.width;
    else
        r.y -= r.height;
    return r;
}

void QFScroller::stepValue()
{
    float v = getFloatValue();
    const QFRect b = getBounds();
    const float length = b.width > b.height ? b.width : b.height;
    // A tenth of the visible proportion; nothing at all along a scroller of no length, whose
    // quotient would not be a number.
    float step = 0;
    if (length > 0)
        step = _knobProportion != 0 ? (length / 10) / (length / _knobProportion) : (length / 10) / length;
    // Clamped to the slider's range in the pressed direction; with neither flag set, the value is
    // set unchanged and the action is still sent.
    if (_incrementPressed)
        v = std::min(v + step, getMaxFloatValue());
    else if (_decrementPressed)
        v = std::max(v - step, getMinFloatValue());
    setFloatValue(v);
    performClick();
    setNeedsDisplay();
}

void QFScroller::handleEvent(QFEvent* event)
{
    if (!event || event->getType() != QFMouseDownEvent || event->getMouseButton() != 1) {
        QFSlider::handleEvent(event);
        return;
    }
    if (!canScroll())
        return;
    const QFPoint p = convertPointFromScreen(event->getMouseLocation());
    if (hasArrowButtons() && QFPointInRect(p, getIncrementArrowRect()))
        _incrementPressed = true;
    else if (hasArrowButtons() && QFPointInRect(p, getDecrementArrowRect()))
        _decrementPressed = true;
    // A press on neither arrow is a knob drag or a track click for the slider.
    if (!_incrementPressed && !_decrementPressed) {
        QFSlider::handleEvent(event);
        return;
    }
    setNeedsDisplay();
    stepValue();
    auto* root = dynamic_cast<QFRootView*>(getRootView());
    // Each wait goes through the pump with a deadline, so the thread sleeps between steps; the
    // first event that arrives (normally the release) ends the repeat and is consumed.
    // A window that cannot deliver events any more (gone, display lost) ends the repeat too.
    auto canWait = [root] {
        QFPlatformNativeWindow* window = root ? root->getNativeWindow() : nullptr;
        return window && !window->isDead() && !window->getDisplay().isLost();
    };
    double wait = kArrowRepeatDelay;
    // canWait checks root before the call, so a null root ends the loop; the first wait is the
    // delay and later waits use the short interval.
    while (canWait() && !root->nextEventWithTimeout(wait)) {
        stepValue();
        wait = kArrowRepeatInterval;
    }
    _incrementPressed = false;
    _decrementPressed = false;
    setNeedsDisplay();
}

void QFScroller::drawRect(QFRect rect)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    if (!gc || !appearance)
        return;
    const bool cs = canScroll();
    int32_t state = isHighlighted() ? 1 : 0;
    if (_incrementPressed)
        state = 2;
    else if (_decrementPressed)
        state = 3;
    gc->saveGraphicsState();
    if (appearance->hasScrollerButtons())
        gc->clipToRect(rect);
    appearance->drawControl(gc, QFControlTypeScroller, getBounds(), 0, 0, cs, state, false);
    if (cs)
        appearance->drawControlPart(gc, QFControlTypeScroller, getBounds(), getFloatValue(), _knobProportion, isEnabled(), state != 0, false);
    gc->restoreGraphicsState();
}

void QFScroller::performAction(QFAction* action)
{
    QFString* name = action ? action->getName() : nullptr;
    if (name && std::strcmp(name->getCString(), "QFScrollerButtonPressedAction") == 0) {
        stepValue();
        return;
    }
    QFSlider::performAction(action);
}
