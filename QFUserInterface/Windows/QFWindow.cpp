/*
 * Implements QFWindow, which pairs framework window state with an optional platform native window
 * and the QFRootView that fills its content. A file-wide mapper from native ids to windows serves
 * getWindowForHandle; an entry is added when a native window is created and erased when it is
 * destroyed. Creation, unarchiving and the native event handler feed sizes and positions through
 * setContentSize and setFrameOrigin. The _resizingItself and _isOrderingOut flags keep the
 * window's own resizes and hides from being taken as user changes. Key, main and close transitions
 * tell the window controller and post notifications that are coalesced and delivered when idle.
 */
#include "QFUserInterface/Windows/QFWindow.h"

#include "Platform/Display/QFPlatformDisplay.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Events/QFEventTranslation.h"
#include "QFUserInterface/Graphics/QFCursor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Services/QFWindowController.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Windows/QFWindowClasses.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace {

// The window mapper: native window ids to their windows, not retained.
std::unordered_map<uint32_t, QFWindow*>& windowMapper()
{
    // A function-local static, built on first use; it holds raw pointers that destroyNativeWindow
    // erases.
    static std::unordered_map<uint32_t, QFWindow*> mapper;
    return mapper;
}

// Read by awakeAfterUnarchiving; when false, an unarchived window gets no native window there.
bool gCreatesNativeWindowsOnAwake = true;

// Cascading moves a window by this much, and starts again from here.
constexpr float kCascadeStep = 22.0f;
// Each wrap restarts one step further right: the first at 0, 44, the next at 22, 44.
constexpr QFPoint kCascadeRestart { 0.0f, 44.0f };
// More steps than any screen has room for: a cascade ends here whatever the open windows are.
constexpr int32_t kMaximumCascadeSteps = 100000;

// The standard image tinted over a background tile.
constexpr int32_t kBackgroundShadeImage = 16;

QFString* miniaturizeActionName()
{
    // The one action QFWindow handles itself, enabled by the miniaturizable style bit.
    return QFSTR("QFMiniaturizeWindow");
}

// Truncated toward zero; sizes and places past what the window system holds (a damaged archive's)
// are held at a billion pixels, and a value that is no number is 0.
int32_t wholePixels(float value)
{
    if (std::isnan(value))
        return 0;
    // The clamp keeps the conversion to int32_t defined: 1.9 gives 1, -1.9 gives -1, and 3e12
    // gives 1000000000.
    return int32_t(std::clamp(value, -1.0e9f, 1.0e9f));
}

bool rectContainsRect(const QFRect& outer, const QFRect& inner)
{
    // Shared edges count as inside, so a rect ending exactly at the outer's right edge is
    // contained.
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width
        && inner.y + inner.height <= outer.y + outer.height;
}

} // namespace

QFWindow::QFWindow() = default;

QFWindow::~QFWindow() = default;

QFList* QFWindow::getOpenWindows()
{
    static QFList* const openWindows = QFNew<QFList>();
    return openWindows;
}

QFWindow* QFWindow::getWindowForHandle(uint32_t handle)
{
    auto found = windowMapper().find(handle);
    // Null for a handle the mapper does not hold.
    return found == windowMapper().end() ? nullptr : found->second;
}

bool QFWindow::hasVirtualScreen()
{
    return true;
}

QFSize QFWindow::getUsableScreenSize()
{
    QFPlatformDisplay* display = QFPlatformDisplay::getCurrent();
    if (!display)
        return { 0.0f, 0.0f };
    // Starts from the whole screen and subtracts what the first primary monitor with a non-empty
    // work area has beyond that work area: a 1920 by 1080 screen with a 1920 by 1040 work area
    // gives 1920 by 1040. Other monitors are not looked at.
    const QFPlatformIntRect screen = display->getScreenRect();
    int32_t width = screen.width;
    int32_t height = screen.height;
    for (const QFPlatformMonitor& monitor : display->getMonitors()) {
        if (!monitor.primary || monitor.workArea.isEmpty())
            continue;
        width -= monitor.frame.width - monitor.workArea.width;
        height -= monitor.frame.height - monitor.workArea.height;
        break;
    }
    return { float(width), float(height) };
}

void QFWindow::setCreatesNativeWindowsOnAwake(bool flag)
{
    gCreatesNativeWindowsOnAwake = flag;
}

bool QFWindow::createsNativeWindowsOnAwake()
{
    return gCreatesNativeWindowsOnAwake;
}

QFClassDescription* QFWindow::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_TO_ONE(QFWindow, _rootView, "QFRootView"),
        QF_BACK_REFERENCE(QFWindow, _windowController, "QFViewController"),
        QF_BACK_REFERENCE(QFWindow, _initialFirstResponder, "QFResponder"),
        QF_ATTRIBUTE(QFWindow, _isWidthSizable, 'b'),
        QF_ATTRIBUTE(QFWindow, _isHeightSizable, 'b'),
        QF_ATTRIBUTE(QFWindow, _closesWindowControllerWhenPerformingClose, 'b'),
        QF_ATTRIBUTE(QFWindow, _styleMask, 'i'),
        QF_ATTRIBUTE(QFWindow, _minContentSize, 'S'),
        QF_OBJECT_ATTRIBUTE(QFWindow, _title, "QFString"),
        QF_ATTRIBUTE(QFWindow, _cascadeWindows, 'b'),
        QF_OBJECT_ATTRIBUTE(QFWindow, _localizationHint, "QFString"),
        QF_ATTRIBUTE(QFWindow, _propagatesChangesOnClose, 'b'),
        QF_ATTRIBUTE(QFWindow, _contentSize, 'S'),
    };
    static constexpr QFClassRecord kRecord { "QFWindow", "QFResponder", &QFMakeBare<QFWindow>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFResponder>(kRecord, this);
}

