#include "QFUserInterface/Controllers/QFViewController.h"
#include "Documents/QFUIDocumentFixture.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFUserInterface/Documents/QFUIDLoader.h"
#include "QFUserInterface/QFUserInterfaceTestSupport.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Services/QFDocument.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Views/QFView.h"
#include "QFUserInterface/Windows/QFWindow.h"
#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

// A controller without a view loads a plain 64 × 64 one when first asked, once; installing
// loads it too. An all-zero rectangle keeps the view's frame, any other becomes it; uninstalling
// takes the view out again.
TEST(QFViewControllerTest, AViewIsLoadedWhenFirstNeededAndInstalledWithItsOwnFrameOrTheOneGiven)
{
    QFAutoreleasePoolScope pool;
    QFScopedRelease<QFViewController> controller(QFNew<QFViewController>());
    QFView* view = controller->getView();
    ASSERT_NE(view, nullptr);
    const QFRect frame = view->getFrame();
    EXPECT_EQ(frame.x, 0);
    EXPECT_EQ(frame.y, 0);
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 64);
    EXPECT_EQ(controller->getView(), view) << "loaded once";

    QFScopedRelease<QFView> superview(QFNew<QFView>());
    superview->setFrame(0, 0, 300, 200);
    QFScopedRelease<QFViewController> installing(QFNew<QFViewController>());
    installing->installViewInView(superview.get(), 0, 0, 0, 0);
    QFView* installed = installing->getView();
    EXPECT_EQ(installed->getSuperview(), superview.get());
    EXPECT_EQ(installed->getFrame().width, 64) << "all zeros keep the frame";
    installing->uninstallView();
    EXPECT_EQ(installed->getSuperview(), nullptr);
    EXPECT_EQ(superview->getSubviews()->getCount(), 0);

    QFView* given = QFAutorelease(QFNew<QFView>());
    installing->setView(given);
    installing->installViewInView(superview.get(), 10, 20, 30, 40);
    EXPECT_EQ(installing->getView(), given);
    EXPECT_EQ(given->getFrame().x, 10);
    EXPECT_EQ(given->getFrame().height, 40);
    // The installed view holds its controller as next responder: uninstalling lets them part.
    installing->uninstallView();
}

namespace {

// A controller of its own class that counts the loads it is told about.
class ControllerTestPanel : public QFViewController {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFControllerTestPanel", "QFViewController", &QFMakeBare<ControllerTestPanel> };
        static QFClassSlot slot;
        return slot.describe<QFViewController>(kRecord, this);
    }
    void uiDocumentDidLoad() override { loads++; }
    int loads = 0;
};

QFString* controllerTestText(const std::string& text)
{
    return QFString::createWithCString(text.c_str());
}

// An editor document: a window with a panel view (holding a field) and a button, a Files
// Owner of the class given whose "window" and "view" outlets are connected when asked.
void writeControllerTestEditor(const std::string& path, const std::string& ownerIsa, bool connectWindow = true,
                               const std::string& windowExtra = "", bool withOwner = true, int windows = 1)
{
    QFUIDocumentBuilder doc;
    const int field = doc.view(5, 5, 50, 20, "field");
    const int panel = doc.object("QFView", QFUIDocumentBuilder::frame(10, 10, 180, 60) + " \"@subviews\" = " + std::to_string(doc.list({ field })) + ";", "panel");
    const int button = doc.view(10, 80, 60, 20, "button");
    std::vector<int> roots;
    for (int i = 0; i < windows; i++)
        roots.push_back(doc.window(240, 120, doc.rootView(240, 120, i == 0 ? std::vector<int> { panel, button } : std::vector<int> {}),
                                   windows == 1 ? "Window" : "Window " + std::to_string(i), 16, 16, windowExtra));
    if (withOwner) {
        const int owner = doc.owner(ownerIsa);
        if (connectWindow)
            doc.connect(owner, "window", roots[0]);
        doc.connect(owner, "view", panel);
        roots.push_back(owner);
    }
    doc.write(path, roots);
}

class QFViewControllerDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFScopedRelease<ControllerTestPanel>(QFNew<ControllerTestPanel>())->getClassDescription();
        QFUIDLoader::addResourceSearchPath(folder.filePath());
    }

    QFUIDocumentFolder folder;
};

} // namespace

