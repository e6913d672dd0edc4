/*
 * Implements the base view: a tree of subviews kept in a list whose order is the drawing order,
 * each frame in its superview's coordinates, and the work built on that tree. Geometry changes
 * flow from setFrame and setFrameSize into the autoresizing of subviews, while resizeByDelta makes
 * room among siblings and can grow ancestors; the edit methods announce a value before setting it,
 * and a frame-size counter makes that resizing record every frame it moves. Invalidation climbs
 * the tree with rects shifted by each frame origin and is stored only in the top view, capped at
 * 16 rects. Drawing, hit testing and coordinate conversion walk the same frames down or up, and
 * mouse tracking, autoscrolling and tab navigation run from the event handler. Process-wide state
 * holds the saved screen image, the tool-tip switch and the frame-size edit counter.
 */
#include "QFUserInterface/Views/QFView.h"

#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Graphics/QFCursor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Services/QFMenu.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Windows/QFWindow.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The zoom factor is this float constant, not a computed square root.
constexpr float kZoomFactor = 1.41421f;
// How long a drag outside an autoscrolling clip view waits for the pointer before scrolling on.
constexpr double kAutoscrollWait = 0.05;

// Switches a view's autoresizing off for a scope, so moving its subviews by hand is not undone.
class AutoresizingOff {
public:
    // The old flag is read before it is switched off, so the destructor puts back exactly what was
    // there, including when the scope ends early or by exception.
    explicit AutoresizingOff(QFView* view) : _view(view), _was(view->autoresizesSubviews()) { _view->setAutoresizesSubviews(false); }
    ~AutoresizingOff() { _view->setAutoresizesSubviews(_was); }
    AutoresizingOff(const AutoresizingOff&) = delete;
    AutoresizingOff& operator=(const AutoresizingOff&) = delete;

private:
    QFView* _view;
    bool _was;
};

// Gives an empty string for a null object or a null description, so the exception text in
// resizeByDelta always has something to format.
std::string describe(QFObject* object)
{
    QFString* text = object ? object->getObjectDescription() : nullptr;
    return text ? text->getCString() : "";
}

// Joins descriptions with ", " inside parentheses: two views give "(A, B)" and none gives "()".
std::string describeAll(const std::vector<QFView*>& views)
{
    std::string text = "(";
    for (size_t i = 0; i < views.size(); i++)
        text += (i ? ", " : "") + describe(views[i]);
    return text + ")";
}

} // namespace

