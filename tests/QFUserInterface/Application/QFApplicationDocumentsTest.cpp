/*
 * These tests check the application's document, menu and quitting commands against a headless fake
 * display, with a temporary folder that holds the test files and the preferences file.
 * StandaloneSketch reads any existing file, counts its writes in a global, and makes one window.
 * StandaloneApplication returns menu items that tests assign and records exit codes instead of
 * exiting. Alerts go to a hook that answers from a scripted list and records what each one asked.
 * SetUp installs the display, pool and preferences before it makes the application. TearDown
 * orders out every window before it releases the application, fires the queued notifications and
 * drains the pool.
 */
#include "QFUserInterface/Application/QFApplication.h"

#include "Documents/QFUIDocumentFixture.h"

#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFUserInterface/Controllers/QFViewController.h"
#include "QFUserInterface/Documents/QFUIDLoader.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Services/QFDocument.h"
#include "QFUserInterface/Services/QFMenu.h"
#include "QFUserInterface/Services/QFMenuItem.h"
#include "QFUserInterface/Services/QFWindowController.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Windows/QFWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// What the stand-alone tests' documents were asked to write, and whether writing works.
struct StandaloneWrites {
    // Reset in SetUp and again for each quitting case.
    int32_t count = 0;
    // What writeToFile returns, so a case can make saving fail.
    bool succeeds = true;
};
StandaloneWrites gStandaloneWrites;

// A document read from any existing file, with one window titled after it.
class StandaloneSketch : public QFDocument {
public:
    // Succeeds for any existing file and records only its path; the file's content is never read.
    bool readFromFile(QFFilePath* path) override
    {
        if (!path->isFile())
            return false;
        setFilePath(path);
        return true;
    }
    // Counts the call and answers with the scripted result. Nothing is written to disk.
    bool writeToFile(QFFilePath*) override
    {
        gStandaloneWrites.count++;
        return gStandaloneWrites.succeeds;
    }
    void makeWindowControllers() override
    {
        QFWindowController* controller = QFAutorelease(QFNew<QFWindowController>());
        QFWindow* window = controller->createWindowWithStyleMask(QFClosableWindowMask | QFFloatingWindowMask);
        // A document with a file is titled by the file's last path component, as in the alert text
        // "edited.sketch has changes."; a new document is titled Untitled.
        window->setTitle(getFilePath() ? getFilePath()->getLastPathComponent() : QFSTR("Untitled"));
        addWindowController(controller);
    }

    // Leaves a step in the undo history, so the document has unsaved changes.
    void edit()
    {
        // Registers an undo step on a throwaway object, and closeFrame ends it as one step.
        // updateChangeState runs after the step exists, so the document's changed state takes the
        // step into account.
        getUndoManager()->registerUndoWithTarget(QFAutorelease(QFNew<QFObject>()), "initObject", "v");
        getUndoManager()->closeFrame();
        updateChangeState();
    }
};

// The application with a main menu's dynamic pieces, whose last quitting step is recorded.
class StandaloneApplication : public QFApplication {
public:
    QFClassDescription* getClassDescription() override
    {
        // Names this class with QFApplication as its superclass, and
        // QFMakeBare<StandaloneApplication> as its maker. The static slot is shared by every
        // instance.
        static constexpr QFClassRecord kRecord { "StandaloneApplication", "QFApplication", &QFMakeBare<StandaloneApplication> };
        static QFClassSlot slot;
        return slot.describe<QFApplication>(kRecord, this);
    }
    QFDocument* createNewDocument() override { return QFAutorelease(QFNew<StandaloneSketch>()); }
    // "sketch" is the only document file type.
    QFList* getDocumentFileTypes() override { return QFList::createWithObjects(QFSTR("sketch")); }
    // These menu getters return the fields below, which stay null until a test sets them. SetUp
    // sets recentItem, the window-menu test sets windowAnchor, and the undo test sets historyItem.
    QFMenuItem* getOpenRecentMenu() override { return recentItem; }
    QFMenuItem* getWindowMenu() override { return windowAnchor; }
    QFMenuItem* getUndoMenuItem() override { return undoItem; }
    QFMenuItem* getRedoMenuItem() override { return redoItem; }
    QFMenuItem* getUndoHistoryMenu() override { return historyItem; }

    QFMenuItem* recentItem = nullptr;
    QFMenuItem* windowAnchor = nullptr;
    QFMenuItem* undoItem = nullptr;
    QFMenuItem* redoItem = nullptr;
    QFMenuItem* historyItem = nullptr;
    // One code per call to exitProcess; quitting cases expect { 0 } or nothing.
    std::vector<int32_t> exitCodes;

protected:
    // Records the code instead of ending the test process, so a quit can be checked and the test
    // go on.
    void exitProcess(int32_t code) override { exitCodes.push_back(code); }
};

