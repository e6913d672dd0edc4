/*
 * Runs a view controller through the responder chain, its optional window and loading from UI
 * documents. The _isControllingWindow flag decides its previous and next responders, whether it
 * takes close and modal OK/Cancel actions and key shortcuts, and whether drags stop at it. Loading
 * fills a name table from a UI document, finds the "Files Owner" and its window, and keeps the
 * table without the controller. The controller then either adopts the window (_adoptLoadedWindow),
 * or moves the window's content into a new view and lets the window go. The install and uninstall
 * hooks wire the view and superview to the controller and are meant to come in pairs.
 */
#include "QFUserInterface/Controllers/QFViewController.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Documents/QFUIDLoader.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Services/QFDocument.h"
#include "QFUserInterface/Services/QFShortCutHandler.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Views/QFView.h"
#include "QFUserInterface/Windows/QFWindow.h"

namespace {

// Closable, miniaturizable, floating and resizable: the window createWindow makes.
constexpr int32_t kDefaultStyleMask = 0x36;
constexpr int32_t kWidthSizable = 2;
constexpr int32_t kHeightSizable = 16;

// Windows read from UI documents get no native window while one is alive; the switch is as it
// was when it goes, also when a raise passes through.
class NativeWindowsOff {
public:
    // Saves the current switch before turning it off, and the destructor writes the saved value
    // back. An exception thrown while loading therefore cannot leave native window creation
    // disabled.
    NativeWindowsOff() : _was(QFWindow::createsNativeWindowsOnAwake()) { QFWindow::setCreatesNativeWindowsOnAwake(false); }
    ~NativeWindowsOff() { QFWindow::setCreatesNativeWindowsOnAwake(_was); }
    NativeWindowsOff(const NativeWindowsOff&) = delete;
    NativeWindowsOff& operator=(const NativeWindowsOff&) = delete;

private:
    bool _was;
};

void raiseResourceException(const char* format, QFString* uiName)
{
    // A null UI name is formatted as an empty string, so the message still has its "%s" filled.
    QFExceptionRaise(QFSTR("QFResourceException"), format, uiName ? uiName->getCString() : "");
}

void postActivated(QFObject* sender)
{
    // The notification is posted when idle and coalesced by name, so several activations in one
    // pass arrive as one notification.
    QFNotificationCenter::getDefaultCenter()->postNotification(QFSTR("QFUserInterfaceActivatedNotification"), sender, nullptr,
                                                               QFPostWhenIdle, QFNotificationCoalesceByName);
}

bool isModal(QFWindow* window)
{
    QFApplication* application = QFApplication::getApplication();
    // A null window or a missing application is never modal. This lets callers pass _window
    // without checking it first.
    return window && application && application->getModalWindow() == window;
}

bool isNamed(QFString* name, const char* text)
{
    // Compares by string equality, not identity, against a static string made from the literal.
    return name && name->isEqual(QFString::createStaticWithConstCString(text));
}

// The name table without the entries that are the controller itself: the controller keeps the
// table, and an entry for itself would keep it alive for ever.
QFDictionary* tableWithout(QFDictionary* table, QFObject* controller)
{
    // Walks the key and object lists in step by index, so the i-th object is stored under the i-th
    // key.
    QFDictionary* kept = QFAutorelease(QFNew<QFDictionary>());
    QFList* keys = table->getKeys();
    QFList* values = table->getObjects();
    for (int32_t i = 0; i < keys->getCount(); i++) {
        if (values->getObjectAtIndex(i) != controller)
            kept->setObjectForKey(values->getObjectAtIndex(i), keys->getObjectAtIndex(i));
    }
    return kept;
}

// getView and setView can be invoked by selector but are not reported by respondsToSelector, which
// checks only announced rows.
constexpr QFMethodRow<QFViewController> kMethods[] {
    QF_METHOD(QFViewController, setIsControllingWindow),
    QF_METHOD(QFViewController, isControllingWindow),
    QF_UNANNOUNCED_METHOD(QFViewController, getView),
    QF_UNANNOUNCED_METHOD(QFViewController, setView),
};

} // namespace

