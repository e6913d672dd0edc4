/*
 * Tests KSSoundbank, which stands for one .fennic archive: it reads identifier, title and colour
 * from the archive's /Info.plist and the agreement text from /agreement.txt, falls back to the
 * file's path and name when the list is missing or unusable, refuses other files, reopens when its
 * path changes, and keeps a process-wide list of accepted soundbanks. The fixture enables logging,
 * routes alert panels to a hook that records each text and its buttons, creates an application
 * object when none exists and undoes all of this in TearDown; makeBank writes the archives into a
 * scratch folder.
 */
#include "Vask/KSSoundbank.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFUserInterface/Application/QFApplication.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KSFileTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

// Wraps the given entries in a property-list dictionary; an empty string gives an empty
// dictionary.
std::string soundbankInfo(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>" + entries + "</dict>\n</plist>\n";
}

/** Every alert shown, title, text and buttons, each answered with the first button. */
struct KSSoundbankAlerts {
    std::vector<std::string> texts;
    std::vector<std::string> buttons;

    // Records the text and the three button titles joined by '|', a missing button showing as
    // '(null)' through textOf; the title argument is not kept, and returning 0 chooses the first
    // button.
    static int32_t answer(QFString*, QFString* text, QFString* first, QFString* second, QFString* third, void* context)
    {
        auto* alerts = static_cast<KSSoundbankAlerts*>(context);
        alerts->texts.push_back(textOf(text));
        alerts->buttons.push_back(textOf(first) + "|" + textOf(second) + "|" + textOf(third));
        return 0;
    }
};

class KSSoundbankTest : public testing::Test {
protected:
    // The logging state is saved before logging is enabled so TearDown can restore it; application
    // stays null unless SetUp made one, so TearDown releases only that one.
    void SetUp() override
    {
        // The tests read the log, which a plug-in's wrapper may have silenced for the process.
        logging = QFIsLoggingEnabled();
        QFEnableLogging();
        QFApplication::setAlertPanelHook(&KSSoundbankAlerts::answer, &alerts);
        // Alerts go through the application object, which the hook answers.
        if (!QFApplication::getApplication())
            application = QFNew<QFApplication>();
    }
    void TearDown() override
    {
        QFRelease(application);
        // The hook is cleared so no later alert writes into this fixture's alerts once the fixture
        // is gone.
        QFApplication::setAlertPanelHook(nullptr, nullptr);
        if (!logging)
            QFDisableLogging();
    }

    /** A soundbank file in the scratch folder holding the files (archive path → content). */
    std::string makeBank(const std::string& name, const std::map<std::string, std::string>& files)
    {
        const std::string path = folder / name;
        QFScopedRelease<QFFileArchive> archive(QFNew<QFFileArchive>());
        archive->openForWritingWithFilePath(KSScratchFolder::KSPathAt(path));
        // Each entry is first written to one scratch file named content and then copied into the
        // archive at its archive path; that file is removed once the archive is closed.
        for (const auto& [inside, content] : files) {
            writeWholeFile(folder / "content", content);
            EXPECT_TRUE(folder.pathTo("content")->copyToPath(archive->getFilePathForPosixPath(QFString::createWithCString(inside.c_str()))));
        }
        archive->close();
        std::filesystem::remove(folder / "content");
        return path;
    }

    static QFString* stringOf(const std::string& text) { return QFString::createWithCString(text.c_str()); }

    KSScratchFolder folder;
    KSSoundbankAlerts alerts;
    QFApplication* application = nullptr;
    bool logging = true;
};

// Its tests set up their own state and depend on process-wide conditions: no application object
// and the shared accepted-soundbank list.
class KSSoundbankInOwnProcess : public testing::Test { };

} // namespace