// Answers the alerts in turn and keeps their titles and texts.
struct StandaloneAlerts {
    // Answer for the alert with the same index. Alerts past the end of the list get 1.
    std::vector<int32_t> answers;
    std::vector<std::string> titles;
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
};

// The alert hook. A missing title or text is recorded as "(null)", and a missing button as "-".
// Buttons are joined with "|", so Save, Cancel and Discard become "Save|Cancel|Discard|". asked is
// the zero-based number of this alert: with answers { 0, 2 }, the first alert gets 0, the second
// 2, and any later one 1.
int32_t answerStandaloneAlert(QFString* title, QFString* text, QFString* first, QFString* second, QFString* third, void* context)
{
    auto* alerts = static_cast<StandaloneAlerts*>(context);
    alerts->titles.push_back(title ? title->getCString() : "(null)");
    alerts->texts.push_back(text ? text->getCString() : "(null)");
    std::string buttons;
    for (QFString* button : { first, second, third })
        buttons += std::string(button ? button->getCString() : "-") + "|";
    alerts->buttons.push_back(buttons);
    const size_t asked = alerts->titles.size() - 1;
    return asked < alerts->answers.size() ? alerts->answers[asked] : 1;
}

class QFApplicationDocumentsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Only one application may exist at a time, so a leftover from another test fails here.
        ASSERT_EQ(QFApplication::getApplication(), nullptr);
        char folderTemplate[] = "/tmp/fennic-standalone-XXXXXX";
        // mkdtemp replaces the XXXXXX and creates the folder, which TearDown removes.
        ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
        folder = folderTemplate;
        QFPlatformDisplay::installHeadless(&display);
        pool = QFNew<QFAutoreleasePool>();
        QFPreferences::setRegistryPath(nullptr);
        // With the registry off and the settings file inside the temporary folder, preferences
        // written by a test go to that folder.
        QFPreferences::setFilePath(QFFilePath::createWithPosixPath(QFString::createWithCString((folder + "/settings.xml").c_str())));
        preferences = QFPreferences::getDefaultPreferences();
        // Setting nullptr removes the stored recent lists and the bug-report setting, so every
        // test starts with none.
        for (const char* key : { "RecentlyOpenedPosixPaths", "RecentlyOpenedFiles", "autoSaveBugReport" })
            preferences->setObjectForKey(nullptr, QFString::createWithCString(key));
        gStandaloneWrites = StandaloneWrites {};
        // The application is created after the preferences are prepared, since the recent-list
        // test shows an application reading its recent list from them.
        application = QFNew<StandaloneApplication>();
        QFMenu* file = QFAutorelease(QFNew<QFMenu>());
        // The File menu is autoreleased into the fixture's pool, which lives until TearDown, so
        // recentItem stays valid during the test.
        application->recentItem = file->addItemWithTitleActionKeyEquivalent(QFSTR("Open Recent"), nullptr, nullptr);
        // &alerts becomes the hook's context argument.
        QFApplication::setAlertPanelHook(&answerStandaloneAlert, &alerts);
    }
    void TearDown() override
    {
        QFApplication::setAlertPanelHook(nullptr, nullptr);
        QFList* open = QFWindow::getOpenWindows();
        // The loop relies on orderOut removing the window from the open list; each pass takes the
        // last one.
        while (open->getCount() > 0)
            static_cast<QFWindow*>(open->getLastObject())->orderOut();
        QFRelease(application);
        // Notifications queued during the test are fired after the application is gone and before
        // the pool is drained.
        QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        pool->release();
        QFPlatformDisplay::installHeadless(nullptr);
        std::filesystem::remove_all(folder);
    }

    // A new file in the test's folder, as a path object.
    QFFilePath* makeFile(const std::string& name)
    {
        // The content is irrelevant: StandaloneSketch only checks that a file is there.
        std::ofstream(folder + "/" + name) << "sketch";
        return pathOf(folder + "/" + name);
    }
    // Each call makes a new path object, so two calls for the same text give equal but distinct
    // objects.
    static QFFilePath* pathOf(const std::string& text) { return QFFilePath::createWithPosixPath(QFString::createWithCString(text.c_str())); }

    std::vector<std::string> recentNames()
    {
        std::vector<std::string> names;
        QFList* recent = application->getRecentDocuments();
        for (int32_t i = 0; i < recent->getCount(); i++)
            names.push_back(textOf(static_cast<QFFilePath*>(recent->getObjectAtIndex(i))->getLastPathComponent()));
        return names;
    }

    StandaloneSketch* openSketch(const std::string& name)
    {
        EXPECT_TRUE(application->openDocumentAtPath(makeFile(name)));
        // Assumes the newly opened document is the last in the application's document list.
        return static_cast<StandaloneSketch*>(application->getDocuments()->getLastObject());
    }

    QFPlatformFakeDisplay display { nullptr };
    QFAutoreleasePool* pool = nullptr;
    QFPreferences* preferences = nullptr;
    StandaloneApplication* application = nullptr;
    StandaloneAlerts alerts;
    std::string folder;
};