QFClassDescription* QFView::getClassDescription()
{
    // The window and the superview are listed as back references; releaseObjects releases neither,
    // which matches their not being retained elsewhere in this file.
    static constexpr QFMemberRow kMembers[] {
        QF_BACK_REFERENCE(QFView, _window, "QFWindow"),
        QF_ATTRIBUTE(QFView, _autoresizingMask, 'i'),
        QF_ATTRIBUTE(QFView, _autoresizesSubviews, 'b'),
        QF_ATTRIBUTE(QFView, _autoresizesSuperview, 'b'),
        QF_BACK_REFERENCE(QFView, _superview, "QFView"),
        QF_TO_MANY(QFView, _subviews, "QFView"),
        QF_TO_ONE(QFView, _cursor, "QFCursor"),
        QF_ATTRIBUTE(QFView, _acceptsFirstMouse, 'b'),
        QF_OBJECT_ATTRIBUTE(QFView, _toolTip, "QFString"),
        QF_ATTRIBUTE(QFView, _toolTipLocation, 'i'),
        QF_TO_ONE(QFView, _nextResponder, "QFResponder"),
        QF_TO_ONE(QFView, _contextMenu, "QFMenu"),
        QF_TO_ONE(QFView, _previousKeyboardNavigationTarget, "QFView"),
        QF_TO_ONE(QFView, _nextKeyboardNavigationTarget, "QFView"),
        QF_OBJECT_ATTRIBUTE(QFView, _geometryName, "QFString"),
        QF_TO_MANY(QFView, _additionalPreviousResponders, "QFResponder"),
        QF_ATTRIBUTE(QFView, _definesViewGrid, 'b'),
        QF_ATTRIBUTE(QFView, _gridViewSize, 'S'),
        QF_ATTRIBUTE(QFView, _gridViewOrigin, 'P'),
        QF_ATTRIBUTE(QFView, _viewLayersEnabled, 'b'),
        QF_TO_MANY(QFView, _viewLayers, "QFView"),
        QF_ATTRIBUTE(QFView, _frame, 'R'),
    };
    // The record names QFResponder as the superclass and a factory for a bare QFView.
    static constexpr QFClassRecord kRecord { "QFView", "QFResponder", &QFMakeBare<QFView>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFResponder>(kRecord, this);
}

void QFView::initObject()
{
    QFResponder::initObject();
    // The invalid-rect storage holds plain QFRect values rather than objects, so its element size
    // is set to that struct and element references are switched off.
    _invalidRects = QFNew<QFStorage>();
    _invalidRects->setRefersToElements(false);
    _invalidRects->setElementSize(sizeof(QFRect));
    // Both lists are made here, and later code asserts on them or calls them without a null check,
    // so a view is usable only once initObject has run.
    _subviews = QFNew<QFList>();
    _additionalPreviousResponders = QFNew<QFList>();
}

void QFView::releaseObjects()
{
    // Clears the back pointer of every subview before the list is released, so a subview that
    // outlives this view no longer names it as superview.
    for (int32_t i = 0; i < _subviewCount(); i++) {
        if (QFView* subview = _subviewAt(i))
            subview->_superview = nullptr;
    }
    QFRelease(_viewLayers);
    QFRelease(_additionalPreviousResponders);
    QFRelease(_contextMenu);
    QFRelease(_geometryName);
    QFRelease(_subviews);
    QFRelease(_invalidRects);
    QFRelease(_cursor);
    QFRelease(_toolTip);
    QFRelease(_nextResponder);
    QFRelease(_previousKeyboardNavigationTarget);
    QFRelease(_nextKeyboardNavigationTarget);
    QFResponder::releaseObjects();
}

void QFView::breakConnections()
{
    // Only the menu and the two navigation targets are dropped; subviews, cursor, tool tip and
    // next responder stay.
    QFRelease(_contextMenu);
    QFRelease(_previousKeyboardNavigationTarget);
    QFRelease(_nextKeyboardNavigationTarget);
    QFResponder::breakConnections();
}

QFList* QFView::getPreviousResponders()
{
    // Builds a fresh list on each call: subviews whose next responder is unset or is this view,
    // followed by the extra responders added by hand.
    QFList* previous = QFList::createWithObjects();
    for (int32_t i = 0; i < _subviewCount(); i++) {
        QFView* subview = _subviewAt(i);
        if (subview && (!subview->_nextResponder || subview->_nextResponder == this))
            previous->addObject(subview);
    }
    if (_additionalPreviousResponders)
        previous->addObjectsFromList(_additionalPreviousResponders);
    return previous;
}

QFResponder* QFView::getNextResponder()
{
    // With no explicit next responder the chain runs through the superview.
    return _nextResponder ? _nextResponder : _superview;
}

void QFView::setNextResponder(QFResponder* responder)
{
    QFAssign(_nextResponder, responder);
}

void QFView::addAdditionalPreviousResponder(QFResponder* responder)
{
    // A null responder fails the assertion and is not added.
    QFAssertOr(responder != 0, return);
    _additionalPreviousResponders->addObject(responder);
}

void QFView::removeAdditionalPreviousResponder(QFResponder* responder)
{
    if (_additionalPreviousResponders->containsObjectIdenticalTo(responder))
        _additionalPreviousResponders->removeObject(responder);
}

void QFView::initWithCoder(QFCoder* coder)
{
    QFResponder::initWithCoder(coder);
    // initObject already made a subviews list, and these three fields are about to be replaced
    // from the archive, so they are released first.
    QFRelease(_cursor);
    QFRelease(_toolTip);
    QFRelease(_subviews);
    // The read order must match encodeWithCoder field for field: window, frame, mask, superview,
    // cursor, first-mouse flag, tool tip, its location, next responder, subviews.
    QFObject* window = coder->decodeObject();
    _frame = coder->decodeRect();
    _autoresizingMask = coder->decodeInt();
    QFObject* superview = coder->decodeObject();
    QFObject* cursor = coder->decodeObject();
    _acceptsFirstMouse = coder->decodeBool();
    QFObject* toolTip = coder->decodeObject();
    _toolTipLocation = coder->decodeInt();
    QFObject* nextResponder = coder->decodeObject();
    QFObject* subviews = coder->decodeObject();
    // A field of the wrong kind would be taken for a view part later: the read fails here.
    auto* readWindow = dynamic_cast<QFWindow*>(window);
    auto* readSuperview = dynamic_cast<QFView*>(superview);
    auto* readCursor = dynamic_cast<QFCursor*>(cursor);
    auto* readToolTip = dynamic_cast<QFString*>(toolTip);
    auto* readNext = dynamic_cast<QFResponder*>(nextResponder);
    auto* readSubviews = dynamic_cast<QFList*>(subviews);
    if ((window && !readWindow) || (superview && !readSuperview) || (cursor && !readCursor) || (toolTip && !readToolTip)
        || (nextResponder && !readNext) || (subviews && !readSubviews)) {
        coder->recordFailure("A view with a field of the wrong class.");
        // After a failed read a fresh empty list keeps _subviews non-null, which the tree methods
        // rely on.
        _subviews = QFNew<QFList>();
        return;
    }
    // The window and the superview are stored without a retain, whereas the cursor, tool tip and
    // subviews list are retained.
    _window = readWindow;
    _superview = readSuperview;
    _cursor = QFRetain(readCursor);
    _toolTip = QFRetain(readToolTip);
    QFAssign(_nextResponder, readNext);
    // An archive with no subviews list still leaves an empty one.
    _subviews = readSubviews ? QFRetain(readSubviews) : QFNew<QFList>();
}

void QFView::encodeWithCoder(QFCoder* coder)
{
    QFResponder::encodeWithCoder(coder);
    // Window, superview and next responder go out as references; cursor, tool tip and subviews are
    // written as whole objects.
    coder->encodeObjectReference(_window);
    coder->encodeRect(_frame);
    coder->encodeInt(_autoresizingMask);
    coder->encodeObjectReference(_superview);
    coder->encodeObject(_cursor);
    coder->encodeBool(_acceptsFirstMouse);
    coder->encodeObject(_toolTip);
    coder->encodeInt(_toolTipLocation);
    coder->encodeObjectReference(_nextResponder);
    coder->encodeObject(_subviews);
}

QFView* QFView::_subviewAt(int32_t index)
{
    // An archive may have put anything into the list; only views take part in the tree.
    return dynamic_cast<QFView*>(_subviews->getObjectAtIndex(index));
}

int32_t QFView::_subviewCount()
{
    // Gives 0 when the list is missing, so loops over subviews simply do nothing.
    return _subviews ? _subviews->getCount() : 0;
}

// Frames and sizes.

QFRect QFView::getBoundsRect()
{
    // In this class it is the same as getBounds; invalidation and display go through this method.
    return getBounds();
}

QFRect QFView::getDisplayFrame()
{
    return _frame;
}

void QFView::setFrame(float x, float y, float width, float height)
{
    // An unchanged frame returns at once, with no invalidation and no notifications.
    if (x == _frame.x && y == _frame.y && width == _frame.width && height == _frame.height)
        return;
    // Invalidates before the frame changes, so the superview marks the old area (the bounds moved
    // by the old origin); setNeedsDisplay below then marks the new one.
    if (_superview)
        _superview->invalidateSubviewRect(this, getBoundsRect());
    QFRect old = _frame;
    _frame = { x, y, width, height };
    setNeedsDisplay();
    // Subviews are resized from old to new size before frameDidChange, so they are already laid
    // out when the notice reaches them.
    resizeSubviewsWithOldSize(old.width, old.height, width, height);
    frameDidChange();
}

void QFView::setFrameSize(float width, float height)
{
    if (width == _frame.width && height == _frame.height)
        return;
    // A view that resizes its superview first asks the superview to make room by the delta; that
    // call leaves this view's own frame to the code below.
    if (_autoresizesSuperview && _superview)
        _superview->resizeByDelta(this, width - _frame.width, height - _frame.height, this);
    if (_superview)
        _superview->invalidateSubviewRect(this, getBoundsRect());
    // Checked again because the superview's resize may already have given this view the requested
    // size, in which case nothing more is done.
    if (width == _frame.width && height == _frame.height)
        return;
    float oldWidth = _frame.width;
    float oldHeight = _frame.height;
    // Only the size changes; the origin stays.
    _frame.width = width;
    _frame.height = height;
    setNeedsDisplay();
    resizeSubviewsWithOldSize(oldWidth, oldHeight, width, height);
    frameDidChange();
    // A clip view keeps its scroll position, rulers and knobs in line with its document's size;
    // other superviews ignore the notice.
    if (_superview)
        _superview->documentViewFrameDidChange();
}

void QFView::moveFrameBy(float dx, float dy)
{
    // For example, a frame at (10, 20) moved by (5, -5) ends at (15, 15) with the same size.
    setFrame(_frame.x + dx, _frame.y + dy, _frame.width, _frame.height);
}

void QFView::moveOutOfSight()
{
    // A 100 by 50 view goes to (-200, -100): wholly left of and above the superview's origin, with
    // its size kept.
    setFrame(-2.0f * _frame.width, -2.0f * _frame.height, _frame.width, _frame.height);
}

void QFView::frameDidChange()
{
    // Notifies subviews from last to first; since each of them does the same, the whole subtree
    // hears of the change.
    for (int32_t i = _subviewCount() - 1; i >= 0; i--) {
        if (QFView* subview = _subviewAt(i))
            subview->frameDidChange();
    }
}

QFSize QFView::getMinimumSize()
{
    return { 0.0f, 0.0f };
}

QFSize QFView::getPreferredSize()
{
    // By default the preferred size is the current frame size, so sizeToFit leaves a plain view as
    // it is.
    return { _frame.width, _frame.height };
}

QFSize QFView::getPreferredSizeCopy(QFSize* size)
{
    QFSize preferred = getPreferredSize();
    // The size pointer may be null; the same value is returned either way.
    if (size)
        *size = preferred;
    return preferred;
}

void QFView::sizeToFit()
{
    QFSize preferred = getPreferredSize();
    if (preferred.width != _frame.width || preferred.height != _frame.height)
        setFrameSize(preferred.width, preferred.height);
}

void QFView::sizeToFitSubviews()
{
    sizeToFitSubviewsWithMargin(0.0f, 0.0f);
}

// Fits this view around the union of its subviews plus a margin, then moves the subviews so that
// union starts at the margin; the view's own origin does not change.
void QFView::sizeToFitSubviewsWithMargin(float mx, float my)
{
    int32_t count = _subviewCount();
    if (count == 0)
        return;
    bool first = true;
    float left = 0, top = 0, right = 0, bottom = 0;
    for (int32_t i = 0; i < count; i++) {
        QFView* subview = _subviewAt(i);
        if (!subview)
            continue;
        QFRect f = subview->_frame;
        // Right and bottom are inclusive last pixels, hence the -1 here and the +1 when the size
        // is set.
        float r = f.x + f.width - 1;
        float b = f.y + f.height - 1;
        // For example, subviews (10, 10, 20, 20) and (40, 5, 10, 10) with margin 2 give left 10,
        // top 5, right 49, bottom 29, then 8, 3, 51, 31 after the margin; subviews move by (-8,
        // -3) and the size becomes 44 by 29.
        left = first || f.x < left ? f.x : left;
        top = first || f.y < top ? f.y : top;
        right = first || r > right ? r : right;
        bottom = first || b > bottom ? b : bottom;
        first = false;
    }
    // Still true when every entry is a non-view: there is nothing to fit.
    if (first)
        return;
    left -= mx;
    top -= my;
    right += mx;
    bottom += my;
    for (int32_t i = 0; i < count; i++) {
        if (QFView* subview = _subviewAt(i))
            subview->moveFrameBy(-left, -top);
    }
    // Autoresizing is off while the size changes, so the subviews just placed by hand are not
    // stretched or moved again.
    AutoresizingOff off(this);
    setFrameSize(right - left + 1, bottom - top + 1);
}

void QFView::setAutoresizingMask(int32_t mask)
{
    _autoresizingMask = mask;
}

int32_t QFView::getAutoresizingMask()
{
    return _autoresizingMask;
}

void QFView::setAutoresizesSubviews(bool flag)
{
    _autoresizesSubviews = flag;
}

bool QFView::autoresizesSubviews()
{
    return _autoresizesSubviews;
}

void QFView::setAutoresizesSuperview(bool flag)
{
    _autoresizesSuperview = flag;
}

bool QFView::autoresizesSuperview()
{
    return _autoresizesSuperview;
}

void QFView::resizeSubviewsWithOldSize(float oldWidth, float oldHeight, float newWidth, float newHeight)
{
    // With autoresizing off a change of size leaves every subview where it is.
    if (!_autoresizesSubviews)
        return;
    for (int32_t i = 0; i < _subviewCount(); i++) {
        if (QFView* subview = _subviewAt(i))
            subview->resizeWithOldSuperviewSize(oldWidth, oldHeight, newWidth, newHeight);
    }
}

void QFView::resizeWithOldSuperviewSize(float oldWidth, float oldHeight, float newWidth, float newHeight)
{
    QFRect f = _frame;
    float dw = newWidth - oldWidth;
    float dh = newHeight - oldHeight;
    // Flexible width wins over a flexible left margin, and only one of them applies; for example,
    // a superview widening from 200 to 250 moves a left-margin view right by 50, while a
    // flexible-width view grows by 50 and stays put.
    if (_autoresizingMask & QFViewFlexibleWidth)
        f.width += dw;
    else if (_autoresizingMask & QFViewFlexibleLeftMargin)
        f.x += dw;
    if (_autoresizingMask & QFViewFlexibleHeight)
        f.height += dh;
    else if (_autoresizingMask & QFViewFlexibleTopMargin)
        f.y += dh;
    // Calls setFrame only when something changed, sparing the invalidation and notifications.
    if (!QFEqualRects(f, _frame))
        setFrame(f);
}

bool QFView::canResizeTo(float dw, float dh)
{
    // A view without a superview can always resize.
    return !_superview || _superview->canResizeSubview(this, dw, dh, this);
}

bool QFView::canResizeSubview(QFView* subview, float dw, float dh, QFView* originator)
{
    QFAssertOr(subview != 0, return false);
    // Ancestors are asked first, so any view up the chain can veto the change.
    if (_superview && !_superview->canResizeSubview(this, dw, dh, originator))
        return false;
    QFRect f = subview->_frame;
    for (int32_t i = 0; i < _subviewCount(); i++) {
        QFView* n = _subviewAt(i);
        if (!n || n == subview)
            continue;
        QFRect r = n->_frame;
        // A sibling blocks a change in height if its vertical span overlaps the subview's and it
        // is not flexible in height; the overlap test uses inclusive last rows. Width is tested
        // the same way with horizontal spans.
        if (dh != 0 && f.y < r.y + r.height - 1 && r.y < f.y + f.height - 1 && !(n->_autoresizingMask & QFViewFlexibleHeight))
            return false;
        if (dw != 0 && f.x < r.x + r.width - 1 && r.x < f.x + f.width - 1 && !(n->_autoresizingMask & QFViewFlexibleWidth))
            return false;
    }
    return true;
}

// Makes room inside this view for a subview about to change size by (dw, dh); the subview itself
// is skipped, since its caller, such as setFrameSize, sets its frame afterwards. Height is handled
// first, then width, each pass sorting the other subviews by where they sit.
void QFView::resizeByDelta(QFView* subview, float dw, float dh, QFView* originator)
{
    QFAssertOr(subview != 0, return);
    if (dw == 0 && dh == 0)
        return;
    QFRect f = subview->_frame;
    std::vector<QFView*> after, flexible, conflicting;
    auto raiseConflict = [&] {
        QFExceptionRaise(QFSTR("QFViewGeometryException"), "%s is not able to resize %s due to conflicting views: %s",
            describe(this).c_str(), describe(subview).c_str(), describeAll(conflicting).c_str());
    };

    if (dh != 0) {
        bool grow = false;
        for (int32_t i = 0; i < _subviewCount(); i++) {
            QFView* n = _subviewAt(i);
            if (!n || n == subview)
                continue;
            QFRect r = n->_frame;
            int32_t mask = n->_autoresizingMask;
            // Siblings that end at or above the subview's top stay where they are.
            if (f.y >= r.y + r.height - 1)
                continue; // entirely above: stays
            // Siblings wholly below move by dh. If one of them cannot shrink by dh (not flexible
            // in height, or it would drop under its minimum height) this view has to grow instead.
            if (r.y >= f.y + f.height - 1) {
                after.push_back(n);
                if (!(mask & QFViewFlexibleHeight) || r.height - dh < n->getMinimumSize().height)
                    grow = true;
            } else if (mask & QFViewFlexibleTopMargin)
                after.push_back(n);
            else if (mask & QFViewFlexibleBottomMargin)
                continue;
            else if (mask & QFViewFlexibleHeight)
                flexible.push_back(n);
            else
                conflicting.push_back(n);
        }
        if (!conflicting.empty()) {
            raiseConflict();
            return;
        }
        // Nothing below to take up the change, so this view must grow. For example, in a view 100
        // tall, A (0, 0, 100, 40) growing by 10 above B (0, 40, 100, 60), which is flexible in
        // height, does not grow the view: B moves to y 50 and shrinks to 50.
        if (after.empty())
            grow = true;
        // Each direction reaches the superview once: this pass passes the height alone.
        if (grow && _superview)
            _superview->resizeByDelta(this, 0, dh, originator);
        AutoresizingOff off(this);
        // When growing, the siblings below keep their height and only move; otherwise each moves
        // down and shrinks by dh, so the change stays inside this view.
        if (grow)
            _changeFrame(this, { _frame.x, _frame.y, _frame.width, _frame.height + dh });
        for (QFView* n : after) {
            QFRect r = n->_frame;
            _changeFrame(n, { r.x, r.y + dh, r.width, grow ? r.height : r.height - dh });
        }
        for (QFView* n : flexible) {
            QFRect r = n->_frame;
            _changeFrame(n, { r.x, r.y, r.width, r.height + dh });
        }
    }

    // Width uses the same sorting, but with no room to absorb the change this view always grows by
    // dw and asks its superview for the width alone.
    if (dw != 0) {
        after.clear();
        flexible.clear();
        for (int32_t i = 0; i < _subviewCount(); i++) {
            QFView* n = _subviewAt(i);
            if (!n || n == subview)
                continue;
            QFRect r = n->_frame;
            int32_t mask = n->_autoresizingMask;
            if (f.x >= r.x + r.width - 1)
                continue; // entirely left: stays
            if (r.x >= f.x + f.width - 1)
                after.push_back(n);
            else if (mask & QFViewFlexibleLeftMargin)
                after.push_back(n);
            else if (mask & QFViewFlexibleRightMargin)
                continue;
            else if (mask & QFViewFlexibleWidth)
                flexible.push_back(n);
            else
                conflicting.push_back(n);
        }
        if (!conflicting.empty()) {
            raiseConflict();
            return;
        }
        if (_superview)
            _superview->resizeByDelta(this, dw, 0, originator);
        AutoresizingOff off(this);
        // Frames go through _changeFrame, so during a frame-size edit each change is recorded as
        // an edit of its own.
        _changeFrame(this, { _frame.x, _frame.y, _frame.width + dw, _frame.height });
        for (QFView* n : after) {
            QFRect r = n->_frame;
            _changeFrame(n, { r.x + dw, r.y, r.width, r.height });
        }
        for (QFView* n : flexible) {
            QFRect r = n->_frame;
            _changeFrame(n, { r.x, r.y, r.width + dw, r.height });
        }
    }
}

// Waking from an archive.

void QFView::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFResponder::awakeAfterUnarchiving(unarchiverOrLoader);
    for (int32_t i = 0; i < _subviewCount(); i++) {
        // The archive may leave superview pointers unset; subviews that lack one get this view
        // after waking.
        QFView* subview = _subviewAt(i);
        if (subview && !subview->_superview)
            subview->_superview = this;
    }
}