TEST_F(KSSoundbankTest, TheInfoListNamesTheSoundbankAndTheAgreementComesFromItsRoot)
{
    const std::string path = makeBank("Strings.fennic",
        { { "/Info.plist",
              soundbankInfo("<key>identifier</key><string>org.fennic.strings</string><key>title</key><string>Warm Strings</string>"
                            "<key>color</key><string>orange</string>") },
            { "/agreement.txt", "Play it, do not sell it." },
            { "/Phrases/take.wav", "RIFF" } });
    KSSoundbank* bank = KSSoundbank::createWithFilePath(KSScratchFolder::KSPathAt(path));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(textOf(bank->getSourceFilePosixPath()), path);
    EXPECT_EQ(textOf(bank->getIdentifier()), "org.fennic.strings");
    EXPECT_EQ(textOf(bank->getTitle()), "Warm Strings");
    ASSERT_NE(bank->getColor(), nullptr);
    EXPECT_TRUE(bank->getColor()->isEqual(QFSTR("orange")));
    EXPECT_EQ(textOf(bank->getAgreementText()), "Play it, do not sell it.");
    // The archive stays open and is answered as it is.
    QFFileArchive* archive = bank->getFileArchive();
    ASSERT_NE(archive, nullptr);
    // Repeated requests give the same archive object.
    EXPECT_EQ(bank->getFileArchive(), archive);
    EXPECT_TRUE(alerts.texts.empty());
}

// With no usable list the identifier falls back to the bank's full path and the title to its file
// name without the extension, Bank for Bank.fennic; a missing or unparsable list is logged, while
// a well-formed dictionary with missing, empty or wrongly typed values falls back without any log
// line.
TEST_F(KSSoundbankTest, AMissingOrUnusableInfoListFallsBackToThePathAndTheFileName)
{
    struct Case {
        const char* what;
        std::optional<std::string> info;
        const char* identifier; // null: the soundbank's path
        const char* title;
        const char* log;
    };
    // The identifier string alone is kMaximumTextFileSize characters long, so the whole list
    // exceeds that limit and is treated as unparsable.
    const std::string oversized = soundbankInfo("<key>identifier</key><string>" + std::string(KSSoundbank::kMaximumTextFileSize, 'x') + "</string>");
    const Case cases[] = {
        { "no Info.plist", std::nullopt, nullptr, "Bank", "Info.plist not found in Bank.fennic" },
        { "not a list", std::string("identifier = ;;; <dict"), nullptr, "Bank", "Info.plist cannot be parsed from Bank.fennic" },
        { "an array", std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"), nullptr,
            "Bank", "Info.plist cannot be parsed from Bank.fennic" },
        { "too large", oversized, nullptr, "Bank", "Info.plist cannot be parsed from Bank.fennic" },
        { "no keys", soundbankInfo(""), nullptr, "Bank", nullptr },
        { "values of other types", soundbankInfo("<key>identifier</key><integer>7</integer><key>title</key><array/>"), nullptr, "Bank", nullptr },
        { "an empty identifier", soundbankInfo("<key>identifier</key><string></string><key>title</key><string>Brass</string>"), nullptr,
            "Brass", nullptr },
        { "a title alone", soundbankInfo("<key>title</key><string>Brass</string>"), nullptr, "Brass", nullptr },
        { "an identifier alone", soundbankInfo("<key>identifier</key><string>org.fennic.brass</string>"), "org.fennic.brass", "Bank", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> files { { "/Phrases/take.wav", "RIFF" } };
        if (c.info)
            files["/Info.plist"] = *c.info;
        const std::string path = makeBank("Bank.fennic", files);
        auto* bank = QFAutorelease(QFNew<KSSoundbank>());
        bank->setSourceFilePosixPath(stringOf(path));
        // The archive is opened and the list read on this first request, so the log is captured
        // around it.
        const std::string log = capturedLog([&] { EXPECT_NE(bank->getFileArchive(), nullptr); });
        EXPECT_EQ(textOf(bank->getIdentifier()), c.identifier ? c.identifier : path);
        EXPECT_EQ(textOf(bank->getTitle()), c.title);
        if (c.log)
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("Info.plist"), std::string::npos) << log;
        // None of these banks holds /agreement.txt, so there is no agreement text.
        EXPECT_EQ(bank->getAgreementText(), nullptr);
        std::filesystem::remove(path);
    }
}

