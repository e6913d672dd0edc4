/*
 * Checks how QFLocale turns a key and an optional comment into shown text, which locale becomes
 * current for the user's language settings, and how locales are read from a property-list file.
 * Locales are kept process-wide in the order they were made. Tests that make or choose locales
 * hold a QFCurrentLocaleScope so the current locale is restored afterwards, and a UserLanguage to
 * pin the environment variables the user language is read from. The file test compares QFLocale's
 * reading of the shipped file with Python's plistlib reading of it, and is skipped when the build
 * folder or python3 is unavailable.
 */
#include "QFFoundation/Locales/QFLocale.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The language of messages comes from LC_ALL, LC_MESSAGES and LANG; a test sets all three.
class UserLanguage {
public:
    // Each variable gets its own QFEnvironmentOverride member, so all three are held for exactly
    // the lifetime of this object; a null argument is handed on as an empty optional.
    explicit UserLanguage(const char* lang, const char* messages = nullptr, const char* all = nullptr)
        : _all("LC_ALL", optional(all)), _messages("LC_MESSAGES", optional(messages)), _lang("LANG", optional(lang))
    {
    }

private:
    // Maps a null C string to std::nullopt and anything else, including an empty string, to a
    // copied std::string.
    static std::optional<std::string> optional(const char* value)
    {
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    // Members are constructed in declaration order and destroyed in reverse, so LC_ALL is
    // overridden first and LANG is the first to end.
    QFEnvironmentOverride _all;
    QFEnvironmentOverride _messages;
    QFEnvironmentOverride _lang;
};

// A German locale over an English one, as an application with two tables has them.
class QFLocaleTest : public testing::Test {
protected:
    // German falls back to this English locale in the tests below. "Empty // Test" is in both
    // tables so that an empty German text can be seen deferring to English. Making German current
    // lets QFLocalizedString answer from it.
    void SetUp() override
    {
        english = QFMakeLocale("English",
                               {
                                   { "Only English // Test", "Only in the English table" },
                                   { "Empty // Test", "Empty in German, full in English" },
                               },
                               { { "DecimalSeparator", "." } });
        german = QFMakeLocale("German", {
                                            { "Tone // Editor", "Ton im Editor" },
                                            { "Tone", "Ton" },
                                            { "Level meter // Mixer", "Pegelanzeige" },
                                            { "Level // Mixer", "Pegel im Mischpult" },
                                            { "Empty // Test", "" },
                                        });
        QFLocale::setCurrentLocale(german);
    }

    // Members are constructed before SetUp runs, so each test starts with no current locale, and
    // the locale found is restored when the fixture is destroyed.
    QFCurrentLocaleScope scope;
    // Pins LANG to "C" and gives LC_MESSAGES and LC_ALL no value, so the user language is English
    // (as the "C" case in the language test shows) whatever the machine's settings are.
    UserLanguage language { "C" };
    QFLocale* english = nullptr;
    QFLocale* german = nullptr;
};

// Traced from the cases: "Tone // Ruler" is not in the German table, so the bare "Tone" gives
// "Ton", and it wins over the "Tone // Editor" entry. For "Level // Transport", both that key and
// the bare "Level" are missing, so the German entry with the same key and another comment, "Level
// // Mixer", answers. Failing those, the English table answers, and last comes the key itself.
TEST_F(QFLocaleTest, TextsFallBackFromTheCommentToTheBareKeyToEnglishToTheKey)
{
    struct Case {
        const char* key;
        const char* comment;
        const char* shown;
    };
    const Case cases[] = {
        { "Tone", "Editor", "Ton im Editor" },                // key and comment
        { "Tone", "Ruler", "Ton" },                           // the bare key
        { "Tone", nullptr, "Ton" },
        { "Level", "Transport", "Pegel im Mischpult" },       // the same text with another comment
        { "Level", nullptr, "Level" },                        // no comment: no search for other comments
        { "Only English", "Test", "Only in the English table" },
        { "Empty", "Test", "Empty in German, full in English" }, // empty counts as missing
        { "Nowhere", "Test", "Nowhere" },                     // the key, without its comment
    };
    // Each case is checked twice: through QFLocalizedString, which uses the current locale (German
    // from SetUp), and by asking the German locale directly with QFString arguments.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " // " + (c.comment ? c.comment : "(none)"));
        EXPECT_EQ(QFTextOf(QFLocalizedString(c.key, c.comment)), c.shown);
        QFString* comment = c.comment ? QFString::createWithCString(c.comment) : nullptr;
        EXPECT_EQ(QFTextOf(german->getLocalizedString(QFString::createWithCString(c.key), comment)), c.shown);
    }
}

