// The registry of appearances: loading, the silent first choice, switching by preference and
// the change notice. Each test runs in its own process: the registry lives for the process.

#include "Graphics/QFGraphicsTestSupport.h"
#include "QFUserInterfaceTestSupport.h"

#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Graphics/QFFont.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

namespace fs = std::filesystem;

/** An appearance with a title and identifier of its own that counts its (de)activations. */
class QFRegistryTestAppearance : public QFAppearance {
public:
    // Both getters return the fields set by registerTestAppearance, so the registry sees whatever
    // title and identifier a test chooses; the QFAppearanceTitle preference is matched against
    // this title.
    QFString* getTitle() override { return title; }
    QFString* getIdentifier() override { return identifier; }
    // Counting instead of acting lets a test tell a silent first choice apart from an explicit
    // switch or setCurrentAppearance call: a silent choice leaves both counts at zero, and the
    // others raise them.
    void activate() override { activations++; }
    void deactivate() override { deactivations++; }

    // Static strings from registerTestAppearance; they stay null until it sets them.
    QFString* title = nullptr;
    QFString* identifier = nullptr;
    int32_t activations = 0;
    int32_t deactivations = 0;
};

/** Counts the appearance change notices and keeps the last object. */
class QFRegistryTestObserver : public QFObject {
public:
    // The name is checked even though the fixture subscribes only to this notice, so any other
    // notice delivered here is ignored; the sender is kept so a switch test can compare it with
    // the newly current appearance.
    void handleNotification(QFNotification* notification) override
    {
        if (notification->getName()->isEqual(QFSTR("QFAppearanceChangedNotification"))) {
            notices++;
            lastObject = notification->getSender();
        }
    }
    int32_t notices = 0;
    QFObject* lastObject = nullptr;
};

// Each alert the application would have shown, as "title: text", in the order raised.
struct QFRegistryTestAlerts {
    std::vector<std::string> texts;
};

// The fixture installs this as the alert hook. context is the fixture's alerts, a null title or
// text becomes an empty part, and the three remaining strings are ignored; it returns 0.
int32_t registryTestRecordAlert(QFString* title, QFString* text, QFString*, QFString*, QFString*, void* context)
{
    auto* alerts = static_cast<QFRegistryTestAlerts*>(context);
    alerts->texts.push_back(std::string(title ? title->getCString() : "") + ": " + (text ? text->getCString() : ""));
    return 0;
}

// Each test gets a fresh temporary folder with its own settings file and Resources directory, a
// test application, an alert recorder and a counting observer, so settings and bundles left by one
// test never reach another.
class QFAppearanceRegistryInOwnProcess : public testing::Test {
protected:
    void SetUp() override
    {
        graphicsTestFontSystem();
        // mkdtemp replaces the Xs in place, so pattern holds the new folder's name afterwards; a
        // null return ends SetUp through the ASSERT.
        char pattern[] = "/tmp/fennic-appearance-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::create_directory(folder / "Resources");
        QFPreferences::setRegistryPath(nullptr);
        // Settings and resources point into the fresh folder before the test application is made,
        // so every test starts with no saved title preference and a Resources directory holding
        // only what the test copies in.
        QFPreferences::setFilePath(pathOf(folder / "settings.xml"));
        QFApplication::setResourceDirectory(pathOf(folder / "Resources"));
        application = QFNew<QFTestApplication>();
        // Alerts go to registryTestRecordAlert, with this fixture's alerts as context, instead of
        // to a panel.
        QFApplication::setAlertPanelHook(&registryTestRecordAlert, &alerts);
        observer = QFNew<QFRegistryTestObserver>();
        // The observer subscribes before any test step, so a notice raised by a first choice would
        // be counted too; several tests expect zero there.
        QFNotificationCenter::getDefaultCenter()->addObserver(observer, QFSTR("QFAppearanceChangedNotification"), nullptr);
    }
    void TearDown() override
    {
        // Undone in reverse: the observer leaves the default center before it is released, and the
        // hook is cleared before alerts, its context, is destroyed with the fixture.
        QFNotificationCenter::getDefaultCenter()->removeObserver(observer, nullptr, nullptr);
        QFRelease(observer);
        QFApplication::setAlertPanelHook(nullptr, nullptr);
        QFRelease(application);
        fs::remove_all(folder);
    }

