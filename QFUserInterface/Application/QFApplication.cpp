/*
 * Keeps the process's application object and the state a desktop app shares: open documents, key
 * and main windows, modal windows, the main menu, undo menu titles, a nested wait cursor and where
 * resources are looked up. The first instance constructed becomes the global application and
 * installs the fatal-error hook. initObject creates the extra resource folder list and
 * releaseObjects releases what the object holds. Events go to the shortcut handler aimed at the
 * first responder: the key window, else the main window, else the application. Subclasses override
 * hooks such as getInfoDictionary, createNewDocument and the menu item getters, whose defaults log
 * or return null.
 */
#include "QFUserInterface/Application/QFApplication.h"

#include "Platform/Cursor/QFPlatformCursor.h"
#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/Input/QFPlatformKeysyms.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Application/QFResourceLocation.h"
#include "QFUserInterface/Application/QFSystemInformation.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Services/QFDocument.h"
#include "QFUserInterface/Services/QFMenu.h"
#include "QFUserInterface/Services/QFMenuItem.h"
#include "QFUserInterface/Services/QFShortCutHandler.h"
#include "QFUserInterface/Services/QFWindowController.h"
#include "QFUserInterface/Windows/QFWindow.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Points to the first application constructed; later instances leave it alone, and only that
// instance's destructor clears it.
QFApplication* gApplication = nullptr;
// Set through setResourceDirectory; while non-null it takes the place of the module's resource
// directory for every lookup.
QFFilePath* gResourceDirectory = nullptr;

// Appends what the language of the current and of the default locale gives (a language
// folder, the language itself), each language once.
template <typename Localized>
void addLanguageFolders(QFList* folders, Localized localized)
{
    // Only the previous language is kept, so the check removes the case where the current and
    // default locales share a language, e.g. both giving "en" adds one entry.
    QFString* seen = nullptr;
    // A null locale or one without a language is skipped; the current locale comes before the
    // default one.
    for (QFLocale* locale : { QFLocale::getCurrentLocale(), QFLocale::getDefaultLocale() }) {
        QFString* language = locale ? locale->getLanguage() : nullptr;
        if (!language || (seen && seen->isEqual(language)))
            continue;
        seen = language;
        // When the callback returns null for a language, nothing is added for it.
        if (auto* folder = localized(language))
            folders->addObject(folder);
    }
}

// Free system resources below this share count as low.
constexpr int32_t kLowResourcesPercent = 25;
// The undo history menu shows this many steps of each kind at most.
constexpr int32_t kUndoHistoryLength = 20;

// A null string and an empty string both count as having no text.
bool hasText(QFString* text)
{
    return text && text->getLength() > 0;
}

bool isKeyEventType(int32_t type)
{
    return type == QFKeyDownEvent || type == QFFlagsChangedEvent || type == QFKeyRepeatEvent || type == QFKeyUpEvent
        || type == QFCharactersEvent;
}

// The fatal-error hook: the text of the first fatal error goes to the process's application.
void forwardFatalError(const char* text)
{
    // Without an application the message is dropped, and this hook does not call the abort hook
    // itself.
    QFApplication* application = QFApplication::getApplication();
    if (!application)
        return;
    // The string made from the C text is autoreleased inside this pool scope.
    QFAutoreleasePoolScope pool;
    application->handleFatalError(QFString::createWithCString(text));
}

// Builds a file type whose title is localized from the "Application" table, whose name is the
// identifier, plus every listed extension and one type code; each code passed here is four
// characters, "XML " padded with a space.
QFFileType* newFileType(const char* description, const char* identifier, std::initializer_list<const char*> extensions, const char* typeCode)
{
    QFFileType* type = QFNew<QFFileType>();
    type->setTitle(QFLocalizedString(description, "Application"));
    type->setName(QFString::createStaticWithConstCString(identifier));
    for (const char* extension : extensions)
        type->addExtension(QFString::createStaticWithConstCString(extension));
    type->addHFSType(QFString::createStaticWithConstCString(typeCode));
    return type;
}