TEST_F(QFLocaleTest, TheEnglishLocaleAnswersFromItsOwnTableAndThenTheKey)
{
    // English answers only from its own table: German's "Tone // Editor" is not consulted, so the
    // key comes back.
    EXPECT_EQ(QFTextOf(english->getLocalizedCString("Only English", "Test")), "Only in the English table");
    EXPECT_EQ(QFTextOf(english->getLocalizedCString("Tone", "Editor")), "Tone");
}

TEST_F(QFLocaleTest, TranslationsThatAreNoTextsCountAsMissing)
{
    // The definition is built by hand because QFTextDictionary only makes string values, and the
    // translation here is a number.
    QFDictionary* definition = QFAutorelease(QFNew<QFDictionary>());
    QFDictionary* translations = QFTextDictionary({});
    translations->setObjectForKey(QFNumber::createWithInt(7), QFSTR("Tone // Editor"));
    definition->setObjectForKey(translations, QFSTR("Translations"));
    QFLocale* odd = QFAutorelease(QFNew<QFLocale>())->initWithLanguageAndDictionary(QFSTR("Odd"), definition);
    // The number is passed over, and since English has no text for "Tone" either, the key is
    // shown.
    EXPECT_EQ(QFTextOf(odd->getLocalizedCString("Tone", "Editor")), "Tone");
}

TEST_F(QFLocaleTest, WithoutACurrentLocaleEveryTextIsItsKey)
{
    QFLocale::setCurrentLocale(nullptr);
    EXPECT_EQ(QFTextOf(QFLocalizedString("Tone", "Editor")), "Tone");
    // This compares pointers: with no locale, both calls give back the same string object whatever
    // the comment is.
    EXPECT_EQ(QFLocalizedString("Tone", "Editor"), QFLocalizedString("Tone", nullptr)) << "the key's one literal string";
}

