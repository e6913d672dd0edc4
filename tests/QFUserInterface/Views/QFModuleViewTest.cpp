#include "QFUserInterface/Views/QFModuleView.h"

#include "Documents/QFUIDocumentFixture.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFUserInterface/Controllers/QFViewController.h"
#include "QFUserInterface/Documents/QFUIDLoader.h"
#include "QFUserInterface/QFUserInterfaceTestSupport.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Windows/QFWindow.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

// A module's controller that counts what its module view tells it.
class ModuleTestController : public QFViewController {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFModuleTestController", "QFViewController", &QFMakeBare<ModuleTestController> };
        static QFClassSlot slot;
        return slot.describe<QFViewController>(kRecord, this);
    }
    void uiDocumentDidLoad() override { loads++; }
    void viewWillUninstall() override
    {
        uninstalls++;
        QFViewController::viewWillUninstall();
    }
    int loads = 0;
    int uninstalls = 0;
};

QFString* moduleTestText(const std::string& text)
{
    return QFString::createWithCString(text.c_str());
}

// A module: a window of 240 × 120 (its minimum as given) holding two fields, a display group
// with one binding to that window, and a controller whose key views are the two fields.
void writeModuleTestDocument(const std::string& path, float minWidth, float minHeight, bool withOwner = true)
{
    QFUIDocumentBuilder doc;
    const int first = doc.view(10, 10, 100, 20, "first");
    const int last = doc.view(10, 40, 100, 20, "last");
    const int window = doc.window(240, 120, doc.rootView(240, 120, { first, last }), "Window", minWidth, minHeight);
    const int association = doc.object("QFUIDTestAssociation", "\"@object\" = " + std::to_string(window) + ";");
    const int group = doc.object("QFDisplayGroup", "\"@associations\" = " + std::to_string(doc.list({ association })) + ";", "DisplayGroup");
    std::vector<int> roots { window, group };
    if (withOwner) {
        const int owner = doc.owner("QFViewController", "QFModuleTestController");
        doc.connect(owner, "window", window);
        doc.connect(owner, "firstKeyboardNavigationTarget", first);
        doc.connect(owner, "lastKeyboardNavigationTarget", last);
        roots.push_back(owner);
    }
    doc.write(path, roots);
}

// A window on the headless display with a container view of 600 × 400 in which module views go.
class QFModuleViewTest : public ::testing::Test {
protected:
    QFModuleViewTest() : display(QFPlatformKeyboard::createFromNames("us")) { }
    void SetUp() override
    {
        QFPlatformDisplay::installHeadless(&display);
        QFScopedRelease<ModuleTestController>(QFNew<ModuleTestController>())->getClassDescription();
        QFScopedRelease<QFDisplayGroup>(QFNew<QFDisplayGroup>())->getClassDescription();
        QFScopedRelease<QFUIDTestAssociation>(QFNew<QFUIDTestAssociation>())->getClassDescription();
        QFUIDLoader::addResourceSearchPath(folder.filePath());
        pool = QFNew<QFAutoreleasePool>();
        application = QFNew<QFTestApplication>();
        window = QFNew<QFWindow>();
        window->initWithStyleMask(QFFloatingWindowMask);
        window->setContentSize(600, 400);
        container = QFAutorelease(QFNew<QFView>());
        container->setFrame(0, 0, 600, 400);
        window->getRootView()->addSubview(container);
    }
    void TearDown() override
    {
        // A loaded module's bindings hold the window that shows it.
        for (QFModuleView* moduleView : moduleViews)
            moduleView->breakConnections();
        window->orderOut();
        QFRelease(window);
        QFRelease(pool);
        QFRelease(application);
        // Notices posted when idle hold their senders (module views, the window) until they
        // are delivered: they go while the display is there.
        QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        QFPlatformDisplay::installHeadless(nullptr);
    }

    QFModuleView* moduleView(const char* uiName, float width, float height)
    {
        QFModuleView* view = QFAutorelease(QFNew<QFModuleView>());
        view->setFrame(0, 0, width, height);
        view->setUIName(moduleTestText(uiName));
        moduleViews.push_back(view);
        return view;
    }

    QFPlatformFakeDisplay display;
    QFUIDocumentFolder folder;
    QFAutoreleasePool* pool = nullptr;
    QFTestApplication* application = nullptr;
    QFWindow* window = nullptr;
    QFView* container = nullptr;
    std::vector<QFModuleView*> moduleViews;
};

} // namespace