TEST_F(QFApplicationDocumentsTest, TheApplicationAnswersForItsOwnCommandsAndForClosingAndRevertingOnlyWhenThereIsSomethingToDo)
{
    for (const char* name : { "-9998", "-9999", "QFTerminateApplication", "QFOpenDocument", "QFNewDocument", "newBugReport",
             "toggleAutocreateBugReportItem", "toggleAutosaveBugReportItem", "openBugReport", "openBetaCheckList", "newBetaCheckList",
             "openBetaCheckListEnvironment", "QFOpenPreferencesPanel", "QFShowInfoPanel", "QFHideInfoPanel", "QFOpenScript",
             "QFChooseWindowAction", "QFClearOpenRecentMenu", "QFRunOpenRecentMenuAction", "QFProvokeCrashAction",
             "QFProvokeAssertionAction", "QFProvokeExceptionAction", "QFProvokeExceptionWithinEventAction", "QFRunAppearanceEditorAction" })
        EXPECT_TRUE(application->respondsToAction(QFString::createWithCString(name))) << name;
    // "QFOpenRecentDocument" is answered only through a recent menu item, as the later tests
    // perform it; here it is asked with no item.
    for (const char* name : { "QFOpenRecentDocument", "QFUndo", "newBugReportWithCrashLog", "" })
        EXPECT_FALSE(application->respondsToAction(QFString::createWithCString(name))) << name;

    EXPECT_FALSE(application->respondsToAction(QFSTR("QFCloseDocumentWindow")));
    EXPECT_FALSE(application->respondsToAction(QFSTR("performRevert")));
    // Close needs a main document. Revert needs both a file and changes, so each of the two is
    // shown missing on its own first.
    application->newDocument();
    auto* untitled = static_cast<StandaloneSketch*>(application->getMainDocument());
    ASSERT_NE(untitled, nullptr);
    EXPECT_TRUE(application->respondsToAction(QFSTR("QFCloseDocumentWindow")));
    untitled->edit();
    EXPECT_FALSE(application->respondsToAction(QFSTR("performRevert"))) << "changes, but no file to revert to";

    StandaloneSketch* filed = openSketch("filed.sketch");
    EXPECT_EQ(application->getMainDocument(), filed);
    EXPECT_FALSE(application->respondsToAction(QFSTR("performRevert"))) << "a file, but no changes";
    filed->edit();
    EXPECT_TRUE(application->respondsToAction(QFSTR("performRevert")));
}

TEST_F(QFApplicationDocumentsTest, TheTwentyFirstDocumentDropsTheOldestRecentEntryAndReopeningMovesAnEntryToTheFront)
{
    std::vector<std::string> expected;
    for (int32_t i = 1; i <= 21; i++) {
        // Each new name is put at the front, so expected ends up with doc21 first and doc1 last.
        // pop_back then drops doc1, leaving 20 entries.
        openSketch("doc" + std::to_string(i) + ".sketch");
        expected.insert(expected.begin(), "doc" + std::to_string(i) + ".sketch");
    }
    expected.pop_back();
    EXPECT_EQ(recentNames(), expected) << "at most 20, most recent first, the first opened gone";

    // An equal path made anew is another object: it opens a second document of the same file
    // and moves the entry to the front without a duplicate.
    EXPECT_TRUE(application->openDocumentAtPath(pathOf(folder + "/doc5.sketch")));
    EXPECT_EQ(application->getDocuments()->getCount(), 22);
    std::vector<std::string> moved = expected;
    moved.erase(std::find(moved.begin(), moved.end(), "doc5.sketch"));
    moved.insert(moved.begin(), "doc5.sketch");
    EXPECT_EQ(recentNames(), moved);

    // The list is stored as plain path texts under the current key, with the same order and
    // 20-entry limit as the list in memory.
    auto* stored = dynamic_cast<QFList*>(preferences->getObjectForKey(QFSTR("RecentlyOpenedPosixPaths")));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->getCount(), 20);
    EXPECT_EQ(textOf(static_cast<QFString*>(stored->getFirstObject())), folder + "/doc5.sketch");
}