// Returns null when the dictionary is missing, the key is absent or the stored value is not a
// QFString.
QFString* stringValue(QFDictionary* dictionary, const char* key)
{
    if (!dictionary)
        return nullptr;
    return dynamic_cast<QFString*>(dictionary->getObjectForKey(QFString::createStaticWithConstCString(key)));
}

// Empties a menu item's submenu, made when missing.
QFMenu* emptiedSubmenu(QFMenuItem* item)
{
    // A submenu is made only when the item has none, so an existing one is reused and merely
    // emptied.
    if (!item->getSubmenu())
        item->setSubmenu(QFAutorelease(QFNew<QFMenu>()));
    item->getSubmenu()->removeAllItems();
    return item->getSubmenu();
}

} // namespace

QFApplication* QFApplication::getApplication()
{
    // Null before any application is constructed and after the registered one is destroyed.
    return gApplication;
}

bool QFApplication::isEscapePressed()
{
    // With no current display this reports the key as not pressed.
    QFPlatformDisplay* display = QFPlatformDisplay::getCurrent();
    return display && display->isKeyDown(QFPlatformKeysym::kEscape);
}

QFFileType* QFApplication::getHTMLFileType()
{
    // Built on the first call and the same object returned on every later call; it is never
    // released here.
    static QFFileType* const type = newFileType("HTML", "global.sgml.html", { "html", "htm" }, "HTML");
    return type;
}

QFFileType* QFApplication::getXMLFileType()
{
    static QFFileType* const type = newFileType("XML", "global.sgml.xml", { "xml" }, "XML ");
    return type;
}

QFFileType* QFApplication::getTextFileType()
{
    static QFFileType* const type = newFileType("Text", "global.text", { "txt" }, "TEXT");
    return type;
}

QFApplication::QFApplication()
{
    // These are made for every instance, including one that does not become the global
    // application.
    _modalWindows = QFNew<QFList>();
    _documents = QFNew<QFList>();
    _mainMenu = QFNew<QFMenu>();
    // A second application does not replace the first and installs no hook.
    if (gApplication)
        return;
    gApplication = this;
    // The result is discarded; the call fills the shared class slot for this class.
    getClassDescription();
    QFSetFatalErrorHook(&forwardFatalError);
}

QFApplication::~QFApplication()
{
    // Only the registered application clears the global, so destroying a second instance leaves
    // the first in place.
    if (gApplication == this)
        gApplication = nullptr;
}

QFClassDescription* QFApplication::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFApplication", "QFResponder", &QFMakeBare<QFApplication> };
    static QFClassSlot slot;
    // The static slot is shared by every instance and describes the class with QFResponder as its
    // parent.
    return slot.describe<QFResponder>(kRecord, this);
}

void QFApplication::initObject()
{
    QFResponder::initObject();
    // handleNotification has no case for this name, so it reaches QFResponder::handleNotification.
    QFNotificationCenter::getDefaultCenter()->addObserver(this, QFSTR("QFApplicationLaunchingNotification"), nullptr);
    // Created here, not in the constructor, so addResourceDirectory, removeResourceDirectory and
    // findResourceWithNameAndTypes need initObject to have run.
    _extraResourceDirectories = QFNew<QFList>();
}

void QFApplication::releaseObjects()
{
    // Passing null name and object drops every observation of this object, including the alert one
    // added by launch.
    QFNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    // If a wait cursor is still shown because a begin had no matching end, the override is cleared
    // before the cursor is reset.
    if (_waitCursorDisplay)
        _waitCursorDisplay->setOverrideCursor(nullptr);
    _waitCursor.reset();
    QFRelease(_modalWindows);
    QFRelease(_currentUndoManager);
    QFRelease(_documents);
    QFRelease(_mainMenu);
    QFRelease(_mainWindow);
    QFRelease(_keyWindow);
    QFRelease(_extraResourceDirectories);
    QFRelease(_recentDocuments);
    QFRelease(_scriptingMenuItem);
    QFResponder::releaseObjects();
}

