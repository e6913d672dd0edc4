#include "QFUserInterface/Documents/QFUIDLoader.h"

#include "Documents/QFUIDocumentFixture.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFUserInterface/Controllers/QFViewController.h"
#include "QFUserInterface/Documents/QFUIDCustomView.h"
#include "QFUserInterface/Documents/QFUIDesignerDoc.h"
#include "QFUserInterface/QFUserInterfaceTestSupport.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Windows/QFWindow.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

// A controller a document names as its custom class: it notes how often it was awakened and
// which extra resource folders the application had at that moment.
class LoaderTestController : public QFViewController {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFUIDLoaderTestController", "QFViewController", &QFMakeBare<LoaderTestController> };
        static QFClassSlot slot;
        return slot.describe<QFViewController>(kRecord, this);
    }
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override
    {
        QFViewController::awakeAfterUnarchiving(unarchiverOrLoader);
        awakenings++;
        if (QFApplication* application = QFApplication::getApplication()) {
            QFList* folders = application->getExtraResourceDirectories();
            for (int32_t i = 0; i < folders->getCount(); i++)
                foldersWhileLoading.push_back(textOf(static_cast<QFFilePath*>(folders->getObjectAtIndex(i))->getPosixPath()));
        }
    }
    int awakenings = 0;
    std::vector<std::string> foldersWhileLoading;
};

class LoaderTestGauge : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFUIDLoaderTestGauge", "QFView", &QFMakeBare<LoaderTestGauge> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
};

class LoaderTestNotAView : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFUIDLoaderTestNotAView", "QFObject", &QFMakeBare<LoaderTestNotAView> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
};

// An object whose waking fails, as a broken custom class would.
class LoaderTestRaising : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFUIDLoaderTestRaising", "QFObject", &QFMakeBare<LoaderTestRaising> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void awakeAfterUnarchiving(QFObject*) override { QFExceptionRaise(QFSTR("QFUIDLoaderTestException"), "cannot wake"); }
};

void registerLoaderTestClasses()
{
    QFScopedRelease<LoaderTestController>(QFNew<LoaderTestController>())->getClassDescription();
    QFScopedRelease<LoaderTestGauge>(QFNew<LoaderTestGauge>())->getClassDescription();
    QFScopedRelease<LoaderTestNotAView>(QFNew<LoaderTestNotAView>())->getClassDescription();
    QFScopedRelease<LoaderTestRaising>(QFNew<LoaderTestRaising>())->getClassDescription();
    // Registered, so a document naming it meets the refusal rather than an unknown class.
    QFScopedRelease<QFAutoreleasePool>(QFNew<QFAutoreleasePool>())->getClassDescription();
}

QFString* loaderText(const std::string& text)
{
    return QFString::createWithCString(text.c_str());
}

// A panel: a window named "Window" with a text field and a gauge of the custom class given,
// and a Files Owner whose window and first key view are connected; its last key view is
// connected only as the designer's record, never established.
void writeLoaderPanel(const std::string& path, const std::string& gaugeClass, const std::string& ownerClass = "")
{
    QFUIDocumentBuilder doc;
    const int field = doc.view(10, 10, 80, 20, "field");
    const int gauge = doc.view(10, 40, 80, 20, "Gauge", "QFUIDCustomView", gaugeClass);
    const int window = doc.window(200, 100, doc.rootView(200, 100, { field, gauge }), "Window");
    const int owner = doc.owner("QFViewController", ownerClass);
    doc.connect(owner, "window", window);
    doc.connect(owner, "firstKeyboardNavigationTarget", field);
    doc.connect(owner, "lastKeyboardNavigationTarget", gauge, false);
    doc.write(path, { window, owner });
}

class QFUIDLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerLoaderTestClasses();
        QFUIDLoader::addResourceSearchPath(folder.filePath());
    }

    QFUIDocumentFolder folder;
};

} // namespace

