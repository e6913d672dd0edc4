// The soundbank registry of the instrument's application: read from the preferences at launch
// (hostile entries skipped), migrated from the older keys, written back, searched, and connected
// to the source-wave pool. Each test runs in its own process with the preferences in a scratch
// configuration folder, so the default preferences object (made once per process) is its own.
#include "Vask/KSApplication.h"

#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "Vask/KSPreferences.h"
#include "Vask/KSSoundbank.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KSFileTestSupport.h"

namespace FENNIC_TEST_UNIT {
namespace {

// Wraps a std::string (often a path built with the scratch folder's / operator) as the text object
// that registry entries and lookups take.
QFString* registryText(const std::string& text)
{
    return QFString::createWithCString(text.c_str());
}

class KSApplicationRegistryInOwnProcess : public testing::Test {
protected:
    void SetUp() override
    {
        QFEnableLogging();
        // The registry path is set before the application is made, so the default preferences read
        // and write the store the application itself uses, which lies in the scratch folder
        // through the XDG_CONFIG_HOME override.
        QFPreferences::setRegistryPath(KSApplication::getRegistryPath());
        application = QFNew<KSApplication>();
        // Constructing the application makes it the instrument application; every lookup below
        // goes through this instance.
        ASSERT_EQ(KSApplication::getInstrumentApplication(), application);
    }
    // Balances the QFNew in SetUp.
    void TearDown() override { QFRelease(application); }

    /** A soundbank file in the scratch folder whose Info.plist names the identifier; its path. */
    std::string makeBank(const std::string& name, const std::string& identifier)
    {
        const std::string path = folder / name;
        // QFScopedRelease gives up the archive at the end of makeBank; close has already written
        // it out by then.
        QFScopedRelease<QFFileArchive> archive(QFNew<QFFileArchive>());
        archive->openForWritingWithFilePath(KSScratchFolder::KSPathAt(path));
        // Info.plist is written beside the banks only for this copy, with the identifier and the
        // file name as title.
        writeWholeFile(folder / "Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>identifier</key><string>" + identifier
                + "</string><key>title</key><string>" + name + "</string></dict>\n</plist>\n");
        // The plist goes to the root of the archive, "/Info.plist".
        EXPECT_TRUE(folder.pathTo("Info.plist")->copyToPath(archive->getFilePathForPosixPath(QFSTR("/Info.plist"))));
        archive->close();
        // Removing the temporary plist lets the next makeBank write its own, and leaves only the
        // banks in the folder.
        std::filesystem::remove(folder / "Info.plist");
        return path;
    }

    // Values set here are what launchCreatePreferences reads; they reach the disk only when
    // something saves.
    static QFPreferences* preferences() { return QFPreferences::getDefaultPreferences(); }

    // An entry with only the "path" key and no identifier, the smallest entry the registry
    // accepts.
    static QFDictionary* entryWithPath(const std::string& path)
    {
        return QFDictionary::createWithObjectsAndKeys(registryText(path), QFSTR("path"));
    }

    /** The registered soundbanks' paths, in registry order. */
    std::vector<std::string> registeredPaths()
    {
        std::vector<std::string> paths;
        QFList* soundbanks = application->getRegisteredSoundbanks();
        for (int32_t i = 0; i < soundbanks->getCount(); i++)
            paths.push_back(textOf(static_cast<KSSoundbank*>(soundbanks->getObjectAtIndex(i))->getSourceFilePosixPath()));
        return paths;
    }

    /** "registeredSoundbanks" as the store on disk holds it, read afresh; null when absent. */
    static QFList* storedRegistry()
    {
        // Reading the store straight from the registry path tells a saved registry from one only
        // set in memory; the dynamic_cast gives null when the key holds something other than a
        // list.
        QFDictionary* stored = QFDictionary::createWithRegistryPath(KSApplication::getRegistryPath());
        return stored ? dynamic_cast<QFList*>(stored->getObjectForKey(QFSTR("registeredSoundbanks"))) : nullptr;
    }

    static std::string valueOf(QFList* entries, int32_t index, const char* key)
    {
        auto* entry = dynamic_cast<QFDictionary*>(entries->getObjectAtIndex(index));
        return entry ? textOf(dynamic_cast<QFString*>(entry->getObjectForKey(QFString::createWithCString(key)))) : "<none>";
    }

