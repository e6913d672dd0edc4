// Where the preferences file is chosen (module folder, per-user folder for a folder that cannot
// be written, a copy from the documents folder) and the platform names of resource files.
#include "QFUserInterfaceTestSupport.h"

#include "QFUserInterface/Application/QFApplication.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

/** A fresh folder, with the configuration folder pointed into it so no registry value or
 *  per-user file of the account running the tests takes part; both undone afterwards. */
class QFPreferencesScratch {
public:
    QFPreferencesScratch()
    {
        static int32_t made = 0;
        // The pid plus a counter keeps folders distinct across processes and across scratches
        // within one process; remove_all clears a leftover of the same name.
        _path = (std::filesystem::temp_directory_path() / ("fennic-preferences-" + std::to_string(getpid()) + "-" + std::to_string(++made))).string();
        std::filesystem::remove_all(_path);
        std::filesystem::create_directories(_path);
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            _oldConfig = old, _hadConfig = true;
        // The per-user folder then lies at <scratch>/config.
        setenv("XDG_CONFIG_HOME", (_path + "/config").c_str(), 1);
    }
    ~QFPreferencesScratch()
    {
        if (_hadConfig)
            setenv("XDG_CONFIG_HOME", _oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(_path);
    }
    // Copying is deleted because each copy's destructor would remove the folder and reset the
    // environment again.
    QFPreferencesScratch(const QFPreferencesScratch&) = delete;
    QFPreferencesScratch& operator=(const QFPreferencesScratch&) = delete;

    // Joins a relative name onto the scratch folder, e.g. scratch / "module" gives
    // "<scratch>/module".
    std::string operator/(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
    std::string _oldConfig;
    bool _hadConfig = false;
};

QFFilePath* preferencesPath(const std::string& value)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(value.c_str()));
}

void writePreferencesFile(const std::string& file, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // An empty content still creates a zero-length file, which the "empty" case relies on.
    std::ofstream(file, std::ios::binary) << content;
}

std::string preferencesFileContent(const std::string& file)
{
    // A missing file gives an empty string, the same as an empty one, so a chosenContent of ""
    // covers both.
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

class QFPreferencesLocationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application = QFNew<QFTestApplication>();
        // The title "Probe" is what yields the file name Probe.pref in every test below.
        application->info = QFRetain(QFDictionary::createWithObjectsAndKeys(QFSTR("Probe"), QFSTR("QFTitleInfo")));
    }
    void TearDown() override
    {
        QFRelease(application->info);
        application->info = nullptr;
        QFRelease(application);
    }

    QFTestApplication* application = nullptr;
};

} // namespace

TEST_F(QFPreferencesLocationTest, TheFileIsChosenByTheModuleFoldersWritabilityAndWhatHoldsContent)
{
    // What exists before the choice: content of the module's file ("" for none), of the
    // per-user file and of the documents folder's file; the folder the answer lies in and the
    // content it then holds.
    struct Case {
        const char* name;
        bool writable;
        const char* moduleContent;
        const char* userContent;
        const char* documentsContent;
        const char* chosenFolder;
        const char* chosenContent;
    };
    // Each row states, before the choice, whether the module folder is writable and what the
    // module, per-user and documents files hold, then which folder is chosen and what it holds
    // afterwards. Writable module folders keep their own non-empty file, otherwise take a copy
    // from documents. Non-writable ones leave the module file alone and use config/fennic,
    // preferring an existing per-user file over the documents copy.
    const Case cases[] = {
        { "writable, own file kept", true, "module", "", "documents", "module", "module" },
        { "writable, documents copied", true, "", "", "documents", "module", "documents" },
        { "writable, empty own file refilled", true, "", "", "documents", "module", "documents" },
        { "writable, nothing anywhere", true, "", "", "", "module", "" },
        { "system-wide, per-user file kept", false, "module", "user", "documents", "config/fennic", "user" },
        { "system-wide, documents copied to the user", false, "module", "", "documents", "config/fennic", "documents" },
        { "system-wide, nothing anywhere", false, "module", "", "", "config/fennic", "" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QFPreferencesScratch scratch;
        std::filesystem::create_directories(scratch / "module");
        // The second and third rows have identical fields; only the word "empty" in the name makes
        // this write a zero-length module file, showing an empty file is treated like a missing
        // one.
        if (*test.moduleContent || std::string(test.name).find("empty") != std::string::npos)
            writePreferencesFile(scratch / "module/Probe.pref", test.moduleContent);
        if (*test.userContent)
            writePreferencesFile(scratch / "config/fennic/Probe.pref", test.userContent);
        if (*test.documentsContent)
            writePreferencesFile(scratch / "documents/Probe.pref", test.documentsContent);

        // Both the per-user and documents folders are passed in every case; only writable decides
        // which of the module or per-user folders receives the file.
        QFFilePath* chosen = application->resolvePreferencesFilePath(preferencesPath(scratch / "module"), test.writable,
                                                                     preferencesPath(scratch / "config/fennic"), preferencesPath(scratch / "documents"));
        ASSERT_TRUE(chosen);
        const std::string expected = scratch / (std::string(test.chosenFolder) + "/Probe.pref");
        EXPECT_EQ(std::string(chosen->getPosixPath()->getCString()), expected);
        EXPECT_EQ(preferencesFileContent(expected), test.chosenContent);
        // The chosen folder must exist after the call even when no file was written there.
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(expected).parent_path()));
        if (!test.writable) {
            EXPECT_EQ(preferencesFileContent(scratch / "module/Probe.pref"), test.moduleContent) << "the system-wide file is left alone";
        }
        if (*test.documentsContent) {
            EXPECT_EQ(preferencesFileContent(scratch / "documents/Probe.pref"), test.documentsContent);
        }
    }
}