// Recorded edits.

namespace {

// Above 0 while a frame-size edit runs, so resizing records every frame it changes.
int32_t gFrameSizeEdits = 0;

// Maps the edit names, as strings, to the methods below; any other name falls through to the
// responder's table.
constexpr QFMethodRow<QFView> kMethods[] {
    QF_UNANNOUNCED_METHOD_NAMED(QFView, "_editSubviewsByAddingView", &QFView::editSubviewsByAddingView),
    QF_UNANNOUNCED_METHOD_NAMED(QFView, "_editSubviewsByRemovingView", &QFView::editSubviewsByRemovingView),
    QF_UNANNOUNCED_METHOD_NAMED(QFView, "_editFrame", &QFView::editFrame),
    QF_UNANNOUNCED_METHOD_NAMED(QFView, "_editFrameSize", &QFView::editFrameSize),
    QF_UNANNOUNCED_METHOD_NAMED(QFView, "_editAutoresizesSubviews", &QFView::editAutoresizesSubviews),
};

} // namespace

intptr_t QFView::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFView>* row = QFFindMethod<QFView>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFResponder::invokeSelectorWithArguments(selector, arguments);
}

void QFView::editSubviewsByAddingView(QFView* view)
{
    // Announces the relationship and the subview's superview change before adding, so they are on
    // record ahead of the change.
    QFAssertOr(view, return);
    willAddObjectToRelationshipWithKey(view, QFSTR("subviews"));
    view->willSetValueForKey(this, QFSTR("superview"));
    addSubview(view);
}

