/*
 * Gives the application its document commands: performAction looks action names up in a table of
 * commands and otherwise passes the action to QFResponder, while respondsToAction accepts a fixed
 * set of names, plus close and revert when they apply. Documents are created through
 * createNewDocument, filled by readFromFile, found by path and handed to addDocument. The
 * recent-documents list is loaded once from the preferences, kept newest first, written back on
 * each change and mirrored in the Open Recent submenu. The window menu gets one item per document
 * window. Close, revert and quit questions run alert panels, and terminate uses them before it
 * saves window geometry and preferences and exits.
 */
#include "QFUserInterface/Application/QFApplication.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFUserInterface/Controllers/QFViewController.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Services/QFDocument.h"
#include "QFUserInterface/Services/QFMenu.h"
#include "QFUserInterface/Services/QFMenuItem.h"
#include "QFUserInterface/Windows/QFWindow.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

// The recent-documents list keeps this many entries.
constexpr int32_t kRecentDocumentsLength = 20;
// The window menu gives key equivalents to this many windows.
constexpr int32_t kWindowKeyEquivalents = 8;
// Screen point at which popUpOpenRecentMenu shows the recent-documents submenu when it runs as a
// command.
constexpr QFPoint kRecentMenuPopUpLocation { 100.0f, 100.0f };

// Looks the key up in the "Application" table of localized strings; every title and question in
// this file goes through it.
QFString* localized(const char* key)
{
    return QFLocalizedString(key, "Application");
}

// Only absolute paths may come back from the preferences: a relative one would name a file
// depending on the folder the process happens to run in.
QFFilePath* absolutePathFromPreference(QFObject* entry)
{
    QFString* text = nullptr;
    if (auto* path = dynamic_cast<QFFilePath*>(entry))
        text = path->getPosixPath();
    else
        text = dynamic_cast<QFString*>(entry);
    // A length under 2 also rejects "/" on its own. For example "/a" passes, while "a/b", "" and
    // non-string entries give null.
    if (!text || text->getLength() < 2 || text->getCString()[0] != '/')
        return nullptr;
    return QFFilePath::createWithPosixPath(text);
}

// Turns a stored preference value into at most kRecentDocumentsLength absolute paths. A value that
// is not a list, including null, gives an empty autoreleased list.
QFList* recentPathsFromPreference(QFObject* stored)
{
    QFList* paths = QFAutorelease(QFNew<QFList>());
    auto* list = dynamic_cast<QFList*>(stored);
    if (!list)
        return paths;
    // The limit counts kept entries, so skipped ones use no slot: 25 stored entries, 3 of them
    // relative, give the first 20 of the 22 valid ones.
    for (int32_t i = 0; i < list->getCount() && paths->getCount() < kRecentDocumentsLength; i++) {
        if (QFFilePath* path = absolutePathFromPreference(list->getObjectAtIndex(i)))
            paths->addObject(path);
    }
    return paths;
}

// Reuses the item's existing submenu object and creates one only when there is none, so each
// rebuild starts from the same empty menu.
QFMenu* clearedSubmenu(QFMenuItem* item)
{
    if (!item->getSubmenu())
        item->setSubmenu(QFAutorelease(QFNew<QFMenu>()));
    item->getSubmenu()->removeAllItems();
    return item->getSubmenu();
}

// A window with no controller, or whose controller has no document, answers null; updateWindowMenu
// skips such windows.
QFDocument* documentOfWindow(QFWindow* window)
{
    QFWindowController* controller = window->getWindowController();
    return controller ? controller->getDocument() : nullptr;
}

QFString* fileNameOf(QFDocument* document)
{
    QFFilePath* path = document->getFilePath();
    return path ? path->getLastPathComponent() : nullptr;
}

// Flips the stored boolean, writes it back as a number and shows the new state as the check mark
// on the sending action's menu item, when there is one. Missing preferences stop it before
// anything changes.
void toggleBooleanPreference(QFAction* action, QFString* key)
{
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    QFAssertOr(preferences != 0, return);
    const bool value = !preferences->getBoolForKey(key);
    preferences->setObjectForKey(QFNumber::createWithBool(value), key);
    if (QFMenuItem* item = action ? action->getMenuItem() : nullptr)
        item->setChecked(value);
}