void QFApplication::handleNotification(QFNotification* notification)
{
    // The alert name is observed only after launch runs; a missing or non-string message shows
    // nothing, and the notification still stops here.
    if (notification->getName()->isEqual(QFSTR("QFAlertMessageNotification"))) {
        if (QFString* message = stringValue(notification->getUserInfo(), "message"))
            runAlertPanel(QFLocalizedString("Error", "Application"), message, nullptr, nullptr, nullptr);
        return;
    }
    QFResponder::handleNotification(notification);
}

QFList* QFApplication::getPreviousResponders()
{
    // Open documents serve as this responder's previous responders.
    return _documents;
}

void QFApplication::handleEvent(QFEvent* event)
{
    // The flag is only ever set here, never cleared.
    if (event && isKeyEventType(event->getType()))
        _keyEventReachedApplication = true;
    // With a shortcut handler the event goes to the first responder through it and
    // QFResponder::handleEvent is skipped.
    if (QFShortCutHandler* handler = QFShortCutHandler::getDefaultHandler())
        handler->handleEventWithTarget(event, getFirstResponder());
    else
        QFResponder::handleEvent(event);
}

bool QFApplication::isStandaloneApplication()
{
    return true;
}

void QFApplication::registerClasses()
{
}

void QFApplication::launch()
{
    QFNotificationCenter::getDefaultCenter()->addObserver(this, QFSTR("QFAlertMessageNotification"), nullptr);
}

QFString* QFApplication::getCreatorTypeString()
{
    QFLog("QFApplication::getCreatorTypeString() should be implemented by concrete subclasses.");
    return QFSTR("APPL");
}

QFList* QFApplication::getDocumentFileTypes()
{
    // One shared empty list is returned on every call.
    static QFList* const none = QFNew<QFList>();
    return none;
}

QFDictionary* QFApplication::getInfoDictionary()
{
    QFLog("QFApplication::getInfoDictionary() should be implemented by a concrete subclass");
    return nullptr;
}

void QFApplication::handleErrorReport(int32_t)
{
}

void QFApplication::displayAllWindowsIfNeeded()
{
    QFList* windows = getWindows();
    // If there is no window list, the assertion fires and nothing is painted.
    QFAssertOr(windows, return);
    QFAutoreleasePoolScope pool;
    // A window may close while another paints.
    QFScopedRelease<QFList> painting(QFNew<QFList>());
    painting->addObjectsFromList(windows);
    // Indexing the copy means a window leaving the open list during painting does not shift the
    // remaining windows.
    for (int32_t i = 0; i < painting->getCount(); i++)
        static_cast<QFWindow*>(painting->getObjectAtIndex(i))->displayIfNeeded();
}

void QFApplication::handleFatalError(QFString* message)
{
    // The alert needs a global application, but the abort hook runs either way.
    if (gApplication)
        runAlertPanel(QFLocalizedString("Fatal Error", "Application"), message, QFLocalizedString("Quit", "Application"), nullptr, nullptr);
    QFCallAbortHook();
}

void QFApplication::handleRunloopException(QFException* exception)
{
    if (gApplication) {
        // The text is the exception's name, a space, then its reason.
        QFString* text = QFString::createWithFormat("%@ %@", exception->getName(), exception->getReason());
        runAlertPanel(QFLocalizedString("Runloop Error", "Application"), text, QFLocalizedString("Quit", "Application"), nullptr, nullptr);
    }
    QFCallAbortHook();
}

QFDocument* QFApplication::createNewDocument()
{
    QFLog("QFApplication::createNewDocument() should be implemented by a concrete subclass");
    return nullptr;
}

QFMenuItem* QFApplication::getOpenRecentMenu()
{
    return nullptr;
}

QFMenuItem* QFApplication::getUndoMenuItem()
{
    return nullptr;
}

QFMenuItem* QFApplication::getRedoMenuItem()
{
    return nullptr;
}

QFMenuItem* QFApplication::getUndoHistoryMenu()
{
    return nullptr;
}

QFMenuItem* QFApplication::getWindowMenu()
{
    return nullptr;
}

