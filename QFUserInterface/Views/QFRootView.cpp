/*
 * Serves as the top view of a window's view tree. dispatchEvent takes each platform event and
 * routes it: mouse events go to the view hit at the pointer, and only to views inside the sheet
 * view while a sheet controller is set; key events go to the first responder, or to the window
 * when there is none. makeFirstResponder, restoreDefaultFirstResponder, the editing queries and
 * sendAction all work through _firstResponder. sendAction falls back to the window and then the
 * application. setNativeWindow rebuilds the graphics context and drops the cursor and tracking
 * state whenever the native window changes, while setWindow only sets the logical window, which is
 * also the next responder. Resizing goes through the window's content size and honours its minimum
 * content size.
 */
#include "QFUserInterface/Views/QFRootView.h"

#include "Platform/Cursor/QFPlatformCursor.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"
#include "QFUserInterface/Controllers/QFViewController.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Graphics/QFCursor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Text/QFTextView.h"
#include "QFUserInterface/Views/QFRootView_Internal.h"
#include "QFUserInterface/Windows/QFWindow.h"

#include <algorithm>
#include <deque>
#include <string>

namespace {

QFString* appearanceChangedName()
{
    // Observed for any sender in initObject and recognised in handleNotification.
    return QFSTR("QFAppearanceChangedNotification");
}

bool isMouseEventType(int32_t type)
{
    // These types are routed by hit test in dispatchEvent, and handleEvent lets them go no
    // further.
    return type == QFMouseDownEvent || type == QFMouseMovedEvent || type == QFMouseUpEvent || type == QFScrollWheelEvent;
}

bool isKeyEventType(int32_t type)
{
    // These go to the first responder; QFCharactersEvent goes there only when the previous key
    // event asked for characters.
    return type == QFKeyDownEvent || type == QFFlagsChangedEvent || type == QFKeyRepeatEvent || type == QFKeyUpEvent
        || type == QFCharactersEvent;
}

std::string describeRoot(QFObject* object)
{
    QFString* text = object ? object->getObjectDescription() : nullptr;
    // An empty text when there is no object or description, so the exception messages still
    // format.
    return text ? text->getCString() : "";
}

} // namespace

QFRootView::QFRootView()
{
    // resizeByDelta switches this off for the length of its superclass call and then restores it.
    _autoresizesSubviews = true;
}


QFRootView::~QFRootView() = default;

QFClassDescription* QFRootView::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_BACK_REFERENCE(QFRootView, _defaultFirstResponder, "QFResponder"),
    };
    static constexpr QFClassRecord kRecord { "QFRootView", "QFView", &QFMakeBare<QFRootView>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFView>(kRecord, this);
}

void QFRootView::initObject()
{
    QFView::initObject();
    // The view itself acts as default first responder until initWithCoder decodes another.
    _defaultFirstResponder = this;
    QFNotificationCenter::getDefaultCenter()->addObserver(this, appearanceChangedName(), nullptr);
    // A 6 by 6 grid at the origin.
    _gridViewSize = { 6.0f, 6.0f };
    _definesViewGrid = true;
    _gridViewOrigin = { 0.0f, 0.0f };
    _viewLayersEnabled = true;
    _viewLayers = QFNew<QFList>();
}

void QFRootView::releaseObjects()
{
    // Stop observing first, so no appearance notification reaches a view that is partly released.
    QFNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    QFToolTipForgetClient(this);
    if (getToolTipOwner() == this)
        hideToolTip();
    QFRelease(_backgroundImage);
    QFRelease(_offscreenImage);
    QFRelease(_graphicsContext);
    QFRelease(_fieldEditor);
    QFRelease(_undoManager);
    QFRelease(_sheetController);
    _arrowCursor.reset();
    // Only cleared, not released; this view does not own the native window.
    _nativeWindow = nullptr;
    QFView::releaseObjects();
}

void QFRootView::initWithCoder(QFCoder* coder)
{
    QFView::initWithCoder(coder);
    // A null or non-responder object falls back to the view itself, matching how encodeWithCoder
    // writes it.
    _defaultFirstResponder = dynamic_cast<QFResponder*>(coder->decodeObject());
    if (!_defaultFirstResponder)
        _defaultFirstResponder = this;
}

void QFRootView::encodeWithCoder(QFCoder* coder)
{
    QFView::encodeWithCoder(coder);
    // The self-reference is stored as null, and initWithCoder turns null back into this view.
    coder->encodeObjectReference(_defaultFirstResponder == this ? nullptr : _defaultFirstResponder);
}