// Creates the folder named by the action's "path" with every missing enclosing folder.
void createDirectoryForAction(QFAction* action)
{
    QFDictionary* userInfo = action->getUserInfo();
    // A missing user info, a missing "path" or a non-string value is ignored without a word; only
    // a failed creation raises.
    auto* path = userInfo ? dynamic_cast<QFString*>(userInfo->getObjectForKey(QFSTR("path"))) : nullptr;
    if (!path)
        return;
    if (!QFFilePath::createDirectoriesForString(path))
        QFExceptionRaise(QFSTR("ScriptingException"), "Cannot create dirs.");
}

using QFApplicationCommand = void (*)(QFApplication* application, QFAction* action);

// One row of the command table: an action name and the function performAction runs for it, given
// the application and the action.
struct QFApplicationCommandEntry {
    std::string_view name;
    QFApplicationCommand command;
};

// The commands the application runs itself, by action name.
constexpr QFApplicationCommandEntry kApplicationCommands[] = {
    { "QFRunOpenRecentMenuAction", [](QFApplication* a, QFAction*) { a->popUpOpenRecentMenu(); } },
    { "QFTerminateApplication", [](QFApplication* a, QFAction*) { a->terminate(); } },
    { "QFOpenDocument", [](QFApplication* a, QFAction*) { a->openDocument(); } },
    { "QFNewDocument", [](QFApplication* a, QFAction*) { a->newDocument(); } },
    { "toggleAutosaveBugReportItem", [](QFApplication* a, QFAction* action) { a->toggleAutosaveBugReport(action); } },
    { "toggleAutocreateBugReportItem", [](QFApplication* a, QFAction* action) { a->toggleAutocreateBugReport(action); } },
    { "QFOpenRecentDocument",
        [](QFApplication* a, QFAction* action) {
            // The entry is found by the item's position in its menu. updateOpenRecentMenu adds one
            // item per list entry, in list order, before any separator, so positions match list
            // indexes. Positions at or past the list's end do nothing.
            QFMenuItem* item = action->getMenuItem();
            QFMenu* menu = item ? item->getMenu() : nullptr;
            const int32_t index = menu ? menu->getIndexOfItem(item) : -1;
            QFList* recent = a->getRecentDocuments();
            if (index >= 0 && index < recent->getCount())
                a->openDocumentAtPath(static_cast<QFFilePath*>(recent->getObjectAtIndex(index)));
        } },
    { "_ create directoy", [](QFApplication*, QFAction* action) { createDirectoryForAction(action); } },
    { "QFCloseDocumentWindow",
        [](QFApplication* a, QFAction*) {
            if (QFWindow* window = a->getMainWindow())
                window->performClose();
        } },
    { "QFChooseWindowAction",
        [](QFApplication* a, QFAction* action) {
            QFMenuItem* item = action->getMenuItem();
            // updateWindowMenu stores the window's address as the item's tag; here it is turned
            // back into a pointer and used only after the check below.
            auto* window = item ? reinterpret_cast<QFWindow*>(item->getTag()) : nullptr;
            // The tag names a window only while that window is still open.
            if (window && a->getWindows()->containsObjectIdenticalTo(window))
                window->makeKeyAndOrderFront();
        } },
    { "QFClearOpenRecentMenu", [](QFApplication* a, QFAction*) { a->clearRecentDocuments(); } },
    { "QFProvokeAssertionAction", [](QFApplication*, QFAction*) { QFAssertionFailed(__LINE__, __FILE__, "provokeAssertion"); } },
    { "QFProvokeExceptionAction", [](QFApplication*, QFAction*) { QFExceptionRaise(QFSTR("QFTestException"), "Exception handling test."); } },
    { "QFProvokeExceptionWithinEventAction", [](QFApplication* a, QFAction*) { a->setProvokingExceptionInEvent(true); } },
};