TEST_F(QFApplicationDocumentsTest, OpeningThePathOfAnOpenDocumentShowsItAndAddsNoRecentEntry)
{
    StandaloneSketch* first = openSketch("first.sketch");
    StandaloneSketch* second = openSketch("second.sketch");
    QFFilePath* firstPath = first->getFilePath();
    EXPECT_EQ(application->getMainDocument(), second);
    EXPECT_EQ(application->getDocumentForPath(firstPath), first);
    // getDocumentForPath matches the very path object, so an equal path made anew finds nothing.
    EXPECT_EQ(application->getDocumentForPath(pathOf(folder + "/first.sketch")), nullptr) << "found by identity only";

    // From the recent menu: "first" is the second entry, and its item the second item.
    QFMenu* recentMenu = application->recentItem->getSubmenu();
    ASSERT_NE(recentMenu, nullptr);
    QFAction* action = QFAction::createWithName(QFSTR("QFOpenRecentDocument"));
    action->setMenuItem(recentMenu->getItemAtIndex(1));
    // The action takes its target from the menu item it carries.
    application->performAction(action);

    EXPECT_EQ(application->getDocuments()->getCount(), 2);
    EXPECT_EQ(application->getMainDocument(), first) << "its window came to the front";
    // The order is unchanged: bringing an open document forward neither adds nor moves an entry.
    EXPECT_EQ(recentNames(), (std::vector<std::string> { "second.sketch", "first.sketch" }));
}

TEST_F(QFApplicationDocumentsTest, AFileThatCannotBeReadOpensNothing)
{
    // The file does not exist, so readFromFile fails. No document, recent entry or window is left
    // behind.
    EXPECT_FALSE(application->openDocumentAtPath(pathOf(folder + "/missing.sketch")));
    EXPECT_EQ(application->getDocuments()->getCount(), 0);
    EXPECT_TRUE(recentNames().empty());
    EXPECT_EQ(QFWindow::getOpenWindows()->getCount(), 0);
}

TEST_F(QFApplicationDocumentsTest, TheRecentMenuListsEachEntryEnabledWhileItsFileIsThereAndEndsWithClear)
{
    openSketch("kept.sketch");
    openSketch("gone.sketch");
    // The file is removed after it was opened, so only its menu item changes.
    std::filesystem::remove(folder + "/gone.sketch");
    application->updateOpenRecentMenu();

    QFMenu* menu = application->recentItem->getSubmenu();
    ASSERT_NE(menu, nullptr);
    // With auto-enabling off, the enabled flags read below are the ones the update set.
    EXPECT_FALSE(menu->autoenablesItems());
    // Two entries, a separator and Clear.
    ASSERT_EQ(menu->getNumberOfItems(), 4);
    struct Row {
        const char* title;
        const char* action;
        bool enabled;
    };
    // gone.sketch was opened last, so it comes first, and it is disabled because its file no
    // longer exists.
    const Row rows[] = { { "gone.sketch", "QFOpenRecentDocument", false }, { "kept.sketch", "QFOpenRecentDocument", true } };
    for (int32_t i = 0; i < 2; i++) {
        QFMenuItem* item = menu->getItemAtIndex(i);
        EXPECT_EQ(textOf(item->getTitle()), rows[i].title);
        EXPECT_EQ(textOf(item->getActionName()), rows[i].action);
        EXPECT_EQ(item->isEnabled(), rows[i].enabled) << rows[i].title;
    }
    EXPECT_TRUE(menu->getItemAtIndex(2)->isSeparatorItem());
    QFMenuItem* clear = menu->getItemAtIndex(3);
    EXPECT_EQ(textOf(clear->getActionName()), "QFClearOpenRecentMenu");
    EXPECT_EQ(clear->getResponder(), application);

    application->performAction(QFAction::createWithName(QFSTR("QFClearOpenRecentMenu")));
    EXPECT_TRUE(recentNames().empty());
    EXPECT_EQ(menu->getNumberOfItems(), 0) << "no Clear item without entries";
    // Clearing stores empty lists under both keys instead of removing them.
    for (const char* key : { "RecentlyOpenedPosixPaths", "RecentlyOpenedFiles" }) {
        auto* stored = dynamic_cast<QFList*>(preferences->getObjectForKey(QFString::createWithCString(key)));
        ASSERT_NE(stored, nullptr) << key;
        EXPECT_EQ(stored->getCount(), 0) << key;
    }
}

