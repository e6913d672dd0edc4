/*
 * Shows a UI document, loaded by name, inside this view. Once the view is in a window and has a
 * name (and has objects, when that is required), it loads the document with native window creation
 * off. It then moves the document window's root subviews into a new sizable view, growing itself
 * to the window's minimum content size when it may, and installs that view. A files owner means
 * the module counts as loaded; the name table holds the loaded objects, searched for the display
 * group, named objects and openers. Openers join the responder chain and are told when the module
 * enters or leaves a window, and a new UI name reloads a loaded module.
 */
#include "QFUserInterface/Views/QFModuleView.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFUserInterface/Controllers/QFViewController.h"
#include "QFUserInterface/Documents/QFUIDLoader.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Windows/QFWindow.h"

namespace {

// Flexible in both directions; both this view and the loaded view it builds take this mask.
constexpr int32_t kSizable = QFViewFlexibleWidth | QFViewFlexibleHeight;

// Objects of this class in the name table become previous responders and receive the window
// notifications.
QFString* openerClassname()
{
    return QFSTR("QFOpener");
}

// The module's window never gets a native window; the switch is as it was when this goes.
class NativeWindowsOff {
public:
    // The constructor records the current switch before turning it off, and the destructor puts it
    // back even when the load throws; copying is deleted so it is restored once.
    NativeWindowsOff() : _was(QFWindow::createsNativeWindowsOnAwake()) { QFWindow::setCreatesNativeWindowsOnAwake(false); }
    ~NativeWindowsOff() { QFWindow::setCreatesNativeWindowsOnAwake(_was); }
    NativeWindowsOff(const NativeWindowsOff&) = delete;
    NativeWindowsOff& operator=(const NativeWindowsOff&) = delete;

private:
    bool _was;
};

// The selector is called with no arguments, and only when the object says it responds; a null
// object is skipped.
void performIfOffered(QFObject* object, const char* selector)
{
    if (object && object->respondsToSelector(selector))
        object->invokeSelectorWithArguments(selector, nullptr);
}

// The bindings a display group keeps, when it offers them.
QFList* associationsOf(QFObject* group)
{
    if (!group || !group->respondsToSelector("getAssociations"))
        return nullptr;
    // The result is null when the group lacks the selector or its "associations" value is not a
    // list.
    return dynamic_cast<QFList*>(group->getValueForKey(QFSTR("associations")));
}

// invokeSelectorWithArguments finds all five rows; respondsToSelector answers through
// QFAnnouncesMethod for the rows it announces.
constexpr QFMethodRow<QFModuleView> kMethods[] {
    QF_METHOD(QFModuleView, getUIName),
    QF_METHOD(QFModuleView, setUIName),
    QF_UNANNOUNCED_METHOD_NAMED(QFModuleView, "_editUiName", &QFModuleView::editUiName),
    QF_UNANNOUNCED_METHOD_NAMED(QFModuleView, "_editTrimsLoadedView", &QFModuleView::editTrimsLoadedView),
    QF_UNANNOUNCED_METHOD_NAMED(QFModuleView, "_editTrimMargins", &QFModuleView::editTrimMargins),
};

} // namespace

QFClassDescription* QFModuleView::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_OBJECT_ATTRIBUTE(QFModuleView, _uiName, "QFString"),
        QF_ATTRIBUTE(QFModuleView, _trimsLoadedView, 'b'),
        QF_ATTRIBUTE(QFModuleView, _requiresObjectsForLoadingUI, 'b'),
        QF_ATTRIBUTE(QFModuleView, _trimMargins, 'S'),
    };
    static constexpr QFClassRecord kRecord { "QFModuleView", "QFView", &QFMakeBare<QFModuleView>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFView>(kRecord, this);
}

void QFModuleView::initObject()
{
    QFView::initObject();
    setAutoresizingMask(kSizable);
    setAutoresizesSubviews(true);
    // Created here and then used without null checks by setObjects, breakConnections and
    // loadModuleIfPossible.
    _objects = QFNew<QFList>();
}

void QFModuleView::releaseObjects()
{
    QFRelease(_objects);
    QFRelease(_filesOwner);
    QFRelease(_nameTable);
    QFRelease(_uiName);
    QFView::releaseObjects();
}

void QFModuleView::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFView::awakeAfterUnarchiving(unarchiverOrLoader);
    // A view unarchived straight into a window loads its module immediately.
    loadModuleIfPossible();
}

intptr_t QFModuleView::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFModuleView>* row = QFFindMethod<QFModuleView>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFView::invokeSelectorWithArguments(selector, arguments);
}