// The caller's Files Owner stands in for the document's: it receives the established outlets,
// is not awakened as if it had been read, and the name table learns every named object.
TEST_F(QFUIDLoaderTest, AGivenFilesOwnerReceivesTheConnectionsThatAreEstablished)
{
    QFAutoreleasePoolScope pool;
    writeLoaderPanel(folder / "GivenOwner.qfui", "QFUIDLoaderTestGauge");
    LoaderTestController* owner = QFAutorelease(QFNew<LoaderTestController>());
    ASSERT_TRUE(QFUIDLoader::loadUIDocumentWithFilesOwner(QFSTR("GivenOwner"), owner));

    QFDictionary* names = QFAutorelease(QFNew<QFDictionary>());
    names->setObjectForKey(owner, QFSTR("Files Owner"));
    ASSERT_TRUE(QFUIDLoader::loadUIDocument(QFSTR("GivenOwner"), names));
    EXPECT_EQ(names->getObjectForKey(QFSTR("Files Owner")), owner);
    auto* window = dynamic_cast<QFWindow*>(names->getObjectForKey(QFSTR("Window")));
    auto* field = dynamic_cast<QFView*>(names->getObjectForKey(QFSTR("field")));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(owner->getWindow(), window);
    EXPECT_EQ(owner->getFirstKeyboardNavigationTarget(), field);
    EXPECT_EQ(owner->getLastKeyboardNavigationTarget(), nullptr) << "a connection not to be established stays unset";
    EXPECT_EQ(owner->awakenings, 0);
    EXPECT_NE(dynamic_cast<LoaderTestGauge*>(names->getObjectForKey(QFSTR("Gauge"))), nullptr);
    EXPECT_EQ(field->getSuperview(), window->getRootView());
    EXPECT_EQ(window->getRootView()->getSubviews()->getCount(), 2);
    EXPECT_EQ(window->getRootView()->getFrame().width, 200);
}

// Without a Files Owner in the table, the document's own is made of its custom class, awakened
// once, entered into the table and, when the loader is asked to, marked as controlling.
TEST_F(QFUIDLoaderTest, AMadeFilesOwnerIsOfItsCustomClassAndMarkedWhenAsked)
{
    QFAutoreleasePoolScope pool;
    writeLoaderPanel(folder / "MadeOwner.qfui", "QFUIDLoaderTestGauge", "QFUIDLoaderTestController");
    for (bool marks : { false, true }) {
        SCOPED_TRACE(marks);
        QFDictionary* names = QFAutorelease(QFNew<QFDictionary>());
        QFUIDLoader* loader = QFAutorelease(QFNew<QFUIDLoader>());
        loader->setMarksFilesOwnerControllingWindow(marks);
        ASSERT_TRUE(loader->loadResource(folder.filePath("MadeOwner.qfui"), names));
        auto* owner = dynamic_cast<LoaderTestController*>(names->getObjectForKey(QFSTR("Files Owner")));
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(owner->isControllingWindow(), marks);
        EXPECT_EQ(owner->awakenings, 1);
        EXPECT_EQ(owner->getWindow(), names->getObjectForKey(QFSTR("Window")));
        ASSERT_NE(loader->getDocument(), nullptr);
        EXPECT_EQ(loader->getDocument()->getRootObjects()->getCount(), 2);
        EXPECT_EQ(loader->getDocument()->getConnections()->getCount(), 3);
    }
}