void QFApplication::updateUndoMenu()
{
    QFUndoManager* manager = QFUndoManager::getCurrentUndoManager();
    // Menus are rebuilt only when the current manager differs by identity from the stored one.
    if (manager == _currentUndoManager)
        return;
    QFAssign(_currentUndoManager, manager);
    if (QFMenuItem* undo = getUndoMenuItem())
        undo->setTitle(manager ? manager->getUndoMenuTitle() : QFLocalizedString("Undo", "Application"));
    if (QFMenuItem* redo = getRedoMenuItem())
        redo->setTitle(manager ? manager->getRedoMenuTitle() : QFLocalizedString("Redo", "Application"));
    QFMenuItem* history = getUndoHistoryMenu();
    if (!history)
        return;
    // The history submenu is emptied even without a manager, so stale steps disappear.
    QFMenu* menu = emptiedSubmenu(history);
    if (!manager)
        return;
    QFList* undoTitles = manager->getUndoMenuTitles();
    QFList* redoTitles = manager->getRedoMenuTitles();
    const int32_t undoCount = std::min(undoTitles->getCount(), kUndoHistoryLength);
    // Undo titles are added from index undoCount-1 down to 0 and tagged -(i+1), redo titles from
    // index 0 up and tagged i+1; with 3 undo and 2 redo titles the tags read -3, -2, -1,
    // separator, 1, 2, and tag 0 is never used.
    for (int32_t i = undoCount - 1; i >= 0; i--) {
        QFMenuItem* item = menu->addItemWithTitleActionKeyEquivalent(static_cast<QFString*>(undoTitles->getObjectAtIndex(i)),
            QFSTR("QFUndoHistory"), nullptr);
        item->setTag(-(i + 1));
    }
    // The separator appears only when both lists have entries, so an empty side leaves no stray
    // divider.
    if (undoTitles->getCount() > 0 && redoTitles->getCount() > 0)
        menu->addSeparatorItem();
    const int32_t redoCount = std::min(redoTitles->getCount(), kUndoHistoryLength);
    for (int32_t i = 0; i < redoCount; i++) {
        QFMenuItem* item = menu->addItemWithTitleActionKeyEquivalent(static_cast<QFString*>(redoTitles->getObjectAtIndex(i)),
            QFSTR("QFUndoHistory"), nullptr);
        item->setTag(i + 1);
    }
}

void QFApplication::performIdleTasks()
{
    if (QFUndoManager* manager = QFUndoManager::getCurrentUndoManager()) {
        // The open undo frame is closed before the menu is refreshed.
        manager->closeFrame();
        updateUndoMenu();
    }
    // Every document updates its change state on each idle pass, with or without an undo manager.
    for (int32_t i = 0; i < _documents->getCount(); i++)
        static_cast<QFDocument*>(_documents->getObjectAtIndex(i))->updateChangeState();
}

void QFApplication::idle()
{
}

void QFApplication::beginWaitCursor()
{
    // The depth counts nested begins and only the outermost one sets the cursor; it is incremented
    // even when no display exists or the cursor cannot be made, so later ends still balance.
    if (_waitCursorDepth++ != 0)
        return;
    QFPlatformDisplay* display = QFPlatformDisplay::getCurrent();
    if (!display)
        return;
    _waitCursor = QFPlatformCursor::createNamed(*display, "watch");
    if (!_waitCursor)
        return;
    // The display is remembered so the end clears the override on the same display, even if the
    // current display has changed since.
    _waitCursorDisplay = display;
    display->setOverrideCursor(_waitCursor.get());
}

void QFApplication::endWaitCursor()
{
    // An end without its begin changes nothing, so the next begin still shows the cursor.
    if (_waitCursorDepth == 0 || --_waitCursorDepth != 0)
        return;
    if (_waitCursorDisplay)
        _waitCursorDisplay->setOverrideCursor(nullptr);
    _waitCursorDisplay = nullptr;
    _waitCursor.reset();
}

bool QFApplication::permitsObject(QFObject*)
{
    return true;
}

bool QFApplication::isDesignModeActive()
{
    return false;
}