QFClassDescription* QFViewController::getClassDescription()
{
    // These member rows describe the retained links and the controlling flag for the class
    // description; "QFWindowController" is named as the superclass record.
    static constexpr QFMemberRow kMembers[] {
        QF_TO_ONE(QFViewController, _view, "QFView"),
        QF_TO_ONE(QFViewController, _window, "QFWindow"),
        QF_TO_ONE(QFViewController, _toolbar, "QFView"),
        QF_TO_ONE(QFViewController, _firstKeyboardNavigationTarget, "QFView"),
        QF_TO_ONE(QFViewController, _lastKeyboardNavigationTarget, "QFView"),
        QF_ATTRIBUTE(QFViewController, _isControllingWindow, 'b'),
    };
    static constexpr QFClassRecord kRecord { "QFViewController", "QFWindowController", &QFMakeBare<QFViewController>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFWindowController>(kRecord, this);
}

void QFViewController::releaseObjects()
{
    // Drops the references this class adds. _window is not released here, and the superclass's
    // releaseObjects runs last.
    QFRelease(_nameTable);
    QFRelease(_view);
    QFRelease(_toolbar);
    QFRelease(_firstKeyboardNavigationTarget);
    QFRelease(_lastKeyboardNavigationTarget);
    QFWindowController::releaseObjects();
}

intptr_t QFViewController::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // Looks in this class's own table first; selectors not found there go to the window
    // controller.
    if (const QFMethodRow<QFViewController>* row = QFFindMethod<QFViewController>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFWindowController::invokeSelectorWithArguments(selector, arguments);
}

bool QFViewController::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFViewController>(kMethods, selector) || QFWindowController::respondsToSelector(selector);
}

// Responder chain.

QFList* QFViewController::getPreviousResponders()
{
    QFList* responders = QFAutorelease(QFNew<QFList>());
    // The previous responder is either the window or the view, never both; the list is empty when
    // the chosen one is null.
    QFObject* previous = _isControllingWindow ? static_cast<QFObject*>(_window) : static_cast<QFObject*>(_view);
    if (previous)
        responders->addObject(previous);
    return responders;
}

QFResponder* QFViewController::getNextResponder()
{
    // A controller that is not controlling a window continues at its view's superview. While
    // controlling, a modal window ends the chain. A panel forwards to the main window's first
    // responder, or to that window when it has no root view, and to the application when the panel
    // itself is the main window. Other windows go to the document, then the application.
    if (!_isControllingWindow)
        return _view ? _view->getSuperview() : nullptr;
    if (!_window || isModal(_window))
        return nullptr;
    QFApplication* application = QFApplication::getApplication();
    if (_window->isPanel()) {
        QFWindow* mainWindow = application ? application->getMainWindow() : nullptr;
        if (mainWindow && mainWindow != _window) {
            QFResponder* first = mainWindow->getRootView() ? mainWindow->getFirstResponder() : nullptr;
            return first ? first : mainWindow;
        }
        return application;
    }
    return _document ? static_cast<QFResponder*>(_document) : application;
}

void QFViewController::breakConnections()
{
    // Reverses what viewDidInstall set up, so neither the view nor its superview points back to
    // the controller.
    if (_view) {
        _view->setNextResponder(nullptr);
        if (QFView* superview = _view->getSuperview())
            superview->removeAdditionalPreviousResponder(this);
    }
    QFResponder::breakConnections();
}

void QFViewController::performAction(QFAction* action)
{
    QFAssertOr(action, return);
    // Only a controller of a window with a window handles "QFCloseWindow" itself, by performing a
    // close. Every other action follows the normal responder path.
    if (_isControllingWindow && _window && isNamed(action->getName(), "QFCloseWindow")) {
        _window->performClose();
        return;
    }
    QFResponder::performAction(action);
}

bool QFViewController::respondsToAction(QFString* actionName)
{
    QFAssertOr(actionName, return false);
    // Claims "performOK" and "performCancel" only while its window is the modal one, so the
    // shortcut handler in handleEvent can reach them.
    if (_isControllingWindow) {
        if (isNamed(actionName, "QFCloseWindow") && _window)
            return true;
        if ((isNamed(actionName, "performOK") || isNamed(actionName, "performCancel")) && isModal(_window))
            return true;
    }
    return QFResponder::respondsToAction(actionName);
}