void QFWindow::initObject()
{
    // The title starts as the retained empty string rather than null, and the invalid-rect storage
    // holds QFRect values by value, one QFRect in size each.
    QFResponder::initObject();
    _title = QFRetain(QFString::getEmptyString());
    _invalidRects = QFNew<QFStorage>();
    _invalidRects->setRefersToElements(false);
    _invalidRects->setElementSize(int32_t(sizeof(QFRect)));
}

void QFWindow::releaseObjects()
{
    // The native window goes first, so that a root view someone else still holds forgets it.
    if (_private)
        destroyNativeWindow();
    if (_rootView) {
        // The root view drops its connections and its window pointer before the release, since
        // another owner may keep it alive.
        _rootView->breakConnections();
        _rootView->setWindow(nullptr);
    }
    QFRelease(_rootView);
    QFRelease(_localizationHint);
    // Releases the three objects initWithCoder replaces, so decoding and teardown share one
    // routine.
    _releaseArchivedObjects();
    QFRelease(_invalidRects);
    QFResponder::releaseObjects();
}

void QFWindow::_releaseArchivedObjects()
{
    QFRelease(_backgroundCache);
    QFRelease(_backgroundTile);
    QFRelease(_title);
}

void QFWindow::destroyNativeWindow()
{
    QFAssertOr(_private != 0, return);
    if (_rootView) {
        // A tool tip owned by this root view is hidden before the root loses its native window.
        if (QFRootView::getToolTipOwner() == _rootView)
            _rootView->hideToolTip();
        _rootView->setNativeWindow(nullptr);
    }
    const uint32_t handle = _private->getId();
    _private->setDelegate(nullptr);
    _private.reset();
    auto found = windowMapper().find(handle);
    // The entry is erased only if it still names this window, so another window's entry under the
    // same id stays.
    if (found != windowMapper().end() && found->second == this)
        windowMapper().erase(found);
}

// Creation.

void QFWindow::initWithStyleMask(int32_t styleMask)
{
    QFAssertOr(_private == 0, return);
    // Pop-up and never-key windows are forced floating, since _createNativeWindow builds a native
    // window only for floating styles.
    if (styleMask & (QFPopUpWindowMask | QFNeverKeyWindowMask))
        styleMask |= QFFloatingWindowMask;
    _styleMask = styleMask;
    _createNativeWindow();
}

void QFWindow::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFResponder::awakeAfterUnarchiving(unarchiverOrLoader);
    if (_rootView)
        _rootView->setNextResponder(nullptr);
    // A native window is made only if the global flag allows it and none exists yet.
    if (gCreatesNativeWindowsOnAwake && !_private)
        _createNativeWindow();
}

void QFWindow::_createNativeWindow()
{
    _private.reset();
    QFRegisterWindowClasses(nullptr);
    // Non-floating windows get no native window but still get a root view below.
    if (_styleMask & QFFloatingWindowMask) {
        QFPlatformDisplay* display = QFPlatformDisplay::acquire();
        if (display) {
            // The native frame starts at 0, 0, sized to the content in whole pixels.
            const QFPlatformIntRect frame { 0, 0, wholePixels(_contentSize.width), wholePixels(_contentSize.height) };
            if (_styleMask & (QFPopUpWindowMask | QFNeverKeyWindowMask)) {
                _private = QFPlatformNativeWindow::createPopUp(*display, frame, this);
            } else {
                // Kept above the editor's host window, as a window of the host's own.
                auto* mainWindow = static_cast<QFPlatformNativeWindow*>(QFGetMainWindowHandle());
                // Owner 0 when there is no live main window.
                const uint32_t owner = mainWindow && !mainWindow->isDead() ? mainWindow->getId() : 0;
                _private = QFPlatformNativeWindow::createTopLevel(*display, owner, frame, "", false, this);
            }
            // The native window holds the display now.
            display->release();
        }
        // On failure the window carries on with framework state only.
        if (!_private)
            QFLog("CreateWindowEx failed last error %d", errno);
    }
    if (_private) {
        windowMapper().emplace(_private->getId(), this);
        // The flag is raised around hide and setFrame, so the configure events they cause do not
        // call setContentSize.
        _resizingItself = true;
        _private->hide();
        const QFPlatformIntRect frame = _private->getFrame();
        // Moves to 0, 0 keeping the size, then records where the native window actually ended up.
        _private->setFrame({ 0, 0, frame.width, frame.height });
        _contentOrigin = { float(_private->getFrame().x), float(_private->getFrame().y) };
        _updateNativeStyle();
        _resizingItself = false;
    }
    // The root view is attached whether or not a native window exists, and the title is pushed
    // only once it is attached.
    _attachRootView();
    if (_private)
        _private->setTitle(_title ? _title->getCString() : "");
}