TEST_F(QFApplicationDocumentsTest, TheRecentListFromThePreferencesKeepsOnlyAbsolutePathTexts)
{
    struct Case {
        const char* name;
        QFObject* posixPaths;
        QFObject* olderPaths;
        std::vector<std::string> expected;
        bool olderKeyRemains;
    };
    // Only "/songs/a.sketch" and "/songs/c.sketch" are kept. The number, the relative text, the
    // empty text, "/" and the nested list are all dropped.
    QFList* mixed = QFList::createWithObjects(QFSTR("/songs/a.sketch"), QFNumber::createWithInt(7), QFSTR("relative/b.sketch"), QFSTR(""),
        QFSTR("/"), QFList::createWithObjects(QFSTR("/nested")), QFSTR("/songs/c.sketch"));
    // The older form holds a path object and two texts. The path object and the absolute text are
    // kept, and the relative one is dropped.
    QFList* older = QFList::createWithObjects(pathOf("/old/d.sketch"), QFSTR("/old/e.sketch"), QFSTR("old/f.sketch"));
    const Case cases[] = {
        { "the current form skips what is no absolute path text", mixed, nullptr, { "/songs/a.sketch", "/songs/c.sketch" }, false },
        { "with both forms the current one wins and the older key goes", QFList::createWithObjects(QFSTR("/songs/a.sketch")), older,
            { "/songs/a.sketch" }, false },
        { "the older form alone is read as stored", nullptr, older, { "/old/d.sketch", "/old/e.sketch" }, true },
        { "a stored value that is no list gives no entries", QFSTR("/songs/a.sketch"), nullptr, {}, false },
        { "nothing stored", nullptr, nullptr, {}, false },
    };
    for (const Case& c : cases) {
        preferences->setObjectForKey(c.posixPaths, QFSTR("RecentlyOpenedPosixPaths"));
        preferences->setObjectForKey(c.olderPaths, QFSTR("RecentlyOpenedFiles"));
        // A new application for each case reads the values stored just before, and is released
        // before the next case.
        StandaloneApplication* reader = QFNew<StandaloneApplication>();
        QFList* recent = reader->getRecentDocuments();
        std::vector<std::string> paths;
        for (int32_t i = 0; i < recent->getCount(); i++)
            paths.push_back(textOf(static_cast<QFFilePath*>(recent->getObjectAtIndex(i))->getPosixPath()));
        EXPECT_EQ(paths, c.expected) << c.name;
        // The older key is removed when the current key is also stored; read alone, it stays in
        // the preferences.
        EXPECT_EQ(preferences->getObjectForKey(QFSTR("RecentlyOpenedFiles")) != nullptr, c.olderKeyRemains) << c.name;
        QFRelease(reader);
    }
}

TEST_F(QFApplicationDocumentsTest, TenDocumentWindowsGiveTenWindowItemsAndTheFirstEightKeyEquivalents)
{
    QFMenu* windowMenu = QFAutorelease(QFNew<QFMenu>());
    windowMenu->addItemWithTitleActionKeyEquivalent(QFSTR("Minimize"), QFSTR("QFMiniaturize"), nullptr);
    // The window items go between this anchor separator and the trailer separator.
    application->windowAnchor = windowMenu->addSeparatorItem();
    QFMenuItem* trailer = windowMenu->addSeparatorItem();

    for (int32_t i = 1; i <= 10; i++)
        openSketch("w" + std::to_string(i) + ".sketch");
    // A window with no document, used to show that it is left out of the window items.
    QFWindow* loose = QFAutorelease(QFNew<QFWindow>());
    loose->initWithStyleMask(QFClosableWindowMask | QFFloatingWindowMask);
    loose->setTitle(QFSTR("Palette"));
    loose->makeKeyAndOrderFront();

    // Twice: the second pass replaces the items of the first.
    application->updateWindowMenu();
    application->updateWindowMenu();
    ASSERT_EQ(windowMenu->getNumberOfItems(), 13);
    EXPECT_EQ(windowMenu->getItemAtIndex(12), trailer);
    QFList* windows = QFWindow::getOpenWindows();
    int32_t listed = 0;
    for (int32_t i = 0; i < windows->getCount(); i++) {
        auto* window = static_cast<QFWindow*>(windows->getObjectAtIndex(i));
        if (window == loose)
            continue;
        QFMenuItem* item = windowMenu->getItemAtIndex(2 + listed);
        // The tag holds the window's address, and choosing the item brings that window forward.
        EXPECT_EQ(item->getTag(), reinterpret_cast<intptr_t>(window)) << "open-window order";
        EXPECT_EQ(textOf(item->getTitle()), textOf(window->getTitle()));
        EXPECT_EQ(textOf(item->getActionName()), "QFChooseWindowAction");
        // Only the first eight items get Command-1 to Command-8; the ninth and tenth have no key
        // equivalent.
        const std::string key = listed < 8 ? "Command-" + std::to_string(listed + 1) : "";
        EXPECT_EQ(item->getKeyEquivalent() ? textOf(item->getKeyEquivalent()) : "", key) << listed;
        listed++;
    }
    EXPECT_EQ(listed, 10);

    // Index 11 is the tenth window item, since the first sits at index 2.
    QFMenuItem* last = windowMenu->getItemAtIndex(11);
    QFAction* choose = QFAction::createWithName(QFSTR("QFChooseWindowAction"));
    choose->setMenuItem(last);
    application->performAction(choose);
    EXPECT_EQ(reinterpret_cast<intptr_t>(application->getKeyWindow()), last->getTag());

    // With the anchor moved to Minimize, a non-separator item, the update raises this exception.
    application->windowAnchor = windowMenu->getItemAtIndex(0);
    EXPECT_EQ(raisedExceptionName([&] { application->updateWindowMenu(); }), "QFNotImplementedException");
}

