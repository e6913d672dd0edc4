/*
 * Exercises the UI designer document in four ways: connections that set a property or go through
 * an association, a document sent through a binary archiver and unarchiver, loading a written
 * document whose class description names a class this process runs, and drawing the placeholder
 * custom view. Each test opens an autorelease pool scope so that objects made with QFAutorelease
 * are freed when it ends. The fixture's builder writes the text document, and its folder supplies
 * the loader's search path. The titler observer answers the custom view's title notification.
 */
#include "QFUserInterface/Documents/QFUIDesignerDoc.h"

#include "Documents/QFUIDocumentFixture.h"
#include "Graphics/QFGraphicsTestSupport.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFClassModel.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Controllers/QFViewController.h"
#include "QFUserInterface/Documents/QFUIDAssocConnection.h"
#include "QFUserInterface/Documents/QFUIDCustomView.h"
#include "QFUserInterface/Documents/QFUIDLoader.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Puts a title into the custom views' title request.
class DesignerDocTestTitler : public QFObject {
public:
    // Counts every request, including one without a user-info dictionary; the title is written
    // only when that dictionary exists.
    void handleNotification(QFNotification* notification) override
    {
        requests++;
        if (notification->getUserInfo())
            notification->getUserInfo()->setObjectForKey(QFSTR("Level Meter"), QFSTR("title"));
    }
    // The drawing test reads this to check that one draw posts one request when observed and none
    // when not.
    int requests = 0;
};

// Whether an opaque pixel shows the colour, to a step of rounding per channel.
bool designerDocTestShows(uint32_t pixel, QFColor* color)
{
    // Only red, green and blue are compared; alpha is left out because the canvas is opaque.
    const float channels[] { color->getRedComponent(), color->getGreenComponent(), color->getBlueComponent() };
    for (int i = 0; i < 3; i++) {
        // Each channel is rounded to a byte, e.g. 0.5 gives lround(127.5) = 128, so pixel bytes
        // from 127 to 129 still match.
        const int expected = static_cast<int>(std::lround(channels[i] * 255));
        // Shifts of 16, 8 and 0 take red, green and blue from the low three bytes, read as
        // 0xRRGGBB.
        const int actual = static_cast<int>((pixel >> (16 - 8 * i)) & 0xFF);
        if (std::abs(expected - actual) > 1)
            return false;
    }
    return true;
}

} // namespace

// An outlet sets the property when established and never without an object; a binding goes
// through its association, and removing it from a document disconnects it first.
TEST(QFUIDesignerDocTest, ConnectionsSetTheirPropertyOrTellTheirAssociation)
{
    QFAutoreleasePoolScope pool;
    QFViewController* controller = QFAutorelease(QFNew<QFViewController>());
    QFView* field = QFAutorelease(QFNew<QFView>());
    QFUIDObjectConnection* outlet = QFAutorelease(QFNew<QFUIDObjectConnection>());
    // The assertions below read back the object, the property name and the two trailing flags set
    // here.
    outlet->setConnection(controller, QFSTR("firstKeyboardNavigationTarget"), field, false, true);
    EXPECT_EQ(outlet->getObject(), controller);
    EXPECT_EQ(textOf(outlet->getPropertyName()), "firstKeyboardNavigationTarget");
    EXPECT_FALSE(outlet->ownsTarget());
    EXPECT_TRUE(outlet->needsToBeEstablished());
    outlet->establish();
    EXPECT_EQ(controller->getFirstKeyboardNavigationTarget(), field);
    QFUIDObjectConnection* unattached = QFAutorelease(QFNew<QFUIDObjectConnection>());
    // An outlet with no object: establishing it must return without setting anything on the field.
    unattached->setConnection(nullptr, QFSTR("window"), field, false, true);
    unattached->establish(); // nothing to set: no object

    QFUIDTestAssociation* association = QFAutorelease(QFNew<QFUIDTestAssociation>());
    QFUIDAssocConnection* binding = QFAutorelease(QFNew<QFUIDAssocConnection>());
    // The binding's association receives the call when it is established, and the assertions show
    // that the binding owns its target.
    binding->setAssociation(association, field, controller);
    EXPECT_TRUE(binding->ownsTarget());
    EXPECT_TRUE(binding->needsToBeEstablished());
    binding->establish();
    EXPECT_EQ(association->established, 1);
    // Establishing only bumps the association's counter, so no property of the controller changes.
    EXPECT_EQ(controller->getWindow(), nullptr) << "a binding sets no property itself";

    QFUIDesignerDoc* doc = QFAutorelease(QFNew<QFUIDesignerDoc>());
    doc->editConnectionsByAddingObject(outlet);
    doc->editConnectionsByAddingObject(binding);
    // Removing the binding calls its association's breakConnection once and leaves the outlet as
    // the only connection.
    doc->removeFromConnections(binding);
    EXPECT_EQ(association->broken, 1);
    ASSERT_EQ(doc->getConnections()->getCount(), 1);
    EXPECT_EQ(doc->getConnections()->getObjectAtIndex(0), outlet);
}