// A document loads into a controller once: a second load, or one into a controller that has a
// view already, loads nothing. A table naming another Files Owner keeps it, and that object
// receives the document's outlets; the controller finds the window by itself.
TEST_F(QFViewControllerDocumentTest, ADocumentLoadsOnceAndATableKeepsItsOwnFilesOwner)
{
    QFAutoreleasePoolScope pool;
    writeControllerTestEditor(folder / "Editor.qfui", "QFViewController");
    ControllerTestPanel* controller = QFAutorelease(QFNew<ControllerTestPanel>());
    controller->loadUIDocument(QFSTR("Editor"), nullptr);
    ASSERT_NE(controller->getWindow(), nullptr);
    ASSERT_NE(controller->getNameTable(), nullptr);
    QFView* panel = controller->getView();
    EXPECT_EQ(panel, controller->getNameTable()->getObjectForKey(QFSTR("panel")));
    EXPECT_EQ(controller->loads, 1);
    EXPECT_EQ(controller->getNameTable()->getObjectForKey(QFSTR("Files Owner")), nullptr) << "the controller keeps no entry of itself";
    controller->loadUIDocument(QFSTR("Editor"), nullptr);
    EXPECT_EQ(controller->loads, 1);
    EXPECT_EQ(controller->getView(), panel);

    ControllerTestPanel* other = QFAutorelease(QFNew<ControllerTestPanel>());
    ControllerTestPanel* loading = QFAutorelease(QFNew<ControllerTestPanel>());
    QFDictionary* names = QFAutorelease(QFNew<QFDictionary>());
    names->setObjectForKey(other, QFSTR("Files Owner"));
    loading->loadUIDocument(QFSTR("Editor"), names);
    EXPECT_EQ(names->getObjectForKey(QFSTR("Files Owner")), other);
    ASSERT_NE(other->getWindow(), nullptr);
    EXPECT_EQ(loading->getWindow(), other->getWindow());
    EXPECT_EQ(other->getView(), names->getObjectForKey(QFSTR("panel")));
    EXPECT_EQ(loading->loads, 1);
}

// Taking the view out of a document's window: the new view has the window's content and
// follows the window's sizable directions; the window goes, and windows read meanwhile get no
// native window while the switch is as it was afterwards, also when loading raises.
TEST_F(QFViewControllerDocumentTest, TheViewIsTakenFromTheWindowWithTheSwitchRestored)
{
    QFAutoreleasePoolScope pool;
    struct Case {
        const char* title;
        const char* windowExtra;
        int32_t mask;
        bool autoresizes;
    };
    const Case cases[] = {
        { "both sizable", "", 18, true },
        { "width only", "isHeightSizable = NO;", 2, true },
        { "neither", "isHeightSizable = NO; isWidthSizable = NO;", 0, false },
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string name = "Taken" + std::to_string(serial++);
        writeControllerTestEditor(folder / (name + ".qfui"), "QFViewController", true, c.windowExtra);
        for (bool creates : { true, false }) {
            QFWindow::setCreatesNativeWindowsOnAwake(creates);
            ControllerTestPanel* controller = QFAutorelease(QFNew<ControllerTestPanel>());
            controller->loadViewFromUIDocument(controllerTestText(name), nullptr);
            EXPECT_EQ(QFWindow::createsNativeWindowsOnAwake(), creates);
            QFWindow::setCreatesNativeWindowsOnAwake(true);
            EXPECT_EQ(controller->getWindow(), nullptr);
            QFView* view = controller->getView();
            EXPECT_EQ(view->getFrame().width, 240);
            EXPECT_EQ(view->getFrame().height, 120);
            EXPECT_EQ(view->getAutoresizingMask(), c.mask);
            EXPECT_EQ(view->autoresizesSubviews(), c.autoresizes);
            ASSERT_EQ(view->getSubviews()->getCount(), 2);
            EXPECT_EQ(view->getSubviews()->getObjectAtIndex(1), controller->getNameTable()->getObjectForKey(QFSTR("button")));
        }
    }
    for (bool creates : { true, false }) {
        QFWindow::setCreatesNativeWindowsOnAwake(creates);
        ControllerTestPanel* controller = QFAutorelease(QFNew<ControllerTestPanel>());
        const std::string reason = raisedExceptionReason([&] { controller->loadViewFromUIDocument(QFSTR("NoSuchEditor"), nullptr); });
        EXPECT_EQ(reason, "NoSuchEditor not found.");
        EXPECT_EQ(QFWindow::createsNativeWindowsOnAwake(), creates);
        QFWindow::setCreatesNativeWindowsOnAwake(true);
    }
}