bool QFModuleView::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFModuleView>(kMethods, selector) || QFView::respondsToSelector(selector);
}

// Responder chain and window.

QFList* QFModuleView::getPreviousResponders()
{
    QFList* responders = QFView::getPreviousResponders();
    // Openers are appended after the inherited responders, skipping those already there; with no
    // openers the inherited list comes back unchanged.
    QFList* openers = QFUIDLoaderGetObjectsOfClass(_nameTable, openerClassname());
    if (openers->getCount() == 0)
        return responders;
    QFList* all = QFAutorelease(QFNew<QFList>());
    if (responders)
        all->addObjectsFromList(responders);
    all->addObjectsFromListIfAbsent(openers);
    return all;
}

void QFModuleView::breakConnections()
{
    QFView::breakConnections();
    // Releasing the files owner makes isModuleLoaded false. The name table is emptied but kept,
    // and the object list is cleared.
    QFRelease(_filesOwner);
    if (_nameTable)
        _nameTable->removeAllObjects();
    _objects->removeAllObjects();
}

void QFModuleView::drawRect(QFRect)
{
}

void QFModuleView::viewWillLeaveWindow()
{
    QFView::viewWillLeaveWindow();
    // Openers hear about the departure after the view has run its own leave handling.
    notifyObjectsWillLeaveWindow(openerClassname());
}

void QFModuleView::viewDidEnterWindow()
{
    QFView::viewDidEnterWindow();
    // Entering a window may trigger the load; openers are then notified whether or not a load
    // happened.
    loadModuleIfPossible();
    notifyObjectsDidEnterWindow(openerClassname());
}

bool QFModuleView::canBecomeKeyView()
{
    // The view can take key status only when its controller names an initial key view.
    return QFView::canBecomeKeyView() && getInitialKeyView();
}

void QFModuleView::takeKeyboardFocus()
{
    // Focus goes to the controller's initial key view when there is one, otherwise to this view
    // itself.
    if (QFView* initial = getInitialKeyView())
        initial->takeKeyboardFocus();
    else
        QFView::takeKeyboardFocus();
}

// Loading.

void QFModuleView::setObjects(QFList* objects)
{
    // The list given may be this view's own.
    QFScopedRelease<QFList> given(QFRetain(objects));
    // The copy comes first because clearing _objects would otherwise empty the source list when
    // both are the same list.
    QFList* copy = QFAutorelease(QFNew<QFList>());
    if (objects)
        copy->addObjectsFromList(objects);
    _objects->removeAllObjects();
    _objects->addObjectsFromList(copy);
    // A loaded module gets the new objects at once; an unloaded one may now meet the objects
    // requirement and load.
    if (isModuleLoaded())
        passObjectsToDisplayGroup();
    else
        loadModuleIfPossible();
}

void QFModuleView::loadModuleIfPossible()
{
    // A load needs four things: the module is not loaded yet, the view is in a window, and, when
    // objects are required, at least one object is present.
    if (isModuleLoaded() || !findWindow() || (_requiresObjectsForLoadingUI && _objects->getCount() == 0))
        return;
    loadModule();
    passObjectsToDisplayGroup();
}

void QFModuleView::loadModule()
{
    loadModuleWithEditingContext(nullptr);
}

void QFModuleView::loadModuleWithEditingContext(QFObject* editingContext)
{
    if (!_uiName || isModuleLoaded())
        return;
    QFDictionary* table = QFAutorelease(QFNew<QFDictionary>());
    if (editingContext)
        table->setObjectForKey(editingContext, QFSTR("EditingContext"));
    bool loaded = false;
    {
        NativeWindowsOff off;
        loaded = QFUIDLoader::loadUIDocument(_uiName, table);
    }
    if (!loaded) {
        QFExceptionRaise(QFSTR("QFResourceException"), "%s not found.", _uiName->getCString());
        return;
    }
    // The name table is kept even when no files owner follows; the module then still counts as
    // unloaded, so a later call loads again.
    QFAssign(_nameTable, table);
    if (editingContext)
        setEditingContext(editingContext);
    QFObject* owner = table->getObjectForKey(QFSTR("Files Owner"));
    if (!owner) {
        QFLog("No files owner in module %s", _uiName->getCString());
        return;
    }
    QFAssign(_filesOwner, owner);
    // The loaded view comes back owned by the caller, is added as a subview and then released.
    // Nothing is installed when there is no window or not enough room.
    if (QFView* loadedView = _createLoadedView()) {
        _installLoadedView(loadedView);
        QFRelease(loadedView);
    }
    // The notification is posted when the application is idle and coalesced by name, so several
    // loads in one pass post it once.
    QFNotificationCenter::getDefaultCenter()->postNotification(QFSTR("QFUserInterfaceActivatedNotification"), this, nullptr,
                                                               QFPostWhenIdle, QFNotificationCoalesceByName);
}