void QFView::editSubviewsByRemovingView(QFView* view)
{
    QFAssertOr(view, return);
    // Announces the superview going to null and clears the current undo manager's action name,
    // then announces the removal and removes.
    view->willSetValueForKey(nullptr, QFSTR("superview"));
    if (QFUndoManager* undoManager = QFUndoManager::getCurrentUndoManager())
        undoManager->setActionName(nullptr);
    willRemoveObjectFromRelationshipWithKey(view, QFSTR("subviews"));
    removeSubview(view);
}

void QFView::editFrame(QFRect frame)
{
    // Announces the frame as it is before setFrame changes it.
    willSetValueForKey(QFValue::createWithRect(_frame.x, _frame.y, _frame.width, _frame.height), QFSTR("frame"));
    setFrame(frame);
}

void QFView::editFrameSize(QFSize size)
{
    // Counts nesting rather than setting a flag, so nested frame-size edits work, and the
    // destructor lowers the count even when an exception leaves early.
    struct Editing {
        Editing() { gFrameSizeEdits++; }
        ~Editing() { gFrameSizeEdits--; }
    } editing;
    // Announces the new size together with the current origin, which setFrameSize keeps.
    willSetValueForKey(QFValue::createWithRect(_frame.x, _frame.y, size.width, size.height), QFSTR("frame"));
    setFrameSize(size.width, size.height);
}

void QFView::editAutoresizesSubviews(bool flag)
{
    willSetValueForKey(QFNumber::createWithBool(flag), QFSTR("autoresizesSubviews"));
    setAutoresizesSubviews(flag);
}

bool QFView::isEditingFrameSize()
{
    return gFrameSizeEdits > 0;
}

void QFView::_changeFrame(QFView* view, QFRect frame)
{
    // While a frame-size edit runs, frames moved by resizeByDelta are recorded through editFrame;
    // otherwise they are simply set.
    if (isEditingFrameSize())
        view->editFrame(frame);
    else
        view->setFrame(frame);
}

void QFView::getScaleFactor(float* x, float* y)
{
    // Both factors are 1 in this class; either pointer may be null.
    if (x)
        *x = 1.0f;
    if (y)
        *y = 1.0f;
}

// Zoom.

void QFView::zoomIn()
{
    // Height first, then width, as two separate size changes.
    zoomInVertically();
    zoomInHorizontally();
}

void QFView::zoomOut()
{
    zoomOutVertically();
    zoomOutHorizontally();
}

void QFView::zoomInVertically()
{
    // Acts only inside a clip view. The size is multiplied and truncated: height 100 becomes 141,
    // and zooming out gives 141 / 1.41421 = 99.70, truncated to 99, so zooming in and then out
    // need not restore the size.
    if (getEnclosingClipView())
        setFrameSize(_frame.width, static_cast<float>(static_cast<int32_t>(_frame.height * kZoomFactor)));
}

void QFView::zoomOutVertically()
{
    if (getEnclosingClipView())
        setFrameSize(_frame.width, static_cast<float>(static_cast<int32_t>(_frame.height / kZoomFactor)));
}

void QFView::zoomInHorizontally()
{
    if (getEnclosingClipView())
        setFrameSize(static_cast<float>(static_cast<int32_t>(_frame.width * kZoomFactor)), _frame.height);
}

void QFView::zoomOutHorizontally()
{
    if (getEnclosingClipView())
        setFrameSize(static_cast<float>(static_cast<int32_t>(_frame.width / kZoomFactor)), _frame.height);
}

// The tree.

void QFView::addSubview(QFView* view)
{
    // Appends, so the new view draws above its siblings and is hit first. Adding a view that is
    // already present fails the assertion and changes nothing.
    QFAssertOr(view, return);
    QFAssertOr(_subviews, return);
    QFAssertOr(!_subviews->containsObjectIdenticalTo(view), return);
    _subviews->addObject(view);
    view->setSuperview(this);
    setNeedsDisplayInRect(view->getDisplayFrame());
    // viewDidEnterWindow goes out only when the tree reaches a root view.
    if (getRootView())
        view->viewDidEnterWindow();
}

void QFView::addSubviewPositioned(QFView* view, int32_t place, QFView* relativeView)
{
    QFAssertOr(view, return);
    int32_t count = _subviews->getCount();
    int32_t relative = -1;
    for (int32_t i = 0; i < count && relativeView; i++) {
        if (_subviews->getObjectAtIndex(i) == relativeView) {
            relative = i;
            break;
        }
    }
    // Place 2 appends; 0 inserts just after relativeView (drawn above it) and 1 just before it; 0
    // or 1 with no such neighbour appends; any other value puts the view first. With [A, B, C],
    // place 0 next to B gives [A, B, X, C] and place 1 gives [A, X, B, C].
    if (place == 2)
        _subviews->addObject(view);
    else if ((place == 0 || place == 1) && relative >= 0)
        _subviews->insertObjectAtIndex(view, place == 0 ? relative + 1 : relative);
    else if (place == 0 || place == 1)
        _subviews->addObject(view); // no such neighbour: the end, where it shows
    else
        _subviews->insertObjectAtIndex(view, 0);
    // Unlike addSubview, nothing here checks for duplicates or sends viewDidEnterWindow.
    view->setSuperview(this);
    setNeedsDisplayInRect(view->getDisplayFrame());
}