    KSScratchFolder folder;
    // Members are built in order, so the scratch folder exists before the override points the
    // configuration folder into it.
    QFEnvironmentOverride configuration { "XDG_CONFIG_HOME", folder / "config" };
    KSApplication* application = nullptr;
};

} // namespace

// Entries a hand-edited or damaged preference store may hold: each bad one is skipped with a log
// line and the rest load in order; a soundbank whose file went keeps its place without archive.
TEST_F(KSApplicationRegistryInOwnProcess, LaunchReadsTheRegistrySkippingEntriesThatNameNoSoundbank)
{
    const std::string first = makeBank("First.fennic", "org.fennic.first");
    const std::string second = makeBank("Second.fennic", "org.fennic.second");
    // Only a path: no file is ever written there.
    const std::string gone = folder / "Gone.fennic";
    struct Bad {
        QFObject* entry;
        const char* logged;
    } bad[] = {
        { QFSTR("First.fennic"), "it is no dictionary" },
        { QFDictionary::createWithObjectsAndKeys(QFNumber::createWithInt(42), QFSTR("path")), "its path is no text" },
        { QFDictionary::createWithObjectsAndKeys(QFSTR("org.fennic.first"), QFSTR("identifier")), "its path is no text" },
        { entryWithPath("relative/First.fennic"), "'relative/First.fennic' is no absolute path" },
        { entryWithPath(""), "'' is no absolute path" },
    };
    // The valid entry comes first, so the skipped entries are counted by their position in the
    // list: bad[0] sits at position 1 and is logged as "Soundbank entry 1 skipped".
    QFList* entries = QFList::createWithObjects(entryWithPath(first));
    for (const Bad& b : bad)
        entries->addObject(b.entry);
    // The missing bank goes between the two good ones, so the expected order shows that it keeps
    // its place.
    entries->addObject(entryWithPath(gone));
    entries->addObject(entryWithPath(second));
    preferences()->setObjectForKey(entries, QFSTR("registeredSoundbanks"));

    const std::string log = capturedLog([&] { application->launchCreatePreferences(); });

    // All five bad entries are gone, and the missing bank is still registered between the two that
    // load.
    EXPECT_EQ(registeredPaths(), (std::vector<std::string> { first, gone, second }));
    for (size_t i = 0; i < std::size(bad); i++)
        EXPECT_NE(log.find("Soundbank entry " + std::to_string(i + 1) + " skipped: " + bad[i].logged), std::string::npos) << log;
    EXPECT_NE(log.find("Registered soundbank '" + gone + "' is missing or unreadable"), std::string::npos) << log;
    EXPECT_TRUE(application->hasMissingSoundbank());

    KSSoundbank* found = application->getSoundbankForIdentifier(QFSTR("org.fennic.second"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(textOf(found->getSourceFilePosixPath()), second);
    // Registration enters the soundbank's own archive in the default pool under its identifier.
    EXPECT_EQ(TRSourceWavePool::getDefaultPool()->findFileArchive(QFSTR("org.fennic.second")), found->getFileArchive())
        << "the archive resolves phrases under the soundbank's identifier";
    EXPECT_NE(application->getSoundbankForPath(registryText(gone)), nullptr) << "a missing soundbank is found by its path";
    EXPECT_EQ(application->getSoundbankForPath(registryText(folder / "Other.fennic")), nullptr);
    EXPECT_EQ(application->getSoundbankForIdentifier(QFSTR("org.fennic.other")), nullptr);
    EXPECT_EQ(application->getSoundbankForIdentifier(nullptr), nullptr);
}

TEST_F(KSApplicationRegistryInOwnProcess, ARegistryOfAnotherKindLeavesNoSoundbankRegistered)
{
    const std::string first = makeBank("First.fennic", "org.fennic.first");
    // Three values that are no list: a single path text, a number, and one valid entry dictionary
    // not wrapped in a list; each is refused as a whole rather than read as one entry.
    for (QFObject* stored : { static_cast<QFObject*>(registryText(first)), static_cast<QFObject*>(QFNumber::createWithInt(1)),
             static_cast<QFObject*>(QFDictionary::createWithObjectsAndKeys(registryText(first), QFSTR("path"))) }) {
        preferences()->setObjectForKey(stored, QFSTR("registeredSoundbanks"));
        const std::string log = capturedLog([&] { application->launchCreatePreferences(); });
        // The count is zero even for the dictionary, which would be a valid entry inside a list.
        EXPECT_EQ(application->getRegisteredSoundbanks()->getCount(), 0);
        EXPECT_NE(log.find("\"registeredSoundbanks\" is no list"), std::string::npos) << log;
        EXPECT_FALSE(application->hasMissingSoundbank());
    }
}

// Preferences of an older version name soundbanks under numbered keys; the launch turns them into
// the list with path and identifier, saves it and registers both.
TEST_F(KSApplicationRegistryInOwnProcess, TheOlderKeysAreMigratedIntoTheRegistryAndSaved)
{
    const std::string first = makeBank("First.fennic", "org.fennic.first");
    const std::string second = makeBank("Second.fennic", "org.fennic.second");
    // Indexes 0 and 5 leave a gap; 6 holds a number and 32 is out of range, so only the first two
    // are taken.
    preferences()->setObjectForKey(registryText(first), QFSTR("KSSoundbankPath0"));
    preferences()->setObjectForKey(registryText(second), QFSTR("KSSoundbankPath5"));
    preferences()->setObjectForKey(QFNumber::createWithInt(7), QFSTR("KSSoundbankPath6"));
    preferences()->setObjectForKey(registryText(first), QFSTR("KSSoundbankPath32"));

    // The log is captured only to keep it out of the test output; nothing in it is checked.
    capturedLog([&] { application->launchCreatePreferences(); });

    EXPECT_EQ(registeredPaths(), (std::vector<std::string> { first, second })) << "only indexes 0 to 31, and only paths";
    // Both the in-memory preferences and a fresh read from disk must hold the migrated list, so
    // migration also saves; each identifier comes from its bank's Info.plist.
    for (QFList* entries : { dynamic_cast<QFList*>(preferences()->getObjectForKey(QFSTR("registeredSoundbanks"))), storedRegistry() }) {
        ASSERT_NE(entries, nullptr);
        ASSERT_EQ(entries->getCount(), 2);
        EXPECT_EQ(valueOf(entries, 0, "path"), first);
        EXPECT_EQ(valueOf(entries, 0, "identifier"), "org.fennic.first");
        EXPECT_EQ(valueOf(entries, 1, "path"), second);
        EXPECT_EQ(valueOf(entries, 1, "identifier"), "org.fennic.second");
    }
    EXPECT_NE(application->getSoundbankForIdentifier(QFSTR("org.fennic.first")), nullptr);
}

TEST_F(KSApplicationRegistryInOwnProcess, PreferencesWithoutSoundbanksAreLeftUnwritten)
{
    // Neither the registry key nor any older key is set.
    application->launchCreatePreferences();
    EXPECT_EQ(application->getRegisteredSoundbanks()->getCount(), 0);
    EXPECT_EQ(preferences()->getObjectForKey(QFSTR("registeredSoundbanks")), nullptr);
    // Nothing is set or saved, so the configuration folder is never created.
    EXPECT_FALSE(std::filesystem::exists(folder / "config")) << "a host loading the plug-in writes nothing";
}

// Registering appends once per file; saving keeps a soundbank whose file went missing, with the
// keys it has, and a fresh read of the store gives the same registry.
TEST_F(KSApplicationRegistryInOwnProcess, RegisteredSoundbanksAreSavedInOrderAndAMissingOneKeepsItsEntry)
{
    const std::string first = makeBank("First.fennic", "org.fennic.first");
    const std::string gone = makeBank("Gone.fennic", "org.fennic.gone");
    application->launchCreatePreferences();
    KSSoundbank* firstBank = KSSoundbank::createWithFilePath(KSScratchFolder::KSPathAt(first));
    // The same object twice, then a second object for the same file: only the first of the three
    // is registered.
    application->addRegisteredSoundbank(firstBank);
    application->addRegisteredSoundbank(firstBank);
    application->addRegisteredSoundbank(KSSoundbank::createWithFilePath(KSScratchFolder::KSPathAt(first)));
    application->addRegisteredSoundbank(KSSoundbank::createWithFilePath(KSScratchFolder::KSPathAt(gone)));
    EXPECT_EQ(registeredPaths(), (std::vector<std::string> { first, gone }));
    // The two distinct files are the newly registered ones.
    EXPECT_EQ(application->getNewlyRegisteredSoundbanks()->getCount(), 2);
    EXPECT_EQ(TRSourceWavePool::getDefaultPool()->findFileArchive(QFSTR("org.fennic.first")), firstBank->getFileArchive());
    // Saving writes the registry to disk, so the relaunch reads the saved list.
    ASSERT_TRUE(KSPreferences::saveSoundbankRegistry());

    // With the file gone, the relaunch can only register the bank without its archive.
    std::filesystem::remove(gone);
    capturedLog([&] { application->launchCreatePreferences(); });
    EXPECT_EQ(registeredPaths(), (std::vector<std::string> { first, gone }));
    EXPECT_TRUE(application->hasMissingSoundbank());
    ASSERT_TRUE(KSPreferences::saveSoundbankRegistry());

    QFList* stored = storedRegistry();
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->getCount(), 2);
    EXPECT_EQ(valueOf(stored, 0, "identifier"), "org.fennic.first");
    EXPECT_EQ(valueOf(stored, 0, "path"), first);
    EXPECT_EQ(valueOf(stored, 1, "path"), gone);
    // The bank loaded without its file has no identifier, so the identifier saved before is not
    // written again.
    EXPECT_EQ(valueOf(stored, 1, "identifier"), "(null)") << "a soundbank without identifier is stored without one";
}

TEST_F(KSApplicationRegistryInOwnProcess, TheFilterRefusesRegisteredPathsOnlyWhileOn)
{
    const std::string first = makeBank("First.fennic", "org.fennic.first");
    application->addRegisteredSoundbank(KSSoundbank::createWithFilePath(KSScratchFolder::KSPathAt(first)));
    struct Row {
        bool filter;
        QFObject* object;
        bool permitted;
    } rows[] = {
        { false, registryText(first), true },
        { true, registryText(first), false },
        { true, registryText(folder / "Other.fennic"), true },
        { true, QFNumber::createWithInt(1), true },
        { true, nullptr, true },
    };
    for (const Row& row : rows) {
        // Each row sets the filter itself, so the rows do not depend on their order.
        application->setRegisteredSoundbankFilterOn(row.filter);
        // Only the text of a registered path is refused, and only while the filter is on; other
        // objects and null pass.
        EXPECT_EQ(application->permitsObject(row.object), row.permitted) << "filter " << row.filter;
    }
}

// The setup and agreement sheets announce a changed registry; the archives are registered again,
// whatever was entered under their identifiers meanwhile.
TEST_F(KSApplicationRegistryInOwnProcess, AChangedConfigurationRegistersTheArchivesAgain)
{
    const std::string first = makeBank("First.fennic", "org.fennic.first");
    const std::string other = makeBank("Other.fennic", "org.fennic.other");
    preferences()->setObjectForKey(QFList::createWithObjects(entryWithPath(first)), QFSTR("registeredSoundbanks"));
    application->launchCreatePreferences();
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    QFFileArchive* registered = pool->findFileArchive(QFSTR("org.fennic.first"));
    ASSERT_NE(registered, nullptr);
    QFFileArchive* stranger = QFFileArchive::createWithFilePath(KSScratchFolder::KSPathAt(other));
    // Another bank's archive now sits under the first bank's identifier, standing for whatever
    // took the identifier meanwhile.
    pool->registerFileArchive(stranger, QFSTR("org.fennic.first"));
    ASSERT_EQ(pool->findFileArchive(QFSTR("org.fennic.first")), stranger);

    // QFPostNow delivers the notification before the call returns, so the check below sees the
    // application's response.
    QFNotificationCenter::getDefaultCenter()->postNotificationWithStyle(QFSTR("KSSoundbankConfigurationChangedNotification"), application,
        nullptr, QFPostNow);
    // The soundbank's own archive is registered again under its identifier, replacing the
    // stranger.
    EXPECT_EQ(pool->findFileArchive(QFSTR("org.fennic.first")), registered);
}

TEST_F(KSApplicationRegistryInOwnProcess, TheApplicationDescribesItselfOnceAndMakesNoDocuments)
{
    QFDictionary* info = application->getInfoDictionary();
    // The pointer comparison shows the dictionary is built once and then reused.
    EXPECT_EQ(application->getInfoDictionary(), info) << "the same dictionary every time";
    EXPECT_EQ(textOf(application->getApplicationTitle()), "FennicInstrument");
    EXPECT_EQ(textOf(application->getApplicationVersion()), "1.5.1.2");
    EXPECT_EQ(textOf(application->getPreferencesRegistryPath()), "HKEY_CURRENT_USER\\SOFTWARE\\Harvenlo\\fennicinstrument\\prefs");
    EXPECT_EQ(textOf(application->getCreatorTypeString()), "????");
    std::string raised;
    // QFGuard runs the call and hands any raised exception to the handler; raised stays empty if
    // nothing is raised, which fails the check.
    QFGuard([&] { application->createNewDocument(); }, [&](QFException* exception) { raised = textOf(exception->getName()); });
    EXPECT_EQ(raised, "QFNotImplementedException");
}

} // namespace FENNIC_TEST_UNIT
