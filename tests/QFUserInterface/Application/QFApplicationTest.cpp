/*
 * Tests the process-wide application object through a fixture that installs a headless fake
 * display, opens an autorelease pool, creates a test application and routes every alert panel
 * through a hook. The hook writes what each alert showed into a shared record and returns the
 * button the test chose. The tests cover alerts, choosing the key and main windows, queued window
 * notifications, the info dictionary, shared file types, documents and the undo menu, wait
 * cursors, the Escape key, short cuts and the resource check. TearDown runs in a fixed order: it
 * orders windows out, releases the application, flushes queued notifications, releases the pool,
 * then removes the display.
 */
#include "QFUserInterface/Application/QFApplication.h"

#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Services/QFDocument.h"
#include "QFUserInterface/Services/QFMenu.h"
#include "QFUserInterface/Services/QFMenuItem.h"
#include "QFUserInterface/Services/QFShortCutHandler.h"
#include "QFUserInterface/Services/QFWindowController.h"
#include "QFUserInterface/Windows/QFWindow.h"
#include "QFUserInterfaceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

/** What an alert showed, and the button the test presses. */
struct AlertRecord {
    // The value the hook returns as the pressed button; tests set it before calling runAlertPanel.
    int32_t pressed = 0;
    // Counts hook calls, so a test can tell whether an alert reached the hook at all.
    int32_t shown = 0;
    // Title, text and the three button titles, in that order, with "(null)" standing for a null
    // string.
    std::vector<std::string> seen;
    // Read inside the hook while the alert runs; -1 means no alert has been shown yet.
    int32_t panelNesting = -1;
    int32_t alerts = -1;
};

std::string textOrNull(QFString* text)
{
    return text ? text->getCString() : "(null)";
}

// Matches the alert hook's signature; context is the AlertRecord passed to setAlertPanelHook, so
// no real panel is ever shown.
int32_t pressButton(QFString* title, QFString* text, QFString* first, QFString* second, QFString* third, void* context)
{
    auto* record = static_cast<AlertRecord*>(context);
    record->shown++;
    record->seen = { textOrNull(title), textOrNull(text), textOrNull(first), textOrNull(second), textOrNull(third) };
    // Captured during the alert, because runAlertPanel sets both counts back to zero once it
    // returns.
    record->panelNesting = QFApplication::getApplication()->getPanelNestingCount();
    record->alerts = QFApplication::getApplication()->getAlertCount();
    return record->pressed;
}

class QFApplicationTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The application is a process-wide singleton, so one left over from an earlier test would
        // make every check here wrong.
        ASSERT_EQ(QFApplication::getApplication(), nullptr);
        // Floating windows get their native windows from a headless display, and go (in a pool
        // of their own) before it does.
        QFPlatformDisplay::installHeadless(&display);
        pool = QFNew<QFAutoreleasePool>();
        application = QFNew<QFTestApplication>();
        // From here on every runAlertPanel call ends in pressButton, which writes into this
        // fixture's record.
        QFApplication::setAlertPanelHook(&pressButton, &record);
    }
    void TearDown() override
    {
        // Cleared first, so nothing that runs during teardown calls back into a record that is
        // about to be destroyed.
        QFApplication::setAlertPanelHook(nullptr, nullptr);
        QFList* open = QFWindow::getOpenWindows();
        // Each orderOut has to take its window off the open list, or this loop would never end.
        while (open->getCount() > 0)
            static_cast<QFWindow*>(open->getLastObject())->orderOut();
        // Releases whichever object the fixture pointer holds at this point; tests that replace
        // the application also update the pointer so it is released here.
        QFRelease(application);
        // Queued notifications hold their windows.
        QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        // Releasing the pool frees the autoreleased windows, after the notifications that hold
        // them have been delivered.
        pool->release();
        QFPlatformDisplay::installHeadless(nullptr);
    }

    QFWindow* windowWithStyle(int32_t styleMask)
    {
        // Autoreleased, so the fixture's pool owns the window and frees it in TearDown.
        QFWindow* window = QFAutorelease(QFNew<QFWindow>());
        window->initWithStyleMask(styleMask);
        return window;
    }

    // Built with a null argument, which is the same slot a keyboard fills in the Escape test, so
    // this display has no keyboard.
    QFPlatformFakeDisplay display { nullptr };
    QFAutoreleasePool* pool = nullptr;
    QFTestApplication* application = nullptr;
    AlertRecord record;
};