bool QFApplication::isLowOnResources(int32_t kind)
{
    // Kind 1 means free system resources under 25 percent; any other kind checks for low memory.
    if (kind == 1)
        return QFGetFreeSystemResources() < kLowResourcesPercent;
    return QFIsMemoryLow();
}

QFString* QFApplication::getApplicationTitle()
{
    QFString* title = stringValue(getInfoDictionary(), "QFTitleInfo");
    // A missing or empty title falls back to "Application", whereas the version below falls back
    // to "1" only when missing, so an empty version string is returned as is.
    return hasText(title) ? title : QFSTR("Application");
}

QFString* QFApplication::getApplicationVersion()
{
    QFString* version = stringValue(getInfoDictionary(), "QFVersionInfo");
    return version ? version : QFSTR("1");
}

QFMenu* QFApplication::getMainMenu()
{
    QFAssert(_mainMenu != 0);
    return _mainMenu;
}

QFList* QFApplication::getWindows()
{
    return QFWindow::getOpenWindows();
}

QFWindow* QFApplication::getWindowWithFrame(float x, float y, float width, float height)
{
    QFList* windows = getWindows();
    for (int32_t i = 0; i < windows->getCount(); i++) {
        auto* window = static_cast<QFWindow*>(windows->getObjectAtIndex(i));
        const QFRect frame = window->getFrame();
        // All four values must match exactly as floats; the first match in open-window order wins.
        if (frame.x == x && frame.y == y && frame.width == width && frame.height == height)
            return window;
    }
    return nullptr;
}

QFDocument* QFApplication::getMainDocument()
{
    // A null main window or one without a controller gives no main document.
    QFWindowController* controller = _mainWindow ? _mainWindow->getWindowController() : nullptr;
    return controller ? controller->getDocument() : nullptr;
}

QFResponder* QFApplication::getFirstResponder()
{
    // Key window comes before main window, and the application answers when neither is set.
    if (_keyWindow)
        return _keyWindow;
    if (_mainWindow)
        return _mainWindow;
    return this;
}

void QFApplication::setKeyWindow(QFWindow* window)
{
    // Setting the same window, or one whose style forbids being key, changes nothing.
    if (window == _keyWindow || (window && (window->getStyleMask() & QFNeverKeyWindowMask)))
        return;
    if (_keyWindow)
        _keyWindow->resignKeyWindow();
    QFAssign(_keyWindow, window);
    // Clearing the key window leaves the main window as it was.
    if (!_keyWindow)
        return;
    _keyWindow->becomeKeyWindow();
    QFList* openWindows = getWindows();
    // The new key window moves to the front of the open-window list; index 0 means already in
    // front and a negative index means not listed, and neither moves.
    const int32_t index = openWindows->getIndexOfObjectIdenticalTo(_keyWindow);
    if (index > 0)
        openWindows->moveObjectToIndex(_keyWindow, 0);
    // A non-panel key window also becomes main.
    if (!_keyWindow->isPanel()) {
        setMainWindow(_keyWindow);
        return;
    }
    if (openWindows->getCount() == 0)
        return;
    // For a panel, the frontmost listed window that is neither a panel nor never-key becomes main;
    // when none qualifies, the current main window resigns and is released.
    for (int32_t i = 0; i < openWindows->getCount(); i++) {
        auto* candidate = static_cast<QFWindow*>(openWindows->getObjectAtIndex(i));
        if (!candidate->isPanel() && !(candidate->getStyleMask() & QFNeverKeyWindowMask)) {
            setMainWindow(candidate);
            return;
        }
    }
    if (_mainWindow) {
        _mainWindow->resignMainWindow();
        QFRelease(_mainWindow);
    }
}

void QFApplication::setMainWindow(QFWindow* window)
{
    // Same rules as setKeyWindow: no change for the current window or one whose style forbids key
    // status.
    if (window == _mainWindow || (window && (window->getStyleMask() & QFNeverKeyWindowMask)))
        return;
    if (_mainWindow)
        _mainWindow->resignMainWindow();
    QFAssign(_mainWindow, window);
    if (_mainWindow)
        _mainWindow->becomeMainWindow();
}

