/*
 * Supplies QFView's default behaviour for scrolling, first-responder handling, named view actions,
 * drop highlighting, localization, tool tips and saved geometry. The first-responder and tool-tip
 * calls reach the root view through rootViewOf, and they do nothing when the view is not under a
 * QFRootView. Scroll actions shift a copy of the visible rectangle by a third of its size and pass
 * it to scrollRectToVisible. That method moves the enclosing clip view only when the clip view is
 * the direct superview. Geometry is kept in the default preferences under the view's geometry key,
 * as a dictionary filled by saveGeometry and read back by restoreGeometry.
 */
#include "QFUserInterface/Views/QFView.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFSet.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Windows/QFWindow.h"

#include <algorithm>
#include <cstring>

namespace {

// The part of the visible size one scroll action moves by.
constexpr float kScrollFraction = 0.333f;

// Null when the view's root is not a QFRootView; every caller here checks for that before using
// it.
QFRootView* rootViewOf(QFView* view)
{
    return dynamic_cast<QFRootView*>(view->getRootView());
}

// The names respondsToAction claims for every view; performAction handles each of them, and
// QFZoomToViewSize is handled by doing nothing.
constexpr const char* kViewActionNames[] { "QFZoomIn", "QFZoomOut", "QFZoomInVertically", "QFZoomOutVertically",
    "QFZoomInHorizontally", "QFZoomOutHorizontally", "QFScrollLeft", "QFScrollRight", "QFScrollUp", "QFScrollDown",
    "QFZoomToViewSize" };

bool isViewActionName(QFString* name)
{
    // A null name is never a view action; otherwise the text is compared against each table entry
    // in turn.
    if (!name)
        return false;
    const char* text = name->getCString();
    return std::any_of(std::begin(kViewActionNames), std::end(kViewActionNames),
        [&](const char* action) { return std::strcmp(action, text) == 0; });
}

bool nameIs(QFString* name, const char* text)
{
    // True only for a non-null name whose C string equals text exactly.
    return name && std::strcmp(name->getCString(), text) == 0;
}

} // namespace

// What a clip view offers; the base is none.

bool QFView::isAutoscrollingEnabled()
{
    return false;
}

void QFView::autoscrollForPoint(QFPoint)
{
}

QFPoint QFView::getScrollPosition()
{
    return { 0, 0 };
}

void QFView::setScrollPosition(QFPoint)
{
}

void QFView::documentViewFrameDidChange()
{
}

void QFView::visibleRectDidChange()
{
}

void QFView::superviewDidResize()
{
}

void QFView::handleScrollerAction(QFScroller*)
{
}

// First responder.

bool QFView::isFirstResponder()
{
    QFRootView* root = rootViewOf(this);
    // True only when the view sits in a QFRootView tree and that root's first responder is this
    // very view.
    return root && root->getFirstResponder() == this;
}

bool QFView::requestFirstResponder()
{
    QFRootView* root = rootViewOf(this);
    if (!root)
        return false;
    // Already being first responder answers true without asking the root again; without a root the
    // answer is false.
    if (root->getFirstResponder() == this)
        return true;
    return root->makeFirstResponder(this);
}

void QFView::takeKeyboardFocus()
{
    QFRootView* root = rootViewOf(this);
    // Unlike requestFirstResponder, the result of makeFirstResponder is dropped, so a refusal goes
    // unnoticed here.
    if (root && root->getFirstResponder() != this)
        root->makeFirstResponder(this);
}

bool QFView::resignFirstResponderToDefault()
{
    QFRootView* root = rootViewOf(this);
    // Gives up focus only if this view holds it; when this view is itself the default, nothing
    // changes and true is returned.
    if (!root || root->getFirstResponder() != this)
        return false;
    if (root->getDefaultFirstResponder() == this)
        return true;
    return root->makeFirstResponder(root->getDefaultFirstResponder());
}

void QFView::becomeFirstResponder()
{
    // Only views that can be key views redraw, so their focus look can change;
    // resignFirstResponder likewise, and it always agrees to give up focus.
    if (canBecomeKeyView())
        setNeedsDisplay();
}

bool QFView::resignFirstResponder()
{
    if (canBecomeKeyView())
        setNeedsDisplay();
    return true;
}

void QFView::selectNextKeyView()
{
    // A null next key view leaves the focus where it is.
    if (QFView* view = getNextValidKeyView())
        view->takeKeyboardFocus();
}

void QFView::selectPreviousKeyView()
{
    if (QFView* view = getPreviousValidKeyView())
        view->takeKeyboardFocus();
}

// Actions.

bool QFView::respondsToAction(QFString* actionName)
{
    return isViewActionName(actionName) || QFResponder::respondsToAction(actionName);
}