// A document in a language folder finds resources beside it and in the folder above while it
// loads (the folder above first), and neither afterwards.
TEST_F(QFUIDLoaderTest, ALanguageFolderAndItsParentAreResourceFoldersWhileTheDocumentLoads)
{
    QFAutoreleasePoolScope pool;
    QFTestApplication* application = QFNew<QFTestApplication>();
    writeLoaderPanel(folder / "German.lproj/Localized.qfui", "", "QFUIDLoaderTestController");
    QFDictionary* names = QFAutorelease(QFNew<QFDictionary>());
    ASSERT_TRUE(QFAutorelease(QFNew<QFUIDLoader>())->loadResource(folder.filePath("German.lproj/Localized.qfui"), names));
    auto* owner = dynamic_cast<LoaderTestController*>(names->getObjectForKey(QFSTR("Files Owner")));
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->foldersWhileLoading, (std::vector<std::string> { folder.path(), folder / "German.lproj" }));
    EXPECT_EQ(application->getExtraResourceDirectories()->getCount(), 0);

    writeLoaderPanel(folder / "Plain.qfui", "", "QFUIDLoaderTestController");
    QFDictionary* plainNames = QFAutorelease(QFNew<QFDictionary>());
    ASSERT_TRUE(QFUIDLoader::loadUIDocument(QFSTR("Plain"), plainNames));
    auto* plainOwner = dynamic_cast<LoaderTestController*>(plainNames->getObjectForKey(QFSTR("Files Owner")));
    ASSERT_NE(plainOwner, nullptr);
    EXPECT_EQ(plainOwner->foldersWhileLoading, (std::vector<std::string> { folder.path() }));
    EXPECT_EQ(application->getExtraResourceDirectories()->getCount(), 0);
    QFRelease(application);
}

// A custom class that cannot stand where the document puts it leaves the placeholder there,
// and the log says why.
TEST_F(QFUIDLoaderTest, ACustomClassThatCannotBeMadeLeavesItsPlaceholder)
{
    QFAutoreleasePoolScope pool;
    struct Case {
        const char* customClass;
        bool isPlaceholder;
        const char* logged; // "" for nothing
    };
    const Case cases[] = {
        { "QFUIDLoaderTestGauge", false, "" },
        { "QFUIDNoSuchGauge", true, "Cannot create a QFUIDNoSuchGauge. ClassDescription not loaded." },
        { "QFUIDLoaderTestNotAView", true, "Cannot create a QFUIDLoaderTestNotAView in place of a QFUIDCustomView." },
        { "QFAutoreleasePool", true, "Cannot create a QFAutoreleasePool in place of a QFUIDCustomView." },
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.customClass);
        const std::string name = "Custom" + std::to_string(serial++);
        writeLoaderPanel(folder / (name + ".qfui"), c.customClass);
        QFDictionary* names = QFAutorelease(QFNew<QFDictionary>());
        bool loaded = false;
        const std::string log = capturedLog([&] { loaded = QFUIDLoader::loadUIDocument(loaderText(name), names); });
        ASSERT_TRUE(loaded);
        QFObject* gauge = names->getObjectForKey(QFSTR("Gauge"));
        ASSERT_NE(gauge, nullptr);
        EXPECT_EQ(textOf(gauge->getClassDescription()->getClassname()), c.isPlaceholder ? "QFUIDCustomView" : c.customClass);
        if (*c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
    }
}

// A load that raises leaves nothing of its set-up behind: the application's folders and the
// parse cache are as they were, and the exception reaches the caller.
TEST_F(QFUIDLoaderTest, ALoadThatRaisesLeavesTheApplicationAsItWas)
{
    QFAutoreleasePoolScope pool;
    QFTestApplication* application = QFNew<QFTestApplication>();
    const bool cached = QFKeyValueUnarchiver::cachesDocuments();
    QFKeyValueUnarchiver::setCachesDocuments(false);
    QFUIDocumentBuilder doc;
    const int broken = doc.object("QFUIDCustomObject", "", "Broken", "QFUIDLoaderTestRaising");
    doc.write(folder / "German.lproj/Raising.qfui", { broken });

    const std::string raised = raisedExceptionName([&] {
        QFAutorelease(QFNew<QFUIDLoader>())->loadResource(folder.filePath("German.lproj/Raising.qfui"), nullptr);
    });
    EXPECT_EQ(raised, "QFUIDLoaderTestException");
    EXPECT_EQ(application->getExtraResourceDirectories()->getCount(), 0);
    EXPECT_FALSE(QFKeyValueUnarchiver::cachesDocuments());

    writeLoaderPanel(folder / "AfterRaise.qfui", "");
    EXPECT_TRUE(QFUIDLoader::loadUIDocument(QFSTR("AfterRaise"), nullptr)) << "the next load is not disturbed";
    QFKeyValueUnarchiver::setCachesDocuments(cached);
    QFRelease(application);
}