void QFWindow::_attachRootView()
{
    if (!_rootView) {
        QFAssertOr(_rootView == 0, return);
        // A window without a root view gets a fresh one sized to the content size.
        _rootView = QFNew<QFRootView>();
        _rootView->setFrame(0, 0, _contentSize.width, _contentSize.height);
    }
    _rootView->setWindow(this);
    if (_private) {
        _rootView->setNativeWindow(_private.get());
        // The root view paints through its offscreen image and copies it to the window.
        _rootView->enableOffscreenBuffer(true);
    }
}

void QFWindow::_updateNativeStyle()
{
    if (!_private)
        return;
    const QFPlatformIntRect frame = _private->getFrame();
    const int32_t width = wholePixels(_contentSize.width);
    const int32_t height = wholePixels(_contentSize.height);
    // Resizes only when the whole-pixel size differs, but always refreshes the size hints.
    if (frame.width != width || frame.height != height)
        _resizeNativeWindow(width, height);
    _updateSizeHints();
}

void QFWindow::_updateSizeHints()
{
    if (!_private)
        return;
    QFPlatformSizeHints hints;
    hints.minWidth = wholePixels(_minContentSize.width);
    hints.minHeight = wholePixels(_minContentSize.height);
    hints.maxWidth = wholePixels(_maxContentSize.width);
    hints.maxHeight = wholePixels(_maxContentSize.height);
    // A fixed side stays as it is, maximised or dragged.
    const QFPlatformIntRect frame = _private->getFrame();
    // A 400-wide window that is not width-sizable gets a minimum and maximum width of 400.
    if (!_isWidthSizable)
        hints.minWidth = hints.maxWidth = frame.width;
    if (!_isHeightSizable)
        hints.minHeight = hints.maxHeight = frame.height;
    _private->setSizeHints(hints);
}

void QFWindow::_resizeNativeWindow(int32_t width, int32_t height)
{
    // The flag is saved and restored, so a nested call keeps the outer caller's value.
    const bool wasResizing = _resizingItself;
    _resizingItself = true;
    // The user's limits do not bind the window's own sizing.
    _private->setSizeHints(QFPlatformSizeHints());
    const QFPlatformIntRect frame = _private->getFrame();
    _private->setFrame({ frame.x, frame.y, width, height });
    // The hints are rebuilt after the move, so a fixed side locks to the new size.
    _updateSizeHints();
    _resizingItself = wasResizing;
}

// Archiving.

void QFWindow::encodeWithCoder(QFCoder* coder)
{
    QFResponder::encodeWithCoder(coder);
    // Writes version 2; the read order in initWithCoder must match this order field for field.
    coder->setVersionForClassname(QFSTR("QFWindow"), 2);
    coder->encodeObject(_rootView);
    coder->encodeObjectReference(_windowController);
    coder->encodeSize(_contentSize);
    coder->encodeObjectReference(_initialFirstResponder);
    coder->encodeBool(_isWidthSizable);
    coder->encodeBool(_isHeightSizable);
    coder->encodeInt(_styleMask);
    coder->encodeBool(_closesWindowControllerWhenPerformingClose);
    coder->encodeSize(_minContentSize);
    // With a tile, no cache is written, because drawBackgroundInRect rebuilds it from the tile.
    coder->encodeObject(_backgroundTile ? nullptr : _backgroundCache);
    coder->encodeObject(_backgroundTile);
    coder->encodeObject(_title);
}

void QFWindow::initWithCoder(QFCoder* coder)
{
    QFResponder::initWithCoder(coder);
    // Old objects are released first, so decoding into a live window replaces them.
    QFRelease(_rootView);
    _releaseArchivedObjects();
    QFObject* rootView = coder->decodeObject();
    QFObject* controller = coder->decodeObject();
    _contentSize = coder->decodeSize();
    QFObject* firstResponder = coder->decodeObject();
    _isWidthSizable = coder->decodeBool();
    _isHeightSizable = coder->decodeBool();
    _styleMask = coder->decodeInt();
    _closesWindowControllerWhenPerformingClose = coder->decodeBool();
    // Archives of version 1 or older carry an extra object here, which is read and dropped.
    if (coder->getVersionForClassname(QFSTR("QFWindow")) <= 1)
        coder->decodeObject();
    _minContentSize = coder->decodeSize();
    QFObject* cache = coder->decodeObject();
    QFObject* tile = coder->decodeObject();
    QFObject* title = coder->decodeObject();
    // A field of the wrong kind would be taken for a window part later: the read fails here.
    auto* readRoot = dynamic_cast<QFRootView*>(rootView);
    auto* readController = dynamic_cast<QFWindowController*>(controller);
    auto* readFirst = dynamic_cast<QFResponder*>(firstResponder);
    auto* readCache = dynamic_cast<QFImage*>(cache);
    auto* readTile = dynamic_cast<QFImage*>(tile);
    auto* readTitle = dynamic_cast<QFString*>(title);
    // Written as !(size > 0), so a NaN size fails too. On failure no decoded object is kept, the
    // size becomes 200 by 100 and the title empty; flags already read keep their decoded values.
    if ((rootView && !readRoot) || (controller && !readController) || (firstResponder && !readFirst) || (cache && !readCache)
        || (tile && !readTile) || (title && !readTitle) || !(_contentSize.width > 0) || !(_contentSize.height > 0)) {
        coder->recordFailure("A window with a field of the wrong class or an empty content size.");
        _contentSize = { 200.0f, 100.0f };
        _title = QFRetain(QFString::getEmptyString());
        return;
    }
    _rootView = QFRetain(readRoot);
    // The controller and first responder are stored without a retain, unlike the root view, images
    // and title.
    _windowController = readController;
    _initialFirstResponder = readFirst;
    _backgroundCache = QFRetain(readCache);
    _backgroundTile = QFRetain(readTile);
    _title = QFRetain(readTitle ? readTitle : QFString::getEmptyString());
}

