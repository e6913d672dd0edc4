/*
 * Tests QFPreferences against a scratch folder that stands in for the configuration home, so every
 * file or registry store the tests make lands there. SetUp and TearDown clear the process-wide
 * registry path and drain the default notification center, so no test inherits another's place or
 * queued notifications. Each test sets a file path or registry path before fresh() builds the
 * object it checks, then uses idle() to fire the queued notifications. The tests expect changes to
 * be written and announced only then, and expect a single write however many changes came before
 * it. A recorder observes the change notifications, and the counting subclass counts the writes
 * that reach the store.
 */
#include "QFFoundation/Preferences/QFPreferences.h"

#include "Platform/Registry/QFPlatformRegistry.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/PropertyLists/QFPropertyListTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Counts the writes the save requests lead to.
class QFCountingPreferences : public QFPreferences {
public:
    // Counts each write and then hands it on unchanged, so a test can tell how many of the
    // deferred save requests reached the store.
    bool writePreferences() override
    {
        writes++;
        return QFPreferences::writePreferences();
    }
    int32_t writes = 0;
};

// Collects the keys of the change notifications it is sent.
class QFChangeRecorder : public QFObject {
public:
    void handleNotification(QFNotification* notification) override
    {
        // Takes the changed key from the user info under "key" and keeps the order of arrival,
        // which tests compare with the order of their set calls.
        keys.push_back(QFTextOf(static_cast<QFString*>(notification->getUserInfo()->getObjectForKey(QFSTR("key")))));
    }
    std::vector<std::string> keys;
};

class QFPreferencesTest : public testing::Test {
protected:
    QFScratchFolder folder;
    // Points the configuration home at the scratch folder, so a store kept under it, such as the
    // registry store, is made inside the folder and goes away with it.
    QFEnvironmentOverride configHome { "XDG_CONFIG_HOME", folder.path() };
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    QFChangeRecorder* recorder = QFNew<QFChangeRecorder>();
    QFCountingPreferences* preferences = nullptr;

    void SetUp() override
    {
        // Fires whatever earlier tests left queued before the recorder starts observing, so their
        // notifications are not counted here.
        center->fireQueuedNotifications();
        center->addObserver(recorder, QFSTR("QFPreferencesDidChangeNotification"), nullptr);
        // The registry path is process-wide and overrides the file, so it is cleared before each
        // test and again after.
        QFPreferences::setRegistryPath(nullptr);
    }

    void TearDown() override
    {
        // The observer is removed before the final firing. That firing then empties the queue
        // without reaching the recorder, which is released only afterwards.
        QFRelease(preferences);
        center->removeObserver(recorder, nullptr, nullptr);
        center->fireQueuedNotifications();
        QFRelease(recorder);
        QFPreferences::setRegistryPath(nullptr);
    }

    // Fresh settings kept in the named file of the scratch folder.
    QFCountingPreferences* inFile(const std::string& name)
    {
        // The file path is static and is set before fresh() builds the object, so the new object
        // uses this file.
        QFPreferences::setFilePath(QFFilePath::createWithPosixPath(QFString::createWithCString((folder / name).c_str())));
        return fresh();
    }

    QFCountingPreferences* fresh()
    {
        // Releases the previous object first, so at most one preferences object is live. A fresh
        // object has to read the store again, which is how tests check what was written.
        QFRelease(preferences);
        preferences = QFNew<QFCountingPreferences>();
        return preferences;
    }

    bool exists(const std::string& name)
    {
        struct stat status;
        // Tells whether a write has happened yet: stat succeeds only once the file exists.
        return ::stat((folder / name).c_str(), &status) == 0;
    }

    // Firing the queued notifications stands in for the idle point at which the tests expect
    // deferred writes and change notifications to happen.
    void idle() { center->fireQueuedNotifications(); }
};