    // Turns a std::filesystem path into a QFFilePath through its POSIX string.
    static QFFilePath* pathOf(const fs::path& path)
    {
        return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
    }

    /** Made, registered and released: the registry keeps it. */
    static QFRegistryTestAppearance* registerTestAppearance(const char* title, const char* identifier)
    {
        auto* appearance = QFNew<QFRegistryTestAppearance>();
        appearance->title = QFString::createStaticWithConstCString(title);
        appearance->identifier = QFString::createStaticWithConstCString(identifier);
        QFAppearance::registerAppearance(appearance);
        // The registry's reference keeps the appearance alive, so the returned pointer stays valid
        // only while it is registered; the termination test retains it before the registry is
        // emptied.
        appearance->release();
        return appearance;
    }

    static void setTitlePreference(const char* title)
    {
        QFPreferences::getDefaultPreferences()->setObjectForKey(QFString::createWithCString(title), QFSTR("QFAppearanceTitle"));
        // Flushing the queue lets the registry react to the changed preference before the caller
        // reads the current appearance; callers still use deliverNotices before they count change
        // notices.
        QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }

    // Called before every notice count, so no notice still waiting in the queue is missed.
    static void deliverNotices() { QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications(); }

    fs::path folder;
    QFTestApplication* application = nullptr;
    QFRegistryTestObserver* observer = nullptr;
    QFRegistryTestAlerts alerts;
};

TEST_F(QFAppearanceRegistryInOwnProcess, TheFirstChoiceIsTheWindowsLookSilently)
{
    // Registering an appearance other than the Windows one neither loads the built-ins nor picks a
    // current appearance, so the user font stays null as well.
    registerTestAppearance("Other", "org.fennic.other");
    EXPECT_EQ(QFAppearance::getCurrentAppearance(), nullptr); // no such look registered: callers check
    EXPECT_EQ(QFFont::getUserFont(), nullptr);
    // Registering under the identifier WindowsAppearance makes it current at once, yet with no
    // activate and no notice, which the checks after deliverNotices confirm.
    QFRegistryTestAppearance* windows = registerTestAppearance("Windows", "WindowsAppearance");
    EXPECT_EQ(QFAppearance::getCurrentAppearance(), windows);
    deliverNotices();
    EXPECT_EQ(windows->activations, 0);
    EXPECT_EQ(observer->notices, 0);
    // The global user font follows the current appearance.
    EXPECT_EQ(QFFont::getUserFont(), windows->getUserFont());
}

TEST_F(QFAppearanceRegistryInOwnProcess, TheBuiltInLooksComeFirstAndTheClassicOneIsTheDefault)
{
    // With nothing registered by hand, asking for the current appearance loads the built-ins and
    // picks the Windows one without a notice.
    QFAppearance* current = QFAppearance::getCurrentAppearance();
    ASSERT_NE(current, nullptr);
    EXPECT_STREQ(current->getIdentifier()->getCString(), "WindowsAppearance");
    EXPECT_STREQ(current->getClassDescription()->getClassname()->getCString(), "QFWindowsAppearance");
    deliverNotices();
    EXPECT_EQ(observer->notices, 0);
    QFList* appearances = QFAppearance::getAppearances();
    // Exactly three built-ins, in the order Simple, Metal, Windows, with the plain QFAppearance
    // class first.
    ASSERT_EQ(appearances->getCount(), 3);
    const char* const identifiers[] { "SimpleAppearance", "MetalAppearance", "WindowsAppearance" };
    const char* const classes[] { "QFAppearance", "QFMetalAppearance", "QFWindowsAppearance" };
    for (int32_t i = 0; i < 3; ++i) {
        auto* appearance = static_cast<QFAppearance*>(appearances->getObjectAtIndex(i));
        EXPECT_STREQ(appearance->getIdentifier()->getCString(), identifiers[i]);
        EXPECT_STREQ(appearance->getClassDescription()->getClassname()->getCString(), classes[i]);
        // Known to the class registry by name, under the base class.
        QFClassDescription* description = QFClassDescription::getClassDescriptionWithName(QFString::createWithCString(classes[i]));
        ASSERT_NE(description, nullptr) << classes[i];
        // Index 0 is QFAppearance itself, so the subclass check starts at 1.
        if (i > 0) {
            EXPECT_TRUE(description->isSubclassOfClassWithName(QFSTR("QFAppearance"))) << classes[i];
        }
    }
    EXPECT_EQ(QFFont::getUserFont(), current->getUserFont());
}