QFString* QFWindow::getObjectDescription()
{
    // With a controller: the base description "of" the controller's; otherwise "Window (title)",
    // with "Untitled" for a null or empty title.
    if (_windowController) {
        QFString* controller = _windowController->getObjectDescription();
        return QFString::createWithFormat("%s of %s", QFObject::getObjectDescription()->getCString(),
            controller ? controller->getCString() : "");
    }
    QFString* title = _title && _title->getLength() > 0 ? _title : QFSTR("Untitled");
    return QFString::createWithFormat("Window (%@)", title);
}

// Method dispatch.

namespace {

// Looked up by selector name in invokeSelectorWithArguments before falling back to QFResponder;
// the underscore names reach the edit methods, and the cast picks the QFSize overload of
// setContentSize.
constexpr QFMethodRow<QFWindow> kMethods[] {
    QF_UNANNOUNCED_METHOD(QFWindow, getTitle),
    QF_UNANNOUNCED_METHOD(QFWindow, getStyleMask),
    QF_UNANNOUNCED_METHOD(QFWindow, setTitle),
    QF_UNANNOUNCED_METHOD_NAMED(QFWindow, "setContentSize", static_cast<void (QFWindow::*)(QFSize)>(&QFWindow::setContentSize)),
    QF_UNANNOUNCED_METHOD_NAMED(QFWindow, "_editTitle", &QFWindow::editTitle),
    QF_UNANNOUNCED_METHOD_NAMED(QFWindow, "_editStyleMask", &QFWindow::editStyleMask),
    QF_UNANNOUNCED_METHOD_NAMED(QFWindow, "_editContentSize", &QFWindow::editContentSize),
};

} // namespace

intptr_t QFWindow::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFWindow>* row = QFFindMethod<QFWindow>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFResponder::invokeSelectorWithArguments(selector, arguments);
}

bool QFWindow::respondsToSelector(const char* selector)
{
    // Only setTitle and getTitle are claimed here; every other selector depends on QFResponder's
    // answer.
    if (selector && (std::string_view(selector) == "setTitle" || std::string_view(selector) == "getTitle"))
        return true;
    return QFResponder::respondsToSelector(selector);
}

void QFWindow::editContentSize(QFSize size)
{
    // The new value is announced under its key before the change is made.
    willSetValueForKey(QFValue::createWithSize(size.width, size.height), QFSTR("contentSize"));
    setContentSize(size.width, size.height);
}

void QFWindow::editTitle(QFString* title)
{
    willSetValueForKey(title, QFSTR("title"));
    setTitle(title);
}

void QFWindow::editStyleMask(int32_t styleMask)
{
    willSetValueForKey(QFNumber::createWithInt(styleMask), QFSTR("styleMask"));
    _styleMask = styleMask;
}

// Showing, hiding and closing.

bool QFWindow::isVisible() const
{
    return _private && _private->isVisible();
}

bool QFWindow::isKeyWindow()
{
    QFApplication* application = QFApplication::getApplication();
    QFAssertOr(QFApplication::getApplication(), return false);
    return application->getKeyWindow() == this;
}

bool QFWindow::isMainWindow()
{
    QFApplication* application = QFApplication::getApplication();
    QFAssertOr(QFApplication::getApplication(), return false);
    return application->getMainWindow() == this;
}

bool QFWindow::isModalWindow()
{
    QFApplication* application = QFApplication::getApplication();
    // Unlike isKeyWindow and isMainWindow, a missing application just answers false.
    return application && application->getModalWindow() == this;
}

void QFWindow::becomeKeyWindow()
{
    if (_windowController)
        _windowController->windowDidBecomeKey();
    _post("QFWindowDidBecomeKeyNotification");
}

void QFWindow::resignKeyWindow()
{
    if (_rootView) {
        QFResponder* first = _rootView->getFirstResponder();
        // Only a first responder that asks to resign with its window, and that is not already the
        // default, is moved back to the default.
        if (first && first != _rootView->getDefaultFirstResponder() && first->resignsFirstResponderWhenWindowResignsKey())
            _rootView->makeFirstResponder(_rootView->getDefaultFirstResponder());
    }
    if (_windowController)
        _windowController->windowDidResignKey();
    _post("QFWindowDidResignKeyNotification");
}

void QFWindow::becomeMainWindow()
{
    if (_windowController)
        _windowController->windowDidBecomeMain();
    _post("QFWindowDidBecomeMainNotification");
}

void QFWindow::resignMainWindow()
{
    if (_windowController)
        _windowController->windowDidResignMain();
    _post("QFWindowDidResignMainNotification");
}