// Documents that are missing or hold no UI document load nothing and say so.
TEST_F(QFUIDLoaderTest, MissingAndForeignDocumentsLoadNothingAndAreLogged)
{
    QFAutoreleasePoolScope pool;
    std::string log = capturedLog([&] { EXPECT_FALSE(QFUIDLoader::loadUIDocument(QFSTR("NoSuchDocumentAnywhere"), nullptr)); });
    EXPECT_NE(log.find("QFUIDLoader: NoSuchDocumentAnywhere not found in the following folders:"), std::string::npos) << log;
    EXPECT_NE(log.find(folder.path()), std::string::npos) << log;

    QFUIDocumentBuilder doc;
    doc.write(folder / "Foreign.qfui", { doc.view(0, 0, 10, 10) }, "QFView");
    log = capturedLog([&] { EXPECT_FALSE(QFUIDLoader::loadUIDocument(QFSTR("Foreign"), nullptr)); });
    EXPECT_NE(log.find("QFUIDLoader: Cannot load resource from " + (folder / "Foreign.qfui")), std::string::npos) << log;

    std::ofstream(folder / "Garbage.qfui") << "{ objects = ( { broken";
    log = capturedLog([&] { EXPECT_FALSE(QFUIDLoader::loadUIDocument(QFSTR("Garbage"), nullptr)); });
    EXPECT_NE(log.find("QFUIDLoader: Cannot load resource from"), std::string::npos) << log;
}

// The folder added last is searched first, the typed name before the ".qfui" one; the
// document's top-level keys can be read as a property list.
TEST_F(QFUIDLoaderTest, TheLastFolderAddedIsSearchedFirstAndTopLevelKeysCanBeRead)
{
    QFAutoreleasePoolScope pool;
    QFUIDocumentFolder later;
    QFUIDocumentBuilder doc;
    doc.write(folder / "Searched.qfui", { doc.view(0, 0, 10, 10, "early") });
    std::ofstream(later / "Searched.qfui") << "{ namesOfEditableClasses = ( TRNote, TRMelody ); objects = (); }";
    std::ofstream(later / "Typed.QFUI") << "{ objects = (); }";
    std::ofstream(later / "Typed.qfui") << "{ objects = (); }";
    QFUIDLoader::addResourceSearchPath(later.filePath());

    EXPECT_EQ(textOf(QFUIDLoader::getPathForUIName(QFSTR("Searched"))->getPosixPath()), later / "Searched.qfui");
    EXPECT_EQ(textOf(QFUIDLoader::getPathForUIName(QFSTR("Typed"))->getPosixPath()), later / "Typed.QFUI");
    auto* names = dynamic_cast<QFList*>(QFUIDLoader::getValueForKeyInUI(QFSTR("Searched"), QFSTR("namesOfEditableClasses")));
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->getCount(), 2);
    EXPECT_EQ(QFUIDLoader::getValueForKeyInUI(QFSTR("Searched"), QFSTR("noSuchKey")), nullptr);
}