QFView* QFModuleView::_createLoadedView()
{
    QFWindow* window = QFUIDLoaderFindWindow(_filesOwner, _nameTable);
    QFRootView* root = window ? window->getRootView() : nullptr;
    if (!window)
        return nullptr;
    // The minimum size is read from the window before its root subviews are moved out.
    _moduleMinimumSize = window->getMinContentSize();
    QFView* loadedView = QFNew<QFView>();
    loadedView->setAutoresizingMask(kSizable);
    loadedView->setAutoresizesSubviews(true);
    if (root) {
        loadedView->setFrame(root->getFrame());
        QFList* subviews = root->getSubviews();
        // The loop always takes index 0, because each removal shifts the list. The retain keeps
        // the subview alive between leaving one tree and joining the other.
        while (subviews && subviews->getCount() > 0) {
            auto* subview = static_cast<QFView*>(QFRetain(subviews->getObjectAtIndex(0)));
            subview->removeFromSuperview();
            loadedView->addSubview(subview);
            QFRelease(subview);
        }
    }
    if (_trimsLoadedView)
        loadedView->sizeToFitSubviewsWithMargin(_trimMargins.width, _trimMargins.height);

    const QFRect own = getBounds();
    // Only the shortfall counts: a minimum of 300×200 against bounds of 250×240 gives dw 50 and dh
    // 0.
    const float dw = _moduleMinimumSize.width > own.width ? _moduleMinimumSize.width - own.width : 0.0f;
    const float dh = _moduleMinimumSize.height > own.height ? _moduleMinimumSize.height - own.height : 0.0f;
    if (dw == 0 && dh == 0) {
        loadedView->setFrame(0, 0, own.width, own.height);
        return loadedView;
    }
    // Growth happens only when canResizeTo allows it. autoresizesSuperview is switched on just for
    // the resize, so the superview grows too, and is then restored.
    if (canResizeTo(dw, dh)) {
        const bool was = autoresizesSuperview();
        setAutoresizesSuperview(true);
        setFrameSize(own.width + dw, own.height + dh);
        setAutoresizesSuperview(was);
        const QFRect grown = getBounds();
        loadedView->setFrame(0, 0, grown.width, grown.height);
        return loadedView;
    }
    // The files owner is already set at this point, so the module counts as loaded even though no
    // view gets installed.
    QFLog("QFModuleView: Not enough space to load module %s", _uiName->getCString());
    QFRelease(loadedView);
    return nullptr;
}

void QFModuleView::_installLoadedView(QFView* loadedView)
{
    addSubview(loadedView);
    QFWindow* moduleWindow = QFUIDLoaderFindWindow(_filesOwner, _nameTable);
    QFWindow* shownIn = getRootView() ? getRootView()->getWindow() : nullptr;
    QFList* associations = associationsOf(QFUIDLoaderFindDisplayGroup(_filesOwner, _nameTable));
    // Each association bound to the module's window is rebound to the window showing this view:
    // its connection is broken, its object replaced, and the connection re-established.
    for (int32_t i = 0; associations && moduleWindow && i < associations->getCount(); i++) {
        QFObject* association = associations->getObjectAtIndex(i);
        if (!association || !association->respondsToSelector("getObject") || association->getValueForKey(QFSTR("object")) != moduleWindow)
            continue;
        performIfOffered(association, "breakConnection");
        association->setValueForKey(shownIn, QFSTR("object"));
        performIfOffered(association, "establishConnection");
    }
    // A controller receives its view, then the document-loaded call, then the installed call, in
    // that order.
    if (auto* controller = dynamic_cast<QFViewController*>(_filesOwner)) {
        controller->setView(loadedView);
        controller->uiDocumentDidLoad();
        controller->viewDidInstall();
    }
    notifyObjectsDidEnterWindow(openerClassname());
}