TEST_F(QFApplicationDocumentsTest, AnUndoHistoryOfTwentyFiveStepsShowsTheTwentyNewest)
{
    QFMenu* edit = QFAutorelease(QFNew<QFMenu>());
    application->historyItem = edit->addItemWithTitleActionKeyEquivalent(QFSTR("History"), nullptr, nullptr);
    QFUndoManager* manager = QFAutorelease(QFNew<QFUndoManager>());
    QFObject* target = QFAutorelease(QFNew<QFObject>());
    for (int32_t i = 1; i <= 25; i++) {
        manager->registerUndoWithTarget(target, "initObject", "v");
        manager->setActionName(QFString::createWithFormat("Step %d", i));
        manager->closeFrame();
    }
    // The update reads the current undo manager, so it is set only around that call and cleared
    // after.
    QFUndoManager::setCurrentUndoManager(manager);
    application->updateUndoMenu();
    QFUndoManager::setCurrentUndoManager(nullptr);

    QFMenu* steps = application->historyItem->getSubmenu();
    ASSERT_NE(steps, nullptr);
    // Twenty-five steps, but only twenty items.
    ASSERT_EQ(steps->getNumberOfItems(), 20);
    QFList* titles = manager->getUndoMenuTitles();
    for (int32_t i = 0; i < 20; i++) {
        QFMenuItem* item = steps->getItemAtIndex(i);
        // The tags run from −20 for the first item to −1 for the last. The item at index i shows
        // undo title 19 − i, so the first item shows the 20th title and the last shows the first.
        EXPECT_EQ(item->getTag(), i - 20);
        EXPECT_EQ(textOf(item->getTitle()), textOf(static_cast<QFString*>(titles->getObjectAtIndex(19 - i))));
    }
}

TEST_F(QFApplicationDocumentsTest, QuittingAsksFirstAndStopsWhereTheUserCancels)
{
    struct Case {
        const char* name;
        bool edited;
        std::vector<int32_t> answers;
        bool quits;
        int32_t alertsShown;
        int32_t writes;
        bool writesSucceed;
    };
    // The answers index the alert's buttons, as the recorded button texts show: 0 is Show or Save,
    // 1 is Cancel, and 2 is Discard. Only edited.sketch is ever changed, so at most one close
    // question follows the quit question.
    const Case cases[] = {
        { "nothing edited quits without asking", false, {}, true, 0, 0, true },
        { "Cancel at the quit question", true, { 1 }, false, 1, 0, true },
        { "Show, then Cancel at the close question", true, { 0, 1 }, false, 2, 0, true },
        { "Show, then Discard", true, { 0, 2 }, true, 2, 0, true },
        { "Show, then Save", true, { 0, 0 }, true, 2, 1, true },
        { "Show, then a Save that fails", true, { 0, 0 }, false, 2, 1, false },
        { "Discard quits without asking per document", true, { 2 }, true, 1, 0, true },
    };
    for (const Case& c : cases) {
        // Each case starts from a new application, so a case that quit does not carry its
        // terminating state into the next.
        QFRelease(application);
        application = QFNew<StandaloneApplication>();
        alerts = StandaloneAlerts {};
        alerts.answers = c.answers;
        gStandaloneWrites = StandaloneWrites {};
        gStandaloneWrites.succeeds = c.writesSucceed;
        openSketch("clean.sketch");
        StandaloneSketch* edited = openSketch("edited.sketch");
        if (c.edited)
            edited->edit();

        application->performAction(QFAction::createWithName(QFSTR("QFTerminateApplication")));

        EXPECT_EQ(application->isTerminating(), c.quits) << c.name;
        EXPECT_EQ(application->exitCodes, c.quits ? std::vector<int32_t> { 0 } : std::vector<int32_t> {}) << c.name;
        EXPECT_EQ(static_cast<int32_t>(alerts.titles.size()), c.alertsShown) << c.name;
        EXPECT_EQ(gStandaloneWrites.count, c.writes) << c.name;
        if (c.alertsShown >= 1) {
            EXPECT_EQ(alerts.titles[0], "Quit") << c.name;
            EXPECT_EQ(alerts.texts[0], "At least one document has unsaved changes.") << c.name;
            EXPECT_EQ(alerts.buttons[0], "Show|Cancel|Discard|") << c.name;
        }
        if (c.alertsShown >= 2) {
            EXPECT_EQ(alerts.titles[1], "Close") << c.name;
            EXPECT_EQ(alerts.texts[1], "edited.sketch has changes.") << c.name;
            EXPECT_EQ(alerts.buttons[1], "Save|Cancel|Discard|") << c.name;
            // Show brings the edited document's window forward before its close question is asked.
            EXPECT_EQ(application->getMainDocument(), edited) << "its window was shown first; " << c.name;
        }
        // The windows are ordered out before the next case's application opens its own documents.
        QFList* open = QFWindow::getOpenWindows();
        while (open->getCount() > 0)
            static_cast<QFWindow*>(open->getLastObject())->orderOut();
    }
}