TEST_F(QFApplicationTest, TheHookAnswersForTheUserAndSeesTheButtonsThatExist)
{
    struct Case {
        QFString* first;
        QFString* second;
        QFString* third;
        std::vector<std::string> buttons;
    };
    // A null or empty first button becomes "OK", an empty second button counts as given, and an
    // empty third button stays null.
    const Case cases[] {
        { nullptr, nullptr, nullptr, { "OK", "(null)", "(null)" } },
        { QFSTR(""), QFSTR("Cancel"), QFSTR(""), { "OK", "Cancel", "(null)" } },
        { QFSTR("Always Update"), QFSTR("Don't Update"), QFSTR("Ask"), { "Always Update", "Don't Update", "Ask" } },
    };
    for (const Case& c : cases) {
        record.pressed = 1;
        // The hook's return value comes back unchanged as the result of runAlertPanel.
        EXPECT_EQ(application->runAlertPanel(QFSTR("Title"), QFSTR("Text"), c.first, c.second, c.third), 1);
        // Skips the first two recorded entries (title and text) and compares only the three button
        // titles.
        EXPECT_EQ(std::vector<std::string>(record.seen.begin() + 2, record.seen.end()), c.buttons);
    }
    record.pressed = 0;
    // A null title is allowed; only the text is required.
    EXPECT_EQ(application->runAlertPanel(nullptr, QFSTR("Only text"), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(record.seen[0], "(null)");
    EXPECT_EQ(record.seen[1], "Only text");
}

TEST_F(QFApplicationTest, AnAlertWithoutTextIsRefused)
{
    // The missing text is caught by an assertion before the hook runs, which is why shown stays at
    // zero.
    EXPECT_EQ(raisedExceptionName([&] { application->runAlertPanel(QFSTR("Title"), nullptr, nullptr, nullptr, nullptr); }),
              "QFAssertionException");
    EXPECT_EQ(record.shown, 0);
}

// Stands in for an alert that fails, so the test can check that the counts are still restored
// after an exception.
int32_t raiseInAlert(QFString*, QFString*, QFString*, QFString*, QFString*, void*)
{
    QFExceptionRaise(QFSTR("QFAlertTestException"), "the alert failed");
    return 0;
}

TEST_F(QFApplicationTest, AnAlertCountsAsAPanelAndAnAlertWhileItRunsAlsoWhenItFails)
{
    application->runAlertPanel(nullptr, QFSTR("Text"), nullptr, nullptr, nullptr);
    // Both counts are 1 inside the hook and fall back to 0 afterwards, because one alert is
    // running and it counts as a panel too.
    EXPECT_EQ(record.panelNesting, 1);
    EXPECT_EQ(record.alerts, 1);
    EXPECT_EQ(application->getPanelNestingCount(), 0);
    EXPECT_EQ(application->getAlertCount(), 0);

    QFApplication::setAlertPanelHook(&raiseInAlert, nullptr);
    EXPECT_EQ(raisedExceptionName([&] { application->runAlertPanel(nullptr, QFSTR("Text"), nullptr, nullptr, nullptr); }),
              "QFAlertTestException");
    // The counts drop back even though the hook raised, so the exception does not leave the
    // application thinking a panel is still open.
    EXPECT_EQ(application->getPanelNestingCount(), 0);
    EXPECT_EQ(application->getAlertCount(), 0);
}

TEST_F(QFApplicationTest, OnlyTheFirstApplicationBecomesTheProcesssOneAndItsEndClearsIt)
{
    // A second application does not replace the one already registered, and releasing it leaves
    // that registration alone.
    QFApplication* second = QFNew<QFApplication>();
    EXPECT_EQ(QFApplication::getApplication(), application);
    QFRelease(second);
    EXPECT_EQ(QFApplication::getApplication(), application);

    // Releasing the registered application clears the slot, so a new instance takes its place; the
    // fixture pointer is updated so TearDown releases the new one.
    QFRelease(application);
    EXPECT_EQ(QFApplication::getApplication(), nullptr);
    application = QFNew<QFTestApplication>();
    EXPECT_EQ(QFApplication::getApplication(), application);
}

TEST_F(QFApplicationTest, APanelThatBecomesKeyLeavesTheFrontmostOrdinaryWindowMain)
{
    QFWindow* document = windowWithStyle(QFClosableWindowMask);
    QFWindow* other = windowWithStyle(QFClosableWindowMask);
    QFWindow* panel = windowWithStyle(QFPanelWindowMask | QFClosableWindowMask);
    other->makeKeyAndOrderFront();
    document->makeKeyAndOrderFront();
    EXPECT_EQ(application->getKeyWindow(), document);
    EXPECT_EQ(application->getMainWindow(), document);
    EXPECT_EQ(QFWindow::getOpenWindows()->getFirstObject(), document);

    // A panel can become key, but the main window stays the frontmost ordinary window, document.
    panel->makeKeyAndOrderFront();
    EXPECT_EQ(application->getKeyWindow(), panel);
    EXPECT_EQ(application->getMainWindow(), document);
    EXPECT_TRUE(panel->isKeyWindow());
    EXPECT_TRUE(document->isMainWindow());

    document->orderOut();
    other->orderOut();
    // Ordering out the main window does not promote the panel, which is still open.
    EXPECT_EQ(application->getMainWindow(), nullptr) << "ordering out chooses no other main window";
    panel->makeKeyAndOrderFront();
    // Clearing the key window and keying the panel again checks that the panel still cannot become
    // main.
    application->setKeyWindow(nullptr);
    panel->makeKeyAndOrderFront();
    EXPECT_EQ(application->getKeyWindow(), panel);
    EXPECT_EQ(application->getMainWindow(), nullptr) << "with only panels open there is no main window";
}

TEST_F(QFApplicationTest, AWindowThatNeverBecomesKeyChangesNothingWhenShownOrClosed)
{
    QFWindow* document = windowWithStyle(QFClosableWindowMask);
    QFWindow* popUp = windowWithStyle(QFNeverKeyWindowMask);
    // Asking for never-key also sets the floating bit in the style mask.
    EXPECT_TRUE(popUp->getStyleMask() & QFFloatingWindowMask) << "a pop-up always floats";
    document->makeKeyAndOrderFront();
    popUp->makeKeyAndOrderFront();
    // Both setters ignore a window that can never become key, so document keeps both roles.
    application->setKeyWindow(popUp);
    application->setMainWindow(popUp);
    EXPECT_EQ(application->getKeyWindow(), document);
    EXPECT_EQ(application->getMainWindow(), document);
    // Ordering the pop-up out does not change key or main either, because it never held them.
    popUp->orderOut();
    EXPECT_EQ(application->getKeyWindow(), document);
    EXPECT_EQ(application->getMainWindow(), document);
}

TEST_F(QFApplicationTest, KeyAndMainChangesAreAnnouncedAfterTheEvent)
{
    struct Counter : QFObject {
        // Records only the notification names, in the order they are delivered.
        void handleNotification(QFNotification* notification) override { names.push_back(notification->getName()->getCString()); }
        std::vector<std::string> names;
    };
    Counter* counter = QFNew<Counter>();
    QFWindow* first = windowWithStyle(QFClosableWindowMask);
    QFWindow* second = windowWithStyle(QFClosableWindowMask);
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    // Flushes anything queued before the observers are added, so only this test's changes are
    // counted.
    center->fireQueuedNotifications();
    for (const char* name : { "QFWindowDidBecomeKeyNotification", "QFWindowDidBecomeMainNotification", "QFWindowDidResignKeyNotification",
             "QFWindowDidResignMainNotification" })
        center->addObserver(counter, QFString::createWithCString(name), first);
    first->makeKeyAndOrderFront();
    second->makeKeyAndOrderFront();
    // Nothing arrives while the event runs; the changes are queued and delivered only when the
    // queue is fired.
    EXPECT_TRUE(counter->names.empty());
    center->fireQueuedNotifications();
    // Becoming key is told twice (by the application and by the showing), queued once: the later
    // post takes the earlier one's place; the second window's do not touch the first's.
    EXPECT_EQ(counter->names, (std::vector<std::string> { "QFWindowDidBecomeMainNotification", "QFWindowDidBecomeKeyNotification",
                                  "QFWindowDidResignKeyNotification", "QFWindowDidResignMainNotification" }));
    center->removeObserver(counter, nullptr, nullptr);
    QFRelease(counter);
}

TEST_F(QFApplicationTest, TitleAndVersionComeFromTheInfoDictionary)
{
    struct Case {
        QFDictionary* info;
        const char* title;
        const char* version;
    };
    // Both a missing dictionary and an empty title fall back to "Application" and version "1".
    const Case cases[] {
        { nullptr, "Application", "1" },
        { QFDictionary::createWithObjectsAndKeys(QFSTR(""), QFSTR("QFTitleInfo")), "Application", "1" },
        { QFDictionary::createWithObjectsAndKeys(QFSTR("Fennic"), QFSTR("QFTitleInfo"), QFSTR("1.5.1.2"), QFSTR("QFVersionInfo")), "Fennic",
            "1.5.1.2" },
    };
    for (const Case& c : cases) {
        application->info = c.info;
        EXPECT_STREQ(application->getApplicationTitle()->getCString(), c.title);
        EXPECT_STREQ(application->getApplicationVersion()->getCString(), c.version);
    }
    // Restores the default so no dictionary made in this test stays attached to the application.
    application->info = nullptr;
}

TEST_F(QFApplicationTest, TheSharedFileTypesNameTheirExtensionsAndCodes)
{
    struct Case {
        QFFileType* type;
        const char* identifier;
        std::vector<std::string> extensions;
        const char* code;
    };
    // "XML " is padded to four characters with a trailing space; the expected extensions are
    // checked in order.
    const Case cases[] {
        { QFApplication::getHTMLFileType(), "global.sgml.html", { "html", "htm" }, "HTML" },
        { QFApplication::getXMLFileType(), "global.sgml.xml", { "xml" }, "XML " },
        { QFApplication::getTextFileType(), "global.text", { "txt" }, "TEXT" },
    };
    // A second call returns the same object, so each file type is created once and shared.
    EXPECT_EQ(QFApplication::getXMLFileType(), cases[1].type) << "made once";
    for (const Case& c : cases) {
        EXPECT_STREQ(c.type->getName()->getCString(), c.identifier);
        std::vector<std::string> extensions;
        // Copies the extension strings in order so the whole list can be compared in one step.
        for (int32_t i = 0; i < c.type->getExtensions()->getCount(); i++)
            extensions.push_back(static_cast<QFString*>(c.type->getExtensions()->getObjectAtIndex(i))->getCString());
        EXPECT_EQ(extensions, c.extensions);
        EXPECT_STREQ(static_cast<QFString*>(c.type->getHFSTypes()->getFirstObject())->getCString(), c.code);
    }
}

TEST_F(QFApplicationTest, GetWindowWithFrameComparesAllFourValuesExactly)
{
    QFWindow* window = windowWithStyle(QFClosableWindowMask);
    window->setContentSize(300.0f, 200.0f);
    window->setFrameOrigin(22.0f, 66.0f);
    window->makeKeyAndOrderFront();
    // The frame is origin plus content size, and each of the four values must match exactly with
    // no tolerance; a width of 301 or an x of 22.5 both fail.
    EXPECT_EQ(application->getWindowWithFrame(22.0f, 66.0f, 300.0f, 200.0f), window);
    EXPECT_EQ(application->getWindowWithFrame(22.0f, 66.0f, 301.0f, 200.0f), nullptr);
    EXPECT_EQ(application->getWindowWithFrame(22.5f, 66.0f, 300.0f, 200.0f), nullptr);
}

// A document whose window controller is made when the application adds it.
class Sketch : public QFDocument {
public:
    // Called when the application adds the document; it gives the document one closable, floating
    // window.
    void makeWindowControllers() override
    {
        QFWindowController* controller = QFAutorelease(QFNew<QFWindowController>());
        controller->createWindowWithStyleMask(QFClosableWindowMask | QFFloatingWindowMask);
        addWindowController(controller);
    }
    // Counts how often the application reports the addition, so the test can check it happens
    // exactly once.
    void documentWasAdded() override { added++; }
    int32_t added = 0;
};

TEST_F(QFApplicationTest, AnAddedDocumentShowsItsWindowsAndStartsWithoutUndoHistory)
{
    Sketch* sketch = QFAutorelease(QFNew<Sketch>());
    // An undo step recorded before the document is added, used to show that adding it clears the
    // history.
    sketch->getUndoManager()->registerUndoWithTarget(sketch, "initObject", "v");
    sketch->getUndoManager()->closeFrame();
    application->addDocument(sketch);

    EXPECT_EQ(sketch->added, 1);
    ASSERT_EQ(sketch->getWindowControllers()->getCount(), 1);
    auto* controller = static_cast<QFWindowController*>(sketch->getWindowControllers()->getFirstObject());
    // Adding the document shows its window as key, makes the document the main document and puts
    // it first among the previous responders.
    EXPECT_EQ(application->getKeyWindow(), controller->getWindow());
    EXPECT_EQ(application->getMainDocument(), sketch);
    EXPECT_FALSE(sketch->getUndoManager()->canUndo());
    EXPECT_EQ(application->getPreviousResponders()->getFirstObject(), sketch);

    // Adding the same document twice fails an assertion whose reason contains "containsDoc == 0";
    // removing it twice fails with "containsDoc == 1".
    EXPECT_EQ(raisedExceptionReason([&] { application->addDocument(sketch); }).find("containsDoc == 0") != std::string::npos, true);
    application->removeDocument(sketch);
    EXPECT_NE(raisedExceptionReason([&] { application->removeDocument(sketch); }).find("containsDoc == 1"), std::string::npos);
}

TEST_F(QFApplicationTest, TheIdleTasksReadEveryDocumentsEditedStateAgain)
{
    Sketch* sketch = QFAutorelease(QFNew<Sketch>());
    application->addDocument(sketch);
    // A step on another object: one on the document would keep it alive through its own history.
    sketch->getUndoManager()->registerUndoWithTarget(QFAutorelease(QFNew<QFObject>()), "initObject", "v");
    sketch->getUndoManager()->closeFrame();
    // The new undo step is not yet reflected in the edited flag; it only shows after the idle
    // tasks read it again.
    EXPECT_FALSE(sketch->isDocumentEdited());
    application->performIdleTasks();
    EXPECT_TRUE(sketch->isDocumentEdited());
    application->removeDocument(sketch);
}

// An application with an Edit menu, whose undo items the idle tasks keep up to date.
class EditingApplication : public QFTestApplication {
public:
    // Overriding these three getters makes the idle tasks update menu items; each returns null
    // until the test fills it in.
    QFMenuItem* getUndoMenuItem() override { return undo; }
    QFMenuItem* getRedoMenuItem() override { return redo; }
    QFMenuItem* getUndoHistoryMenu() override { return history; }
    QFMenuItem* undo = nullptr;
    QFMenuItem* redo = nullptr;
    QFMenuItem* history = nullptr;
};

TEST_F(QFApplicationTest, TheUndoMenuFollowsTheCurrentUndoManager)
{
    // Replaces the fixture's application and keeps the pointer current so TearDown releases this
    // instance instead.
    QFRelease(application);
    auto* editing = QFNew<EditingApplication>();
    application = editing;
    QFMenu* edit = QFAutorelease(QFNew<QFMenu>());
    editing->undo = edit->addItemWithTitleActionKeyEquivalent(QFSTR("Undo"), QFSTR("QFUndo"), QFSTR("Command-Z"));
    editing->redo = edit->addItemWithTitleActionKeyEquivalent(QFSTR("Redo"), QFSTR("QFRedo"), nullptr);
    editing->history = edit->addItemWithTitleActionKeyEquivalent(QFSTR("History"), nullptr, nullptr);

    QFUndoManager* manager = QFAutorelease(QFNew<QFUndoManager>());
    QFObject* target = QFAutorelease(QFNew<QFObject>());
    // Registers two named steps, each closed as its own frame, so the history holds two entries
    // with different names.
    for (const char* name : { "Move", "Resize" }) {
        manager->registerUndoWithTarget(target, "initObject", "v");
        manager->setActionName(QFString::createWithCString(name));
        manager->closeFrame();
    }
    // The manager is current only while the idle tasks run, so the menu reflects this manager and
    // no later state leaks into other code.
    QFUndoManager::setCurrentUndoManager(manager);
    editing->performIdleTasks();
    QFUndoManager::setCurrentUndoManager(nullptr);

    EXPECT_STREQ(editing->undo->getTitle()->getCString(), manager->getUndoMenuTitle()->getCString());
    QFMenu* steps = editing->history->getSubmenu();
    ASSERT_NE(steps, nullptr);
    ASSERT_EQ(steps->getNumberOfItems(), 2);
    // History items are tagged by how far back they go: the oldest of two steps is -2 and the
    // newest is -1, and the newest shares the Undo item's title.
    EXPECT_EQ(steps->getItemAtIndex(0)->getTag(), -2) << "the oldest step first";
    EXPECT_EQ(steps->getItemAtIndex(1)->getTag(), -1);
    EXPECT_STREQ(steps->getItemAtIndex(1)->getTitle()->getCString(), manager->getUndoMenuTitle()->getCString());
}

TEST_F(QFApplicationTest, NestedWaitCursorsShowTheWatchOnceAndGiveEachWindowItsCursorBackOnce)
{
    // A local display replaces the fixture's display for this test, with a foreign parent window
    // for the child whose cursor is watched.
    QFPlatformFakeDisplay display(nullptr);
    display.addForeignWindow(0x1e00001, 0, { 0, 0, 400, 300 });
    QFPlatformDisplay::installHeadless(&display);
    auto window = QFPlatformNativeWindow::createChild(display, 0x1e00001, { 0, 0, 200, 100 }, nullptr);
    ASSERT_TRUE(window);
    // Drops the requests made while creating the window, so only cursor requests from the wait
    // calls remain to be checked.
    display.clearRequests();

    // Three nested begins create the watch cursor and set it only once.
    for (int32_t i = 0; i < 3; i++)
        application->beginWaitCursor();
    const uint32_t watch = display.getWindowCursor(window->getId());
    EXPECT_NE(watch, 0u);
    // Only the last of the three ends restores the window's cursor, to 0 (the parent's), and frees
    // the watch.
    for (int32_t i = 0; i < 3; i++)
        application->endWaitCursor();
    EXPECT_EQ(display.getWindowCursor(window->getId()), 0u) << "back to the parent's cursor";

    std::vector<std::string> cursorRequests;
    for (const std::string& request : display.getRequests()) {
        if (request.find("cursor") != std::string::npos)
            cursorRequests.push_back(request);
    }
    const std::string id = QFPlatformFakeDisplayId(window->getId());
    // Exactly four requests are expected: create, set, reset and free; a repeated set or free
    // would make the list longer.
    EXPECT_EQ(cursorRequests, (std::vector<std::string> { "cursor " + QFPlatformFakeDisplayId(watch) + " theme watch",
                                  "set cursor " + id + " " + QFPlatformFakeDisplayId(watch), "set cursor " + id + " 0x00000000",
                                  "free cursor " + QFPlatformFakeDisplayId(watch) }));
    // The native window is destroyed while its display is still installed.
    window.reset();
    QFPlatformDisplay::installHeadless(nullptr);
}

TEST_F(QFApplicationTest, EscapeCountsAsPressedWhileTheKeymapHasItDown)
{
    // The fixture's display has no keyboard, so Escape cannot read as pressed.
    EXPECT_FALSE(QFApplication::isEscapePressed()) << "no display";
    QFPlatformFakeDisplay display(QFPlatformKeyboard::createFromNames("us"));
    QFPlatformDisplay::installHeadless(&display);
    // Looks up the keycode for Escape in the keyboard layout, so the fake keymap can hold that key
    // down.
    const uint32_t escape = display.getKeyboard()->findKeycode(QFPlatformKeyboard::keysymFromName("Escape"));
    EXPECT_FALSE(QFApplication::isEscapePressed());
    display.setKeysDown({ escape });
    EXPECT_TRUE(QFApplication::isEscapePressed());
    display.setKeysDown({});
    QFPlatformDisplay::installHeadless(nullptr);
}

// Takes the short cut's action and remembers what the action carried.
class Editor : public QFResponder {
public:
    // Accepts only the save action, so any other action the short cuts send would not reach
    // performAction.
    bool respondsToAction(QFString* name) override { return name->isEqual(QFSTR("QFSaveDocument")); }
    void performAction(QFAction* action) override
    {
        // keyPressed holds a number: nonzero means down and zero means up; without it, or without
        // user info, the event counts as a repeat.
        QFObject* pressed = action->getUserInfo() ? action->getUserInfo()->getObjectForKey(QFSTR("keyPressed")) : nullptr;
        received.push_back(pressed ? (static_cast<QFNumber*>(pressed)->getIntValue() ? "down" : "up") : "repeat");
    }
    std::vector<std::string> received;
};

TEST_F(QFApplicationTest, KeyEventsReachTheShortCutsAndMarkThatTheyReachedTheApplication)
{
    QFShortCutHandler* shortCuts = QFAutorelease(QFNew<QFShortCutHandler>());
    shortCuts->addShortCut(QFSTR("Command-S"), QFSTR("QFSaveDocument"));
    QFShortCutHandler::setDefaultHandler(shortCuts);
    QFWindowController* controller = QFAutorelease(QFNew<QFWindowController>());
    QFWindow* window = controller->createWindowWithStyleMask(QFClosableWindowMask | QFFloatingWindowMask);
    window->makeKeyAndOrderFront();
    EXPECT_EQ(application->getFirstResponder(), window);

    // Resets the flag, because it is only ever set by a key event.
    application->setKeyEventReachedApplication(false);
    // A mouse event leaves the flag untouched.
    application->handleEvent(QFEvent::createMouseEvent(QFMouseUpEvent, 0, 0, 0, 1, 0));
    EXPECT_FALSE(application->keyEventReachedApplication());
    application->handleEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("x"), 0, 'X'));
    EXPECT_TRUE(application->keyEventReachedApplication()) << "no short cut: it reached the application";
    // Command-S matches a short cut, which takes the event, so the flag stays false.
    application->handleEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("s"), QFCommandKeyMask, 'S'));
    EXPECT_FALSE(application->keyEventReachedApplication()) << "a short cut took it";

    Editor* target = QFAutorelease(QFNew<Editor>());
    for (int32_t type : { QFKeyDownEvent, QFKeyRepeatEvent, QFKeyUpEvent })
        shortCuts->handleEventWithTarget(QFEvent::createKeyEvent(type, QFSTR("s"), QFCommandKeyMask, 'S'), target);
    // Command-Shift-S does not match the registered Command-S, so it adds nothing to received.
    shortCuts->handleEventWithTarget(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("s"), QFCommandKeyMask | QFShiftKeyMask, 'S'), target);
    EXPECT_EQ(target->received, (std::vector<std::string> { "down", "repeat", "up" }));
    QFShortCutHandler::setDefaultHandler(nullptr);
}