// A window without a native window takes its place in the open-window list and the
// application's key and main windows all the same; only what the screen would show is left out.
void QFWindow::makeKeyAndOrderFront()
{
    // Visibility is read first, so only a window not yet visible is constrained to the screen.
    const bool wasVisible = isVisible();
    QFList* openWindows = getOpenWindows();
    QFAssertOr(QFWindow::getOpenWindows(), return);
    if (!openWindows->containsObjectIdenticalTo(this))
        openWindows->addObject(this);
    // Never-key windows still join the open list, but the application does not make them key.
    if (!(_styleMask & QFNeverKeyWindowMask)) {
        if (QFApplication* application = QFApplication::getApplication())
            application->setKeyWindow(this);
    }
    if (!wasVisible && _private) {
        const QFSize usable = getUsableScreenSize();
        const QFPlatformIntRect screen = _private->getDisplay().getScreenRect();
        // The window is kept inside the usable size placed at the screen's origin.
        if (usable.width > 0 && usable.height > 0)
            constrainToRect({ float(screen.x), float(screen.y), usable.width, usable.height });
    }
    // The controller and the notification hear of becoming key even for never-key windows.
    if (_windowController)
        _windowController->windowDidBecomeKey();
    _post("QFWindowDidBecomeKeyNotification");
    if (_private) {
        // Shown and raised last, after the frame has been constrained.
        _private->show();
        _private->raise();
    }
}

void QFWindow::orderBack()
{
    QFList* openWindows = getOpenWindows();
    if (!openWindows->containsObjectIdenticalTo(this))
        openWindows->addObject(this);
    // The current tool tip is hidden before the window is lowered.
    QFRootView::hideCurrentToolTip();
    if (_private)
        _private->lower();
}

void QFWindow::orderOut()
{
    QFApplication* application = QFApplication::getApplication();
    QFAssertOr(QFApplication::getApplication() != 0, return);
    // Geometry is saved before any teardown.
    if (_rootView)
        _rootView->saveGeometryToPreferences();
    // The caller may hold the last reference through the list.
    QFAutorelease(QFRetain(this));
    if (_rootView && _rootView->getFirstResponder())
        _rootView->makeFirstResponder(_rootView->getDefaultFirstResponder());
    if (_windowController)
        _windowController->windowWillOrderOut();
    QFList* openWindows = getOpenWindows();
    // An index of -1 means the window was not listed, and nothing is removed.
    const int32_t index = openWindows->getIndexOfObjectIdenticalTo(this);
    if (index >= 0)
        openWindows->removeObjectAtIndex(index);
    application->windowDidClose(this);
    // The flag is raised around hide, so the configure and focus-in events it causes are ignored
    // by handle.
    _isOrderingOut = true;
    if (_private)
        _private->hide();
    _isOrderingOut = false;
    if (_windowController)
        _windowController->windowDidOrderOut();
    // Posted last, after the controller's didOrderOut.
    _post("QFWindowDidCloseNotification");
}

void QFWindow::performClose()
{
    // The result of commitEditing is ignored; the close goes ahead either way.
    if (_propagatesChangesOnClose && isEditing())
        commitEditing();
    // When the controller closes, its veto can stop the close, and the controller closes the
    // window instead of orderOut here.
    if (_closesWindowControllerWhenPerformingClose && _windowController) {
        if (!_windowController->windowShouldClose())
            return;
        QFRootView::hideCurrentToolTip();
        _windowController->closeWindow();
        return;
    }
    orderOut();
}

void QFWindow::miniaturize()
{
    // Asserts that a native window exists; minimizing is left to it.
    QFAssertOr(_private != 0, return);
    _private->minimize();
}

bool QFWindow::isMiniaturized()
{
    return _private && _private->isMinimized();
}

// Sizes and position.

void QFWindow::setContentSize(float width, float height)
{
    QFSize newSize { width, height };
    // Non-positive or NaN sizes are refused.
    QFAssertOr(newSize.width > 0, return);
    QFAssertOr(newSize.height > 0, return);
    const QFSize oldSize = _contentSize;
    if (_windowController)
        newSize = _windowController->windowWillResize(newSize.width, newSize.height);
    // The native frame is matched before the early return, so a native window that differs from
    // _contentSize is corrected even when the stored size is unchanged.
    if (_private) {
        const QFPlatformIntRect frame = _private->getFrame();
        if (frame.width != wholePixels(newSize.width) || frame.height != wholePixels(newSize.height))
            _resizeNativeWindow(wholePixels(newSize.width), wholePixels(newSize.height));
    }
    if (newSize.width == oldSize.width && newSize.height == oldSize.height)
        return;
    _contentSize = newSize;
    if (_rootView)
        _rootView->setFrame(0, 0, newSize.width, newSize.height);
    // The tiled cache was sized to the old content, so it is released and drawBackgroundInRect
    // builds a new one.
    if (_backgroundTile)
        QFRelease(_backgroundCache);
    setRootViewNeedsDisplay();
}

void QFWindow::setMinContentSize(float width, float height)
{
    _minContentSize = { width, height };
    // Content 300 by 200 with a minimum of 400 by 100 grows to 400 by 200.
    const QFSize grown { std::max(_contentSize.width, width), std::max(_contentSize.height, height) };
    if (grown.width != _contentSize.width || grown.height != _contentSize.height)
        setContentSize(grown.width, grown.height);
    _updateSizeHints();
}

void QFWindow::setMaxContentSize(float width, float height)
{
    _maxContentSize = { width, height };
    // Content 300 by 200 with a maximum of 250 by 500 shrinks to 250 by 200.
    const QFSize shrunk { std::min(_contentSize.width, width), std::min(_contentSize.height, height) };
    if (shrunk.width != _contentSize.width || shrunk.height != _contentSize.height)
        setContentSize(shrunk.width, shrunk.height);
    _updateSizeHints();
}