// The loaded view takes the module view's size, or the module view first grows to the
// module's minimum where its superview lets it; without room the module loads but shows nothing.
TEST_F(QFModuleViewTest, TheLoadedViewTakesTheModuleViewsSizeOrItGrowsToTheMinimum)
{
    struct Case {
        const char* title;
        float width, height, minWidth, minHeight;
        bool blocked; // a neighbour of a fixed width in the module view's column
        float expectedWidth, expectedHeight;
        bool shown;
    };
    const Case cases[] = {
        { "larger than the minimum", 300, 200, 100, 80, false, 300, 200, true },
        { "40 narrower than the minimum", 200, 200, 240, 80, false, 240, 200, true },
        { "no room above a fixed neighbour", 200, 200, 240, 80, true, 200, 200, false },
    };
    container->setFrame(0, 0, 600, 1000);
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string name = "Sized" + std::to_string(++serial);
        writeModuleTestDocument(folder / (name + ".qfui"), c.minWidth, c.minHeight);
        // Holders one below the other, sizable, so none stands in another's way.
        QFView* holder = QFAutorelease(QFNew<QFView>());
        holder->setFrame(0, 310.0f * static_cast<float>(serial), 500, 300);
        holder->setAutoresizingMask(QFViewFlexibleWidth | QFViewFlexibleHeight);
        container->addSubview(holder);
        if (c.blocked) {
            QFView* neighbour = QFAutorelease(QFNew<QFView>());
            neighbour->setFrame(0, 210, 200, 50); // below it, of a fixed width: widening would split the column
            holder->addSubview(neighbour);
        }
        QFModuleView* view = moduleView(name.c_str(), c.width, c.height);
        std::string log = capturedLog([&] { holder->addSubview(view); });
        EXPECT_TRUE(view->isModuleLoaded());
        EXPECT_EQ(view->getFrame().width, c.expectedWidth);
        EXPECT_EQ(view->getFrame().height, c.expectedHeight);
        EXPECT_EQ(view->getModuleMinimumSize().width, c.minWidth);
        if (!c.shown) {
            EXPECT_EQ(view->getSubviews()->getCount(), 0);
            EXPECT_NE(log.find("QFModuleView: Not enough space to load module " + name), std::string::npos) << log;
            continue;
        }
        ASSERT_EQ(view->getSubviews()->getCount(), 1);
        auto* loaded = static_cast<QFView*>(view->getSubviews()->getObjectAtIndex(0));
        EXPECT_EQ(loaded->getFrame().width, c.expectedWidth);
        EXPECT_EQ(loaded->getFrame().height, c.expectedHeight);
        EXPECT_EQ(loaded->getAutoresizingMask(), 18);
        EXPECT_EQ(loaded->getSubviews()->getCount(), 2);
        EXPECT_EQ(loaded->getSubviews()->getObjectAtIndex(0), view->getObjectNamed(QFSTR("first")));
    }
}

// Loaded, the module's controller sits behind the loaded view, its bindings to its own window
// now bind to the window that shows it, and objects given later reach its display group
// without loading again.
TEST_F(QFModuleViewTest, TheModuleIsWiredToTheWindowThatShowsIt)
{
    writeModuleTestDocument(folder / "Wired.qfui", 100, 80);
    QFModuleView* view = moduleView("Wired", 300, 200);
    QFList* notes = QFAutorelease(QFNew<QFList>());
    notes->addObject(QFSTR("note 1"));
    view->setObjects(notes);
    EXPECT_FALSE(view->isModuleLoaded()) << "a module view in no window stays unloaded";
    container->addSubview(view);
    ASSERT_TRUE(view->isModuleLoaded());

    auto* controller = dynamic_cast<ModuleTestController*>(view->getFilesOwner());
    ASSERT_NE(controller, nullptr);
    QFView* loaded = static_cast<QFView*>(view->getSubviews()->getObjectAtIndex(0));
    EXPECT_EQ(controller->getView(), loaded);
    EXPECT_EQ(loaded->getNextResponder(), controller);
    EXPECT_TRUE(view->getPreviousResponders()->containsObjectIdenticalTo(controller));
    EXPECT_EQ(controller->loads, 1);

    auto* group = dynamic_cast<QFDisplayGroup*>(view->getObjectNamed(QFSTR("DisplayGroup")));
    ASSERT_NE(group, nullptr);
    auto* association = static_cast<QFUIDTestAssociation*>(group->getAssociations()->getObjectAtIndex(0));
    EXPECT_EQ(association->getObject(), window);
    EXPECT_EQ(association->broken, 1);
    EXPECT_EQ(association->established, 1);
    ASSERT_NE(group->getObjectArray(), nullptr);
    EXPECT_EQ(group->getObjectArray()->getCount(), 1);

    notes->addObject(QFSTR("note 2"));
    view->setObjects(notes);
    EXPECT_EQ(group->getObjectArray()->getCount(), 2);
    EXPECT_EQ(controller->loads, 1) << "not loaded again";
    EXPECT_EQ(view->getFilesOwner(), controller);
    EXPECT_EQ(view->getObjectsOfClass(QFSTR("QFView"))->getCount(), 2);
}