void QFViewController::handleEvent(QFEvent* event)
{
    QFShortCutHandler* shortCuts = QFShortCutHandler::getDefaultHandler();
    // While its window is modal, key-down events go to the shortcut handler with this controller
    // as the target and are not passed further. Without a default handler they take the normal
    // path.
    if (_isControllingWindow && isModal(_window) && event && event->getType() == QFKeyDownEvent && shortCuts) {
        shortCuts->handleEventWithTarget(event, this);
        return;
    }
    QFResponder::handleEvent(event);
}

// A controller of its window ends the chain for drags as well.

int32_t QFViewController::draggingEntered(QFDraggingInfo* info)
{
    // Answers 0 and stops the drag here when controlling a window; otherwise the responder's usual
    // handling applies.
    return _isControllingWindow ? 0 : QFResponder::draggingEntered(info);
}

int32_t QFViewController::draggingUpdated(QFDraggingInfo* info)
{
    return _isControllingWindow ? 0 : QFResponder::draggingUpdated(info);
}

void QFViewController::draggingExited(QFDraggingInfo* info)
{
    if (!_isControllingWindow)
        QFResponder::draggingExited(info);
}

bool QFViewController::prepareForDragOperation(QFDraggingInfo* info)
{
    return !_isControllingWindow && QFResponder::prepareForDragOperation(info);
}

bool QFViewController::performDragOperation(QFDraggingInfo* info)
{
    return !_isControllingWindow && QFResponder::performDragOperation(info);
}

void QFViewController::concludeDragOperation(QFDraggingInfo* info)
{
    if (!_isControllingWindow)
        QFResponder::concludeDragOperation(info);
}

// Windows.

void QFViewController::createWindow()
{
    // Sets the flag before the window is made, so the flag is already set while the window is
    // being built.
    _isControllingWindow = true;
    createWindowWithStyleMask(kDefaultStyleMask);
}

QFWindow* QFViewController::createWindowWithStyleMask(int32_t styleMask)
{
    _isControllingWindow = true;
    // The superclass creates _window. A document-backed controller then has its window close the
    // controller when it performs a close.
    QFWindowController::createWindowWithStyleMask(styleMask);
    if (_document)
        _window->setClosesWindowControllerWhenPerformingClose(true);
    _adoptLoadedWindow();
    return _window;
}

void QFViewController::_adoptLoadedWindow()
{
    // The geometry name falls back to the class name, so saved geometry is shared by all windows
    // of one controller class. The toolbar is added to the root view before restoreGeometry runs,
    // and only when it is not already in a view.
    QFRootView* root = _window->getRootView();
    if (root && !root->getGeometryName())
        _window->setGeometryName(getClassDescription()->getClassname());
    if (!_toolbar)
        loadToolbar();
    if (_toolbar && !_toolbar->getSuperview() && root)
        root->addSubview(_toolbar);
    _window->restoreGeometry();
}

void QFViewController::showWindow()
{
    // A first call builds the window with the default style mask; later calls only bring it
    // forward.
    if (!_window)
        createWindow();
    _window->makeKeyAndOrderFront();
}

void QFViewController::orderWindowBack()
{
    if (_window)
        _window->orderBack();
}

void QFViewController::orderWindowOut()
{
    if (_window)
        _window->orderOut();
}

bool QFViewController::isWindowVisible()
{
    return _window && _window->isVisible();
}

void QFViewController::closeWindow()
{
    // Connections are broken first so the view stops pointing at the controller. _window is
    // cleared before the release, so anything reached during the release sees no window.
    breakConnections();
    if (QFWindow* window = _window) {
        window->orderOut();
        if (window->getWindowController() == this)
            window->setWindowController(nullptr);
        _window = nullptr;
        QFRelease(window);
    }
    _isControllingWindow = false;
    if (QFDocument* document = _document) {
        // The document may hold the last reference to this controller.
        QFScopedRelease<QFViewController> kept(QFRetain(this));
        if (document->getWindowControllers()->containsObjectIdenticalTo(this))
            document->windowControllerDidClose(this);
        else
            setDocument(nullptr);
    }
}