void QFView::performAction(QFAction* action)
{
    // A null action is asserted and ignored.
    QFAssertOr(action, return);
    QFString* name = action->getName();
    QFRect visible = getVisibleRect();
    struct Zoom {
        const char* name;
        void (QFView::*operation)();
    };
    // Each zoom name calls its member function through the pointer and returns without scrolling.
    static constexpr Zoom kZooms[] { { "QFZoomIn", &QFView::zoomIn }, { "QFZoomOut", &QFView::zoomOut },
        { "QFZoomInVertically", &QFView::zoomInVertically }, { "QFZoomOutVertically", &QFView::zoomOutVertically },
        { "QFZoomInHorizontally", &QFView::zoomInHorizontally }, { "QFZoomOutHorizontally", &QFView::zoomOutHorizontally } };
    for (const Zoom& zoom : kZooms) {
        if (nameIs(name, zoom.name)) {
            (this->*zoom.operation)();
            return;
        }
    }
    // These names are accepted and do nothing; without this line they would fall through to
    // QFResponder::performAction.
    if (nameIs(name, "QFToolBoxWillOpen") || nameIs(name, "QFToolBoxDidClose") || nameIs(name, "QFZoomToViewSize"))
        return;
    // The names speak of the content: scrolling it left shows what lies to the right.
    if (nameIs(name, "QFScrollLeft"))
        visible.x += visible.width * kScrollFraction;
    else if (nameIs(name, "QFScrollRight"))
        visible.x -= visible.width * kScrollFraction;
    else if (nameIs(name, "QFScrollUp"))
        visible.y += visible.height * kScrollFraction;
    else if (nameIs(name, "QFScrollDown"))
        visible.y -= visible.height * kScrollFraction;
    else {
        QFResponder::performAction(action);
        return;
    }
    // With a visible rect 300 wide at x 0, QFScrollLeft asks for x 99.9, and scrollRectToVisible
    // then moves the scroll position right by about 99.9.
    scrollRectToVisible(visible);
}

bool QFView::scrollRectToVisible(QFRect rect)
{
    QFView* clipView = getEnclosingClipView();
    // Only a view whose enclosing clip view is its direct superview scrolls; every path returns
    // true.
    if (!_superview || clipView != _superview)
        return true;
    // The target is clipped to the bounds and cut to the visible size, so a rectangle larger than
    // the visible area brings its top-left part into view.
    QFRect r = QFIntersectionRect(getBounds(), rect);
    QFPoint p = clipView->getScrollPosition();
    const QFRect v = getVisibleRect();
    r.width = std::min(r.width, v.width);
    r.height = std::min(r.height, v.height);
    // The -1 terms compare last pixel columns: with v spanning 0..299 and r at x 350 with width
    // 100, r ends at 449 and p.x grows by 150.
    if (v.x > r.x)
        p.x -= v.x - r.x;
    else if (r.x + r.width - 1 > v.x + v.width - 1)
        p.x += (r.x + r.width - 1) - (v.x + v.width - 1);
    if (v.y > r.y)
        p.y -= v.y - r.y;
    else if (r.y + r.height - 1 > v.y + v.height - 1)
        p.y += (r.y + r.height - 1) - (v.y + v.height - 1);
    clipView->setScrollPosition(p);
    return true;
}

// Drawing helpers.

QFAppearance* QFView::getAppearance()
{
    return QFAppearance::getCurrentAppearance();
}

bool QFView::showsDropHighlight()
{
    // Only views that want periodic dragging updates show the highlight, and not when they sit
    // directly inside their clip view.
    if (!wantsPeriodicDraggingUpdates())
        return false;
    return !_superview || getEnclosingClipView() != _superview;
}

void QFView::drawDropHighlight(QFRect)
{
    // Rings the whole bounds whatever rect is passed; nothing is drawn without both an appearance
    // and a graphics context.
    QFAppearance* appearance = getAppearance();
    QFGraphicsContext* gc = getGraphicsContext();
    if (appearance && gc)
        appearance->drawFocusRing(gc, getBounds());
}

bool QFView::isInActiveWindow()
{
    QFView* root = getRootView();
    QFWindow* window = root ? root->getWindow() : nullptr;
    // A view with no root or no window counts as being in the active window.
    return !window || window->isKeyWindow();
}

QFObject* QFView::getCustomObject()
{
    return nullptr;
}

bool QFView::isColorWell()
{
    return false;
}

void QFView::localize(QFObject* localeSource, QFString* table)
{
    // Passes the same locale source and table to every non-null subview.
    QFAssertOr(_subviews, return);
    for (int32_t i = 0; i < _subviewCount(); i++) {
        if (QFView* subview = _subviewAt(i))
            subview->localize(localeSource, table);
    }
}

// Tool tips.

void QFView::showToolTip(QFString* text, int32_t kind, float x, float y, float width, float height)
{
    QFRootView* root = rootViewOf(this);
    if (!root)
        return;
    // Only the origin is converted to root-view coordinates; width and height pass through
    // unchanged.
    const QFPoint origin = convertPointToRootView({ x, y });
    root->showToolTip(text, kind, origin.x, origin.y, width, height);
}

void QFView::hideToolTip()
{
    if (QFRootView* root = rootViewOf(this))
        root->hideToolTip();
}

// Geometry in the preferences.

void QFView::restoreGeometryFromPreferences()
{
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    QFString* key = getGeometryKey();
    if (!preferences || !key)
        return;
    // Anything stored under the key that is not a dictionary is ignored and left in place.
    auto* dictionary = dynamic_cast<QFDictionary*>(preferences->getObjectForKey(key));
    if (!dictionary)
        return;
    // If restoreGeometry throws a QFException, the entry is removed and the preferences saved, so
    // the damaged dictionary is not read again.
    QFGuard([&] { restoreGeometry(dictionary); },
        [&](QFException* exception) {
            QFString* reason = exception->getReason();
            QFLog("Removing damaged preferences for window geometry due to %s", reason ? reason->getCString() : "");
            preferences->setObjectForKey(nullptr, key);
            preferences->save();
        });
}

void QFView::saveGeometryToPreferences()
{
    QFString* key = getGeometryKey();
    if (!key)
        return;
    QFDictionary* dictionary = QFAutorelease(QFNew<QFDictionary>());
    saveGeometry(dictionary);
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    // Stored only if saveGeometry put at least one key in it, so an empty save leaves an older
    // entry as it was.
    if (dictionary->getKeys()->getCount() > 0 && preferences)
        preferences->setObjectForKey(dictionary, key);
}