TEST_F(QFLocaleTest, ANullKeyIsAnAssertion)
{
    EXPECT_EQ(raisedExceptionName([&] { german->getLocalizedCString(nullptr, "Test"); }), "QFAssertionException");
    // The comment is null here too, but the exception comes from the key: other tests pass null
    // comments without raising.
    EXPECT_EQ(raisedExceptionName([&] { german->getLocalizedString(nullptr, nullptr); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { german->getObjectForKey(nullptr); }), "QFAssertionException");
}

TEST_F(QFLocaleTest, EntriesFallBackToTheEnglishDefinition)
{
    // German's definition holds only its translations, so DecimalSeparator comes from English's
    // entries; a key that neither locale defines gives null.
    EXPECT_EQ(QFTextOf(static_cast<QFString*>(german->getObjectForKey(QFSTR("DecimalSeparator")))), ".");
    EXPECT_EQ(german->getObjectForKey(QFSTR("ToneTitles")), nullptr);
    // A locale's own entry wins over English's, so Swiss German answers with its own separator.
    QFLocale* swiss = QFMakeLocale("Swiss German", {}, { { "DecimalSeparator", "'" } });
    EXPECT_EQ(QFTextOf(static_cast<QFString*>(swiss->getObjectForKey(QFSTR("DecimalSeparator")))), "'");
}

TEST_F(QFLocaleTest, LocalesAreListedInTheOrderMade)
{
    // The list is process-wide and grows with every locale any test has made. SetUp made English
    // and then German last, so only the last two names are checked.
    QFList* names = QFLocale::getLanguageNames();
    ASSERT_GE(names->getCount(), 2);
    EXPECT_EQ(QFTextOf(static_cast<QFString*>(names->getObjectAtIndex(names->getCount() - 2))), "English");
    EXPECT_EQ(QFTextOf(static_cast<QFString*>(names->getLastObject())), "German");
    EXPECT_EQ(QFLocale::getLocales()->getLastObject(), german);
    // The default is expected to be the English locale made in this fixture's SetUp, not one made
    // by an earlier test.
    EXPECT_EQ(QFLocale::getDefaultLocale(), english);
    EXPECT_NE(QFLocale::getLocaleForLanguage(QFSTR("German")), nullptr);
    // A language for which no locale was made gives null.
    EXPECT_EQ(QFLocale::getLocaleForLanguage(QFSTR("Klingon")), nullptr);
}

// There is no fixture here: only the environment is set, and the language name is answered without
// any locale of that language being made.
TEST(QFLocaleLanguage, TheUserLanguageComesFromTheLanguageOfMessages)
{
    struct Case {
        const char* lang;
        const char* messages;
        const char* all;
        const char* language;
    };
    // Region and suffixes do not matter: de_CH and it_IT@euro still give German and Italian. A
    // language outside the listed ones, C, POSIX or no setting at all gives English. The last
    // three rows show the precedence LC_ALL, then LC_MESSAGES, then LANG, with an empty value
    // skipped.
    const Case cases[] = {
        { "de_DE.UTF-8", nullptr, nullptr, "German" },
        { "de_CH", nullptr, nullptr, "German" },
        { "es_ES.UTF-8", nullptr, nullptr, "Spanish" },
        { "fr_FR", nullptr, nullptr, "French" },
        { "it_IT@euro", nullptr, nullptr, "Italian" },
        { "ja_JP.UTF-8", nullptr, nullptr, "Japanese" },
        { "sv_SE", nullptr, nullptr, "Swedish" },
        { "pt_BR.UTF-8", nullptr, nullptr, "English" },
        { "C", nullptr, nullptr, "English" },
        { "POSIX", nullptr, nullptr, "English" },
        { nullptr, nullptr, nullptr, "English" },
        { "de_DE", "sv_SE", nullptr, "Swedish" },   // messages over the whole locale
        { "de_DE", "sv_SE", "fr_FR", "French" },    // LC_ALL over both
        { "de_DE", nullptr, "", "German" },         // an empty variable is unset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang ? c.lang : "(unset)") + " " + (c.messages ? c.messages : "-") + " " + (c.all ? c.all : "-"));
        // The overrides are scoped to one iteration, so each case sees only the variables it sets.
        UserLanguage language(c.lang, c.messages, c.all);
        EXPECT_EQ(QFTextOf(QFLocale::getUserLanguageName()), c.language);
    }
}

TEST(QFLocaleLanguage, LanguageIdentifiersCountByTheirPrimaryLanguage)
{
    // Several identifiers share a language: 0x0407, 0x0807 and 0x0C07 all expect German, so only
    // the bits they share decide the answer. Identifiers outside the listed languages, such as
    // 0x0413 and 0x0000, give English.
    const std::pair<int32_t, const char*> cases[] = {
        { 0x0407, "German" },   { 0x0807, "German" },   { 0x0C07, "German" }, { 0x0409, "English" },
        { 0x0809, "English" },  { 0x040A, "Spanish" },  { 0x0C0A, "Spanish" }, { 0x040C, "French" },
        { 0x0410, "Italian" },  { 0x0411, "Japanese" }, { 0x041D, "Swedish" }, { 0x0413, "English" },
        { 0x0000, "English" },
    };
    for (const auto& [identifier, language] : cases)
        EXPECT_EQ(QFTextOf(QFLocale::getLanguageNameForLanguageID(identifier)), language) << identifier;
}

TEST(QFLocaleLanguage, TheUserLanguageBecomesCurrentWhateverTheOrder)
{
    // Each block starts with no current locale: the scope clears it first, and
    // setCurrentLocale(nullptr) runs between blocks. That way it is the making of a locale that
    // picks the current one.
    QFCurrentLocaleScope scope;
    {
        UserLanguage language("de_DE.UTF-8");
        QFLocale* german = QFMakeLocale("German", {});
        QFMakeLocale("English", {});
        // A locale whose language matches the user language became current when made, and the
        // English locale made after it did not replace it.
        EXPECT_EQ(QFLocale::getCurrentLocale(), german) << "German made first";
    }
    QFLocale::setCurrentLocale(nullptr);
    {
        UserLanguage language("de_DE.UTF-8");
        QFMakeLocale("English", {});
        QFLocale* german = QFMakeLocale("German", {});
        // German still takes over when made after English, so the choice does not depend on the
        // order of making.
        EXPECT_EQ(QFLocale::getCurrentLocale(), german) << "German made last";
    }
    QFLocale::setCurrentLocale(nullptr);
    {
        UserLanguage language("es_ES.UTF-8");
        QFMakeLocale("German", {});
        QFLocale* english = QFMakeLocale("English", {});
        // With no Spanish locale, the current locale is the English one, which is also the
        // default.
        EXPECT_EQ(QFLocale::getCurrentLocale(), english) << "a Spanish user with English and German locales";
        EXPECT_EQ(QFLocale::getDefaultLocale(), english);
    }
}

// Runs python3's plistlib over the file: a line per language, then "language<TAB>key<TAB>text"
// per translation. Empty when python3 cannot be run.
std::vector<std::string> translationsByPython(const std::string& path)
{
    // The path becomes sys.argv[1]. stderr goes to /dev/null, so a python3 that cannot run prints
    // nothing and the result is empty, as it also is when popen fails.
    const std::string command =
        "/usr/bin/python3 -c 'import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],\"rb\"))\n"
        "for l,v in d.items():\n"
        "  print(l)\n"
        "  for k,t in v.get(\"Translations\",{}).items(): print(l+\"\\t\"+k+\"\\t\"+t)' " + path + " 2>/dev/null";
    std::vector<std::string> lines;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            // The trailing newline is dropped so each line compares equal to the strings built
            // from QFLocale.
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            lines.push_back(text);
        }
        pclose(pipe);
    }
    return lines;
}