// Toolbar.

void QFViewController::loadToolbar()
{
}

void QFViewController::setToolbar(QFView* toolbar)
{
    QFAssign(_toolbar, toolbar);
}

QFView* QFViewController::getToolbar()
{
    // loadToolbar does nothing in the base class, so this can still return null unless a subclass
    // sets a toolbar.
    if (!_toolbar)
        loadToolbar();
    return _toolbar;
}

// The view.

QFView* QFViewController::getView()
{
    if (!_view)
        loadView();
    return _view;
}

void QFViewController::setView(QFView* view)
{
    QFAssign(_view, view);
}

void QFViewController::loadView()
{
    // QFNew's reference is released after QFAssign retains the view, leaving _view as the only
    // holder.
    QFView* view = QFNew<QFView>();
    view->setFrame(0, 0, 64, 64);
    QFAssign(_view, view);
    QFRelease(view);
}

void QFViewController::installViewInView(QFView* superview, float x, float y, float width, float height)
{
    QFAssertOr(superview, return);
    if (!_view)
        loadView();
    QFAssertOr(_view, return);
    QFAssertOr(!_view->getSuperview(), return);
    // A rectangle of all zeros keeps the current frame; a fresh view from loadView stays at 64 ×
    // 64.
    if (x != 0 || y != 0 || width != 0 || height != 0)
        _view->setFrame(x, y, width, height);
    superview->addSubview(_view);
    viewDidInstall();
}

void QFViewController::uninstallView()
{
    QFAssertOr(_view, return);
    // The hook runs while the view is still in its superview, so it can still find the superview
    // and the window.
    viewWillUninstall();
    if (_view->getSuperview())
        _view->removeFromSuperview();
}

void QFViewController::viewDidInstall()
{
    if (!_view)
        return;
    // The controller becomes the view's next responder and is added as an extra previous responder
    // of the superview. viewDidEnterWindow is called only when the view is already in a window.
    _view->setNextResponder(this);
    if (QFView* superview = _view->getSuperview())
        superview->addAdditionalPreviousResponder(this);
    if (_view->findWindow())
        viewDidEnterWindow();
}

void QFViewController::viewWillUninstall()
{
    if (!_view)
        return;
    // Undoes viewDidInstall in reverse: the superview link goes first, the window hook runs while
    // the view is still in the window, and the next-responder link is cleared last.
    if (QFView* superview = _view->getSuperview())
        superview->removeAdditionalPreviousResponder(this);
    if (_view->findWindow())
        viewWillLeaveWindow();
    _view->setNextResponder(nullptr);
}

void QFViewController::viewDidEnterWindow()
{
}

void QFViewController::viewWillLeaveWindow()
{
}

bool QFViewController::isViewInstalled()
{
    return _view && _view->getSuperview();
}

void QFViewController::fitViewToSubviews()
{
    getView()->sizeToFitSubviews();
}

// UI documents.

void QFViewController::loadUIDocument(QFString* uiName, QFDictionary* nameTable)
{
    QFAssertOr(uiName, return);
    // When no table is given, a temporary autoreleased one is used. "Files Owner" is added only if
    // it is missing, which lets a caller name another owner. This happens before the early return,
    // so a caller's table gains the entry even when nothing is loaded.
    QFDictionary* table = nameTable ? nameTable : QFAutorelease(QFNew<QFDictionary>());
    if (!table->containsKey(QFSTR("Files Owner")))
        table->setObjectForKey(this, QFSTR("Files Owner"));
    if (_view)
        return;
    // A failed load raises; the return after it is reached only if the raise comes back.
    if (!QFUIDLoader::loadUIDocument(uiName, table)) {
        raiseResourceException("%s not found.", uiName);
        return;
    }
    if (!_window) {
        // An existing _window is kept. Otherwise the window must be connected to the controller in
        // the loaded table.
        QFWindow* window = QFUIDLoaderFindWindow(this, table);
        if (!window) {
            raiseResourceException("%s: window not connected.", uiName);
            return;
        }
        QFAssign(_window, window);
    }
    // Keeps a copy of the table without the controller itself, because the controller holding a
    // table that holds the controller would keep both alive.
    QFAssign(_nameTable, tableWithout(table, this));
    uiDocumentDidLoad();
}