void QFView::removeSubview(QFView* view)
{
    QFAssertOr(view, return);
    QFAssertOr(_subviews, return);
    QFAssertOr(view->getSuperview() == this, return);
    QFAssertOr(_subviews->containsObjectIdenticalTo(view), return);
    // The retain and release keep the view alive through every step, even if the list held its
    // last reference; its area is invalidated and it is told of leaving while it is still in the
    // tree.
    view->retain();
    setNeedsDisplayInRect(view->getDisplayFrame());
    if (getRootView())
        view->viewWillLeaveWindow();
    view->setSuperview(nullptr);
    _subviews->removeObject(view);
    view->release();
}

void QFView::removeFromSuperview()
{
    // Without a superview it fails the assertion; removeFromSuperviewDeferred below does the same
    // removal silently.
    QFAssertOr(_superview, return);
    _superview->removeSubview(this);
}

void QFView::removeFromSuperviewDeferred()
{
    if (_superview)
        _superview->removeSubview(this);
}

void QFView::removeAllSubviews()
{
    QFAssertOr(_subviews, return);
    // Works from the end. Entries that are not views or belong to another superview are dropped
    // straight from the list, since removeSubview's assertions would return without removing them
    // and the loop would never end.
    while (_subviews->getCount() > 0) {
        QFView* last = _subviewAt(_subviews->getCount() - 1);
        if (!last || last->_superview != this) {
            _subviews->removeObjectAtIndex(_subviews->getCount() - 1);
            continue;
        }
        last->removeFromSuperview();
    }
}

void QFView::moveSubviewsToView(QFView* view)
{
    QFAssertOr(view && view != this, return);
    // Takes from the front and appends to the target, so the order is kept; stale entries are
    // dropped as in removeAllSubviews, for the same reason.
    while (_subviews->getCount() > 0) {
        QFView* first = _subviewAt(0);
        if (!first || first->_superview != this) {
            _subviews->removeObjectAtIndex(0);
            continue;
        }
        first->retain();
        removeSubview(first);
        view->addSubview(first);
        first->release();
    }
}

void QFView::moveToSuperview(QFView* view)
{
    QFAssertOr(view, return);
    // The retain keeps the view alive between leaving the old superview and joining the new one.
    retain();
    if (_superview)
        _superview->removeSubview(this);
    view->addSubview(this);
    release();
}

void QFView::moveToBack()
{
    if (!_superview)
        return;
    QFList* siblings = _superview->getSubviews();
    // Already first, not in the list, or an empty list: nothing to do.
    if (siblings->getCount() == 0 || siblings->getObjectAtIndex(0) == this || !siblings->containsObjectIdenticalTo(this))
        return;
    // Works on a copy because setSubviews copies the given list's objects into the superview's own
    // list; index 0 is drawn first, so under every sibling.
    QFList* reordered = QFList::createWithList(siblings);
    reordered->moveObjectToFront(this);
    _superview->setSubviews(reordered);
}

void QFView::moveToFront()
{
    if (!_superview)
        return;
    QFList* siblings = _superview->getSubviews();
    // The last entry is drawn last and hit first, so moving there brings the view to the front.
    if (siblings->getCount() == 0 || siblings->getLastObject() == this || !siblings->containsObjectIdenticalTo(this))
        return;
    QFList* reordered = QFList::createWithList(siblings);
    reordered->moveObjectToEnd(this);
    _superview->setSubviews(reordered);
}

void QFView::setSubviews(QFList* subviews)
{
    QFAssertOr(subviews, return);
    // The new list is announced only when undo is being registered.
    if (registersUndo())
        willSetValueForKey(subviews, QFSTR("subviews"));
    // Only the list's contents change: superview pointers and window notices are left alone, which
    // suits reordering the same views.
    _subviews->copyObjectsFromList(subviews);
    setNeedsDisplay();
}

void QFView::setSuperview(QFView* view)
{
    _superview = view;
}

QFList* QFView::getSubviews()
{
    return _subviews;
}

QFView* QFView::getRootView()
{
    QFView* top = this;
    while (top->_superview)
        top = top->_superview;
    // Gives the top-most ancestor only if it reports itself as a root view; a tree that ends in a
    // plain view has no root.
    return top->isRootView() ? top : nullptr;
}

bool QFView::isRootView()
{
    return false;
}

QFWindow* QFView::getWindow()
{
    return _window;
}

void QFView::setWindow(QFWindow* window)
{
    // Logs on every call; the view is marked for display only when a window is given.
    QFLog("QFView::setWindow() is obsolete.");
    if (window)
        setNeedsDisplay();
    _window = window;
}

QFWindow* QFView::findWindow()
{
    // Without a root view the recursion climbs to the top view and returns that view's own window
    // field.
    if (QFView* root = getRootView())
        return root->_window;
    if (_superview)
        return _superview->findWindow();
    return _window;
}

bool QFView::isAncestorOf(QFView* view)
{
    // Counts the view itself, so a view is its own ancestor.
    for (QFView* v = view; v; v = v->_superview) {
        if (v == this)
            return true;
    }
    return false;
}

QFView* QFView::getEnclosingViewOfClass(const char* className)
{
    QFAssertOr(className, return nullptr);
    QFString* name = QFString::createWithCString(className);
    // Starts at the superview, so the view itself never matches; a kind-of test, so subclasses
    // match too.
    for (QFView* v = _superview; v; v = v->_superview) {
        if (v->isKindOfClassWithName(name))
            return v;
    }
    return nullptr;
}

QFView* QFView::getEnclosingScrollView()
{
    return getEnclosingViewOfClass("QFScrollView");
}

QFView* QFView::getEnclosingClipView()
{
    // By the class's own name, so a tree without clip views asks the registry nothing (and logs
    // nothing) on every drag.
    for (QFView* v = _superview; v; v = v->_superview) {
        QFClassDescription* description = v->getClassDescription();
        QFString* name = description ? description->getClassname() : nullptr;
        // An exact name match, so subclasses of the clip view are passed over.
        if (name && name->isEqual(QFSTR("QFClipView")))
            return v;
    }
    return nullptr;
}

void QFView::viewDidEnterWindow()
{
    QFAssertOr(_subviews, return);
    QFAssertOr(getRootView(), return);
    // Notifies subviews last to first; the assertion needs a root view, which addSubview checked
    // before calling.
    for (int32_t i = _subviewCount() - 1; i >= 0; i--) {
        if (QFView* subview = _subviewAt(i))
            subview->viewDidEnterWindow();
    }
}

void QFView::viewWillLeaveWindow()
{
    QFAssertOr(_subviews, return);
    QFAssertOr(getRootView(), return);
    // Subviews first, then this view's own first-responder hand-off while it is still reachable
    // from the root.
    for (int32_t i = _subviewCount() - 1; i >= 0; i--) {
        if (QFView* subview = _subviewAt(i))
            subview->viewWillLeaveWindow();
    }
    // A first responder that leaves hands its status to the default one.
    auto* root = dynamic_cast<QFRootView*>(getRootView());
    if (root && root->getFirstResponder() == this && root->getDefaultFirstResponder() != this)
        root->makeFirstResponder(root->getDefaultFirstResponder());
}

// Coordinates.

QFPoint QFView::convertPointToView(QFPoint point, QFView* view)
{
    // Adds every frame origin up to, but not including, the root view, giving root coordinates:
    // with the view at (10, 20) in a parent at (5, 5), the point (1, 1) becomes (16, 26). A null
    // target leaves it there.
    for (QFView* v = this; v && !v->isRootView(); v = v->_superview) {
        point.x += v->_frame.x;
        point.y += v->_frame.y;
    }
    return view ? view->convertPointFromView(point, nullptr) : point;
}

QFPoint QFView::convertPointFromView(QFPoint point, QFView* view)
{
    // The reverse of convertPointToView: into root coordinates from the other view, then down by
    // each origin.
    if (view)
        point = view->convertPointToView(point, nullptr);
    for (QFView* v = this; v && !v->isRootView(); v = v->_superview) {
        point.x -= v->_frame.x;
        point.y -= v->_frame.y;
    }
    return point;
}