// Like the frame, the flags of a window without a native window are kept for when it has one.
void QFWindow::setWidthSizable(bool flag)
{
    _isWidthSizable = flag;
    // _updateNativeStyle returns at once when there is no native window.
    _updateNativeStyle();
}

void QFWindow::setHeightSizable(bool flag)
{
    _isHeightSizable = flag;
    _updateNativeStyle();
}

QFRect QFWindow::getFrame() const
{
    if (_private) {
        const QFPlatformIntRect frame = _private->getFrame();
        // The position comes from the recorded origin and the size from the native frame.
        return { _contentOrigin.x, _contentOrigin.y, float(frame.width), float(frame.height) };
    }
    return { _contentOrigin.x, _contentOrigin.y, _contentSize.width, _contentSize.height };
}

void QFWindow::setFrameOrigin(float x, float y)
{
    // Maximized windows ignore moves.
    if (_private && _private->isMaximized())
        return;
    // The screen area starts at the root window's origin, which is 0, 0.
    const int32_t left = std::max(wholePixels(x), 0);
    const int32_t top = std::max(wholePixels(y), 0);
    if (!_private) {
        _contentOrigin = { float(left), float(top) };
        return;
    }
    const QFPlatformIntRect frame = _private->getFrame();
    _private->setFrame({ left, top, frame.width, frame.height });
    // A pop-up stays in its work area.
    _contentOrigin = { float(_private->getFrame().x), float(_private->getFrame().y) };
}

void QFWindow::setContentRect(float x, float y, float width, float height)
{
    const QFRect rect { x, y, width, height };
    QFAssertOr(rect.width > 0, return);
    QFAssertOr(rect.height > 0, return);
    // What a new size of the window system's window would report.
    setContentSize(float(wholePixels(rect.width)), float(wholePixels(rect.height)));
    setFrameOrigin(x, y);
}

void QFWindow::center()
{
    QFAssertOr(_private != 0, return);
    if (_private->isMaximized())
        return;
    QFPlatformDisplay& display = _private->getDisplay();
    const QFPlatformIntRect frame = _private->getFrame();
    // The work area is looked up for a one-pixel rect at the frame's middle, falling back to the
    // whole screen. A 1920 by 1040 area and 400 by 300 content give an origin of 760, 370.
    const QFPlatformIntRect middle { frame.x + frame.width / 2, frame.y + frame.height / 2, 1, 1 };
    QFPlatformIntRect area = display.getWorkAreaFor(middle);
    if (area.isEmpty())
        area = display.getScreenRect();
    setFrameOrigin(float(area.x) + (float(area.width) - _contentSize.width) * 0.5f,
        float(area.y) + (float(area.height) - _contentSize.height) * 0.5f);
}

void QFWindow::constrainToRect(QFRect area)
{
    const QFRect frame = getFrame();
    float x = frame.x, y = frame.y, width = frame.width, height = frame.height;
    // With an area spanning 0..1919 and a window at x 1800 that is 200 wide, 1999 exceeds 1919, so
    // x becomes 1719. The left clamp comes after and wins, and the size is cut last.
    if (x + width - 1 > area.x + area.width - 1)
        x = (area.x + area.width - 1) - width;
    if (y + height - 1 > area.y + area.height - 1)
        y = (area.y + area.height - 1) - height;
    if (x < area.x)
        x = area.x;
    if (y < area.y)
        y = area.y;
    if (width > area.width)
        width = area.width;
    if (height > area.height)
        height = area.height;
    // setContentRect runs only when something changed.
    if (x != frame.x || y != frame.y || width != frame.width || height != frame.height)
        setContentRect(x, y, width, height);
}

void QFWindow::placeWithCascading(float x, float y, float width, float height)
{
    QFPoint restart = kCascadeRestart;
    QFApplication* application = QFApplication::getApplication();
    if (_cascadeWindows && application) {
        const QFSize usable = getUsableScreenSize();
        const QFRect screenArea { 0.0f, 0.0f, usable.width, usable.height };
        // Steps 22 down and right while the application reports a window with this frame, and
        // wraps to the restart point when the rect leaves the usable area; the cap bounds the
        // loop.
        for (int32_t step = 0; step < kMaximumCascadeSteps && application->getWindowWithFrame(x, y, width, height); step++) {
            x += kCascadeStep;
            y += kCascadeStep;
            if (!rectContainsRect(screenArea, { x, y, width, height })) {
                x = restart.x;
                y = restart.y;
                restart.x += kCascadeStep;
            }
        }
    }
    // The rect is applied through setContentRect even with cascading off.
    setContentRect(x, y, width, height);
}

// Title and localization.

void QFWindow::setTitle(QFString* title)
{
    // The same pointer or an equal string changes nothing and makes no native call.
    if (title == _title || (title && _title && title->isEqual(_title)))
        return;
    QFAssign(_title, title);
    if (_private)
        _private->setTitle(_title ? _title->getCString() : "");
}

void QFWindow::setTitleWithFilePath(QFFilePath* path)
{
    // A null path gives the localized "Untitled".
    setTitle(path ? path->getLastPathComponent() : QFLocalizedString("Untitled", "Default Window Title"));
}