void QFViewController::uiDocumentDidLoad()
{
}

void QFViewController::openWindowWithUIDocument(QFString* uiName, QFDictionary* nameTable)
{
    // The flag is set before loading, so the loaded document already sees a controller of a
    // window.
    _isControllingWindow = true;
    loadUIDocument(uiName, nameTable);
    // No window is present when, for example, a view already existed and loadUIDocument returned
    // early without setting one.
    if (!_window)
        return;
    _window->setWindowController(this);
    if (_document)
        _window->setClosesWindowControllerWhenPerformingClose(true);
    _adoptLoadedWindow();
    postActivated(this);
}

void QFViewController::openWindowWithUIName(QFString* uiName)
{
    openWindowWithUIDocument(uiName, nullptr);
}

void QFViewController::loadViewFromUIDocument(QFString* uiName, QFDictionary* nameTable)
{
    {
        // The block closes the scope, so the switch is restored before the view is taken and the
        // window is dropped, and also when loading raises.
        NativeWindowsOff off;
        loadUIDocument(uiName, nameTable);
    }
    if (!_window)
        return;
    // Only the content survives: the window is detached from this controller if it points to it,
    // then released.
    takeViewFromWindow();
    if (_window->getWindowController() == this)
        _window->setWindowController(nullptr);
    QFRelease(_window);
    postActivated(this);
}

void QFViewController::loadViewFromUIName(QFString* uiName)
{
    loadViewFromUIDocument(uiName, nullptr);
}

void QFViewController::takeViewFromWindow()
{
    QFAssertOr(_window, return);
    QFView* view = QFNew<QFView>();
    QFRootView* root = _window->getRootView();
    if (root)
        view->setFrame(root->getFrame());
    // Sizability is copied from the window. A window that is only width-sizable gives 2; one that
    // sizes both ways gives 18, which also turns on subview autoresizing.
    const int32_t mask = (_window->isHeightSizable() ? kHeightSizable : 0) | (_window->isWidthSizable() ? kWidthSizable : 0);
    view->setAutoresizingMask(mask);
    if (mask)
        view->setAutoresizesSubviews(true);
    QFList* subviews = root ? root->getSubviews() : nullptr;
    // Always takes index 0 because each removal shrinks the live list. The retain keeps the
    // subview alive between leaving the root view and joining the new view.
    while (subviews && subviews->getCount() > 0) {
        auto* subview = static_cast<QFView*>(QFRetain(subviews->getObjectAtIndex(0)));
        subview->removeFromSuperview();
        view->addSubview(subview);
        QFRelease(subview);
    }
    QFAssign(_view, view);
    QFRelease(view);
}

void QFViewController::createWindowForView(int32_t styleMask)
{
    // Reads the view's size before the window is sized to it, then places the view at the content
    // origin and adds it to the root view.
    if (!_view)
        loadView();
    createWindowWithStyleMask(styleMask);
    QFAssertOr(_view, return);
    QFAssertOr(_window, return);
    const QFRect frame = _view->getFrame();
    _window->setContentSize(frame.width, frame.height);
    _view->setFrame(0, 0, frame.width, frame.height);
    if (QFRootView* root = _window->getRootView())
        root->addSubview(_view);
    // Drops the controller's reference, so the root view becomes the holder of the view.
    QFRelease(_view);
}

// Keyboard navigation.

QFView* QFViewController::getFirstKeyboardNavigationTarget()
{
    return _firstKeyboardNavigationTarget;
}

void QFViewController::setFirstKeyboardNavigationTarget(QFView* view)
{
    QFAssign(_firstKeyboardNavigationTarget, view);
}

QFView* QFViewController::getLastKeyboardNavigationTarget()
{
    return _lastKeyboardNavigationTarget;
}

void QFViewController::setLastKeyboardNavigationTarget(QFView* view)
{
    QFAssign(_lastKeyboardNavigationTarget, view);
}

