// The clip view's scroll position, blit scrolling, slaves, knobs and input.

#include "QFUserInterface/Views/QFClipView.h"

#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Application/QFDraggingInfo.h"
#include "QFUserInterface/Controls/QFScroller.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Views/QFRulerView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Pixels per unit of wheel delta: a notch (5) scrolls 50.
constexpr float kWheelStep = 10.0f;
// The border zone of drag autoscrolling, and the speed per pixel of depth into it.
constexpr float kDragZone = 10.0f;
constexpr float kDragSpeed = 2.0f;

// Action names that performAction hands straight to the document view when there is one; any other
// name, apart from the scroller action, goes on to QFView.
constexpr const char* kDocumentActions[] { "QFZoomIn", "QFZoomOut", "QFZoomInVertically", "QFZoomOutVertically",
    "QFZoomInHorizontally", "QFZoomOutHorizontally", "QFScrollLeft", "QFScrollRight", "QFScrollUp", "QFScrollDown",
    "QFZoomToViewSize" };

// A null name never matches; otherwise the match is an exact byte comparison of the C strings.
bool nameIs(QFString* name, const char* text)
{
    return name && std::strcmp(name->getCString(), text) == 0;
}

// Pins value into 0 .. maximum, with the lower bound winning: value 30 with maximum −20 gives
// max(−20, 0) = 0, so a document smaller than the clip view can only sit at 0.
float clampToRange(float value, float maximum)
{
    return std::max(std::min(value, maximum), 0.0f);
}

} // namespace

// The position is the document's frame origin negated: a document at (−120, −40) reads as (120,
// 40).
QFPoint QFClipView::getScrollPosition()
{
    if (!_docView)
        return { 0, 0 };
    const QFRect f = _docView->getFrame();
    return { -f.x, -f.y };
}

void QFClipView::_setScrollPositionDirectly(float x, float y)
{
    if (!_docView)
        return;
    // Truncation keeps the position in whole pixels: 12.7 puts the origin at −12, and −0.5 at 0.
    _setFrameOriginDirectly(_docView, -std::trunc(x), -std::trunc(y));
}

void QFClipView::setScrollPosition(QFPoint point)
{
    const QFPoint current = getScrollPosition();
    // This compares against the untruncated point, so a fractional point that truncates to the
    // current position still redraws the whole view.
    if (point.x == current.x && point.y == current.y)
        return;
    _setScrollPositionDirectly(point.x, point.y);
    // reflectDocumentViewFrame clamps the new position and brings the rulers, client and knobs
    // along before the whole view is marked for redraw.
    reflectDocumentViewFrame();
    setNeedsDisplay();
}