TEST_F(QFApplicationDocumentsTest, TheCloseAndRevertQuestionsAskOnlyAboutChangesThatCanBeDealtWith)
{
    application->newDocument();
    auto* untitled = static_cast<StandaloneSketch*>(application->getMainDocument());
    StandaloneSketch* filed = openSketch("song.sketch");

    // Without changes, both questions give 2 and show no alert.
    EXPECT_EQ(application->runCloseQuestion(filed), 2);
    EXPECT_EQ(application->runRevertQuestion(filed), 2);
    EXPECT_TRUE(alerts.titles.empty());

    untitled->edit();
    filed->edit();
    // The untitled document has no file, so the revert question gives 1 without asking.
    EXPECT_EQ(application->runRevertQuestion(untitled), 1) << "nothing saved to revert to";
    EXPECT_TRUE(alerts.titles.empty());

    // The close question is answered 2, Discard, and the revert question 0, Revert; each call
    // returns the answer it got.
    alerts.answers = { 2, 0 };
    EXPECT_EQ(application->runCloseQuestion(untitled), 2);
    EXPECT_EQ(application->runRevertQuestion(filed), 0);
    ASSERT_EQ(alerts.titles.size(), 2u);
    // An untitled document's close text does not name it.
    EXPECT_EQ(alerts.texts[0], "Document has changes.");
    EXPECT_EQ(alerts.titles[1], "Revert");
    EXPECT_EQ(alerts.texts[1], "Do you want to revert to the most recently saved version of song.sketch? Your changes will be lost.");
    EXPECT_EQ(alerts.buttons[1], "Revert|Cancel|-|");
}

TEST_F(QFApplicationDocumentsTest, CommandsOnPreferencesFoldersAndTheScriptingMenu)
{
    QFMenuItem* item = QFAutorelease(QFNew<QFMenuItem>());
    item->setActionName(QFSTR("toggleAutosaveBugReportItem"));
    for (bool expected : { true, false }) {
        // No name is given: the action named by the menu item, toggleAutosaveBugReportItem, is
        // performed. Each run flips both the stored setting and the item's check mark, first to
        // true, then back to false.
        QFAction* toggle = QFAction::createWithName(nullptr);
        toggle->setMenuItem(item);
        application->performAction(toggle);
        EXPECT_EQ(preferences->getBoolForKey(QFSTR("autoSaveBugReport")), expected);
        EXPECT_EQ(item->isChecked(), expected);
    }

    const std::string nested = folder + "/a/b/c";
    // The action is performed by this name as written, and it creates every missing folder on the
    // path.
    QFAction* create = QFAction::createWithName(QFSTR("_ create directoy"));
    create->setUserInfo(QFDictionary::createWithObjectsAndKeys(QFString::createWithCString(nested.c_str()), QFSTR("path")));
    application->performAction(create);
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    std::ofstream(folder + "/plain") << "x";
    // A path below a plain file cannot be created, so the action raises with this reason.
    create->setUserInfo(QFDictionary::createWithObjectsAndKeys(QFString::createWithCString((folder + "/plain/sub").c_str()), QFSTR("path")));
    EXPECT_EQ(raisedExceptionReason([&] { application->performAction(create); }), "Cannot create dirs.");
    create->setUserInfo(nullptr);
    // Without user info there is no path, and the action does nothing.
    EXPECT_EQ(raisedExceptionName([&] { application->performAction(create); }), "") << "nothing without a path";

    EXPECT_EQ(raisedExceptionName([&] { application->performAction(QFAction::createWithName(QFSTR("QFProvokeExceptionAction"))); }),
        "QFTestException");
    EXPECT_EQ(raisedExceptionName([&] { application->performAction(QFAction::createWithName(QFSTR("QFProvokeAssertionAction"))); }),
        "QFAssertionException");
    QFWindow* window = QFAutorelease(QFNew<QFWindow>());
    window->initWithStyleMask(QFClosableWindowMask | QFFloatingWindowMask);
    // The action only sets a flag; the exception comes from the next event a window dispatches.
    application->performAction(QFAction::createWithName(QFSTR("QFProvokeExceptionWithinEventAction")));
    EXPECT_TRUE(application->isProvokingExceptionInEvent());
    QFEvent* key = QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("a"), 0, u'A');
    EXPECT_EQ(raisedExceptionReason([&] { window->getRootView()->dispatchEvent(key); }), "Event exception handling test.");
    // The flag is cleared by the event that raised, so the second dispatch of the same key event
    // raises nothing.
    EXPECT_FALSE(application->isProvokingExceptionInEvent());
    EXPECT_EQ(raisedExceptionName([&] { window->getRootView()->dispatchEvent(key); }), "") << "one event raises, not every one";

    QFMenu* mainMenu = application->getMainMenu();
    const int32_t before = mainMenu->getNumberOfItems();
    // Added twice, but the main menu gains one Scripting item.
    application->addScriptingMenu();
    application->addScriptingMenu();
    ASSERT_EQ(mainMenu->getNumberOfItems(), before + 1);
    QFMenuItem* scripting = mainMenu->getLastItem();
    EXPECT_EQ(textOf(scripting->getTitle()), "Scripting");
    ASSERT_TRUE(scripting->hasSubmenu());
    EXPECT_EQ(textOf(scripting->getSubmenu()->getItemAtIndex(0)->getActionName()), "QFOpenScript");
    application->removeScriptingMenu();
    EXPECT_EQ(mainMenu->getNumberOfItems(), before);
}