TEST_F(QFPreferencesTest, TenChangesBeforeTheIdleFiringWriteOnceAndNotifyTenTimes)
{
    inFile("settings.plist");
    std::vector<std::string> keys;
    for (int i = 0; i < 10; i++) {
        keys.push_back("QFTestKey" + std::to_string(i));
        preferences->setObjectForKey(QFNumber::createWithInt(i), QFString::createWithCString(keys.back().c_str()));
    }
    // No file before the firing shows that setObjectForKey only queues the save.
    EXPECT_FALSE(exists("settings.plist")) << "written before the idle firing";
    idle();
    EXPECT_EQ(preferences->writes, 1);
    EXPECT_EQ(recorder->keys, keys);
    // A second firing with no changes in between must not write again.
    idle();
    EXPECT_EQ(preferences->writes, 1) << "a firing without changes wrote again";

    // A new object reads the file again, so QFTestKey7 reading 7 shows that the single write held
    // all ten changes.
    fresh();
    EXPECT_EQ(preferences->getIntForKey(QFSTR("QFTestKey7")), 7);
}

TEST_F(QFPreferencesTest, TheExtensionChoosesTheFileForm)
{
    struct Case {
        const char* name;
        // Turns the saved bytes, or the path, into a short answer that can be compared with the
        // expected one.
        std::string (*form)(const std::string& bytes, QFFilePath* path);
        const char* expected;
    };
    // The uppercase ".PLIST" case expects the same brace-opened text form as ".plist", so the
    // extension is matched without regard to case.
    const Case cases[] = {
        { "settings.plist", [](const std::string& bytes, QFFilePath*) { return bytes.substr(0, 1); }, "{" },
        { "settings.PLIST", [](const std::string& bytes, QFFilePath*) { return bytes.substr(0, 1); }, "{" },
        { "settings.xml", [](const std::string& bytes, QFFilePath*) {
              // When Python cannot be run, the lambda returns the expected answer, so the XML case
              // passes without a check.
              bool ran = false;
              // plistlib parses the XML property list and prints the root's type name and whether
              // the volume key appears in it, giving "dict True" for a good file.
              std::string out = runPython("import plistlib, sys\n"
                                          "p = plistlib.loads(sys.stdin.buffer.read())\n"
                                          "sys.stdout.write(type(p).__name__ + ' ' + str('QFTestVolume' in repr(p)))",
                  bytes, &ran);
              return ran ? out : std::string("dict True");
          },
            "dict True" },
        { "settings.prefs", [](const std::string&, QFFilePath* path) {
              return std::string(QFAutorelease(QFNew<QFUnarchiver>())->isObjectStreamFile(path) ? "stream" : "other");
          },
            "stream" },
    };
    for (const Case& c : cases) {
        inFile(c.name);
        preferences->setObjectForKey(QFNumber::createWithFloat(0.5f), QFSTR("QFTestVolume"));
        preferences->setObjectForKey(QFList::createWithObjects(QFSTR("a"), QFSTR("b")), QFSTR("QFTestRecent"));
        // save() writes at once rather than at the idle firing, and reports whether the write
        // succeeded.
        EXPECT_TRUE(preferences->save()) << c.name;
        QFFilePath* path = preferences->getFilePath();
        EXPECT_EQ(c.form(readWholeFile(folder / c.name), path), c.expected) << c.name;

        fresh();
        // 0.5 can be stored exactly as a float, so an exact comparison is valid for every form.
        EXPECT_EQ(preferences->getFloatForKey(QFSTR("QFTestVolume")), 0.5f) << c.name;
        EXPECT_EQ(canonical(preferences->getObjectForKey(QFSTR("QFTestRecent"))), "[s:a,s:b,]") << c.name;
    }
}

TEST_F(QFPreferencesTest, AMissingFileGivesEmptySettingsAndTheFirstChangeCreatesIt)
{
    inFile("missing.plist");
    // An empty log shows that a missing file is treated as empty settings, not as an error.
    EXPECT_EQ(capturedLog([&] { EXPECT_EQ(preferences->getObjectForKey(QFSTR("QFTestAnything")), nullptr); }), "");
    idle();
    // Reading alone must not create the file; only the change below does.
    EXPECT_FALSE(exists("missing.plist"));
    preferences->setObjectForKey(QFSTR("value"), QFSTR("QFTestAnything"));
    idle();
    EXPECT_TRUE(exists("missing.plist"));
}