QFPoint QFView::convertPointToWindow(QFPoint point)
{
    QFPoint p = convertPointToRootView(point);
    if (QFView* root = getRootView()) {
        // Root coordinates shifted by the root view's own frame origin give window coordinates.
        p.x += root->_frame.x;
        p.y += root->_frame.y;
    }
    return p;
}

QFPoint QFView::convertPointFromWindow(QFPoint point)
{
    if (QFView* root = getRootView()) {
        point.x -= root->_frame.x;
        point.y -= root->_frame.y;
    }
    return convertPointFromRootView(point);
}

QFPoint QFView::convertPointToScreen(QFPoint point)
{
    QFPoint p = convertPointToWindow(point);
    QFView* rootView = getRootView();
    if (rootView && rootView->_window)
        return rootView->_window->convertContentToScreen(p);
    // With no QFWindow, the point is truncated and moved by the native window's origin when the
    // platform reports one: (12.7, 3.2) with origin (100, 200) gives (112, 203).
    p = { std::trunc(p.x), std::trunc(p.y) };
    int32_t x = 0, y = 0;
    QFPlatformNativeWindow* native = rootView ? rootView->getNativeWindow() : nullptr;
    if (native && native->getScreenOrigin(&x, &y))
        p = { p.x + float(x), p.y + float(y) };
    return p;
}

QFPoint QFView::convertPointFromScreen(QFPoint point)
{
    QFView* rootView = getRootView();
    if (rootView && rootView->_window)
        return convertPointFromWindow(rootView->_window->convertScreenToContent(point));
    QFPlatformNativeWindow* native = rootView ? rootView->getNativeWindow() : nullptr;
    if (!native) {
        // Without a native window the point comes back unconverted after the assertion.
        QFAssertionFailed(__LINE__, __FILE__, "rootView->_private.hWnd != 0");
        return point;
    }
    QFPoint p { std::trunc(point.x), std::trunc(point.y) };
    int32_t x = 0, y = 0;
    if (native->getScreenOrigin(&x, &y))
        p = { p.x - float(x), p.y - float(y) };
    return convertPointFromWindow(p);
}

QFPlatformNativeWindow* QFView::getNativeWindow()
{
    QFView* root = getRootView();
    // Defers to the root view; a root view that does not override this gets null.
    return root && root != this ? root->getNativeWindow() : nullptr;
}

// Invalidation.

namespace {

// At most 16 rects are kept. When the 16th arrives, all are folded into the first, and every later
// rect is joined to the first as well, so the first covers all damage from then on.
constexpr int32_t kInvalidRectLimit = 16;

bool isEmpty(QFRect r)
{
    // Zero or negative width or height counts as empty.
    return r.width <= 0 || r.height <= 0;
}

} // namespace

void QFView::invalidateRect(QFRect rect, bool)
{
    setNeedsDisplayInRect(rect);
}

void QFView::setNeedsDisplayInRect(QFRect rect)
{
    QFAssertOr(_invalidRects, return);
    // Only a view with no superview stores rects; every other view passes the rect up, moved into
    // the superview's coordinates.
    if (_superview)
        _superview->invalidateSubviewRect(this, rect);
    else
        _keepInvalidRect(rect);
}

void QFView::_keepInvalidRect(QFRect rect)
{
    // Clipped to the bounds first, so rects outside the view are dropped.
    QFRect r = QFIntersectionRect(rect, getBounds());
    if (isEmpty(r))
        return;
    auto* rects = static_cast<QFRect*>(_invalidRects->getBytes());
    int32_t count = _invalidRects->getCount();
    if (count >= kInvalidRectLimit) {
        rects[0] = QFUnionRect(rects[0], r);
        return;
    }
    _invalidRects->addElement(&r);
    if (_invalidRects->getCount() == kInvalidRectLimit) {
        // The pointer is fetched again because adding an element may have moved the storage.
        rects = static_cast<QFRect*>(_invalidRects->getBytes());
        for (int32_t i = 1; i < kInvalidRectLimit; i++)
            rects[0] = QFUnionRect(rects[0], rects[i]);
    }
}

void QFView::setNeedsDisplay()
{
    setNeedsDisplayInRect(getBoundsRect());
}

void QFView::invalidateSubviewRect(QFView* subview, QFRect rect)
{
    QFAssertOr(subview, return);
    // Passes on whether the subview claims to be opaque.
    invalidateRectOfView(subview, rect, subview->isOpaque());
}

void QFView::invalidateRectOfView(QFView* subview, QFRect rect, bool opaque)
{
    QFAssertOr(subview, return);
    // Each level adds the subview's origin: a rect at (2, 2) in a view at (10, 10) inside a view
    // at (5, 5) reaches the top as (17, 17).
    QFRect moved { rect.x + subview->_frame.x, rect.y + subview->_frame.y, rect.width, rect.height };
    if (_superview) {
        // Once any level is opaque the flag stays true on the way up; in this class invalidateRect
        // ignores it.
        if (!opaque && isOpaque())
            opaque = true;
        _superview->invalidateRectOfView(this, moved, opaque);
    } else
        invalidateRect(moved, opaque);
}

bool QFView::needsDisplay()
{
    QFAssertOr(_invalidRects, return false);
    // Meaningful only on the top view, the one that stores rects.
    return _invalidRects->getCount() > 0;
}

bool QFView::isOpaque()
{
    return false;
}

QFRect QFView::getOpaqueRect()
{
    // An opaque view reports its whole frame, in superview coordinates.
    if (isOpaque())
        return _frame;
    QFRect bounds = getBounds();
    for (int32_t i = 0; i < _subviewCount(); i++) {
        QFView* subview = _subviewAt(i);
        if (!subview)
            continue;
        QFRect o = subview->getOpaqueRect();
        // An all-zero rect means the subview has no opaque part.
        if (o.x == 0 && o.y == 0 && o.width == 0 && o.height == 0)
            continue;
        // Looks for a subview whose opaque part spans the full width and reaches the bottom edge
        // but starts below the top; a 200 by 100 view with such a part at (0, 30, 200, 70) reports
        // the strip from 30 down, offset by its own origin.
        if (o.x <= 0 && o.x + o.width - 1 >= bounds.width - 1 && o.y + o.height - 1 >= bounds.height - 1 && o.y > 0)
            return { _frame.x, _frame.y + o.y, bounds.width, bounds.height - o.y };
    }
    return { 0.0f, 0.0f, 0.0f, 0.0f };
}

// Drawing.

void QFView::drawRect(QFRect)
{
}

void QFView::drawSubviews(QFRect rect)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    QFAssertOr(gc, return);
    // Subviews are drawn first to last, so later ones cover earlier ones; unless drawsEverySubview
    // says otherwise, those outside the rect are skipped.
    bool every = drawsEverySubview();
    for (int32_t i = 0; i < _subviewCount(); i++) {
        QFView* subview = _subviewAt(i);
        if (!subview || (!every && !QFRectsIntersect(subview->getDisplayFrame(), rect)))
            continue;
        QFRect f = subview->_frame;
        gc->translateBy(f.x, f.y);
        // The rect is moved into the subview's coordinates and clipped to its bounds; the context
        // is translated to match and moved back after.
        QFRect r = QFIntersectionRect(subview->getBoundsRect(), { rect.x - f.x, rect.y - f.y, rect.width, rect.height });
        if (!isEmpty(r)) {
            subview->drawRect(r);
            subview->drawSubviews(r);
        }
        // The drop highlight is drawn even when the clipped rect is empty.
        if (subview->showsDropHighlight())
            subview->drawDropHighlight(r);
        gc->translateBy(-f.x, -f.y);
    }
}

bool QFView::drawsEverySubview()
{
    return false;
}

QFGraphicsContext* QFView::getGraphicsContext()
{
    return QFGraphicsContext::getCurrentContext();
}

void QFView::display()
{
    displayRect(getBoundsRect());
}