void QFRootView::breakConnections()
{
    QFNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    QFView::breakConnections();
}

void QFRootView::handleNotification(QFNotification* notification)
{
    if (notification && notification->getName() && notification->getName()->isEqual(appearanceChangedName())) {
        // Dropping the background image makes the next draw rebuild it for the new appearance.
        QFRelease(_backgroundImage);
        setNeedsDisplay();
        return;
    }
    QFView::handleNotification(notification);
}

QFResponder* QFRootView::getNextResponder()
{
    // The responder chain goes from the root view straight to its window.
    return _window;
}

void QFRootView::setNativeWindow(QFPlatformNativeWindow* window)
{
    // Returning early for the same window keeps the existing graphics context.
    if (window == _nativeWindow)
        return;
    if (getToolTipOwner() == this)
        hideToolTip();
    _nativeWindow = window;
    // The cursor, tracking queue, context and offscreen image all belong to the old native window.
    _arrowCursor.reset();
    _trackingQueue.reset();
    QFRelease(_graphicsContext);
    QFRelease(_offscreenImage);
    // Without a native window the view keeps no graphics context.
    if (!window)
        return;
    auto target = std::make_unique<QFGraphicsTarget>();
    target->window = window;
    _graphicsContext = QFRetain(QFGraphicsContext::createWithTarget(std::move(target)));
    setNeedsDisplay();
}

void QFRootView::setWindow(QFWindow* window)
{
    _window = window;
    if (window)
        setNeedsDisplay();
}

// First responder.

bool QFRootView::makeFirstResponder(QFResponder* responder)
{
    if (responder == _firstResponder)
        return true;
    // If the current responder refuses to resign, nothing changes and the call returns false.
    if (_firstResponder && !_firstResponder->resignFirstResponder())
        return false;
    _firstResponder = responder;
    if (responder)
        responder->becomeFirstResponder();
    static QFString* const name = QFSTR("QFResponderDidBecomeFirst");
    // Posted even for a null responder, with null as the object.
    QFNotificationCenter::getDefaultCenter()->postNotification(name, responder, nullptr, 0, 0);
    return true;
}

void QFRootView::restoreDefaultFirstResponder()
{
    if (!_firstResponder || _firstResponder == _defaultFirstResponder)
        return;
    // Only a view can hand focus back, so a non-view first responder stays in place.
    if (auto* view = dynamic_cast<QFView*>(_firstResponder))
        view->resignFirstResponderToDefault();
}

bool QFRootView::isEditing()
{
    // The root view and the window are never asked; when either is first responder, nothing counts
    // as editing.
    if (_firstResponder && _firstResponder != this && _firstResponder != _window)
        return _firstResponder->isEditing();
    return false;
}

bool QFRootView::commitEditing()
{
    if (_firstResponder && _firstResponder != this && _firstResponder != _window)
        return _firstResponder->commitEditing();
    return true;
}

QFList* QFRootView::getFirstResponderSelectedObjects()
{
    return _firstResponder ? _firstResponder->getSelectedObjects() : getSelectedObjects();
}

QFTextView* QFRootView::getFieldEditor()
{
    // Created once on first use and shared by this window's fields: single line, growing sideways
    // only.
    if (!_fieldEditor) {
        _fieldEditor = QFNew<QFTextView>();
        _fieldEditor->setFieldEditor(true);
        _fieldEditor->setEditable(true);
        _fieldEditor->setHorizontallyResizable(true);
        _fieldEditor->setVerticallyResizable(false);
        _fieldEditor->setSelectable(true);
    }
    return _fieldEditor;
}

void QFRootView::setUndoManager(QFUndoManager* manager)
{
    QFAssign(_undoManager, manager);
}

// Events and actions.

bool& QFRootView::_paintingException()
{
    // One flag for the whole process: while it is set, dispatchEvent refuses every event in every
    // window.
    static bool handling = false;
    return handling;
}

bool QFRootView::isHandlingPaintingException()
{
    return _paintingException();
}

void QFRootView::setKeyDownWantsCharacters(bool flag)
{
    // Has no effect unless characters after key-down are enabled.
    if (_charactersAfterKeyDownEnabled)
        _keyDownWantsCharacters = flag;
}