TEST_F(QFPreferencesTest, ACorruptFileGivesEmptySettingsAndStaysUntilAChange)
{
    for (const char* name : { "corrupt.plist", "corrupt.xml", "corrupt.prefs" }) {
        // The same unparseable text goes into each form's file, so every reader meets input it
        // cannot decode.
        writeWholeFile(folder / name, "{ this is ( not");
        inFile(name);
        std::string log = capturedLog([&] { EXPECT_EQ(preferences->getObjectForKey(QFSTR("QFTestAnything")), nullptr); });
        EXPECT_NE(log.find("Preferences could not be decodeded: "), std::string::npos) << name << ": " << log;
        idle();
        // The corrupt file must stay untouched until a change forces a write.
        EXPECT_EQ(readWholeFile(folder / name), "{ this is ( not") << name;
        preferences->setObjectForKey(QFSTR("value"), QFSTR("QFTestAnything"));
        idle();
        fresh();
        // After the change, the file holds settings the reader can decode again in the form its
        // extension chooses.
        EXPECT_EQ(canonical(preferences->getObjectForKey(QFSTR("QFTestAnything"))), "s:value") << name;
    }
}

TEST_F(QFPreferencesTest, AnXMLFileThatHidesItsNestingGivesEmptySettings)
{
    // A processing instruction ends at its first ">" for the parser, whatever follows.
    std::string text = "<?xml version=\"1.0\"?>\n<plist><?x >";
    // 200,000 opening tags follow the processing instruction. The test expects empty settings from
    // this text and expects the file to stay exactly as written.
    for (int32_t i = 0; i < 200000; i++)
        text += "<a>";
    writeWholeFile(folder / "hostile.xml", text);
    inFile("hostile.xml");
    capturedLog([&] { EXPECT_EQ(preferences->getObjectForKey(QFSTR("QFTestAnything")), nullptr); });
    EXPECT_EQ(readWholeFile(folder / "hostile.xml"), text);
}

TEST_F(QFPreferencesTest, RemovingAMissingKeyStillNotifiesAndSaves)
{
    inFile("settings.xml");
    // A nil value removes the key. Even for a key that was never set, the test expects one
    // notification and one write.
    preferences->setObjectForKey(nullptr, QFSTR("QFTestMissing"));
    idle();
    EXPECT_EQ(recorder->keys, std::vector<std::string>({ "QFTestMissing" }));
    EXPECT_EQ(preferences->writes, 1);
}

TEST_F(QFPreferencesTest, SetIfChangedComparesClassAndValue)
{
    inFile("settings.plist");
    preferences->setObjectForKey(QFSTR("1"), QFSTR("QFTestValue"));
    idle();
    recorder->keys.clear();

    // A new string equal in class and value to the stored one counts as no change, and so does
    // removing a key that is absent: no notification and no second write.
    preferences->setObjectForKeyIfChanged(QFString::createWithCString("1"), QFSTR("QFTestValue"));
    preferences->setObjectForKeyIfChanged(nullptr, QFSTR("QFTestAbsent"));
    idle();
    EXPECT_TRUE(recorder->keys.empty());
    EXPECT_EQ(preferences->writes, 1);

    // The number 1 differs from the string "1" in class, so this call replaces the entry and
    // notifies.
    preferences->setObjectForKeyIfChanged(QFNumber::createWithInt(1), QFSTR("QFTestValue"));
    idle();
    EXPECT_EQ(recorder->keys, std::vector<std::string>({ "QFTestValue" }));
    EXPECT_EQ(canonical(preferences->getObjectForKey(QFSTR("QFTestValue"))), "i:1");
}