TEST_F(QFApplicationDocumentsTest, ADocumentOpensWithTheWindowOfAUIDocumentAndItsController)
{
    QFUIDocumentFolder uiFolder;
    QFUIDLoader::addResourceSearchPath(uiFolder.filePath());
    QFUIDocumentBuilder doc;
    // A 240 × 120 window whose root view holds one field view, owned by a QFViewController
    // connected to the window through its window outlet.
    const int window = doc.window(240, 120, doc.rootView(240, 120, { doc.view(10, 10, 80, 20, "field") }), "Window");
    const int owner = doc.owner("QFViewController");
    doc.connect(owner, "window", window);
    doc.write(uiFolder / "StandaloneSketchWindow.qfui", { window, owner });

    // Opening by UI name loads the file written above from the search path. The document gets the
    // loaded controller as its only window controller, and the window becomes key.
    EXPECT_TRUE(application->openDocumentWithQualifier(nullptr, nullptr, QFSTR("StandaloneSketchWindow")));
    ASSERT_EQ(application->getDocuments()->getCount(), 1);
    auto* document = static_cast<QFDocument*>(application->getDocuments()->getFirstObject());
    ASSERT_EQ(document->getWindowControllers()->getCount(), 1) << "the loaded controller, no other";
    auto* controller = dynamic_cast<QFViewController*>(document->getWindowControllers()->getFirstObject());
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->getWindow(), nullptr);
    EXPECT_EQ(controller->getDocument(), document);
    EXPECT_EQ(application->getKeyWindow(), controller->getWindow());
    EXPECT_NE(controller->getWindow()->getGeometryKey(), nullptr);

    // The same UI opened as a lone window adds no document; its controller is new and has no
    // document.
    EXPECT_TRUE(application->openDocumentWindowWithQualifier(true, nullptr, QFSTR("StandaloneSketchWindow")));
    EXPECT_EQ(application->getDocuments()->getCount(), 1) << "a window without a document";
    QFWindow* lone = application->getKeyWindow();
    ASSERT_NE(lone, nullptr);
    EXPECT_NE(lone, controller->getWindow());
    ASSERT_NE(lone->getWindowController(), nullptr);
    EXPECT_EQ(lone->getWindowController()->getDocument(), nullptr);

    bool answered = true;
    // With no UI name, the base application only logs this message and returns false.
    EXPECT_NE(capturedLog([&] { answered = application->openDefaultDocumentWithQualifier(nullptr, nullptr); })
                  .find("should be implemented for uiName==0 by concrete subclasses"),
        std::string::npos);
    EXPECT_FALSE(answered);
    // An unknown UI name raises a resource exception, and no half-made document is added.
    EXPECT_EQ(raisedExceptionName([&] { application->openDocumentWithQualifier(nullptr, nullptr, QFSTR("NoSuchStandaloneDocument")); }),
        "QFResourceException");
    EXPECT_EQ(application->getDocuments()->getCount(), 1) << "a document that cannot load is not added";
}

} // namespace

} // namespace FENNIC_TEST_UNIT