void QFWindow::setLocalizationHint(QFString* hint)
{
    QFAssign(_localizationHint, hint);
}

void QFWindow::localize(QFObject* localeSource, QFString* hint)
{
    // The window's own hint wins over the one passed in, and it is handed on to the root view as
    // well.
    QFString* comment = _localizationHint ? _localizationHint : hint;
    if (_title) {
        auto* locale = dynamic_cast<QFLocale*>(localeSource);
        if (!locale)
            locale = QFLocale::getCurrentLocale();
        QFString* translated = locale ? locale->getLocalizedString(_title, comment) : nullptr;
        // The title is replaced only when the translation differs.
        if (translated && !translated->isEqual(_title))
            setTitle(translated);
    }
    if (_rootView)
        _rootView->localize(localeSource, comment);
}

// Responder chain and first responder.

QFResponder* QFWindow::getNextResponder()
{
    // The chain goes on to the window controller, which may be null.
    return _windowController;
}

QFList* QFWindow::getPreviousResponders()
{
    // The root view is the only previous responder, in an autoreleased list.
    QFList* responders = QFAutorelease(QFNew<QFList>());
    if (_rootView)
        responders->addObject(_rootView);
    return responders;
}

bool QFWindow::respondsToAction(QFString* actionName)
{
    QFAssertOr(actionName != 0, return false);
    if (actionName->isEqual(miniaturizeActionName()))
        return (_styleMask & QFMiniaturizableWindowMask) != 0;
    return QFResponder::respondsToAction(actionName);
}

void QFWindow::performAction(QFAction* action)
{
    QFAssertOr(action != 0, return);
    QFString* name = action->getName();
    if (name && name->isEqual(miniaturizeActionName())) {
        // Does nothing if already minimized.
        if (!isMiniaturized())
            miniaturize();
        return;
    }
    QFResponder::performAction(action);
}

QFResponder* QFWindow::getFirstResponder()
{
    // These forwarders all assert a root view and answer null or false without one.
    QFAssertOr(_rootView, return nullptr);
    return _rootView->getFirstResponder();
}

bool QFWindow::makeFirstResponder(QFResponder* responder)
{
    QFAssertOr(_rootView, return false);
    return _rootView->makeFirstResponder(responder);
}

QFResponder* QFWindow::getDefaultFirstResponder()
{
    QFAssertOr(_rootView, return nullptr);
    return _rootView->getDefaultFirstResponder();
}

void QFWindow::setDefaultFirstResponder(QFResponder* responder)
{
    QFAssertOr(_rootView, return);
    _rootView->setDefaultFirstResponder(responder);
}

bool QFWindow::isEditing()
{
    return _rootView && _rootView->isEditing();
}

bool QFWindow::commitEditing()
{
    // True when there is no root view.
    return !_rootView || _rootView->commitEditing();
}

// View tree and drawing.

void QFWindow::addSubview(QFView* view)
{
    QFAssertOr(view, return);
    QFAssertOr(_rootView != 0, return);
    _rootView->addSubview(view);
}

void QFWindow::removeSubview(QFView* view)
{
    QFAssertOr(view, return);
    QFAssertOr(_rootView != 0, return);
    _rootView->removeSubview(view);
}

QFView* QFWindow::getViewAtPoint(float x, float y)
{
    QFAssertOr(_rootView, return nullptr);
    QFView* hit = _rootView->hitTest(x, y);
    // Falls back to the root view when the hit test finds nothing.
    return hit ? hit : _rootView;
}

void QFWindow::displayIfNeeded()
{
    if (_rootView)
        _rootView->displayIfNeeded();
}

void QFWindow::setRootViewNeedsDisplay()
{
    // Draws the whole content at once, and only while the window is visible.
    if (isVisible() && _rootView)
        _rootView->displayRect({ 0.0f, 0.0f, _contentSize.width, _contentSize.height });
}

void QFWindow::setNeedsDisplay()
{
    const QFRect whole { 0.0f, 0.0f, _contentSize.width, _contentSize.height };
    QFAssertOr(whole.width > 0, return);
    QFAssertOr(_invalidRects, return);
    // The whole content covers every rectangle asked for before.
    _invalidRects->removeAllElements();
    _invalidRects->addElement(&whole);
    _needsDisplay = true;
}

int32_t QFWindow::getInvalidRectCount() const
{
    return _invalidRects ? _invalidRects->getCount() : 0;
}

void QFWindow::drawBackgroundInRect(QFRect rect, QFView* view)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    if (!gc)
        return;
    QFPoint origin { 0.0f, 0.0f };
    if (view) {
        // The context is shifted so that drawing uses root coordinates, and the rect is moved into
        // that space; the shift is undone at the end.
        origin = { view->getFrame().x, view->getFrame().y };
        gc->translateBy(-origin.x, -origin.y);
        rect.x += origin.x;
        rect.y += origin.y;
    }
    if (_backgroundTile && !_backgroundCache) {
        // The cache is built once: the tile is laid across the content, then the standard shade
        // image is stretched over it.
        QFImage* cache = QFNew<QFImage>();
        cache->initOffscreenWithSize(_contentSize.width, _contentSize.height, 32, true);
        cache->lockFocus();
        const QFSize tile = _backgroundTile->getSize();
        // The positive tile size checks keep an empty tile from looping forever.
        for (float x = 0; tile.width > 0 && x < _contentSize.width; x += tile.width) {
            for (float y = 0; tile.height > 0 && y < _contentSize.height; y += tile.height)
                _backgroundTile->compositeToPoint(x, y, 1);
        }
        if (QFImage* shade = QFImage::getStandardImageWithId(kBackgroundShadeImage)) {
            shade->setScaledSize(_contentSize.width, _contentSize.height);
            shade->compositeToPoint(0, 0, 3);
            shade->resetScaledSize();
        }
        cache->unlockFocus();
        _backgroundCache = cache;
    }
    // Erased first, then the cache is copied to the same place, or the rect is filled when there
    // is no cache.
    gc->eraseRect(rect.x, rect.y, rect.width, rect.height);
    if (_backgroundCache)
        _backgroundCache->compositeRectToPoint(rect.x, rect.y, rect.width, rect.height, rect.x, rect.y, 1);
    else
        gc->fillRect(rect.x, rect.y, rect.width, rect.height);
    if (view)
        gc->translateBy(origin.x, origin.y);
}