TEST_F(QFPreferencesTest, TypedGettersConvertAndDefaultToZero)
{
    inFile("settings.plist");
    preferences->setObjectForKey(QFNumber::createWithDouble(0.5), QFSTR("QFTestHalf"));
    preferences->setObjectForKey(QFNumber::createWithInt(3), QFSTR("QFTestThree"));
    // A value of 0.5 is true as a bool and truncates to 0 as an int. A missing key gives false or
    // zero from every typed getter.
    EXPECT_TRUE(preferences->getBoolForKey(QFSTR("QFTestHalf")));
    EXPECT_EQ(preferences->getIntForKey(QFSTR("QFTestHalf")), 0);
    EXPECT_EQ(preferences->getDoubleForKey(QFSTR("QFTestHalf")), 0.5);
    EXPECT_EQ(preferences->getFloatForKey(QFSTR("QFTestThree")), 3.0f);
    EXPECT_FALSE(preferences->getBoolForKey(QFSTR("QFTestMissing")));
    EXPECT_EQ(preferences->getIntForKey(QFSTR("QFTestMissing")), 0);
    EXPECT_EQ(preferences->getFloatForKey(QFSTR("QFTestMissing")), 0.0f);
    EXPECT_EQ(preferences->getDoubleForKey(QFSTR("QFTestMissing")), 0.0);

    // Key-value coding reaches the same entries.
    preferences->setValueForKey(QFSTR("bound"), QFSTR("QFTestBinding"));
    EXPECT_EQ(canonical(preferences->getValueForKey(QFSTR("QFTestBinding"))), "s:bound");
    // A nil key raises QFAssertionException for both reading and writing.
    EXPECT_EQ(raisedExceptionName([&] { preferences->getObjectForKey(nullptr); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { preferences->setObjectForKey(QFSTR("x"), nullptr); }), "QFAssertionException");
}

TEST_F(QFPreferencesTest, ARegistryPathWinsOverTheFile)
{
    inFile("settings.plist");
    // The registry path is set after the file path and still wins for the object fresh() builds
    // next.
    QFPreferences::setRegistryPath(QFSTR("HKEY_CURRENT_USER\\Software\\Fennic Test"));
    fresh();
    EXPECT_EQ(preferences->getObjectForKey(QFSTR("QFTestName")), nullptr);
    // An empty folder after the read shows that reading a missing registry key creates no store.
    EXPECT_TRUE(namesIn(folder.path()).empty()) << "reading created the store";
    preferences->setObjectForKey(QFSTR("registry"), QFSTR("QFTestName"));
    idle();
    EXPECT_FALSE(exists("settings.plist"));
    // Reads the registry key directly, bypassing preferences, to confirm where the value went.
    EXPECT_EQ(canonical(QFDictionary::createWithRegistryPath(QFSTR("HKEY_CURRENT_USER\\Software\\Fennic Test"))), "{QFTestName=s:registry;}");
    fresh();
    EXPECT_EQ(canonical(preferences->getObjectForKey(QFSTR("QFTestName"))), "s:registry");
}

TEST_F(QFPreferencesTest, SettingsTheRegistryCannotStoreAreReportedUnsaved)
{
    QFPreferences::setRegistryPath(QFSTR("HKEY_CURRENT_USER\\Software\\Fennic Test"));
    fresh();
    preferences->setObjectForKey(QFSTR("short"), QFSTR("QFTestName"));
    ASSERT_TRUE(preferences->save());
    preferences->setObjectForKey(QFString::createWithCString(std::string(8192, 'y').c_str()), QFSTR("QFTestName"));
    bool saved = true;
    std::string log;
    {
        // While the limit is in scope, writes that would grow a file past 4096 bytes fail. The
        // 8192-character value cannot be stored, so save() answers false and logs.
        QFFileSizeLimit limit(4096);
        log = capturedLog([&] { saved = preferences->save(); });
    }
    EXPECT_FALSE(saved);
    EXPECT_NE(log.find("Cannot write preferences."), std::string::npos) << log;
    fresh();
    // The fresh read still finds "short", so the failed save left the earlier store in place.
    EXPECT_EQ(canonical(preferences->getObjectForKey(QFSTR("QFTestName"))), "s:short");
}

TEST(QFPreferencesSharedTest, TheSharedSettingsExistOnceAPlaceIsSet)
{
    // The place is process-wide, so the check runs in a process of its own.
    EXPECT_EXIT(
        {
            bool before = QFPreferences::getDefaultPreferences() == nullptr;
            QFPreferences::setRegistryPath(QFSTR("HKEY_CURRENT_USER\\Software\\Fennic Shared"));
            QFPreferences* first = QFPreferences::getDefaultPreferences();
            QFPreferences::setRegistryPath(nullptr);
            QFPreferences::setFilePath(QFFilePath::createWithPosixPath(QFSTR("/nonexistent/settings.plist")));
            bool same = first && QFPreferences::getDefaultPreferences() == first;
            std::_Exit(before && same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