// A module view that requires objects stays empty in a window until it is given some.
TEST_F(QFModuleViewTest, AModuleThatRequiresObjectsWaitsForThem)
{
    writeModuleTestDocument(folder / "Waiting.qfui", 100, 80);
    QFModuleView* view = moduleView("Waiting", 300, 200);
    view->setRequiresObjectsForLoadingUI(true);
    container->addSubview(view);
    EXPECT_FALSE(view->isModuleLoaded());
    view->setObjects(QFAutorelease(QFNew<QFList>()));
    EXPECT_FALSE(view->isModuleLoaded()) << "an empty list is not enough";
    QFList* notes = QFAutorelease(QFNew<QFList>());
    notes->addObject(QFSTR("note"));
    view->setObjects(notes);
    EXPECT_TRUE(view->isModuleLoaded());
    EXPECT_EQ(view->getSubviews()->getCount(), 1);
}

// Another name takes the old module out (its controller hears so) and loads the new one.
TEST_F(QFModuleViewTest, ANewNameReloadsTheModule)
{
    writeModuleTestDocument(folder / "Before.qfui", 100, 80);
    writeModuleTestDocument(folder / "After.qfui", 100, 80);
    QFModuleView* view = moduleView("Before", 300, 200);
    container->addSubview(view);
    auto* before = QFRetain(dynamic_cast<ModuleTestController*>(view->getFilesOwner()));
    ASSERT_NE(before, nullptr);
    QFView* loadedBefore = static_cast<QFView*>(view->getSubviews()->getObjectAtIndex(0));
    view->setUIName(QFSTR("After"));
    EXPECT_EQ(before->uninstalls, 1);
    auto* after = dynamic_cast<ModuleTestController*>(view->getFilesOwner());
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    ASSERT_EQ(view->getSubviews()->getCount(), 1);
    EXPECT_NE(view->getSubviews()->getObjectAtIndex(0), loadedBefore);
    EXPECT_EQ(textOf(view->getUIName()), "After");
    before->breakConnections();
    QFRelease(before);
}

// The controller's first and last key views become a ring of two, entered from the root view.
TEST_F(QFModuleViewTest, TheKeyViewsBecomeARing)
{
    writeModuleTestDocument(folder / "Ring.qfui", 100, 80);
    QFModuleView* view = moduleView("Ring", 300, 200);
    container->addSubview(view);
    QFView* first = view->getFirstKeyView();
    QFView* last = view->getLastKeyView();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(first, view->getObjectNamed(QFSTR("first")));
    view->linkKeyViews();
    EXPECT_EQ(first->getPreviousKeyboardNavigationTarget(), last);
    EXPECT_EQ(last->getNextKeyboardNavigationTarget(), first);
    EXPECT_EQ(window->getRootView()->getNextKeyboardNavigationTarget(), first);
    // The links hold each other; they part before the views go.
    first->setPreviousKeyboardNavigationTarget(nullptr);
    last->setNextKeyboardNavigationTarget(nullptr);
    window->getRootView()->setNextKeyboardNavigationTarget(nullptr);
}

// A missing module raises with the native-window switch as it was; a module without a Files
// Owner is logged and stays unloaded.
TEST_F(QFModuleViewTest, MissingModulesAndOwnersAreReported)
{
    for (bool creates : { true, false }) {
        QFWindow::setCreatesNativeWindowsOnAwake(creates);
        QFModuleView* missing = moduleView("NoSuchModule", 300, 200);
        EXPECT_EQ(raisedExceptionReason([&] { missing->loadModule(); }), "NoSuchModule not found.");
        EXPECT_EQ(QFWindow::createsNativeWindowsOnAwake(), creates);
    }
    QFWindow::setCreatesNativeWindowsOnAwake(true);

    writeModuleTestDocument(folder / "Ownerless.qfui", 100, 80, false);
    QFModuleView* ownerless = moduleView("Ownerless", 300, 200);
    const std::string log = capturedLog([&] { container->addSubview(ownerless); });
    EXPECT_NE(log.find("No files owner in module Ownerless"), std::string::npos) << log;
    EXPECT_FALSE(ownerless->isModuleLoaded());
    EXPECT_EQ(ownerless->getSubviews()->getCount(), 0);
}

} // namespace FENNIC_TEST_UNIT