bool QFRootView::dispatchEvent(QFEvent* event)
{
    if (!event || _paintingException())
        return false;
    // The root view may go while its event is handled (an editor closed from a key).
    retain();
    autorelease();
    // The developer's test of exception handling on the event path: the next event raises,
    // once, before it holds anything.
    if (QFApplication* application = QFApplication::getApplication(); application && application->isProvokingExceptionInEvent()) {
        // The flag is cleared before raising, so only one event throws, and it does so before
        // being retained or made current.
        application->setProvokingExceptionInEvent(false);
        QFExceptionRaise(QFSTR("QFTestException"), "Event exception handling test.");
        return false;
    }
    // Reset for each event; a key handler may set it through setKeyDownWantsCharacters.
    _keyDownWantsCharacters = false;
    event->retain();
    QFEvent::setCurrentEvent(event);
    if (_hostParentWindow && _nativeWindow)
        QFSetMainWindowHandle(_nativeWindow);
    const int32_t type = event->getType();
    if (type == QFMouseDownEvent) {
        // _buttonHeld follows the press, and a press also gives the live native window focus.
        _buttonHeld = true;
        if (_nativeWindow && !_nativeWindow->isDead())
            _nativeWindow->takeFocus(0);
    } else if (type == QFMouseUpEvent)
        _buttonHeld = false;

    bool answer = false;
    if (isMouseEventType(type)) {
        const QFPoint p = convertPointFromScreen(event->getMouseLocation());
        QFView* hit = hitTest(p.x, p.y);
        // A hit on the root view itself counts only when the point lies inside its bounds.
        bool deliver = hit && (hit != this || QFPointInRect(p, getBounds()));
        if (deliver && _sheetController) {
            QFView* sheet = getSheetView();
            deliver = sheet && sheet->isAncestorOf(hit);
        }
        if (deliver) {
            bool consumed = false;
            // A press elsewhere while the first responder resigns at once: focus moves to the
            // default first responder. Resigning may remove the hit view, so it is retained for
            // now; once removed, the press counts as consumed and is not delivered.
            if (type == QFMouseDownEvent && _firstResponder && _firstResponder->resignsFirstResponderASAP()
                && !_firstResponder->isEqual(hit)) {
                hit->retain();
                hit->autorelease();
                makeFirstResponder(_defaultFirstResponder);
                consumed = hit != this && !hit->getSuperview();
                answer = consumed;
            }
            if (!consumed) {
                // An intercepted event is reported as not handled.
                if (hit->interceptEvent(event))
                    answer = false;
                else {
                    hit->handleEvent(event);
                    applyCursor(getCursorAtPoint(p.x, p.y));
                    answer = true;
                }
            }
        }
    } else if (isKeyEventType(type) && (type != QFCharactersEvent || _deliversCharacters)) {
        if (_firstResponder) {
            if (!_firstResponder->interceptEvent(event)) {
                // The root view's handleEvent sets this to true only when the key event rose to it
                // and the application then reported receiving it, so the answer is false exactly
                // in that case.
                _keyEventReachedApplication = false;
                _firstResponder->handleEvent(event);
                answer = !_keyEventReachedApplication;
            }
            // Decides whether the next QFCharactersEvent is delivered: only when this key event
            // asked for characters and the feature is enabled.
            _deliversCharacters = _keyDownWantsCharacters && _charactersAfterKeyDownEnabled;
        } else if (_window) {
            // With no first responder, the window takes the key event, and it counts as handled.
            _window->handleEvent(event);
            answer = true;
        }
    }
    if (_undoManager)
        QFUndoManager::setCurrentUndoManager(_undoManager);
    // The event loop is told after every event, including ones that were not delivered.
    QFEventLoopDidProcessEvent(QFEvent::getCurrentEvent());
    event->release();
    return answer;
}

void QFRootView::handleEvent(QFEvent* event)
{
    if (!event)
        return;
    const int32_t type = event->getType();
    if (isMouseEventType(type))
        return;
    if (!isKeyEventType(type)) {
        QFView::handleEvent(event);
        return;
    }
    _keyEventReachedApplication = true;
    QFApplication* application = QFApplication::getApplication();
    // The application's flag is cleared first, so the value read afterwards belongs to this event.
    if (application)
        application->setKeyEventReachedApplication(false);
    QFView::handleEvent(event);
    if (!application || !application->keyEventReachedApplication())
        _keyEventReachedApplication = false;
}

void QFRootView::sendAction(QFAction* action)
{
    if (!action)
        return;
    // The first responder, else the window, else the application; the action runs only if that one
    // receiver responds to it.
    QFResponder* receiver = _firstResponder;
    if (!receiver)
        receiver = _window;
    if (!receiver)
        receiver = QFApplication::getApplication();
    if (receiver && receiver->respondsToAction(action->getName()))
        receiver->performAction(action);
}