void QFClipView::scrollToPoint(float x, float y)
{
    QFAssertOr(_docView, return);
    const QFRect doc = _docView->getFrame();
    // The range is 0 .. document − clip: a 1000-wide document in a 384-wide clip allows 0 .. 616,
    // so 700 becomes 616.
    x = clampToRange(x, std::max(doc.width - _frame.width, 0.0f));
    y = clampToRange(y, std::max(doc.height - _frame.height, 0.0f));
    const QFPoint old = getScrollPosition();
    // An unchanged clamped point ends here; this is how a master, called back by its own slave,
    // stops the recursion.
    if (x == old.x && y == old.y)
        return;
    // The pixels about to move must be current, and temporary drawing over them taken back.
    if (!_master)
        _docView->displayIfNeeded();
    _docView->restoreSavedRectIfAny(old.x, old.y, x, y);

    std::vector<QFPlatformIntRect> uncovered;
    auto* root = dynamic_cast<QFRootView*>(getRootView());
    QFPlatformNativeWindow* window = root ? root->getNativeWindow() : nullptr;
    // Pixels are moved only when the background is opaque and the native window is alive;
    // otherwise the whole bounds are invalidated and repainted later.
    const bool blits = drawsOpaqueBackground() && window && !window->isDead();
    if (blits) {
        const QFPoint superOrigin = _superview ? _superview->convertPointToRootView({ 0, 0 }) : QFPoint { 0, 0 };
        const QFRect visible = _docView->getVisibleRect();
        QFPlatformIntRect r;
        // The blit rectangle is in window coordinates: the clip frame offset by the superview's
        // root-view origin, sized to the document's visible rect, each edge truncated (x 10, width
        // 383.6 gives width 393 − 10 = 383).
        r.x = int32_t(std::trunc(_frame.x)) + int32_t(std::trunc(superOrigin.x));
        r.y = int32_t(std::trunc(_frame.y)) + int32_t(std::trunc(superOrigin.y));
        r.width = int32_t(std::trunc(float(r.x) + visible.width)) - r.x;
        r.height = int32_t(std::trunc(float(r.y) + visible.height)) - r.y;
        // The pixel shift is old − new: scrolling from x 0 to 50 moves the pixels 50 to the left
        // (−50).
        uncovered = window->scrollRect(r, int32_t(std::trunc(old.x - x)), int32_t(std::trunc(old.y - y)));
    } else {
        setNeedsDisplayInRect(getBounds());
    }
    // The document origin changes only after the blit and before the uncovered strips are painted,
    // so those strips are drawn at the new position.
    _setScrollPositionDirectly(x, y);

    if (!uncovered.empty())
        paintUncoveredRects(root, uncovered.data(), int32_t(uncovered.size()));

    // Slaves follow; a slave moves its master, whose own step finds it in place.
    if (QFClipView* rulerClip = getHorizontalRulerClipView())
        rulerClip->scrollToPoint(x, 0);
    if (QFClipView* rulerClip = getVerticalRulerClipView())
        rulerClip->scrollToPoint(0, y);
    if (_horizontalClient && _horizontalClient->_docView)
        _horizontalClient->scrollToPoint(x, _horizontalClient->getScrollPosition().y);
    if (_master) {
        // Only the axis this view follows for its master changes: x for a horizontal ruler clip or
        // the horizontal client, y for a vertical ruler clip.
        QFPoint m = _master->getScrollPosition();
        if (_master->getHorizontalRulerClipView() == this)
            m.x = x;
        if (_master->getVerticalRulerClipView() == this)
            m.y = y;
        if (_master->_horizontalClient == this)
            m.x = x;
        if (_master->_docView) {
            _master->scrollToPoint(m.x, m.y);
            _master->updateScrollerKnobs();
        }
    }
    _docView->visibleRectDidChange();
}

void QFClipView::paintUncoveredRects(QFRootView* root, const QFPlatformIntRect* rects, int32_t count)
{
    // The first 64 are painted at once; any further ones are invalidated so the next pass paints
    // them, never lost.
    std::vector<QFRect> strips;
    // The first empty rectangle ends the list; any entries after it are ignored.
    for (int32_t i = 0; i < count; i++) {
        const QFPlatformIntRect& r = rects[i];
        if (r.width == 0 || r.height == 0)
            break;
        const QFRect rect { float(r.x), float(r.y), float(r.width), float(r.height) };
        // With 70 rectangles, the first 64 go into a single paintRects call and the last 6 are
        // invalidated on the root.
        if (int32_t(strips.size()) < kMaxPaintedScrollRects)
            strips.push_back(rect);
        else
            root->setNeedsDisplayInRect(rect);
    }
    if (!strips.empty())
        root->paintRects(strips.data(), int32_t(strips.size()));
}

void QFClipView::scrollToPointAndUpdateScrollers(float x, float y)
{
    scrollToPoint(x, y);
    // The knobs are set from the clamped position that scrollToPoint actually reached.
    updateScrollerKnobs();
}

void QFClipView::documentViewFrameDidChange()
{
    reflectDocumentViewFrame();
}

void QFClipView::updateScrollerKnobs()
{
    if (!_docView)
        return;
    const QFRect doc = _docView->getBounds();
    const QFPoint position = getScrollPosition();
    if (_hScroller) {
        // The knob proportion is clip / document, capped at 1: 400 / 1000 gives 0.4, and position
        // 300 gives the value 300 / 600 = 0.5. Because p < 1 implies the document is wider than
        // the clip, the division is never by zero.
        const float p = doc.width == 0 ? 1.0f : std::min(_frame.width / doc.width, 1.0f);
        _hScroller->setKnobProportion(p);
        if (p < 1)
            _hScroller->setFloatValue(position.x / (doc.width - _frame.width));
    }
    if (_vScroller) {
        const float p = doc.height == 0 ? 1.0f : std::min(_frame.height / doc.height, 1.0f);
        _vScroller->setKnobProportion(p);
        if (p < 1)
            _vScroller->setFloatValue(position.y / (doc.height - _frame.height));
    }
}