// The makers raise for each way a document cannot serve them, and otherwise answer the
// document's own controller, with its window or with only its view.
TEST_F(QFViewControllerDocumentTest, TheMakersAnswerTheDocumentsControllerOrSayWhyNot)
{
    QFAutoreleasePoolScope pool;
    writeControllerTestEditor(folder / "NoOwner.qfui", "", true, "", false);
    writeControllerTestEditor(folder / "NotAController.qfui", "QFView");
    writeControllerTestEditor(folder / "TwoWindows.qfui", "QFControllerTestPanel", false, "", true, 2);
    writeControllerTestEditor(folder / "Made.qfui", "QFControllerTestPanel");
    struct Case {
        const char* document;
        const char* forView; // the reason from createWithUIDocumentForView
        const char* withWindow; // the reason from createWithUIName
    };
    const Case cases[] = {
        { "NoSuchMaker", "NoSuchMaker not found.", "NoSuchMaker not found." },
        { "NoOwner", "NoOwner: No file owner found.", "NoOwner: No file owner found." },
        { "NotAController", "NotAController: Files owner is not a view controller.", "NotAController: Files owner is not a view controller." },
        { "TwoWindows", "TwoWindows: window not connected.", "TwoWindows: window not connected." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        QFWindow::setCreatesNativeWindowsOnAwake(false);
        EXPECT_EQ(raisedExceptionReason([&] { QFViewController::createWithUIDocumentForView(controllerTestText(c.document), nullptr); }),
                  c.forView);
        EXPECT_FALSE(QFWindow::createsNativeWindowsOnAwake());
        QFWindow::setCreatesNativeWindowsOnAwake(true);
        EXPECT_EQ(raisedExceptionName([&] { QFViewController::createWithUIName(controllerTestText(c.document), nullptr); }),
                  "QFResourceException");
        EXPECT_EQ(raisedExceptionReason([&] { QFViewController::createWithUIName(controllerTestText(c.document), nullptr); }),
                  c.withWindow);
    }

    auto* forView = dynamic_cast<ControllerTestPanel*>(QFViewController::createWithUIDocumentForView(QFSTR("Made"), nullptr));
    ASSERT_NE(forView, nullptr);
    EXPECT_EQ(forView->getWindow(), nullptr);
    EXPECT_EQ(forView->getView()->getSubviews()->getCount(), 2);
    EXPECT_EQ(forView->loads, 1);

    QFDocument* document = QFAutorelease(QFNew<QFDocument>());
    auto* windowed = dynamic_cast<ControllerTestPanel*>(QFViewController::createWithUIDocument(QFSTR("Made"), nullptr, document));
    ASSERT_NE(windowed, nullptr);
    ASSERT_NE(windowed->getWindow(), nullptr);
    EXPECT_TRUE(windowed->isControllingWindow());
    EXPECT_EQ(windowed->getWindow()->getWindowController(), windowed);
    EXPECT_EQ(windowed->getDocument(), document);
    EXPECT_EQ(textOf(windowed->getWindow()->getRootView()->getGeometryName()), "QFControllerTestPanel");
    EXPECT_EQ(windowed->getNextResponder(), document);

    ControllerTestPanel* opening = QFAutorelease(QFNew<ControllerTestPanel>());
    opening->openWindowWithUIName(QFSTR("Made"));
    ASSERT_NE(opening->getWindow(), nullptr);
    EXPECT_TRUE(opening->isControllingWindow());
    EXPECT_EQ(opening->getWindow()->getWindowController(), opening);
    EXPECT_EQ(textOf(opening->getWindow()->getRootView()->getGeometryName()), "QFControllerTestPanel");
    EXPECT_EQ(opening->loads, 1);
    EXPECT_TRUE(opening->respondsToAction(QFSTR("QFCloseWindow")));
    opening->closeWindow();
    EXPECT_EQ(opening->getWindow(), nullptr);
}

// A window made for a view shows it at its size; the controller keeps no view, so asking for
// one makes a new 64 × 64 view. Closing the window ends the control and tells the document.
TEST(QFViewControllerWindowTest, AWindowMadeForTheViewKeepsItAndClosingLetsItGo)
{
    QFAutoreleasePoolScope pool;
    QFTestApplication* application = QFNew<QFTestApplication>();
    ControllerTestPanel* controller = QFAutorelease(QFNew<ControllerTestPanel>());
    QFView* view = QFAutorelease(QFNew<QFView>());
    view->setFrame(30, 40, 300, 200);
    controller->setView(view);
    controller->createWindowForView(0);
    QFWindow* window = controller->getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getContentSize().width, 300);
    EXPECT_EQ(window->getContentSize().height, 200);
    EXPECT_EQ(view->getSuperview(), window->getRootView());
    EXPECT_EQ(view->getFrame().x, 0);
    EXPECT_EQ(window->getWindowController(), controller);
    EXPECT_TRUE(controller->isControllingWindow());
    QFView* fresh = controller->getView();
    EXPECT_NE(fresh, view);
    EXPECT_EQ(fresh->getFrame().width, 64);
    EXPECT_EQ(fresh->getFrame().height, 64);

    // The document keeps another controller, so it stays open when this one closes.
    QFDocument* document = QFAutorelease(QFNew<QFDocument>());
    document->addWindowController(QFAutorelease(QFNew<QFWindowController>()));
    document->addWindowController(controller);
    EXPECT_TRUE(controller->respondsToAction(QFSTR("QFCloseWindow")));
    EXPECT_EQ(controller->getPreviousResponders()->getObjectAtIndex(0), window);
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(QFWindow::getOpenWindows()->containsObjectIdenticalTo(window));
    controller->closeWindow();
    EXPECT_EQ(controller->getWindow(), nullptr);
    EXPECT_FALSE(controller->isControllingWindow());
    EXPECT_EQ(window->getWindowController(), nullptr);
    EXPECT_FALSE(QFWindow::getOpenWindows()->containsObjectIdenticalTo(window));
    EXPECT_EQ(controller->getDocument(), nullptr);
    EXPECT_EQ(document->getWindowControllers()->getCount(), 1);
    QFRelease(application);
}