// The window (or display group) of a loaded table: the owner's outlet, else the only one, else
// the one named for it; several without a name are logged and give none.
TEST(QFUIDLoaderFindTest, TheWindowIsTheOutletTheOnlyOneOrTheNamedOne)
{
    QFAutoreleasePoolScope pool;
    QFWindow* first = QFAutorelease(QFNew<QFWindow>());
    QFWindow* second = QFAutorelease(QFNew<QFWindow>());
    QFViewController* connected = QFAutorelease(QFNew<QFViewController>());
    connected->setValueForKey(second, QFSTR("window"));
    QFObject* noOutlet = QFAutorelease(QFNew<QFObject>());
    struct Case {
        const char* title;
        QFObject* owner;
        std::vector<std::pair<const char*, QFWindow*>> entries;
        QFWindow* expected;
        bool logged;
    };
    const Case cases[] = {
        { "the owner's outlet wins", connected, { { "a", first }, { "b", second } }, second, false },
        { "an owner without the key", noOutlet, { { "a", first } }, first, false },
        { "the only window", nullptr, { { "a", first } }, first, false },
        { "no window", nullptr, {}, nullptr, false },
        { "the one named Window", nullptr, { { "a", first }, { "Window", second } }, second, false },
        { "two without a name", nullptr, { { "a", first }, { "b", second } }, nullptr, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QFDictionary* names = QFAutorelease(QFNew<QFDictionary>());
        for (const auto& [name, window] : c.entries)
            names->setObjectForKey(window, loaderText(name));
        QFWindow* found = nullptr;
        const std::string log = capturedLog([&] { found = QFUIDLoaderFindWindow(c.owner, names); });
        EXPECT_EQ(found, c.expected);
        EXPECT_EQ(log.find("QFModuleView: loaded module was more than one window, but none is connected to the file owner, nor  do "
                           "we have one named 'Window'")
                != std::string::npos,
            c.logged)
            << log;
    }
}

// Display groups are found by the same rule; those without an editing context or object
// provider of their own get the one given; objects of a class are listed in table order.
TEST(QFUIDLoaderFindTest, DisplayGroupsAreFoundListedAndGivenTheEditingContext)
{
    QFAutoreleasePoolScope pool;
    QFDisplayGroup* bare = QFAutorelease(QFNew<QFDisplayGroup>());
    QFDisplayGroup* own = QFAutorelease(QFNew<QFDisplayGroup>());
    QFObject* ownContext = QFAutorelease(QFNew<QFObject>());
    QFObject* given = QFAutorelease(QFNew<QFObject>());
    own->setValueForKey(ownContext, QFSTR("editingContext"));
    QFDictionary* names = QFAutorelease(QFNew<QFDictionary>());
    names->setObjectForKey(bare, QFSTR("DisplayGroup"));
    names->setObjectForKey(QFAutorelease(QFNew<QFWindow>()), QFSTR("Window"));
    names->setObjectForKey(own, QFSTR("other"));

    QFList* groups = QFUIDLoaderGetObjectsOfClass(names, QFSTR("QFDisplayGroup"));
    ASSERT_EQ(groups->getCount(), 2);
    EXPECT_EQ(groups->getObjectAtIndex(0), bare);
    EXPECT_EQ(groups->getObjectAtIndex(1), own);
    EXPECT_EQ(QFUIDLoaderGetObjectsOfClass(names, QFSTR("QFResponder"))->getCount(), 1);
    EXPECT_EQ(QFUIDLoaderFindDisplayGroup(nullptr, names), bare);
    names->removeObjectForKey(QFSTR("DisplayGroup"));
    names->setObjectForKey(bare, QFSTR("another"));
    std::string log = capturedLog([&] { EXPECT_EQ(QFUIDLoaderFindDisplayGroup(nullptr, names), nullptr); });
    EXPECT_NE(log.find("more than one displayGroup"), std::string::npos);

    QFUIDLoaderSetEditingContext(given, names);
    EXPECT_EQ(bare->_editingContext, given);
    EXPECT_EQ(bare->_objectProvider, given);
    EXPECT_EQ(own->_editingContext, ownContext);
    EXPECT_EQ(own->_objectProvider, given);
}

} // namespace FENNIC_TEST_UNIT