// A file whose extension is not fennic, in any letter case, gives null without an alert, while a
// missing or unreadable .fennic file gives null and exactly one alert with only an OK button.
TEST_F(KSSoundbankTest, OnlyLoadableFennicFilesBecomeSoundbanksAndTheUserHearsOfTheRest)
{
    const std::string info = soundbankInfo("<key>identifier</key><string>org.fennic.bank</string>");
    makeBank("Program.fenp", { { "/Info.plist", info } });
    makeBank("Upper.FENNIC", { { "/Info.plist", info } });
    // Content that is not an archive, under a soundbank name.
    writeWholeFile(folder / "Broken.fennic", "QFFA but nothing an archive holds");
    struct Case {
        const char* name;
        bool loads;
        bool alerts;
    };
    const Case cases[] = {
        { "Program.fenp", false, false },
        { "Missing.fenp", false, false },
        { "Upper.FENNIC", true, false },
        { "Missing.fennic", false, true },
        { "Broken.fennic", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.texts.clear();
        alerts.buttons.clear();
        KSSoundbank* bank = nullptr;
        capturedLog([&] { bank = KSSoundbank::createWithFilePath(folder.pathTo(c.name)); });
        EXPECT_EQ(bank != nullptr, c.loads);
        if (c.alerts) {
            ASSERT_EQ(alerts.texts.size(), 1u);
            // The alert text quotes the full path of the file that could not be loaded.
            EXPECT_EQ(alerts.texts[0], "The soundbank '" + folder / c.name + "' is not loadable !");
            EXPECT_EQ(alerts.buttons[0], "OK|(null)|(null)");
        } else {
            EXPECT_TRUE(alerts.texts.empty());
        }
    }
    EXPECT_EQ(KSSoundbank::createWithFilePath(nullptr), nullptr);
}

// A new path closes the open archive; the next getFileArchive opens the new file, and identifier,
// title and agreement are read from it rather than kept from the first.
TEST_F(KSSoundbankTest, ChangingThePathClosesTheArchiveAndTheNextRequestOpensTheNewFile)
{
    const std::string first = makeBank("First.fennic", { { "/Info.plist", soundbankInfo("<key>identifier</key><string>one</string>") } });
    const std::string second = makeBank("Second.fennic", { { "/agreement.txt", "Second's terms" } });
    auto* bank = QFAutorelease(QFNew<KSSoundbank>());
    bank->setSourceFilePosixPath(stringOf(first));
    QFFileArchive* archive = bank->getFileArchive();
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(textOf(bank->getIdentifier()), "one");
    EXPECT_EQ(textOf(archive->getFilePath()->getPosixPath()), first);

    bank->setSourceFilePosixPath(stringOf(second));
    // The second bank has no Info.plist, so opening it logs that, and the log is captured.
    capturedLog([&] { archive = bank->getFileArchive(); });
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(textOf(archive->getFilePath()->getPosixPath()), second);
    // Nothing of the first file's list is left: the second has none.
    EXPECT_EQ(textOf(bank->getIdentifier()), second);
    EXPECT_EQ(textOf(bank->getTitle()), "Second");
    EXPECT_EQ(textOf(bank->getAgreementText()), "Second's terms");

    // A file that goes away leaves the open archive; a new path to nothing opens nothing.
    bank->setSourceFilePosixPath(stringOf(folder / "Gone.fennic"));
    EXPECT_EQ(bank->getFileArchive(), nullptr);
    EXPECT_EQ(bank->getAgreementText(), nullptr);
}

// invalidTextColor is answered only for the sourceFilePosixPath key with the flag false on a bank
// whose archive cannot be opened; any other key, a true flag or an openable bank gives null.
TEST_F(KSSoundbankTest, ThePathIsShownInTheInvalidColourOnlyWhenTheArchiveCannotBeOpened)
{
    const std::string path = makeBank("Bank.fennic", { { "/Info.plist", soundbankInfo("<key>identifier</key><string>b</string>") } });
    auto* missing = QFAutorelease(QFNew<KSSoundbank>());
    missing->setSourceFilePosixPath(stringOf(folder / "Gone.fennic"));
    auto* present = QFAutorelease(QFNew<KSSoundbank>());
    present->setSourceFilePosixPath(stringOf(path));
    struct Case {
        KSSoundbank* bank;
        QFString* key;
        bool flag;
        const char* colour;
    };
    const Case cases[] = {
        { missing, QFSTR("sourceFilePosixPath"), false, "invalidTextColor" },
        { missing, QFSTR("sourceFilePosixPath"), true, "(null)" },
        { missing, QFSTR("identifier"), false, "(null)" },
        { present, QFSTR("sourceFilePosixPath"), false, "(null)" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.bank->getTextColorNameForKey(c.key, c.flag)), c.colour) << textOf(c.key) << " " << c.flag;
}

// identifier, sourceFilePosixPath and rootFilePath start as null and are reachable by key-value
// coding.
TEST_F(KSSoundbankTest, KeyValueCodingSeesTheIdentifierThePathAndTheRootPath)
{
    auto* bank = QFAutorelease(QFNew<KSSoundbank>());
    EXPECT_EQ(bank->getIdentifier(), nullptr);
    EXPECT_EQ(bank->getSourceFilePosixPath(), nullptr);
    EXPECT_EQ(bank->getRootFilePath(), nullptr);
    QFFilePath* root = folder.filePath();
    // Registered as any class is once an object of it asked for its description.
    root->getClassDescription();
    bank->setValueForKey(QFSTR("/banks/Strings.fennic"), QFSTR("sourceFilePosixPath"));
    bank->setValueForKey(QFSTR("org.fennic.strings"), QFSTR("identifier"));
    bank->setValueForKey(root, QFSTR("rootFilePath"));
    EXPECT_EQ(textOf(bank->getSourceFilePosixPath()), "/banks/Strings.fennic");
    EXPECT_EQ(textOf(bank->getIdentifier()), "org.fennic.strings");
    EXPECT_EQ(bank->getRootFilePath(), root);
    EXPECT_EQ(textOf(static_cast<QFString*>(bank->getValueForKey(QFSTR("identifier")))), "org.fennic.strings");

    // A mutable identifier is kept as a copy that later changes do not reach.
    QFString* changing = QFAutorelease(QFNew<QFString>());
    changing->appendString(QFSTR("org.fennic.a"));
    bank->setIdentifier(changing);
    changing->appendString(QFSTR("b"));
    EXPECT_EQ(textOf(bank->getIdentifier()), "org.fennic.a");
    EXPECT_EQ(textOf(KSSoundbank::getFileType()->getTitle()), "Fennic Soundbank");
    EXPECT_EQ(textOf(KSSoundbank::getFileType()->getName()), "org.fennic.soundbank");
    EXPECT_EQ(textOf(KSSoundbank::getFileType()->getDefaultExtension()), "fennic");
}

// The accepted list is one shared object until termination handlers run; they release it, the next
// request makes an empty list, and that list is emptied again at the following run.
TEST_F(KSSoundbankInOwnProcess, TheAcceptedListIsKeptUntilTheFrameworkShutsDown)
{
    QFList* accepted = KSSoundbank::getAcceptedSoundbanks();
    EXPECT_EQ(KSSoundbank::getAcceptedSoundbanks(), accepted);
    accepted->addObject(QFAutorelease(QFNew<KSSoundbank>()));
    EXPECT_EQ(KSSoundbank::getAcceptedSoundbanks()->getCount(), 1);
    QFTask::getCurrentTask()->runTerminationHandlers();
    QFList* fresh = KSSoundbank::getAcceptedSoundbanks();
    EXPECT_EQ(fresh->getCount(), 0);
    // The new list is let go at the next shutdown too.
    fresh->addObject(QFAutorelease(QFNew<KSSoundbank>()));
    QFTask::getCurrentTask()->runTerminationHandlers();
    EXPECT_EQ(KSSoundbank::getAcceptedSoundbanks()->getCount(), 0);
}

// With no application object the alert hook is never called, and the not-loadable message goes to
// the log instead.
TEST_F(KSSoundbankInOwnProcess, WithoutAnApplicationTheLogTellsWhatCannotBeLoaded)
{
    ASSERT_EQ(QFApplication::getApplication(), nullptr);
    QFEnableLogging();
    KSSoundbankAlerts alerts;
    QFApplication::setAlertPanelHook(&KSSoundbankAlerts::answer, &alerts);
    // Set beforehand so the check below sees the value createWithFilePath returns, which must be
    // null.
    KSSoundbank* bank = QFAutorelease(QFNew<KSSoundbank>());
    const std::string log = capturedLog([&] { bank = KSSoundbank::createWithFilePath(QFFilePath::createWithPosixPath(QFSTR("/no/such/Gone.fennic"))); });
    QFApplication::setAlertPanelHook(nullptr, nullptr);
    EXPECT_EQ(bank, nullptr);
    EXPECT_NE(log.find("The soundbank '/no/such/Gone.fennic' is not loadable !"), std::string::npos) << log;
    EXPECT_TRUE(alerts.texts.empty());
}

} // namespace FENNIC_TEST_UNIT