// Accepted without condition; some are run by the commands above, the others by a subclass
// that supplies what they show.
constexpr std::string_view kRespondedActions[] = {
    "-9998", "-9999", "QFTerminateApplication", "QFOpenDocument", "QFNewDocument", "newBugReport",
    "toggleAutocreateBugReportItem", "toggleAutosaveBugReportItem", "openBugReport", "openBetaCheckList",
    "newBetaCheckList", "openBetaCheckListEnvironment", "QFOpenPreferencesPanel", "QFShowInfoPanel",
    "QFHideInfoPanel", "QFOpenScript", "QFChooseWindowAction", "QFClearOpenRecentMenu",
    "QFRunOpenRecentMenuAction", "QFProvokeCrashAction", "QFProvokeAssertionAction", "QFProvokeExceptionAction",
    "QFProvokeExceptionWithinEventAction", "QFRunAppearanceEditorAction",
};

} // namespace

// Names in kRespondedActions are accepted whatever the state. Closing needs a main window;
// "performRevert" needs a main document that is edited and has a file. Every other name, and a
// null name, answers false, with no fallback to the responder chain.
bool QFApplication::respondsToAction(QFString* actionName)
{
    if (!actionName)
        return false;
    const std::string_view name = actionName->getCString();
    if (std::find(std::begin(kRespondedActions), std::end(kRespondedActions), name) != std::end(kRespondedActions))
        return true;
    if (name == "QFCloseDocumentWindow")
        return _mainWindow != nullptr;
    if (name == "performRevert") {
        QFDocument* document = getMainDocument();
        return document && document->isDocumentEdited() && document->getFilePath();
    }
    return false;
}

// Runs the first table entry whose name matches. An action with no name, or a name not in the
// table, goes on to QFResponder::performAction. "performRevert" is accepted by respondsToAction
// but has no entry here, so it takes that path.
void QFApplication::performAction(QFAction* action)
{
    QFAssertOr(action != 0, return);
    QFString* actionName = action->getName();
    if (actionName) {
        const std::string_view name = actionName->getCString();
        for (const QFApplicationCommandEntry& entry : kApplicationCommands) {
            if (entry.name == name) {
                entry.command(this, action);
                return;
            }
        }
    }
    QFResponder::performAction(action);
}

// When createNewDocument answers null, nothing is added.
void QFApplication::newDocument()
{
    if (QFDocument* document = createNewDocument())
        addDocument(document);
}

void QFApplication::openDocument()
{
    QFList* fileTypes = getDocumentFileTypes();
    QFAssertOr(fileTypes != 0, return);
    // No start folder, files rather than a folder, and several files allowed. A cancelled panel
    // gives an empty list, so the loop below opens nothing.
    QFList* paths = runOpenPanel(nullptr, fileTypes, false, true);
    beginWaitCursor();
    for (int32_t i = 0; i < paths->getCount(); i++)
        openDocumentAtPath(static_cast<QFFilePath*>(paths->getObjectAtIndex(i)));
    endWaitCursor();
}

// A document already open for the path only shows its windows and counts as success, without
// reading the file again. Otherwise a new document reads the file; only then is it added and the
// path moved to the front of the recent list. Both exits after beginWaitCursor call endWaitCursor.
bool QFApplication::openDocumentAtPath(QFFilePath* path)
{
    if (QFDocument* open = getDocumentForPath(path)) {
        open->showWindows();
        return true;
    }
    beginWaitCursor();
    QFDocument* document = createDocumentForPath(path);
    if (!document) {
        endWaitCursor();
        return false;
    }
    addDocument(document);
    addRecentDocument(path);
    endWaitCursor();
    return true;
}

QFDocument* QFApplication::getDocumentForPath(QFFilePath* path)
{
    QFAssertOr(path != 0, return nullptr);
    for (int32_t i = 0; i < _documents->getCount(); i++) {
        auto* document = static_cast<QFDocument*>(_documents->getObjectAtIndex(i));
        // A path matches only when it is the very object the document holds (pointer comparison),
        // not merely an equal path.
        if (document->getFilePath() == path)
            return document;
    }
    return nullptr;
}