void QFClipView::reflectDocumentViewFrame()
{
    if (!_docView)
        return;
    // A document that cannot scroll vertically is as high as the clip view.
    if (!_vScroller && (_docView->getAutoresizingMask() & QFViewFlexibleHeight) && _docView->getBounds().height != _frame.height)
        _docView->setFrameSize(_docView->getBounds().width, _frame.height);
    const QFRect doc = _docView->getBounds();
    QFPoint p = getScrollPosition();
    // A shrunken document pulls the position back: a 500-wide document in a 400-wide clip at x 300
    // ends at 100.
    p.x = std::max(std::min(p.x, doc.width - _frame.width), 0.0f);
    p.y = std::max(std::min(p.y, doc.height - _frame.height), 0.0f);
    _setScrollPositionDirectly(p.x, p.y);
    if (_hRulerView) {
        // The ruler's length follows the document. Its ruler clip view is moved by redrawing, not
        // by a blit.
        _hRulerView->setFrameSize(doc.width, _hRulerView->getFrame().height);
        if (QFClipView* rulerClip = getHorizontalRulerClipView())
            rulerClip->setScrollPosition({ p.x, 0 });
    }
    if (_vRulerView) {
        _vRulerView->setFrameSize(_vRulerView->getFrame().width, doc.height);
        if (QFClipView* rulerClip = getVerticalRulerClipView())
            rulerClip->setScrollPosition({ 0, p.y });
    }
    if (_horizontalClient && _horizontalClient->_docView) {
        QFView* clientDoc = _horizontalClient->_docView;
        // The client's document takes this document's width and x position but keeps its own
        // height and y.
        clientDoc->setFrameSize(doc.width, clientDoc->getFrame().height);
        _horizontalClient->setScrollPosition({ p.x, _horizontalClient->getScrollPosition().y });
    }
    updateScrollerKnobs();
}

// Input.

void QFClipView::scrollerDidChangeValue(QFScroller* scroller)
{
    QFAssertOr(_docView, return);
    QFAssertOr(scroller, return);
    // The document view sees the scroller before the clip view moves.
    _docView->handleScrollerAction(scroller);
    QFPoint p = getScrollPosition();
    const QFRect doc = _docView->getBounds();
    if (scroller == _hScroller) {
        const float d = doc.width - _frame.width;
        // The value is scaled by the scrollable distance and truncated: distance 600 at value 0.25
        // gives 150. With no scrollable range the result is 0. The other axis keeps its position.
        p.x = d > 0 ? std::trunc(d * scroller->getFloatValue()) : 0;
    } else if (scroller == _vScroller) {
        const float d = doc.height - _frame.height;
        p.y = d > 0 ? std::trunc(d * scroller->getFloatValue()) : 0;
    }
    // The knobs are left alone here because the scroller already shows this value.
    scrollToPoint(p.x, p.y);
}

void QFClipView::performAction(QFAction* action)
{
    QFString* name = action ? action->getName() : nullptr;
    if (_docView && name) {
        for (const char* documentAction : kDocumentActions) {
            if (nameIs(name, documentAction)) {
                _docView->performAction(action);
                return;
            }
        }
        if (nameIs(name, "QFClipViewScrollerAction")) {
            // A control that is not a scroller arrives as null, and the assertion in
            // scrollerDidChangeValue stops there.
            scrollerDidChangeValue(dynamic_cast<QFScroller*>(action->getControl()));
            return;
        }
    }
    QFView::performAction(action);
}