void QFView::displayRect(QFRect rect)
{
    // A view with no superview draws nothing here.
    if (!_superview)
        return;
    // An all-zero rect means the whole bounds.
    if (rect.x == 0 && rect.y == 0 && rect.width == 0 && rect.height == 0)
        rect = getBoundsRect();
    const QFPoint origin = convertPointToView({ rect.x, rect.y }, _superview);
    _superview->displayRect({ origin.x, origin.y, rect.width, rect.height });
}

void QFView::displayIfNeeded()
{
    QFView* root = getRootView();
    // Asks the root view; the root itself and views outside a rooted tree do nothing here.
    if (root && root != this)
        root->displayIfNeeded();
}

namespace {

// What saveRect took from the screen and where it belongs; one at a time in the process.
QFImage* gSavedImage = nullptr;
// Where the saved image goes back, in the coordinates of the view that saved it.
QFRect gSavedRect { 0, 0, 0, 0 };

} // namespace

void QFView::lockFocus()
{
    QFView* rootView = getRootView();
    QFAssertOr(rootView, return);
    QFGraphicsContext* gc = rootView->getGraphicsContext();
    QFAssertOr(gc, return);
    gc->lockFocus();
    gc->saveGraphicsState();
    // The transform is reset and then moved to this view's origin in root coordinates, so drawing
    // uses this view's coordinates; the clip is its visible rect. Pair each call with unlockFocus,
    // which restores the saved state.
    gc->resetTransform();
    const QFRect bounds = getBoundsRect();
    const QFPoint origin = convertPointToRootView({ bounds.x, bounds.y });
    gc->translateBy(origin.x, origin.y);
    gc->clipToRect(getVisibleRect());
}

void QFView::unlockFocus()
{
    QFGraphicsContext* gc = getGraphicsContext();
    QFAssertOr(gc, return);
    gc->restoreGraphicsState();
    gc->unlockFocus();
}

void QFView::saveRect(QFRect rect)
{
    QFRect r = QFIntersectionRect(rect, getVisibleRect());
    // A zero width or height is widened to 2 around the line: x 50, width 0 becomes x 49, width 2.
    if (r.width == 0) {
        r.x -= 1;
        r.width = 2;
    }
    if (r.height == 0) {
        r.y -= 1;
        r.height = 2;
    }
    // lockFocus gives no result; an unchanged focus count shows it returned early.
    const int32_t focusCount = QFGraphicsContext::getFocusCount();
    lockFocus();
    if (QFGraphicsContext::getFocusCount() == focusCount)
        return; // no root view or context: the assertion said so, and nothing is saved
    // Only one image is held in the process, so saving again drops the previous one unseen.
    QFRelease(gSavedImage);
    gSavedImage = QFNew<QFImage>();
    gSavedRect = r;
    gSavedImage->initWithCurrentContextRect(r.x, r.y, r.width, r.height);
    unlockFocus();
}

void QFView::restoreSavedRect()
{
    // With no saved image there is nothing to do.
    if (!gSavedImage)
        return;
    const int32_t focusCount = QFGraphicsContext::getFocusCount();
    lockFocus();
    // Draws only if focus could be locked; the image is released either way.
    if (QFGraphicsContext::getFocusCount() != focusCount) {
        gSavedImage->drawAtPoint(gSavedRect.x, gSavedRect.y);
        unlockFocus();
    }
    QFRelease(gSavedImage);
}

void QFView::restoreSavedRectIfAny(float, float, float, float)
{
    // The coordinates are ignored; the saved rect alone decides what is redrawn.
    restoreSavedRect();
}

void QFView::flushSavedRect()
{
    restoreSavedRect();
}

bool QFView::hasSavedRect()
{
    return gSavedImage != nullptr;
}

// Hit testing.

QFView* QFView::getSubviewAtPoint(float x, float y)
{
    // The point is in this view's coordinates and frames are tested from last to first, so the
    // subview drawn on top wins; zero-size frames never match.
    QFAssertOr(_subviews, return nullptr);
    for (int32_t i = _subviewCount() - 1; i >= 0; i--) {
        QFView* subview = _subviewAt(i);
        if (!subview)
            continue;
        QFRect f = subview->_frame;
        if (f.width > 0 && f.height > 0 && QFPointInRect({ x, y }, f))
            return subview;
    }
    return nullptr;
}

QFView* QFView::hitTest(float x, float y)
{
    // Descends while some subview holds the point, moving it into each one's coordinates; gives
    // the deepest view, or this one if none.
    QFView* view = this;
    while (QFView* subview = view->getSubviewAtPoint(x, y)) {
        x -= subview->_frame.x;
        y -= subview->_frame.y;
        view = subview;
    }
    return view;
}

QFRect QFView::getVisibleRect()
{
    // The superview's visible rect, moved into this view's coordinates and cut to its bounds: a
    // 100 by 100 view at (50, 0) in a superview visible over (0, 0, 120, 80) sees (0, 0, 70, 80).
    QFRect bounds = getBounds();
    if (!_superview)
        return bounds;
    QFRect visible = _superview->getVisibleRect();
    QFPoint origin = convertPointFromView({ visible.x, visible.y }, _superview);
    return QFIntersectionRect({ origin.x, origin.y, visible.width, visible.height }, bounds);
}

// Events.

void QFView::handleEvent(QFEvent* event)
{
    QFAssertOr(event, return);
    switch (event->getType()) {
    case QFMouseDownEvent:
        // A button-2 press shows the context menu, if there is one at the point, and goes no
        // further.
        if (event->getMouseButton() == 2) {
            const QFPoint p = convertPointFromScreen(event->getMouseLocation());
            if (QFMenu* menu = getContextMenuAtPoint(p.x, p.y)) {
                menu->popUpAtLocation(event->getMouseLocation(), -1, 12.0f, 12.0f);
                return;
            }
        }
        // Tracking runs its own loop: mouseDown, then mouseDragged with the previous point for
        // each move, until a button release.
        if (wantsMouseTracking()) {
            // The view may leave the tree while it tracks; it lives until the pool drains.
            retain();
            autorelease();
            QFPoint last = convertPointFromScreen(event->getMouseLocation());
            int32_t lastFlags = event->getKeyFlags();
            mouseDown(last.x, last.y, lastFlags, event->getClickCount());
            while (QFEvent* next = nextEventForTracking()) {
                const QFPoint p = convertPointFromScreen(next->getMouseLocation());
                if (next->getType() == QFMouseMovedEvent) {
                    lastFlags = next->getKeyFlags();
                    mouseDragged(p.x, p.y, last.x, last.y, lastFlags);
                    last = p;
                } else if (next->getType() == QFMouseUpEvent) {
                    mouseUp(p.x, p.y, next->getKeyFlags());
                    return;
                }
            }
            // If the event stream ends before a release, mouseUp still comes at the last point
            // with the last flags, so every mouseDown is paired with a mouseUp.
            mouseUp(last.x, last.y, lastFlags);
            return;
        }
        break;
    case QFKeyDownEvent:
    case QFKeyRepeatEvent:
        // Tab moves the focus only when this view could hold it; Shift goes backwards.
        if (event->getKeySequence() && event->getKeySequence()->isEqual(QFSTR("\t")) && canBecomeKeyView()) {
            // Moving the focus may take this view out of the tree.
            retain();
            autorelease();
            if (event->getKeyFlags() & QFShiftKeyMask)
                selectPreviousKeyView();
            else
                selectNextKeyView();
            return;
        }
        if (keyDown(event->getKeySequence(), event->getKeyFlags()))
            return;
        break;
    case QFFlagsChangedEvent:
        // Modifier changes reach keyDown with only the flags.
        if (keyDown(QFSTR(""), event->getKeyFlags()))
            return;
        break;
    default:
        break;
    }
    // Events not handled above go on to the responder.
    QFResponder::handleEvent(event);
}

bool QFView::wantsMouseTracking()
{
    return false;
}

void QFView::mouseDown(float, float, int32_t, int32_t)
{
}

void QFView::mouseDragged(float, float, float, float, int32_t)
{
}

void QFView::mouseUp(float, float, int32_t)
{
}