// A panel's controller hands on to the main window's first responder while another window is
// main, and ends the chain while its window is modal, when it also answers OK and Cancel.
TEST(QFViewControllerWindowTest, APanelHandsOnToTheMainWindowUnlessItIsModal)
{
    // The display outlives the pool that holds the windows made on it.
    QFPlatformFakeDisplay display(QFPlatformKeyboard::createFromNames("us"));
    QFPlatformDisplay::installHeadless(&display);
    QFAutoreleasePoolScope pool;
    QFTestApplication* application = QFNew<QFTestApplication>();
    QFWindow* main = QFAutorelease(QFNew<QFWindow>());
    main->initWithStyleMask(QFFloatingWindowMask);
    application->setMainWindow(main);
    ControllerTestPanel* controller = QFAutorelease(QFNew<ControllerTestPanel>());
    QFWindow* panel = controller->createWindowWithStyleMask(QFPanelWindowMask);
    EXPECT_EQ(controller->getNextResponder(), main->getFirstResponder() ? main->getFirstResponder() : main);
    QFView* field = QFAutorelease(QFNew<QFView>());
    main->getRootView()->addSubview(field);
    main->makeFirstResponder(field);
    ASSERT_EQ(main->getFirstResponder(), field);
    EXPECT_EQ(controller->getNextResponder(), field);
    EXPECT_FALSE(controller->respondsToAction(QFSTR("performOK")));

    panel->makeKeyAndOrderFront();
    bool answeredWhileModal = false;
    QFResponder* nextWhileModal = controller;
    QFPlatformRunLoop::current().addTimer(0.01, false, [&] {
        answeredWhileModal = controller->respondsToAction(QFSTR("performOK")) && controller->respondsToAction(QFSTR("performCancel"));
        nextWhileModal = controller->getNextResponder();
        application->stopModal(1);
    });
    EXPECT_EQ(application->runModalForWindow(panel), 1);
    EXPECT_TRUE(answeredWhileModal);
    EXPECT_EQ(nextWhileModal, nullptr);

    application->setMainWindow(nullptr);
    EXPECT_EQ(controller->getNextResponder(), application) << "without another main window";
    panel->orderOut();
    main->orderOut();
    // The windows' notices hold them until delivered; they go while the display is there.
    QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    QFRelease(application);
    QFPlatformDisplay::installHeadless(nullptr);
}

// Installed, the controller follows its view in the chain and is one of the superview's
// previous responders; uninstalled, neither. The initial key view skips one that cannot be key.
TEST(QFViewControllerTest, AnInstalledControllerSitsBehindItsView)
{
    QFAutoreleasePoolScope pool;
    QFView* superview = QFAutorelease(QFNew<QFView>());
    QFViewController* controller = QFAutorelease(QFNew<QFViewController>());
    controller->installViewInView(superview, 0, 0, 50, 50);
    QFView* view = controller->getView();
    EXPECT_EQ(view->getNextResponder(), controller);
    EXPECT_EQ(controller->getNextResponder(), superview);
    EXPECT_TRUE(superview->getPreviousResponders()->containsObjectIdenticalTo(controller));
    EXPECT_TRUE(controller->isViewInstalled());
    controller->uninstallView();
    EXPECT_FALSE(superview->getPreviousResponders()->containsObjectIdenticalTo(controller));
    EXPECT_NE(view->getNextResponder(), controller);
    EXPECT_FALSE(controller->isViewInstalled());

    EXPECT_EQ(controller->getInitialKeyView(), nullptr);
    QFView* first = QFAutorelease(QFNew<QFView>());
    controller->setFirstKeyboardNavigationTarget(first);
    EXPECT_EQ(controller->getInitialKeyView(), first->canBecomeKeyView() ? first : first->getNextValidKeyView());
}

} // namespace FENNIC_TEST_UNIT