QFDocument* QFApplication::createDocumentForPath(QFFilePath* path)
{
    // A document whose read fails is answered as null; it was never added to the application.
    QFDocument* document = createNewDocument();
    if (!document || !document->readFromFile(path))
        return nullptr;
    return document;
}

QFDocument* QFApplication::createDocument()
{
    return createNewDocument();
}

// Without a uiName it only logs and fails; the class description and qualifier are not used here.
// Otherwise a view controller is built from the named UI for a new document. Its window takes the
// UI name as geometry name when it has none and restores its saved geometry, and then the document
// is added.
bool QFApplication::openDocumentWithQualifier(QFClassDescription*, QFObject*, QFString* uiName)
{
    if (!uiName) {
        QFLog("QFApplication::openDocumentWithQualifier() should be implemented for uiName==0 by concrete subclasses");
        return false;
    }
    QFDocument* document = createNewDocument();
    if (!document)
        return false;
    QFDictionary* nameTable = QFAutorelease(QFNew<QFDictionary>());
    QFViewController* controller = QFViewController::createWithUIDocument(uiName, nameTable, document);
    document->addWindowController(controller);
    if (QFWindow* window = controller->getWindow()) {
        if (!window->getGeometryKey())
            window->setGeometryName(uiName);
        window->restoreGeometry();
    }
    addDocument(document);
    return true;
}

bool QFApplication::openDefaultDocumentWithQualifier(QFClassDescription* classDescription, QFObject* qualifier)
{
    return openDocumentWithQualifier(classDescription, qualifier, nullptr);
}

// Unlike openDocumentWithQualifier, noDocument builds the controller from the UI name alone. This
// method shows the window itself and never passes the new document, if any, to addDocument.
bool QFApplication::openDocumentWindowWithQualifier(bool noDocument, QFObject*, QFString* uiName)
{
    if (!uiName) {
        QFLog("QFApplication::openDocumentWithQualifier() should be implemented for uiName==0 by concrete subclasses");
        return false;
    }
    QFDocument* document = noDocument ? nullptr : createNewDocument();
    QFDictionary* nameTable = QFAutorelease(QFNew<QFDictionary>());
    QFViewController* controller = document ? QFViewController::createWithUIDocument(uiName, nameTable, document)
                                            : QFViewController::createWithUIName(uiName, nameTable);
    if (document)
        document->addWindowController(controller);
    if (QFWindow* window = controller->getWindow()) {
        if (!window->getGeometryKey())
            window->setGeometryName(uiName);
        window->restoreGeometry();
    }
    controller->showWindow();
    return true;
}

// Always raises; callers pass their line and file so that the message names the place.
void QFApplication::documentOperationNotImplemented(int32_t line, const char* file)
{
    QFExceptionRaise(QFSTR("QFNotImplementedException"), "Function at line %d not implemented yet in %s.", line, file);
}