QFEvent* QFView::nextEventForTracking()
{
    QFView* root = getRootView();
    // Only a view below a root view can get events; the root view's own version is used for the
    // rest.
    if (!root || root == this)
        return nullptr;
    auto* rootView = dynamic_cast<QFRootView*>(root);
    QFView* clipView = rootView ? getEnclosingClipView() : nullptr;
    QFEvent* current = QFEvent::getCurrentEvent();
    const int32_t type = current ? current->getType() : 0;
    if (clipView && clipView->isAutoscrollingEnabled() && (type == QFMouseDownEvent || type == QFMouseMovedEvent || type == QFMouseUpEvent)) {
        const QFPoint screen = current->getMouseLocation();
        const QFPoint p = clipView->convertPointFromScreen(screen);
        // Autoscrolling applies only while the pointer is outside an autoscrolling clip view; the
        // clip view scrolls, then up to 0.05 seconds are given for a real event.
        if (!QFPointInRect(p, clipView->getBounds())) {
            clipView->autoscrollForPoint(p);
            if (QFEvent* next = rootView->nextEventWithTimeout(kAutoscrollWait))
                return next;
            // The pointer rests outside: a move where it is keeps the drag scrolling.
            QFEvent* moved = QFEvent::createMouseEvent(QFMouseMovedEvent, screen.x, screen.y, 1, 1, 0);
            // Made current so the next call sees a move outside the clip view again and scrolls
            // once more.
            QFEvent::setCurrentEvent(moved);
            return moved;
        }
    }
    return root->nextEventForTracking();
}

bool QFView::acceptsForwardedMouseEvents()
{
    return false;
}

// Keyboard navigation.

void QFLinkKeyboardNavigationLoop(QFList* views, bool wrap)
{
    // Fewer than two entries link nothing. Neighbours are linked both ways, a non-view entry
    // breaks the chain at that spot, and with wrap [A, B, C] becomes A to B to C to A.
    if (!views || views->getCount() < 2)
        return;
    int32_t count = views->getCount();
    for (int32_t i = 0; i + 1 < count; i++) {
        auto* earlier = dynamic_cast<QFView*>(views->getObjectAtIndex(i));
        auto* later = dynamic_cast<QFView*>(views->getObjectAtIndex(i + 1));
        if (!earlier || !later)
            continue;
        earlier->setNextKeyboardNavigationTarget(later);
        later->setPreviousKeyboardNavigationTarget(earlier);
    }
    auto* first = dynamic_cast<QFView*>(views->getObjectAtIndex(0));
    auto* last = dynamic_cast<QFView*>(views->getObjectAtIndex(count - 1));
    if (wrap && first && last) {
        last->setNextKeyboardNavigationTarget(first);
        first->setPreviousKeyboardNavigationTarget(last);
    }
}

bool QFView::acceptsKeyboardFocus()
{
    return true;
}

bool QFView::canBecomeKeyView()
{
    QFApplication* application = QFApplication::getApplication();
    // Needs keyboard navigation enabled in the application as well as the view's own consent.
    return acceptsKeyboardFocus() && application && application->isKeyboardNavigationEnabled();
}

void QFView::setNextKeyboardNavigationTarget(QFView* view)
{
    QFAssign(_nextKeyboardNavigationTarget, view);
}

void QFView::setPreviousKeyboardNavigationTarget(QFView* view)
{
    QFAssign(_previousKeyboardNavigationTarget, view);
}

QFView* QFView::getNextKeyboardNavigationTarget()
{
    return _nextKeyboardNavigationTarget;
}

QFView* QFView::getPreviousKeyboardNavigationTarget()
{
    return _previousKeyboardNavigationTarget;
}

QFView* QFView::getNextKeyView()
{
    if (_nextKeyboardNavigationTarget)
        return _nextKeyboardNavigationTarget;
    // Without a link of its own, a view takes its superview's.
    return _superview ? _superview->getNextKeyView() : nullptr;
}

QFView* QFView::getPreviousKeyView()
{
    if (_previousKeyboardNavigationTarget)
        return _previousKeyboardNavigationTarget;
    return _superview ? _superview->getPreviousKeyView() : nullptr;
}

QFView* QFView::_validKeyView(bool next)
{
    // The walk ends at its start and at any view it met before, so a ring of views none of
    // which can take the focus ends too.
    std::vector<QFView*> visited { this };
    // Skips views that cannot take the focus: with A linked to B to C and only C able, from A it
    // gives C.
    QFView* view = next ? getNextKeyView() : getPreviousKeyView();
    while (view && std::find(visited.begin(), visited.end(), view) == visited.end()) {
        if (view->canBecomeKeyView())
            return view;
        visited.push_back(view);
        view = next ? view->getNextKeyView() : view->getPreviousKeyView();
    }
    return nullptr;
}

QFView* QFView::getNextValidKeyView()
{
    return _validKeyView(true);
}

QFView* QFView::getPreviousValidKeyView()
{
    return _validKeyView(false);
}

void QFView::linkSubviewsForKeyboardNavigation()
{
    // Links the subviews in list order and wraps.
    QFLinkKeyboardNavigationLoop(_subviews, true);
}

// Geometry preferences.

void QFView::setGeometryName(QFString* name)
{
    QFAssign(_geometryName, name);
}

QFString* QFView::getGeometryKey()
{
    // No name means no key, so such a view neither saves nor restores state.
    if (!_geometryName)
        return nullptr;
    QFView* module = getEnclosingViewOfClass("QFModuleView");
    // The nearest enclosing module view with a name prefixes it, joined by a dot.
    if (module && module->_geometryName)
        return QFString::createWithFormat("%@.%@", module->_geometryName, _geometryName);
    return _geometryName;
}

QFObject* QFView::getGeometryState()
{
    return nullptr;
}

void QFView::setGeometryState(QFObject*)
{
}

void QFView::saveGeometry(QFDictionary* dictionary)
{
    QFAssertOr(dictionary, return);
    // Subviews save first; a key already present fails the assertion and the first value stays.
    for (int32_t i = 0; i < _subviewCount(); i++) {
        if (QFView* subview = _subviewAt(i))
            subview->saveGeometry(dictionary);
    }
    QFString* n = getGeometryKey();
    QFObject* state = n ? getGeometryState() : nullptr;
    if (!state)
        return;
    QFAssertOr(!dictionary->containsKey(n), return);
    dictionary->setObjectForKey(state, n);
}

void QFView::restoreGeometry(QFDictionary* dictionary)
{
    QFAssertOr(dictionary, return);
    QFString* key = getGeometryKey();
    // Restores this view before its subviews, which is the reverse of the save order.
    if (key && dictionary->containsKey(key))
        setGeometryState(dictionary->getObjectForKey(key));
    for (int32_t i = 0; i < _subviewCount(); i++) {
        if (QFView* subview = _subviewAt(i))
            subview->restoreGeometry(dictionary);
    }
}

void QFView::setCursor(QFCursor* cursor)
{
    QFAssign(_cursor, cursor);
}

QFCursor* QFView::getCursorAtPoint(float, float)
{
    return _cursor;
}

void QFView::setToolTip(QFString* toolTip)
{
    QFAssign(_toolTip, toolTip);
}

QFString* QFView::getToolTipAtPoint(float, float)
{
    return getToolTip();
}

QFRect QFView::getToolTipRectAtPoint(float, float)
{
    return getBounds();
}

namespace {

// Kept inverted so that tool tips are on before anything sets the switch.
bool gToolTipsDisabled = false;

} // namespace

void QFView::setToolTipsEnabled(bool flag)
{
    // Process-wide: one call affects every view.
    gToolTipsDisabled = !flag;
}

bool QFView::areToolTipsEnabled()
{
    return !gToolTipsDisabled;
}

void QFView::setContextMenu(QFMenu* menu)
{
    QFAssign(_contextMenu, menu);
}

QFMenu* QFView::getContextMenuAtPoint(float, float)
{
    return getContextMenu();
}