QFView* QFViewController::getInitialKeyView()
{
    // Without a first target there is no initial key view. A first target that cannot become key
    // hands over to its next valid key view.
    if (!_firstKeyboardNavigationTarget)
        return nullptr;
    if (_firstKeyboardNavigationTarget->canBecomeKeyView())
        return _firstKeyboardNavigationTarget;
    return _firstKeyboardNavigationTarget->getNextValidKeyView();
}

// Makers.

QFViewController* QFViewController::_takeLoadedOwner(QFString* uiName, QFDictionary* table)
{
    // The owner is whatever the table holds after loading, which may be another controller than
    // any existing one. It must be a QFViewController, so dynamic_cast rejects other classes.
    QFObject* owner = table->getObjectForKey(QFSTR("Files Owner"));
    if (!owner) {
        raiseResourceException("%s: No file owner found.", uiName);
        return nullptr;
    }
    auto* controller = dynamic_cast<QFViewController*>(owner);
    if (!controller) {
        raiseResourceException("%s: Files owner is not a view controller.", uiName);
        return nullptr;
    }
    if (!controller->_window) {
        QFWindow* window = QFUIDLoaderFindWindow(controller, table);
        if (!window) {
            raiseResourceException("%s: window not connected.", uiName);
            return nullptr;
        }
        QFAssign(controller->_window, window);
    }
    QFAssign(controller->_nameTable, tableWithout(table, controller));
    return controller;
}

QFViewController* QFViewController::createWithUIDocument(QFString* uiName, QFDictionary* nameTable, QFDocument* document)
{
    QFAssertOr(uiName, return nullptr);
    QFDictionary* table = nameTable ? nameTable : QFAutorelease(QFNew<QFDictionary>());
    // The loader marks the "Files Owner" as controlling a window. A missing path and a failed load
    // both raise the same "not found" error.
    QFFilePath* path = QFUIDLoader::getPathForUIName(uiName);
    QFUIDLoader* loader = QFAutorelease(QFNew<QFUIDLoader>());
    loader->setMarksFilesOwnerControllingWindow(true);
    if (!path || !loader->loadResource(path, table)) {
        raiseResourceException("%s not found.", uiName);
        return nullptr;
    }
    QFViewController* controller = _takeLoadedOwner(uiName, table);
    if (!controller)
        return nullptr;
    QFWindow* window = controller->_window;
    // A window that already has a controller keeps it; otherwise the loaded owner becomes the
    // window's controller.
    if (!window->getWindowController())
        window->setWindowController(controller);
    if (document)
        window->setClosesWindowControllerWhenPerformingClose(true);
    controller->_isControllingWindow = true;
    controller->setDocument(document);
    controller->_adoptLoadedWindow();
    postActivated(controller);
    return controller;
}

QFViewController* QFViewController::createWithUIName(QFString* uiName, QFDictionary* nameTable)
{
    return createWithUIDocument(uiName, nameTable, nullptr);
}

QFViewController* QFViewController::createWithUIDocumentForView(QFString* uiName, QFDictionary* nameTable)
{
    QFAssertOr(uiName, return nullptr);
    QFDictionary* table = nameTable ? nameTable : QFAutorelease(QFNew<QFDictionary>());
    bool loaded = false;
    {
        // Loading happens inside this scope, so native window creation is off only while the
        // document is read and is back on before any error is raised.
        NativeWindowsOff off;
        loaded = QFUIDLoader::loadUIDocument(uiName, table);
    }
    if (!loaded) {
        raiseResourceException("%s not found.", uiName);
        return nullptr;
    }
    QFViewController* controller = _takeLoadedOwner(uiName, table);
    if (!controller)
        return nullptr;
    controller->takeViewFromWindow();
    if (controller->_window->getWindowController() == controller)
        controller->_window->setWindowController(nullptr);
    QFRelease(controller->_window);
    // _takeLoadedOwner does not call uiDocumentDidLoad, so it is called here once the view has
    // been taken and the window let go.
    controller->uiDocumentDidLoad();
    postActivated(controller);
    return controller;
}