void QFApplication::windowDidClose(QFWindow* window)
{
    // Never-key windows are ignored because they can be neither key nor main.
    if (!window || (window->getStyleMask() & QFNeverKeyWindowMask))
        return;
    // Clearing the key window here does not pick a new main window; the closed main window is
    // released below without a replacement.
    if (window == _keyWindow)
        setKeyWindow(nullptr);
    if (window == _mainWindow) {
        _mainWindow->resignMainWindow();
        QFRelease(_mainWindow);
    }
}

void QFApplication::addDocument(QFDocument* document)
{
    QFAssertOr(document != 0, return);
    const bool containsDoc = _documents->containsObjectIdenticalTo(document);
    // A null document or one already listed is rejected by assertion and nothing else happens.
    QFAssertOr(containsDoc == 0, return);
    _documents->addObject(document);
    // The document is listed before being told it was added; controllers are made only when it has
    // none, their windows are shown, and the undo history is cleared last.
    document->documentWasAdded();
    QFList* windowControllers = document->getWindowControllers();
    if (!windowControllers || windowControllers->getCount() == 0)
        document->makeWindowControllers();
    windowControllers = document->getWindowControllers();
    QFAssertOr(windowControllers != 0, return);
    for (int32_t i = 0; i < windowControllers->getCount(); i++)
        static_cast<QFWindowController*>(windowControllers->getObjectAtIndex(i))->showWindow();
    document->clearUndoHistoryOnOpen();
}

void QFApplication::removeDocument(QFDocument* document)
{
    QFAssertOr(document != 0, return);
    const bool containsDoc = _documents->containsObjectIdenticalTo(document);
    QFAssertOr(containsDoc == 1, return);
    // Removal is by identity and only takes the document out of the list; its windows are not
    // touched here.
    _documents->removeObjectAtIndex(_documents->getIndexOfObjectIdenticalTo(document));
}

QFWindow* QFApplication::getModalWindow()
{
    // The most recently added modal window counts as the current one.
    return static_cast<QFWindow*>(_modalWindows->getLastObject());
}

void QFApplication::setResourceDirectory(QFFilePath* folder)
{
    QFAssign(gResourceDirectory, folder);
}

QFFilePath* QFApplication::getDefaultResourceDirectory()
{
    // The directory set on the class overrides the module's location.
    if (gResourceDirectory)
        return gResourceDirectory;
    return QFResourceLocation::getModuleLocation()->getResourceDirectory();
}

QFFilePath* QFApplication::getResourceDirectory()
{
    return getDefaultResourceDirectory();
}

QFFilePath* QFApplication::getLocalizedResourceDirectory(QFString* language)
{
    return QFResourceLocation::getLocalizedFolder(getResourceDirectory(), language);
}

QFList* QFApplication::getResourcesOfTypes(QFList* types)
{
    QFList* languages = QFList::createWithObjects();
    // The language strings themselves, current locale first, then the default locale's when
    // different.
    addLanguageFolders(languages, [](QFString* language) { return language; });
    // The dictionary's objects are copied into a new list.
    return QFList::createWithList(collectResourceFiles(types, getResourceDirectory(), languages)->getObjects());
}

QFDictionary* QFApplication::collectResourceFiles(QFList* types, QFFilePath* folder, QFList* languages)
{
    return QFResourceLocation::collectResourceFiles(types, folder, languages);
}

QFFilePath* QFApplication::findResourceWithNameAndTypes(QFString* name, QFList* types)
{
    // Search order is the extra folders in the order they were added, then the localized folders
    // for the current and default languages, then the base resource folder; the first match wins.
    QFList* folders = QFList::createWithList(_extraResourceDirectories);
    addLanguageFolders(folders, [this](QFString* language) { return getLocalizedResourceDirectory(language); });
    folders->addObject(getResourceDirectory());
    return findResourceInFolders(folders, name, types);
}

QFFilePath* QFApplication::findResourceWithNameAndType(QFString* name, QFObject* type)
{
    // A null type means no type filter.
    return findResourceWithNameAndTypes(name, type ? QFList::createWithObjects(type) : nullptr);
}