void QFModuleView::reloadModule()
{
    // The controller hears about the uninstall before its view leaves. Subviews are removed from
    // the last one back; releasing the owner and table lets loadModule pass its loaded check.
    if (auto* controller = dynamic_cast<QFViewController*>(_filesOwner))
        controller->viewWillUninstall();
    QFList* subviews = getSubviews();
    while (subviews && subviews->getCount() > 0)
        static_cast<QFView*>(subviews->getLastObject())->removeFromSuperview();
    QFRelease(_filesOwner);
    QFRelease(_nameTable);
    _moduleMinimumSize = { 0.0f, 0.0f };
    loadModule();
    passObjectsToDisplayGroup();
}

bool QFModuleView::isModuleLoaded()
{
    // A files owner counts as loaded even when _createLoadedView installed nothing.
    return _filesOwner != nullptr;
}

QFList* QFModuleView::getObjectsOfClass(QFString* classname)
{
    return QFUIDLoaderGetObjectsOfClass(_nameTable, classname);
}

void QFModuleView::setEditingContext(QFObject* editingContext)
{
    QFUIDLoaderSetEditingContext(editingContext, _nameTable);
}

void QFModuleView::passObjectsToDisplayGroup()
{
    if (!isModuleLoaded())
        return;
    if (QFObject* group = QFUIDLoaderFindDisplayGroup(_filesOwner, _nameTable))
        group->setValueForKey(_objects, QFSTR("objectArray"));
}

// Keyboard navigation.

QFView* QFModuleView::getInitialKeyView()
{
    auto* controller = dynamic_cast<QFViewController*>(_filesOwner);
    // Every key-view getter returns null unless the files owner is a QFViewController.
    return controller ? controller->getInitialKeyView() : nullptr;
}

QFView* QFModuleView::getFirstKeyView()
{
    auto* controller = dynamic_cast<QFViewController*>(_filesOwner);
    return controller ? controller->getFirstKeyboardNavigationTarget() : nullptr;
}

QFView* QFModuleView::getLastKeyView()
{
    auto* controller = dynamic_cast<QFViewController*>(_filesOwner);
    return controller ? controller->getLastKeyboardNavigationTarget() : nullptr;
}

void QFModuleView::linkKeyViews()
{
    // The key views form a ring (first's previous is last, last's next is first) and the root view
    // leads into first; nothing is linked without a first view.
    QFView* first = getFirstKeyView();
    if (!first)
        return;
    if (QFView* last = getLastKeyView()) {
        first->setPreviousKeyboardNavigationTarget(last);
        last->setNextKeyboardNavigationTarget(first);
    }
    if (QFView* root = getRootView())
        root->setNextKeyboardNavigationTarget(first);
}

void QFModuleView::focusFirstKeyView()
{
    if (QFView* first = getFirstKeyView())
        first->takeKeyboardFocus();
}

void QFModuleView::notifyObjectsDidEnterWindow(QFString* classname)
{
    _notifyObjects(classname, "moduleDidEnterWindow");
}

void QFModuleView::notifyObjectsWillLeaveWindow(QFString* classname)
{
    _notifyObjects(classname, "moduleWillLeaveWindow");
}

void QFModuleView::_notifyObjects(QFString* classname, const char* selector)
{
    // Every object of that class in the name table that answers the selector receives it.
    QFList* objects = QFUIDLoaderGetObjectsOfClass(_nameTable, classname);
    for (int32_t i = 0; i < objects->getCount(); i++)
        performIfOffered(objects->getObjectAtIndex(i), selector);
}

// Names and the designer's edits.

void QFModuleView::setUIName(QFString* uiName)
{
    // A loaded module reloads under the new name; an unloaded one waits for its next load.
    QFAssignCopy(_uiName, uiName);
    if (isModuleLoaded())
        reloadModule();
}

QFObject* QFModuleView::getObjectNamed(QFString* name)
{
    // Returns null without a name table or a name.
    return _nameTable && name ? _nameTable->getObjectForKey(name) : nullptr;
}

void QFModuleView::editUiName(QFString* uiName)
{
    // The new value is announced under "uiName" before setUIName applies it, and the reload
    // follows.
    willSetValueForKey(uiName, QFSTR("uiName"));
    setUIName(uiName);
}

void QFModuleView::editTrimsLoadedView(bool flag)
{
    // The flag takes effect at the next load; nothing is re-trimmed now.
    willSetValueForKey(QFNumber::createWithBool(flag), QFSTR("trimsLoadedView"));
    _trimsLoadedView = flag;
}

void QFModuleView::editTrimMargins(QFSize margins)
{
    // The margins are announced boxed as a size value and, like the flag, apply only to the next
    // load.
    willSetValueForKey(QFValue::createWithSize(margins.width, margins.height), QFSTR("trimMargins"));
    _trimMargins = margins;
}