TEST_F(QFAppearanceRegistryInOwnProcess, TheMetalTitleChoosesTheMetalLook)
{
    // The preference is set before the first query, so the first choice is made by title: "Metal"
    // selects the built-in with identifier MetalAppearance.
    setTitlePreference("Metal");
    QFAppearance* current = QFAppearance::getCurrentAppearance();
    ASSERT_NE(current, nullptr);
    EXPECT_STREQ(current->getIdentifier()->getCString(), "MetalAppearance");
}

TEST_F(QFAppearanceRegistryInOwnProcess, TheTitlePreferenceDecidesTheFirstChoiceSilently)
{
    setTitlePreference("Other");
    // The preference names "Other", so neither the built-ins loaded here nor the Windows test
    // appearance registered next ends up current; "Other" does as soon as it registers, with no
    // activation and no notice.
    QFAppearance::loadAppearances();
    registerTestAppearance("Windows", "WindowsAppearance");
    QFRegistryTestAppearance* other = registerTestAppearance("Other", "org.fennic.other");
    EXPECT_EQ(QFAppearance::getCurrentAppearance(), other);
    deliverNotices();
    EXPECT_EQ(other->activations, 0);
    EXPECT_EQ(observer->notices, 0);
}

TEST_F(QFAppearanceRegistryInOwnProcess, ChangingThePreferenceSwitchesWithOneNotice)
{
    QFRegistryTestAppearance* windows = registerTestAppearance("Windows", "WindowsAppearance");
    QFRegistryTestAppearance* other = registerTestAppearance("Other", "org.fennic.other");
    ASSERT_EQ(QFAppearance::getCurrentAppearance(), windows);

    // A later change of the preference is a switch rather than a first choice: the old appearance
    // is deactivated, the new one is activated, and one notice is sent with the new appearance as
    // sender.
    setTitlePreference("Other");
    EXPECT_EQ(QFAppearance::getCurrentAppearance(), other);
    deliverNotices();
    EXPECT_EQ(observer->notices, 1);
    EXPECT_EQ(observer->lastObject, other);
    EXPECT_EQ(windows->deactivations, 1);
    EXPECT_EQ(other->activations, 1);

    // A title that no registered appearance carries leaves the current one in place and sends
    // nothing.
    setTitlePreference("Nobody");
    deliverNotices();
    EXPECT_EQ(QFAppearance::getCurrentAppearance(), other);
    EXPECT_EQ(observer->notices, 1);
}

TEST_F(QFAppearanceRegistryInOwnProcess, SettingTheCurrentOneAgainActivatesItWithoutDeactivating)
{
    QFRegistryTestAppearance* look = registerTestAppearance("Look", "org.fennic.look");
    // An explicit set activates and announces each time, even for the appearance already current;
    // the second call does not deactivate it first.
    QFAppearance::setCurrentAppearance(look);
    deliverNotices();
    QFAppearance::setCurrentAppearance(look);
    deliverNotices();
    EXPECT_EQ(look->activations, 2);
    EXPECT_EQ(look->deactivations, 0);
    EXPECT_EQ(observer->notices, 2);

    // Setting null still deactivates the previous appearance, taking its count from 0 to 1.
    QFAppearance::setCurrentAppearance(nullptr);
    deliverNotices();
    EXPECT_EQ(look->deactivations, 1);
    EXPECT_EQ(observer->notices, 2); // nothing is announced for no appearance
}