QFFilePath* QFApplication::findResource(QFString* name, QFList* types)
{
    // With an application its search is used, extra folders included; without one only the
    // localized and base default folders are searched.
    if (QFApplication* application = getApplication())
        return application->findResourceWithNameAndTypes(name, types);
    QFFilePath* resources = getDefaultResourceDirectory();
    QFList* folders = QFList::createWithObjects();
    addLanguageFolders(folders, [resources](QFString* language) { return QFResourceLocation::getLocalizedFolder(resources, language); });
    folders->addObject(resources);
    return findResourceInFolders(folders, name, types);
}

void QFApplication::addResourceDirectory(QFFilePath* folder)
{
    // Null is ignored, and the same folder may be added more than once.
    if (folder)
        _extraResourceDirectories->addObject(folder);
}

void QFApplication::removeResourceDirectory(QFFilePath* folder)
{
    // Searches from the end and removes only the last entry equal to the folder; a null folder
    // starts at -1 so the loop never runs.
    for (int32_t i = folder ? _extraResourceDirectories->getCount() - 1 : -1; i >= 0; i--) {
        if (_extraResourceDirectories->getObjectAtIndex(i)->isEqual(folder)) {
            _extraResourceDirectories->removeObjectAtIndex(i);
            return;
        }
    }
}

QFFilePath* QFApplication::findResourceInFolders(QFList* folders, QFString* name, QFList* types)
{
    // A null or empty name finds nothing.
    if (!name || name->getLength() == 0)
        return nullptr;
    // Types may be type names or extensions; null types disable every type check below.
    QFList* fileTypes = types ? QFFileType::getFileTypesForTypesOrExtensions(types) : nullptr;
    const auto isOfTypes = [fileTypes](QFFilePath* path) {
        if (!fileTypes)
            return true;
        QFFileType* type = path->getFileType();
        for (int32_t i = 0; i < fileTypes->getCount(); i++) {
            // A path with no file type never matches while a filter is active.
            if (type && type->isEqual(fileTypes->getObjectAtIndex(i)))
                return true;
        }
        return false;
    };
    if (fileTypes) {
        for (int32_t i = 0; i < fileTypes->getCount(); i++) {
            QFList* extensions = static_cast<QFFileType*>(fileTypes->getObjectAtIndex(i))->getExtensions();
            for (int32_t j = 0; extensions && j < extensions->getCount(); j++) {
                QFString* suffix = QFString::createWithFormat("%@%@", QFSTR("."), extensions->getObjectAtIndex(j));
                // The name must be longer than the suffix, so ".png" is kept whole while
                // "logo.png" becomes "logo" when a given type lists "png".
                if (name->hasSuffix(suffix) && name->getLength() > suffix->getLength()) {
                    name = name->getSubstringToIndex(name->getLength() - suffix->getLength());
                    // The break ends only the current type's extensions, so a later type can strip
                    // again: with html then xml, "a.xml.html" becomes "a.xml" and then "a".
                    break;
                }
            }
        }
    }
    for (int32_t f = 0; folders && f < folders->getCount(); f++) {
        auto* folder = static_cast<QFFilePath*>(folders->getObjectAtIndex(f));
        QFList* entries = folder->getDirectoryContent();
        for (int32_t i = 0; entries && i < entries->getCount(); i++) {
            auto* entry = static_cast<QFFilePath*>(entries->getObjectAtIndex(i));
            QFString* posix = entry->getPosixPath();
            // A quick filter: the name has to occur somewhere in the full path before file names
            // are compared.
            if (!posix || !posix->containsString(name))
                continue;
            QFString* last = entry->getLastPathComponent();
            // An exact file name match is returned without the type check.
            if (last && last->isEqual(name))
                return entry;
            QFString* stem = entry->getLastPathComponentWithoutExtension();
            // A match on the name without extension must also be of one of the requested types.
            if (stem && stem->isEqual(name) && isOfTypes(entry))
                return entry;
        }
    }
    // Which of several matching files wins depends on folder order and then on directory listing
    // order.
    return nullptr;
}