TEST_F(QFPreferencesLocationTest, ACopiedFileIsNotCopiedAgainOnceTheModulesOwnHasContent)
{
    QFPreferencesScratch scratch;
    std::filesystem::create_directories(scratch / "module");
    writePreferencesFile(scratch / "documents/Probe.pref", "first");
    // With no module file, this first call copies "first" from documents into the module folder.
    QFFilePath* chosen = application->resolvePreferencesFilePath(preferencesPath(scratch / "module"), true, nullptr, preferencesPath(scratch / "documents"));
    ASSERT_TRUE(chosen);
    writePreferencesFile(scratch / "module/Probe.pref", "edited");
    writePreferencesFile(scratch / "documents/Probe.pref", "second");
    application->resolvePreferencesFilePath(preferencesPath(scratch / "module"), true, nullptr, preferencesPath(scratch / "documents"));
    // Once the module's own file has content, a changed documents file is not copied over it.
    EXPECT_EQ(preferencesFileContent(scratch / "module/Probe.pref"), "edited");
}

TEST_F(QFPreferencesLocationTest, MissingFoldersAreRefusedAndWritabilityIsAskedOfTheFileSystem)
{
    QFPreferencesScratch scratch;
    // A null module folder, or a non-writable one with no per-user folder, raises an assertion
    // rather than returning a path.
    EXPECT_EQ(raisedExceptionName([&] { application->resolvePreferencesFilePath(nullptr, true, nullptr, nullptr); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { application->resolvePreferencesFilePath(preferencesPath(scratch / "module"), false, nullptr, nullptr); }),
              "QFAssertionException");

    // A folder that is a file, or that is missing, can hold no preferences; root ignores
    // permission bits, so those are not what is tested.
    std::filesystem::create_directories(scratch / "module");
    writePreferencesFile(scratch / "plain", "x");
    // The module folder exists and is a directory, so it answers true; a plain file, a missing
    // path and null all answer false.
    EXPECT_TRUE(QFApplication::isFolderWritable(preferencesPath(scratch / "module")));
    EXPECT_FALSE(QFApplication::isFolderWritable(preferencesPath(scratch / "plain")));
    EXPECT_FALSE(QFApplication::isFolderWritable(preferencesPath(scratch / "missing")));
    EXPECT_FALSE(QFApplication::isFolderWritable(nullptr));
    // A drive-letter path is not on a CD-ROM here.
    EXPECT_FALSE(QFIsPathOnCDROM(QFSTR("D:\\Fennic")));
}

TEST_F(QFPreferencesLocationTest, TheProcesssFileLiesInTheModulesFolderOrTheUsersAndIsKept)
{
    QFPreferencesScratch scratch;
    QFFilePath* first = application->getPreferencesFilePath();
    ASSERT_TRUE(first);
    EXPECT_EQ(std::string(first->getLastPathComponent()->getCString()), "Probe.pref");
    QFFilePath* module = application->getApplicationDirectory();
    ASSERT_TRUE(module);
    QFFilePath* folder = first->getDirectory();
    // Depends on the machine: a writable application folder holds the file, otherwise it lies in a
    // folder named "fennic".
    EXPECT_TRUE(QFApplication::isFolderWritable(module) ? folder->isEqual(module) : std::string(folder->getLastPathComponent()->getCString()) == "fennic");
    // Pointer equality: the second call returns the same path object, so the choice is made once
    // and kept.
    EXPECT_EQ(application->getPreferencesFilePath(), first);
}

TEST_F(QFPreferencesLocationTest, NamesAndFoldersDerivedFromThePlatformAndTheTitle)
{
    struct NameCase {
        const char* name;
        const char* platformFileName;
    };
    // _W32 goes before the last extension, or at the end when there is none; ".hidden" counts as
    // an extension with an empty stem, giving "_W32.hidden".
    const NameCase names[] = { { "Knob.png", "Knob_W32.png" }, { "Knob", "Knob_W32" }, { "a.b.xml", "a.b_W32.xml" }, { ".hidden", "_W32.hidden" } };
    for (const NameCase& test : names)
        EXPECT_STREQ(application->getPlatformFileName(QFString::createWithCString(test.name))->getCString(), test.platformFileName) << test.name;
    EXPECT_EQ(application->getPlatformFileName(nullptr), nullptr);
    EXPECT_EQ(application->getPlatformResourceName(nullptr), nullptr);
    // Unlike a file name, a resource name gets _W32 after the whole name, extension included.
    EXPECT_STREQ(application->getPlatformResourceName(QFSTR("Knob.png"))->getCString(), "Knob.png_W32");
    EXPECT_STREQ(application->getPlatformFilePath(preferencesPath("/a/Images/Knob.png"))->getPosixPath()->getCString(), "/a/Images/Knob_W32.png");

    EXPECT_STREQ(application->makePreferencesFilePath(QFSTR("/etc"))->getCString(), "/etc/Probe.pref");
    // A trailing slash does not double the separator; an empty or null folder gives null.
    EXPECT_STREQ(application->makePreferencesFilePath(QFSTR("/etc/"))->getCString(), "/etc/Probe.pref");
    EXPECT_EQ(application->makePreferencesFilePath(QFSTR("")), nullptr);
    EXPECT_EQ(application->makePreferencesFilePath(nullptr), nullptr);

    // Walks up to the nearest component named Resources, which may be the path itself; a path with
    // none answers null.
    EXPECT_STREQ(application->getEnclosingResourcesDirectory(preferencesPath("/a/Resources/Images/Knob.png"))->getPosixPath()->getCString(), "/a/Resources");
    EXPECT_STREQ(application->getEnclosingResourcesDirectory(preferencesPath("/a/Resources"))->getPosixPath()->getCString(), "/a/Resources");
    EXPECT_EQ(application->getEnclosingResourcesDirectory(preferencesPath("/a/Images/Knob.png")), nullptr);
    EXPECT_EQ(application->getEnclosingResourcesDirectory(nullptr), nullptr);

    QFDictionary* locale = application->getDefaultLocaleDictionary();
    // The default locale holds exactly the date and time formats.
    EXPECT_EQ(locale->getKeys()->getCount(), 2);
    EXPECT_STREQ(static_cast<QFString*>(locale->getObjectForKey(QFSTR("DateFormat")))->getCString(), "%M/%D/%Y");
    EXPECT_STREQ(static_cast<QFString*>(locale->getObjectForKey(QFSTR("TimeFormat")))->getCString(), "%H:%M");

    EXPECT_EQ(application->getPreferencesRegistryPath(), nullptr);
    QFRelease(application->info);
    // The registry path is read from the QFPreferencesRegistryPath info key; without that key it
    // is null.
    application->info = QFRetain(QFDictionary::createWithObjectsAndKeys(QFSTR("Probe"), QFSTR("QFTitleInfo"), QFSTR("SOFTWARE\\Probe"), QFSTR("QFPreferencesRegistryPath")));
    EXPECT_STREQ(application->getPreferencesRegistryPath()->getCString(), "SOFTWARE\\Probe");
}

} // namespace FENNIC_TEST_UNIT