TEST_F(QFApplicationTest, AnAlertMessageNotificationShowsAnErrorAlertAfterLaunch)
{
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    QFDictionary* message = QFDictionary::createWithObjectsAndKeys(QFSTR("The soundbank is damaged."), QFSTR("message"));
    // Posted before launch, when the application is not yet observing, so no alert appears.
    center->postNotificationWithStyle(QFSTR("QFAlertMessageNotification"), application, message, QFPostNow);
    EXPECT_EQ(record.shown, 0) << "not subscribed before launch";
    application->launch();
    center->postNotificationWithStyle(QFSTR("QFAlertMessageNotification"), application, message, QFPostNow);
    EXPECT_EQ(record.shown, 1);
    // The alert is titled "Error" and its text comes from the dictionary's "message" entry.
    EXPECT_EQ(record.seen[0], "Error");
    EXPECT_EQ(record.seen[1], "The soundbank is damaged.");
}

TEST_F(QFApplicationTest, ResourcesCountAsLowOnlyWhenMemoryIsAndTheOldSystemsResourceFigureNever)
{
    // An argument of 1 always gives false; 2 follows QFIsMemoryLow.
    EXPECT_FALSE(application->isLowOnResources(1));
    EXPECT_EQ(application->isLowOnResources(2), QFIsMemoryLow());
}

} // namespace

} // namespace FENNIC_TEST_UNIT