// Rebuilds the entries after the window-menu anchor separator. It removes the run of
// QFChooseWindowAction items that follows the anchor, stopping at the first separator or other
// item. It then inserts one item per document window, in getWindows order. No anchor means no
// change; an anchor that is not a separator raises.
void QFApplication::updateWindowMenu()
{
    QFMenuItem* anchor = getWindowMenu();
    if (!anchor)
        return;
    if (!anchor->isSeparatorItem()) {
        QFExceptionRaise(QFSTR("QFNotImplementedException"), "The window menu's anchor is no separator.");
        return;
    }
    QFMenu* menu = anchor->getMenu();
    QFAssertOr(menu != 0, return);
    const int32_t anchorIndex = menu->getIndexOfItem(anchor);
    // The anchor's index stays valid during removal because only items after it are removed.
    while (anchorIndex + 1 < menu->getNumberOfItems()) {
        QFMenuItem* item = menu->getItemAtIndex(anchorIndex + 1);
        QFString* actionName = item->getActionName();
        if (item->isSeparatorItem() || !actionName || !actionName->isEqual(QFSTR("QFChooseWindowAction")))
            break;
        menu->removeItem(item);
    }
    QFList* windows = getWindows();
    int32_t listed = 0;
    for (int32_t i = 0; i < windows->getCount(); i++) {
        auto* window = static_cast<QFWindow*>(windows->getObjectAtIndex(i));
        if (!documentOfWindow(window))
            continue;
        QFMenuItem* item = QFAutorelease(QFNew<QFMenuItem>());
        item->setTitle(window->getTitle() ? window->getTitle() : QFSTR(""));
        item->setActionName(QFSTR("QFChooseWindowAction"));
        item->setTag(reinterpret_cast<intptr_t>(window));
        // Only the first kWindowKeyEquivalents listed windows get Command-1 to Command-8. `listed`
        // counts document windows only, so skipped windows leave no gap in the numbers.
        if (listed < kWindowKeyEquivalents)
            item->setKeyEquivalent(QFString::createWithFormat("Command-%i", listed + 1));
        menu->insertItemAtIndex(item, anchorIndex + 1 + listed);
        listed++;
    }
}

// Loads once and then answers the cached list. "RecentlyOpenedPosixPaths" wins, and when it exists
// the older "RecentlyOpenedFiles" key is removed. The older key is read only when the newer one is
// absent. With no preferences or neither key, the list starts empty.
QFList* QFApplication::getRecentDocuments()
{
    if (_recentDocuments)
        return _recentDocuments;
    QFList* paths = nullptr;
    if (QFPreferences* preferences = QFPreferences::getDefaultPreferences()) {
        QFObject* posixPaths = preferences->getObjectForKey(QFSTR("RecentlyOpenedPosixPaths"));
        QFObject* olderPaths = preferences->getObjectForKey(QFSTR("RecentlyOpenedFiles"));
        if (posixPaths) {
            paths = recentPathsFromPreference(posixPaths);
            if (olderPaths)
                preferences->setObjectForKey(nullptr, QFSTR("RecentlyOpenedFiles"));
        } else {
            paths = recentPathsFromPreference(olderPaths);
        }
    }
    _recentDocuments = QFNew<QFList>();
    if (paths)
        _recentDocuments->addObjectsFromList(paths);
    return _recentDocuments;
}

void QFApplication::addRecentDocument(QFFilePath* path)
{
    QFAssertOr(path != 0, return);
    QFList* recent = getRecentDocuments();
    // Removes every entry equal to the path, going backwards so that removals don't shift entries
    // still to be visited.
    for (int32_t i = recent->getCount() - 1; i >= 0; i--) {
        if (recent->getObjectAtIndex(i)->isEqual(path))
            recent->removeObjectAtIndex(i);
    }
    // New entry first, then the tail is trimmed: with 20 entries, adding a new path drops the
    // 21st. The whole list is written back as POSIX strings under the newer key and the menu is
    // rebuilt.
    recent->insertObjectAtIndex(path, 0);
    while (recent->getCount() > kRecentDocumentsLength)
        recent->removeObjectAtIndex(recent->getCount() - 1);
    if (QFPreferences* preferences = QFPreferences::getDefaultPreferences()) {
        QFList* posixPaths = QFAutorelease(QFNew<QFList>());
        for (int32_t i = 0; i < recent->getCount(); i++)
            posixPaths->addObject(static_cast<QFFilePath*>(recent->getObjectAtIndex(i))->getPosixPath());
        preferences->setObjectForKey(posixPaths, QFSTR("RecentlyOpenedPosixPaths"));
    }
    updateOpenRecentMenu();
}