void QFClipView::handleEvent(QFEvent* event)
{
    QFAssertOr(event, return);
    switch (event->getType()) {
    case QFMouseDownEvent:
    case QFMouseUpEvent:
        // A mouse down or up is forwarded once, to a document that accepts forwarded events. If
        // the document passes the event back while the flag is set, it goes to QFView instead of
        // looping.
        if (_docView && _docView->acceptsForwardedMouseEvents() && !_isForwardingMouseEventsToDocumentView) {
            // The guard clears the flag on every way out of this block, including an exception
            // thrown by the document.
            struct Forwarding {
                bool& flag;
                ~Forwarding() { flag = false; }
            } forwarding { _isForwardingMouseEventsToDocumentView };
            _isForwardingMouseEventsToDocumentView = true;
            _docView->handleEvent(event);
            return;
        }
        QFView::handleEvent(event);
        return;
    case QFScrollWheelEvent: {
        if (!_docView)
            return;
        QFPoint p = getScrollPosition();
        // A delta of 5 scrolls 50 pixels. Axis 1 is horizontal and any other axis vertical; a
        // positive delta moves the position toward 0.
        const float distance = kWheelStep * float(event->getMouseWheelDelta());
        if (event->getMouseWheelAxis() == 1)
            p.x -= distance;
        else
            p.y -= distance;
        scrollToPointAndUpdateScrollers(p.x, p.y);
        return;
    }
    default:
        QFView::handleEvent(event);
        return;
    }
}

void QFClipView::autoscrollForPoint(QFPoint point)
{
    QFAssertOr(_docView, return);
    const QFRect b = getBounds();
    if (QFPointInRect(point, b))
        return;
    // Only the overshoot past the bounds counts: x 420 in a 400-wide view gives dx 20, x −15 gives
    // −15, and an inside coordinate gives 0.
    const float dx = point.x > b.width ? point.x - b.width : (point.x < 0 ? point.x : 0);
    const float dy = point.y > b.height ? point.y - b.height : (point.y < 0 ? point.y : 0);
    const QFRect doc = _docView->getFrame();
    const QFPoint p = getScrollPosition();
    // The limits use the document's frame size against the clip's bounds; a document smaller than
    // the clip keeps the position at 0.
    scrollToPointAndUpdateScrollers(clampToRange(p.x + dx, doc.width - b.width), clampToRange(p.y + dy, doc.height - b.height));
}

void QFClipView::autoscrollForDraggingInfo(QFDraggingInfo* info)
{
    if (info)
        autoscrollForDraggingLocation(info->getDraggingLocation());
}

void QFClipView::autoscrollForDraggingLocation(QFPoint location)
{
    if (!getRootView() || !_docView)
        return;
    const QFPoint p = convertPointFromRootView(location);
    const QFRect b = getBounds();
    // Zones are 10 pixels deep unless the side is under 30, then a third of it rounded down: a
    // width of 20 gives 6, and a width under 3 gives 0, which turns that axis off.
    const float zx = b.width < 3 * kDragZone ? std::floor(b.width / 3) : kDragZone;
    const float zy = b.height < 3 * kDragZone ? std::floor(b.height / 3) : kDragZone;
    const QFPoint current = getScrollPosition();
    QFPoint target = current;
    if (zx > 0) {
        // Depth into the zone times 2: in a 10-pixel left zone, x 4 moves the target by (10 − 4) ×
        // 2 = 12 toward 0.
        if (QFPointInRect(p, { 0, 0, zx, b.height }))
            target.x -= (zx - p.x) * kDragSpeed;
        if (QFPointInRect(p, { b.width - zx, 0, zx, b.height }))
            target.x += (p.x - (b.width - zx)) * kDragSpeed;
    }
    if (zy > 0) {
        if (QFPointInRect(p, { 0, 0, b.width, zy }))
            target.y -= (zy - p.y) * kDragSpeed;
        if (QFPointInRect(p, { 0, b.height - zy, b.width, zy }))
            target.y += (p.y - (b.height - zy)) * kDragSpeed;
    }
    // scrollToPoint clamps the target, so a drag held in a zone at the document's edge stops
    // there.
    if (target.x != current.x || target.y != current.y)
        scrollToPointAndUpdateScrollers(target.x, target.y);
}