TEST_F(QFAppearanceRegistryInOwnProcess, LookingUpByIdentifierLoadsTheRegistryOnce)
{
    // A lookup by identifier loads the registry when it is empty; the built-in Simple look
    // answers.
    QFAppearance* simple = QFAppearance::getAppearanceWithIdentifier(QFSTR("SimpleAppearance"));
    ASSERT_NE(simple, nullptr);
    EXPECT_STREQ(simple->getTitle()->getCString(), "Simple Appearance");
    EXPECT_EQ(QFAppearance::getAppearances()->getCount(), 3);
    QFAppearance::getCurrentAppearance();
    // Neither the current-appearance query nor a direct loadAppearances adds a second set of
    // built-ins: the count stays 3.
    QFAppearance::loadAppearances();
    EXPECT_EQ(QFAppearance::getAppearances()->getCount(), 3);

    // An unknown identifier returns null and logs the registered identifiers, here the three
    // built-ins.
    const std::string log = capturedLog([] { EXPECT_EQ(QFAppearance::getAppearanceWithIdentifier(QFSTR("Nope")), nullptr); });
    EXPECT_THAT(log, testing::HasSubstr("Appearance with identifer Nope not found. Available idnetifiers are:"));
    EXPECT_THAT(log, testing::HasSubstr("SimpleAppearance"));
    EXPECT_THAT(log, testing::HasSubstr("MetalAppearance"));
    EXPECT_THAT(log, testing::HasSubstr("WindowsAppearance"));
}

TEST_F(QFAppearanceRegistryInOwnProcess, BundlesLoadInOrderAndAFailingOneIsReportedAndLeftOut)
{
    const fs::path resources = folder / "Resources";
    // TestSkin.appearance sits beside this source file. It is copied once as Good.appearance and
    // once as Skins, a name without the .appearance suffix.
    const fs::path skin = sourceFolderOf(__FILE__) + "/TestSkin.appearance";
    fs::copy(skin, resources / "Good.appearance");
    // Broken names a class but has no title, and it is the one failure reported by alert.
    fs::create_directory(resources / "Broken.appearance");
    std::ofstream(resources / "Broken.appearance" / "Info.plist")
        << "<plist><dict><key>classname</key><string>QFBitmapAppearance</string>"
           "<key>identifier</key><string>org.fennic.broken</string></dict></plist>";
    // Stranger names a class the class registry doesn't know, Empty has no Info.plist and Loose is
    // a plain file with the suffix; none of them raises an alert.
    fs::create_directory(resources / "Stranger.appearance");
    std::ofstream(resources / "Stranger.appearance" / "Info.plist")
        << "<plist><dict><key>classname</key><string>QFNoSuchAppearance</string></dict></plist>";
    fs::create_directory(resources / "Empty.appearance");
    std::ofstream(resources / "Loose.appearance") << "not a folder";
    fs::copy(skin, resources / "Skins");

    QFAppearance::loadAppearances();
    QFList* appearances = QFAppearance::getAppearances();
    // The three built-ins plus a single test-skin entry make 4, so only one of Good and Skins is
    // loaded; that entry comes after every built-in.
    ASSERT_EQ(appearances->getCount(), 4);
    EXPECT_STREQ(static_cast<QFAppearance*>(appearances->getObjectAtIndex(0))->getIdentifier()->getCString(), "SimpleAppearance");
    EXPECT_STREQ(static_cast<QFAppearance*>(appearances->getObjectAtIndex(2))->getIdentifier()->getCString(), "WindowsAppearance");
    EXPECT_STREQ(static_cast<QFAppearance*>(appearances->getObjectAtIndex(3))->getIdentifier()->getCString(),
        "org.fennic.appearance.test");
    // Exactly one alert, in the hook's "title: text" form, with the title Appearance and the
    // bundle's folder name in the text; every other bad entry is dropped silently.
    EXPECT_THAT(alerts.texts,
        testing::ElementsAre("Appearance: Cannot load Broken.appearance: 'title' is required. (QFAppearanceException)"));
}

TEST_F(QFAppearanceRegistryInOwnProcess, TerminationDeactivatesTheCurrentOneAndEmptiesTheRegistry)
{
    QFRegistryTestAppearance* look = registerTestAppearance("Look", "org.fennic.look");
    // Retained because the termination handlers empty the registry and drop its reference; without
    // the retain, the count below would be read from a freed object.
    look->retain();
    QFAppearance::setCurrentAppearance(look);
    // The termination handlers deactivate the current appearance once and clear the registry.
    QFTask::getCurrentTask()->runTerminationHandlers();
    EXPECT_EQ(look->deactivations, 1);
    look->release();
    // Reloading brings back only the three built-ins, and the current appearance is no longer the
    // test one.
    QFAppearance::loadAppearances();
    EXPECT_EQ(QFAppearance::getAppearances()->getCount(), 3);
    EXPECT_NE(QFAppearance::getCurrentAppearance(), look);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