// A document travels through a binary archive with its root objects, connections and the
// designer's names; the reflective interface offers its lists and refuses "getObjects".
TEST(QFUIDesignerDocTest, ABinaryArchiveKeepsTheDocumentAndItsNames)
{
    QFAutoreleasePoolScope pool;
    QFUIDesignerDoc* doc = QFAutorelease(QFNew<QFUIDesignerDoc>());
    QFView* panel = QFAutorelease(QFNew<QFView>());
    QFViewController* owner = QFAutorelease(QFNew<QFViewController>());
    doc->addRootObject(panel);
    doc->addRootObject(owner);
    QFUIDObjectConnection* outlet = QFAutorelease(QFNew<QFUIDObjectConnection>());
    outlet->setConnection(owner, QFSTR("view"), panel, false, true);
    doc->editConnectionsByAddingObject(outlet);
    QFDictionary* names = QFAutorelease(QFNew<QFDictionary>());
    // The key "owner" maps to the designer's display name for that object.
    names->setObjectForKey(QFSTR("Files Owner"), QFSTR("owner"));
    doc->editObjectNames(names);

    QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(doc);
    ASSERT_NE(data, nullptr);
    // The dynamic cast yields nullptr if the unarchived root is not a designer document, and the
    // ASSERT then stops the test.
    auto* read = dynamic_cast<QFUIDesignerDoc*>(QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(data));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getRootObjects()->getCount(), 2);
    ASSERT_EQ(read->getConnections()->getCount(), 1);
    auto* readOutlet = dynamic_cast<QFUIDObjectConnection*>(read->getConnections()->getObjectAtIndex(0));
    ASSERT_NE(readOutlet, nullptr);
    // Root objects keep their order: the panel was added first and the owner second, so the
    // outlet's object and target must be those same unarchived instances.
    EXPECT_EQ(readOutlet->getObject(), read->getRootObjects()->getObjectAtIndex(1));
    EXPECT_EQ(readOutlet->getTarget(), read->getRootObjects()->getObjectAtIndex(0));
    EXPECT_EQ(textOf(readOutlet->getPropertyName()), "view");
    EXPECT_TRUE(readOutlet->needsToBeEstablished());
    EXPECT_EQ(textOf(dynamic_cast<QFString*>(read->getObjectNames()->getObjectForKey(QFSTR("owner")))), "Files Owner");
    EXPECT_NE(read->getClassModel(), nullptr);

    // Every listed selector, including getObjects, is announced by the reflective interface.
    for (const char* selector : { "getObjects", "getRootObjects", "getConnections", "getClassDescriptions", "setClassDescriptions",
             "setRootObjects", "addRootObject", "removeRootObject" })
        EXPECT_TRUE(doc->respondsToSelector(selector)) << selector;
    // A reflective call raises an exception whose reason begins with "Function at line "; rfind at
    // position 0 tests only that prefix.
    EXPECT_EQ(raisedExceptionReason([&] { doc->invokeSelectorWithArguments("getObjects", nullptr); }).rfind("Function at line ", 0), 0u);
    // A direct call raises an exception under a different name.
    EXPECT_EQ(raisedExceptionName([&] { doc->getObjects(); }), "QFNotImplementedException");
    // A null list leaves an empty list rather than null, since getCount is called on the result.
    doc->setRootObjects(nullptr);
    EXPECT_EQ(doc->getRootObjects()->getCount(), 0);
}

// A document that describes a class this process runs uses the running description, reads
// nothing into it, sets nothing on it through a connection, and hands it to its class model.
TEST(QFUIDesignerDocTest, ARunningClassDescriptionIsUsedAsItIs)
{
    QFAutoreleasePoolScope pool;
    QFUIDocumentFolder folder;
    // The search path lasts for the process, so this folder is added once.
    QFUIDLoader::addResourceSearchPath(folder.filePath());
    // The running description comes from a view that is released at the end of this statement.
    QFClassDescription* running = QFScopedRelease<QFUIDCustomView>(QFNew<QFUIDCustomView>())->getClassDescription();
    QFUIDocumentBuilder doc;
    // Version 99 in the document would show up on the running description if anything were read
    // into it.
    const int description = doc.object("QFClassDescription", "classname = QFUIDCustomView; version = 99;");
    const int list = doc.list({ description });
    // This connection targets the description's classname; the test expects the running classname
    // to stay unchanged.
    doc.connect(description, "classname", doc.object("QFString"));
    // There are no root objects, only the description list and the connection.
    std::string text = doc.text({});
    // The builder has no parameter for class descriptions, so a reference to the list is inserted
    // into object 0 just before its "@connections" key (a replace of length 0).
    text.replace(text.find("\"@connections\""), 0, "\"@classDescriptions\" = " + std::to_string(list) + "; ");
    std::ofstream(folder / "Described.qfui") << text;

    QFUIDLoader* loader = QFAutorelease(QFNew<QFUIDLoader>());
    ASSERT_TRUE(loader->loadResource(folder.filePath("Described.qfui"), nullptr));
    EXPECT_NE(running->getVersion(), 99);
    EXPECT_EQ(textOf(running->getClassname()), "QFUIDCustomView") << "no connection changes it";
    QFList* descriptions = loader->getDocument()->getClassDescriptions();
    ASSERT_NE(descriptions, nullptr);
    ASSERT_EQ(descriptions->getCount(), 1);
    // The document holds the very same pointer, not a copy.
    EXPECT_EQ(descriptions->getObjectAtIndex(0), running);
}