void QFApplication::clearRecentDocuments()
{
    QFList* recent = getRecentDocuments();
    // An empty list returns without touching the preferences or the menu. Otherwise both keys are
    // set to empty lists.
    if (recent->getCount() == 0)
        return;
    recent->removeAllObjects();
    if (QFPreferences* preferences = QFPreferences::getDefaultPreferences()) {
        preferences->setObjectForKey(QFAutorelease(QFNew<QFList>()), QFSTR("RecentlyOpenedPosixPaths"));
        preferences->setObjectForKey(QFAutorelease(QFNew<QFList>()), QFSTR("RecentlyOpenedFiles"));
    }
    updateOpenRecentMenu();
}

// Rebuilds the submenu from scratch: one item per recent path, titled by its last component and
// enabled only when a file or folder is at that path now. A non-empty list also gets a separator
// and a Clear item aimed at this application. Auto-enabling is off so that these enabled states
// stay as set.
void QFApplication::updateOpenRecentMenu()
{
    QFMenuItem* recentItem = getOpenRecentMenu();
    if (!recentItem)
        return;
    QFMenu* menu = clearedSubmenu(recentItem);
    menu->setAutoenablesItems(false);
    QFList* recent = getRecentDocuments();
    for (int32_t i = 0; i < recent->getCount(); i++) {
        auto* path = static_cast<QFFilePath*>(recent->getObjectAtIndex(i));
        QFMenuItem* item = menu->addItemWithTitleActionKeyEquivalent(path->getLastPathComponent(), QFSTR("QFOpenRecentDocument"), nullptr);
        // Asked through a fresh path object: a path remembers a file it once found.
        QFFilePath* current = QFFilePath::createWithPosixPath(path->getPosixPath());
        item->setEnabled(current && (current->isFile() || current->isDirectory()));
    }
    if (recent->getCount() == 0)
        return;
    menu->addSeparatorItem();
    menu->addItemWithTitleActionKeyEquivalent(localized("Clear"), QFSTR("QFClearOpenRecentMenu"), nullptr)->setResponder(this);
}

// Does nothing when the submenu is missing or empty, as it is before updateOpenRecentMenu has
// filled it.
void QFApplication::popUpOpenRecentMenu()
{
    QFMenuItem* recentItem = getOpenRecentMenu();
    QFMenu* menu = recentItem ? recentItem->getSubmenu() : nullptr;
    if (menu && menu->getNumberOfItems() > 0)
        menu->popUpAtLocation(kRecentMenuPopUpLocation, -1, 0.0f, 0.0f);
}

// Adds a Scripting menu holding one Open Script item to the main menu. Further calls do nothing
// while _scriptingMenuItem is set. The item is retained so that removeScriptingMenu can take it
// out again.
void QFApplication::addScriptingMenu()
{
    if (_scriptingMenuItem)
        return;
    QFMenu* submenu = QFAutorelease(QFNew<QFMenu>());
    submenu->addItemWithTitleActionKeyEquivalent(localized("Open Script"), QFSTR("QFOpenScript"), nullptr);
    QFMenuItem* item = getMainMenu()->addItemWithTitleActionKeyEquivalent(localized("Scripting"), nullptr, nullptr);
    item->setSubmenu(submenu);
    _scriptingMenuItem = QFRetain(item);
}

void QFApplication::removeScriptingMenu()
{
    if (!_scriptingMenuItem)
        return;
    if (QFMenu* menu = _scriptingMenuItem->getMenu())
        menu->removeItem(_scriptingMenuItem);
    QFRelease(_scriptingMenuItem);
}

// Answers 1 for a null document and 2 for an unedited one without asking. The alert's buttons are
// Save, Cancel and Discard; terminate reads 0 as save, 1 as stop, and anything else as going on
// without saving.
int32_t QFApplication::runCloseQuestion(QFDocument* document)
{
    QFAssertOr(document != 0, return 1);
    if (!document->isDocumentEdited())
        return 2;
    QFString* name = fileNameOf(document);
    QFString* text = name ? QFString::createWithFormatString(localized("%@ has changes."), name) : localized("Document has changes.");
    return runAlertPanel(localized("Close"), text, localized("Save"), localized("Cancel"), localized("Discard"));
}