// Sizes and geometry.

bool QFRootView::canResizeSubview(QFView*, float dw, float dh, QFView*)
{
    if (!_window)
        return false;
    const QFSize minimum = _window->getMinContentSize();
    // Example: minimum height 300, frame height 320, dh of -30 gives 290, so the resize is
    // refused. Only sizable dimensions with a non-zero delta are checked.
    if (dh != 0 && _window->isHeightSizable() && minimum.height > _frame.height + dh)
        return false;
    if (dw != 0 && _window->isWidthSizable() && minimum.width > _frame.width + dw)
        return false;
    return true;
}

void QFRootView::resizeByDelta(QFView* subview, float dw, float dh, QFView* originator)
{
    const bool autoresizes = _autoresizesSubviews;
    _autoresizesSubviews = false;
    // The destructor restores autoresizing even when an exception below leaves early.
    struct Restore {
        QFRootView* view;
        bool autoresizes;
        ~Restore() { view->_autoresizesSubviews = autoresizes; }
    } restore { this, autoresizes };
    const QFSize before { _frame.width, _frame.height };
    QFView::resizeByDelta(subview, dw, dh, originator);
    // The rearranging grew this view's own frame; the window's size change brings it there.
    dw = _frame.width - before.width;
    dh = _frame.height - before.height;
    _frame.width = before.width;
    _frame.height = before.height;
    if (!_window)
        QFExceptionRaise(QFSTR("QFViewGeometryException"), "%s is not able to be resized", describeRoot(this).c_str());
    const QFSize minimum = _window->getMinContentSize();
    if ((dh != 0 && _window->isHeightSizable() && minimum.height > _frame.height + dh)
        || (dw != 0 && _window->isWidthSizable() && minimum.width > _frame.width + dw))
        QFExceptionRaise(QFSTR("QFViewGeometryException"), "%s is not able to be resized due to the windows min content size.",
            describeRoot(this).c_str());
    const QFSize size { _frame.width + dw, _frame.height + dh };
    // In the designer the new size is recorded as an edit; otherwise it is set directly.
    if (isEditingFrameSize())
        _window->editContentSize(size);
    else
        _window->setContentSize(size.width, size.height);
    // A window without a native part does not size its root view itself.
    setFrameSize(size.width, size.height);
}

QFObject* QFRootView::getGeometryState()
{
    if (!_window)
        return nullptr;
    const QFRect frame = _window->getFrame();
    return QFValue::createWithRect(frame.x, frame.y, frame.width, frame.height);
}

void QFRootView::setGeometryState(QFObject* state)
{
    auto* value = dynamic_cast<QFValue*>(state);
    if (!_window || !value)
        return;
    const QFRect r = value->getRectValue();
    const QFSize minimum = _window->getMinContentSize();
    // Each side is clamped to the minimum content size: a stored 200 by 100 with a minimum of 300
    // by 150 becomes 300 by 150.
    _window->setContentRect(r.x, r.y, std::max(r.width, minimum.width), std::max(r.height, minimum.height));
}

// Cursor.

namespace {

// The cursor last applied in the process, retained.
QFCursor* gAppliedCursor = nullptr;

} // namespace

QFCursor* QFRootView::getCursorAtPoint(float x, float y)
{
    QFView* hit = hitTest(x, y);
    // The hit view's cursor wins, asked in that view's coordinates; otherwise the root view's own
    // cursor, which may be null.
    if (hit && hit != this) {
        const QFPoint p = hit->convertPointFromView({ x, y }, this);
        if (QFCursor* cursor = hit->getCursorAtPoint(p.x, p.y))
            return cursor;
    }
    return _cursor;
}

void QFRootView::applyCursor(QFCursor* cursor)
{
    // Recorded even with no live native window, so getAppliedCursor reports the last one
    // requested.
    QFAssign(gAppliedCursor, cursor);
    if (!_nativeWindow || _nativeWindow->isDead())
        return;
    if (cursor) {
        cursor->setInWindow(*_nativeWindow);
        return;
    }
    // No cursor: the theme's arrow, made once per root view and display.
    if (!_arrowCursor)
        _arrowCursor = QFPlatformCursor::createNamed(_nativeWindow->getDisplay(), "left_ptr");
    // If the named cursor cannot be created, the window's cursor is left as it was.
    if (_arrowCursor)
        _nativeWindow->setCursor(_arrowCursor.get());
}

QFCursor* QFRootView::getAppliedCursor()
{
    // Shared by every root view in the process, not kept per window.
    return gAppliedCursor;
}