// A placeholder view asks observers for its title and draws it, centred in black, on a grey
// between the appearance's greys, outlined in dark grey.
TEST(QFUIDesignerDocTest, ACustomViewDrawsItsTitle)
{
    QFAutoreleasePoolScope pool;
    // Sets up fonts so the title can be drawn.
    graphicsTestFontSystem();
    QFAppearance* appearance = QFAutorelease(QFNew<QFAppearance>());
    QFAppearance::setCurrentAppearance(appearance);
    QFUIDCustomView* view = QFAutorelease(QFNew<QFUIDCustomView>());
    view->setFrame(0, 0, 120, 40);
    // With no observer, the view falls back to this title.
    EXPECT_EQ(textOf(view->createTitle()), "Custom View");

    auto inkOf = [&](bool titled) {
        DesignerDocTestTitler* titler = QFAutorelease(QFNew<DesignerDocTestTitler>());
        // The observer is registered only for notifications sent by this view.
        if (titled)
            QFNotificationCenter::getDefaultCenter()->addObserver(titler, QFSTR("QFUIDWillShowTitleForObjectNotification"), view);
        QFImage* canvas = QFAutorelease(QFNew<QFImage>());
        // The canvas is the same size as the view's frame, so bounds and pixels match one to one.
        canvas->initOpaqueWithSize(120, 40);
        canvas->lockFocus();
        view->drawRect(view->getBounds());
        canvas->unlockFocus();
        // The titler is removed for every name and sender, so the second run is not also answered
        // by the first one's observer.
        QFNotificationCenter::getDefaultCenter()->removeObserver(titler, nullptr, nullptr);
        EXPECT_EQ(titler->requests, titled ? 1 : 0);
        const QFPlatformSurface* pixels = canvas->getSurface();
        QFColor* dark = appearance->getDarkGrayColor();
        // The fill is the halfway blend of the appearance's dark and light greys.
        QFColor* fill = QFColor::createByBlending(dark, appearance->getLightGrayColor(), 0.5f);
        // Corner pixels (0,0) and (119,39) lie on the outline, while (5,5) lies inside it on the
        // fill.
        EXPECT_TRUE(designerDocTestShows(pixels->getPremultipliedPixel(0, 0), dark));
        EXPECT_TRUE(designerDocTestShows(pixels->getPremultipliedPixel(119, 39), dark));
        EXPECT_TRUE(designerDocTestShows(pixels->getPremultipliedPixel(5, 5), fill));
        std::vector<int> columns;
        // Scans the interior from column 4 to 115 and row 4 to 35, and records each column that
        // has at least one ink pixel.
        for (int32_t x = 4; x < 116; x++) {
            for (int32_t y = 4; y < 36; y++) {
                // This is a numeric compare on the 24-bit value, so it is decided mostly by the
                // red byte: near-black text passes and the grey fill does not.
                if ((pixels->getPremultipliedPixel(x, y) & 0xFFFFFF) < 0x202020) {
                    columns.push_back(x);
                    break;
                }
            }
        }
        EXPECT_FALSE(columns.empty()) << "black title text";
        return columns;
    };
    const std::vector<int> plain = inkOf(false);
    const std::vector<int> titled = inkOf(true);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(titled.empty());
    // Centring makes the first and last ink columns sum to about the width, e.g. 30 and 89 give
    // 119.
    EXPECT_NEAR(plain.front() + plain.back(), 120, 4) << "centred";
    // "Level Meter" and "Custom View" leave different ink columns.
    EXPECT_NE(plain, titled) << "the observer's title is drawn instead";
    // Clears the appearance so that later tests start without it.
    QFAppearance::setCurrentAppearance(nullptr);
}

} // namespace FENNIC_TEST_UNIT