// Answers 2 for an unedited document without asking, and 1 when the document has no file to go
// back to. The alert has no third button.
int32_t QFApplication::runRevertQuestion(QFDocument* document)
{
    QFAssertOr(document != 0, return 1);
    if (!document->isDocumentEdited())
        return 2;
    QFString* name = fileNameOf(document);
    if (!name)
        return 1;
    QFString* text = QFString::createWithFormatString(
        localized("Do you want to revert to the most recently saved version of %@? Your changes will be lost."), name);
    return runAlertPanel(localized("Revert"), text, localized("Revert"), localized("Cancel"), nullptr);
}

// Asks only when at least one document is edited; the scan stops at the first one. With none
// edited it answers 2, which terminate treats as quitting at once. The buttons are Show, Cancel
// and Discard.
int32_t QFApplication::runQuitQuestion()
{
    QFAssertOr(_documents != 0, return 1);
    bool anyEdited = false;
    for (int32_t i = 0; i < _documents->getCount() && !anyEdited; i++)
        anyEdited = static_cast<QFDocument*>(_documents->getObjectAtIndex(i))->isDocumentEdited();
    if (!anyEdited)
        return 2;
    return runAlertPanel(localized("Quit"), localized("At least one document has unsaved changes."), localized("Show"),
        localized("Cancel"), localized("Discard"));
}

// An answer of 1 stops quitting and 0 reviews each edited document in turn; any other answer goes
// straight on. After that, _terminating is set, which also ends running modal loops. The
// will-terminate notification is posted at once, each window's geometry is saved from last to
// first, and the preferences are saved before the process exits.
void QFApplication::terminate()
{
    QFAssertOr(_documents != 0, return);
    const int32_t answer = runQuitQuestion();
    if (answer == 1)
        return;
    if (answer == 0) {
        // A copy: saving or closing may change the document list while we ask.
        QFList* documents = QFList::createWithList(_documents);
        for (int32_t i = 0; i < documents->getCount(); i++) {
            auto* document = static_cast<QFDocument*>(documents->getObjectAtIndex(i));
            if (!document->isDocumentEdited())
                continue;
            document->showWindows();
            // Here 2 (Discard) moves on to the next document with its changes unsaved.
            const int32_t close = runCloseQuestion(document);
            if (close == 1)
                return;
            // A save that fails (or is cancelled at the save panel) keeps the changes: stop
            // quitting rather than lose them.
            if (close == 0 && !document->saveDocument())
                return;
        }
    }
    _terminating = true;
    QFNotificationCenter::getDefaultCenter()->postNotificationWithStyle(QFSTR("QFApplicationWillTerminateNotification"), this, nullptr, QFPostNow);
    QFList* windows = QFList::createWithList(getWindows());
    for (int32_t i = windows->getCount() - 1; i >= 0; i--)
        static_cast<QFWindow*>(windows->getObjectAtIndex(i))->saveGeometry();
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    // Without default preferences it returns here, and the process does not exit.
    QFAssertOr(preferences != 0, return);
    preferences->save();
    exitProcess(0);
}

// Runs the current task's termination handlers first. std::exit then runs static destructors and
// atexit handlers but does not unwind the stack.
void QFApplication::exitProcess(int32_t code)
{
    QFTask::getCurrentTask()->runTerminationHandlers();
    std::exit(code);
}

void QFApplication::toggleAutosaveBugReport(QFAction* action)
{
    toggleBooleanPreference(action, QFSTR("autoSaveBugReport"));
}

void QFApplication::toggleAutocreateBugReport(QFAction* action)
{
    toggleBooleanPreference(action, QFSTR("autoCreateBugReportAfterCrash"));
}

QFString* QFApplication::getSystemInformation()
{
    // The info dictionary's description, or an empty string when there is no dictionary.
    QFDictionary* info = getInfoDictionary();
    return info ? info->getDescription() : QFSTR("");
}

QFDictionary* QFApplication::getVersionInfo()
{
    // The base class has no version information and answers null.
    return nullptr;
}