TEST(QFLocaleFile, TheShippedLocalesReadAsPythonReadsThem)
{
    const char* buildDirectory = std::getenv("FENNIC_BUILD_DIR");
    if (!buildDirectory)
        GTEST_SKIP() << "FENNIC_BUILD_DIR names the build folder; ctest sets it";
    const std::string path = std::string(buildDirectory) + "/resources/Locales.xml";
    // Python reads the file first; an empty answer is taken to mean python3 could not run.
    const std::vector<std::string> expected = translationsByPython(path);
    if (expected.empty())
        GTEST_SKIP() << "python3 is not available";

    QFCurrentLocaleScope scope;
    UserLanguage language("C");
    // Reading the file makes the locales and adds them to the process-wide list; the scope
    // restores whatever current locale that chooses.
    QFList* locales = QFLocale::createLocalesWithContentsOfFile(
        QFFilePath::createWithPosixPath(QFString::createWithCStringAndEncoding(path.c_str(), QFStringEncodingUTF8)));
    ASSERT_NE(locales, nullptr);
    std::vector<std::string> read;
    QFLocale* german = nullptr;
    // The lines are built in Python's shape and order, and the vector comparison is ordered. So
    // the locales and their translation keys must come out in the file's order, which is the order
    // plistlib's dicts keep.
    for (int32_t i = 0; i < locales->getCount(); i++) {
        auto* locale = static_cast<QFLocale*>(locales->getObjectAtIndex(i));
        const std::string name = QFTextOf(locale->getLanguage());
        if (name == "German")
            german = locale;
        read.push_back(name);
        // English has no table of its own here; getObjectForKey would answer the default's.
        auto* translations = name == "English" ? nullptr : static_cast<QFDictionary*>(locale->getObjectForKey(QFSTR("Translations")));
        for (int32_t k = 0; translations && k < translations->getKeys()->getCount(); k++) {
            auto* key = static_cast<QFString*>(translations->getKeys()->getObjectAtIndex(k));
            read.push_back(name + "\t" + QFTextOf(key) + "\t" + QFTextOf(QFLocale::lookUpTranslation(key, translations)));
        }
    }
    EXPECT_EQ(read, expected);

    ASSERT_NE(german, nullptr);
    // These spot-check the shipped German texts, first through QFLocalizedString with German
    // current and then through the definition's MonthTitles list, where index 2 is the third
    // month.
    QFLocale::setCurrentLocale(german);
    EXPECT_EQ(QFTextOf(QFLocalizedString("Undo %@", "UndoManager")), "%@ widerrufen");
    EXPECT_EQ(QFTextOf(QFLocalizedString("OFF", "DecibelFormatter")), "AUS");
    auto* months = static_cast<QFList*>(german->getObjectForKey(QFSTR("MonthTitles")));
    ASSERT_NE(months, nullptr);
    EXPECT_EQ(QFTextOf(static_cast<QFString*>(months->getObjectAtIndex(2))), "März");
}