// Controller and geometry.

void QFWindow::setGeometryName(QFString* name)
{
    if (_rootView)
        _rootView->setGeometryName(name);
}

QFString* QFWindow::getGeometryKey()
{
    return _rootView ? _rootView->getGeometryKey() : nullptr;
}

void QFWindow::restoreGeometry()
{
    if (!_rootView)
        return;
    // After the root view restores geometry, the frame is placed with cascading, so one matching
    // an open window is offset.
    _rootView->restoreGeometryFromPreferences();
    const QFRect frame = getFrame();
    placeWithCascading(frame.x, frame.y, frame.width, frame.height);
}

void QFWindow::saveGeometry()
{
    if (_rootView)
        _rootView->saveGeometryToPreferences();
}

// The window procedure.

void QFWindow::_setCursorAt(int32_t x, int32_t y)
{
    if (!_rootView)
        return;
    // A cursor with an image of its own, else the class's arrow.
    QFView* view = getViewAtPoint(float(x), float(y));
    QFCursor* cursor = view ? view->getCursor() : nullptr;
    // Only a cursor with an image is applied; otherwise null is passed.
    _rootView->applyCursor(cursor && cursor->getImage() ? cursor : nullptr);
}

bool QFWindow::handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event)
{
    // Events for another native window are left unhandled; true means the event was consumed.
    if (&window != _private.get())
        return false;
    // The rows of the original window procedure, in its order. Wake-ups (messages posted from
    // other threads) go through the run loop's own tasks and have no row here.
    switch (event.kind) {
    case QFPlatformNativeEventKind::configure:
        // The origin is always recorded, but the size is taken only for changes the window did not
        // cause itself.
        _contentOrigin = { float(event.rect.x), float(event.rect.y) };
        if (!_isOrderingOut && !_resizingItself && !isMiniaturized())
            setContentSize(float(event.rect.width), float(event.rect.height));
        return false;
    case QFPlatformNativeEventKind::focusIn:
        if (!_isOrderingOut && isVisible()) {
            if (QFApplication* application = QFApplication::getApplication())
                application->setKeyWindow(this);
        }
        return false;
    case QFPlatformNativeEventKind::focusOut:
        if (_rootView) {
            QFResponder* first = _rootView->getFirstResponder();
            // On focus loss, only a view first responder is reset to the default.
            if (first && first != _rootView->getDefaultFirstResponder() && dynamic_cast<QFView*>(first))
                _rootView->restoreDefaultFirstResponder();
        }
        return false;
    case QFPlatformNativeEventKind::expose:
        if (_rootView) {
            const QFPlatformIntRect& r = event.rect;
            _rootView->displayRect({ float(r.x), float(r.y), float(r.width), float(r.height) });
        }
        return false;
    case QFPlatformNativeEventKind::closeRequested:
        // The window manager's close box is the system close command: swallowed without the
        // closable bit.
        if (_styleMask & QFClosableWindowMask)
            performClose();
        // Always consumed, whether or not the window closes.
        return true;
    case QFPlatformNativeEventKind::enter:
        _setCursorAt(event.x, event.y);
        return false;
    case QFPlatformNativeEventKind::mouseMoved:
        _setCursorAt(event.x, event.y);
        // Sets the cursor, then mouse movement is dispatched like the other input.
        [[fallthrough]];
    case QFPlatformNativeEventKind::mouseDown:
    case QFPlatformNativeEventKind::mouseUp:
    case QFPlatformNativeEventKind::wheel:
    case QFPlatformNativeEventKind::keyDown:
    case QFPlatformNativeEventKind::keyUp: {
        if (!_rootView)
            return false;
        QFEvent* translated = QFCreateEventFromWindowsMessage(_rootView, event);
        // False when translation fails or the root view does not take the event.
        return translated && _rootView->dispatchEvent(translated);
    }
    case QFPlatformNativeEventKind::destroyed:
        if (_rootView)
            _rootView->restoreDefaultFirstResponder();
        return false;
    default:
        return false;
    }
}

void QFWindow::_post(const char* name)
{
    // Coalesced by name and sender, so repeats from one window before idle arrive as one
    // notification.
    QFNotificationCenter::getDefaultCenter()->postNotification(QFString::createStaticWithConstCString(name), this, nullptr, QFPostWhenIdle,
        QFNotificationCoalesceByName | QFNotificationCoalesceBySender);
}