TEST(QFLocaleFile, AFileThatCannotBeReadMakesNoLocales)
{
    QFScratchFolder folder;
    // This file exists, but its root is an array rather than a dictionary of languages.
    writeWholeFile(folder / "Locales.xml", "<plist><array/></plist>");
    const int32_t before = QFLocale::getLocales()->getCount();
    std::string log = capturedLog([&] {
        EXPECT_EQ(QFLocale::createLocalesWithContentsOfFile(QFFilePath::createWithPosixPath(QFString::createWithCString((folder / "missing.xml").c_str()))), nullptr);
        EXPECT_EQ(QFLocale::createLocalesWithContentsOfFile(QFFilePath::createWithPosixPath(QFString::createWithCString((folder / "Locales.xml").c_str()))), nullptr);
    });
    EXPECT_NE(log.find("No locales could be read from"), std::string::npos) << log;
    // Neither failure adds a locale to the process-wide list.
    EXPECT_EQ(QFLocale::getLocales()->getCount(), before);
}

TEST(QFLocaleFile, EntriesThatAreNoDefinitionsArePassedOver)
{
    QFCurrentLocaleScope scope;
    UserLanguage language("C");
    QFDictionary* languages = QFAutorelease(QFNew<QFDictionary>());
    // A string sits where a language's dictionary belongs: it is skipped with a log line, and
    // Dutch is still made.
    languages->setObjectForKey(QFSTR("not a dictionary"), QFSTR("Broken"));
    languages->setObjectForKey(QFTextDictionary({ { "DateFormat", "%d.%m.%Y" } }), QFSTR("Dutch"));
    QFList* made = nullptr;
    std::string log = capturedLog([&] { made = QFLocale::createLocalesWithDictionary(languages); });
    ASSERT_EQ(made->getCount(), 1);
    EXPECT_EQ(QFTextOf(static_cast<QFLocale*>(made->getObjectAtIndex(0))->getLanguage()), "Dutch");
    EXPECT_NE(log.find("no language definition"), std::string::npos) << log;
}

TEST(QFLocale, TheKeyParts)
{
    // The comment is joined to the key with " // "; a null comment leaves the bare key.
    EXPECT_EQ(QFTextOf(QFLocale::getKeyWithComment(QFSTR("Undo"), QFSTR("UndoManager"))), "Undo // UndoManager");
    EXPECT_EQ(QFTextOf(QFLocale::getKeyWithComment(QFSTR("Undo"), nullptr)), "Undo");
    // The key ends at the first " // ", so any further comment parts are dropped too, while a lone
    // slash does not split the key.
    EXPECT_EQ(QFTextOf(QFLocale::getKeyWithoutComment(QFSTR("Undo // UndoManager // x"))), "Undo");
    EXPECT_EQ(QFTextOf(QFLocale::getKeyWithoutComment(QFSTR("a/b // c"))), "a/b");
    // A null key gives null when the comment is removed, but raises an assertion when a comment is
    // added.
    EXPECT_EQ(QFLocale::getKeyWithoutComment(nullptr), nullptr);
    EXPECT_EQ(raisedExceptionName([] { QFLocale::getKeyWithComment(nullptr, QFSTR("x")); }), "QFAssertionException");
}

TEST(QFLocale, ThePreferencesNotificationHasOneName)
{
    EXPECT_EQ(QFTextOf(QFPreferencesDidChangeNotificationName()), "QFPreferencesDidChangeNotification");
    // This compares pointers too: each call gives the same string object.
    EXPECT_EQ(QFPreferencesDidChangeNotificationName(), QFPreferencesDidChangeNotificationName());
}

} // namespace

} // namespace FENNIC_TEST_UNIT
