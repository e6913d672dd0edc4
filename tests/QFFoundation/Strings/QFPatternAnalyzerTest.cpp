/*
 * Tests the wildcard matching behind QFString::isLike and isCaseInsensitiveLike: fixed cases for
 * "*", "?", escapes and bracket sets, the exceptions for malformed patterns and non-string
 * arguments, UTF-16 texts, and the QFPatternAnalyzer readers. Two randomized checks compare isLike
 * with references. One is python3's fnmatch, used for patterns whose sets all come before the
 * first star. The other is matchKeepingEveryResumePoint, a stack-based reading of the same steps,
 * used for every generated pattern. PatternGenerator builds both patterns and texts from a seeded
 * std::mt19937, so each run checks the same cases.
 */
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFPatternAnalyzer.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Builds a QFString from exactly the given UTF-16 units, so characters beyond one byte reach the
// matcher unchanged.
QFString* utf16(std::u16string_view units)
{
    return QFString::createWithCharactersAndLength(units.data(), static_cast<int32_t>(units.size()));
}

QFString* ascii(const std::string& text)
{
    return QFString::createWithCString(text.c_str());
}

// Copies by getLength rather than up to a terminator, so an empty set text compares exactly.
std::u16string unitsOf(QFString* string)
{
    return std::u16string(string->getCharacters(), static_cast<size_t>(string->getLength()));
}

// The match as its steps describe it, keeping every resume point on a stack rather than the
// latest one only. Sets are read the plain way: generated sets never open with "-" or hold a
// backslash, where the two readings differ.
bool matchKeepingEveryResumePoint(const std::string& text, const std::string& pattern)
{
    // The end of input reads as 0, which is also how the loop below tests for the end of pattern
    // and text.
    struct Reader {
        const std::string& s;
        bool escapes;
        size_t position = 0;
        char read()
        {
            if (position >= s.size())
                return 0;
            // A backslash as the last character reads as the end, like running out of input: "a\\"
            // yields 'a' and then 0.
            if (escapes && s[position] == '\\' && ++position >= s.size())
                return 0;
            return s[position++];
        }
    };
    Reader p { pattern, true };
    Reader t { text, false };
    std::vector<size_t> savedText;
    std::vector<size_t> savedPattern;
    // A resume point keeps the text position just past tc and the pattern position of pc itself
    // (p.position - 1, since pc was already read), so resuming re-reads pc and retries it one text
    // character later.
    auto save = [&] {
        savedText.push_back(t.position);
        savedPattern.push_back(p.position - 1);
    };
    char pc = p.read();
    char tc = t.read();
    // Set right after a run of stars or a resume: the next pattern character is then looked for
    // anywhere in the rest of the text.
    bool starSearch = false;
    for (;;) {
        if (starSearch) {
            starSearch = false;
            // A '?' after a star takes the current character as it is, but saves a resume point so
            // a later failure retries one character further on.
            if (pc == '?') {
                if (tc)
                    save();
            } else {
                // Skips text until pc appears. In "a*bd" over "abcbd" this stops at the first b
                // and saves it; the mismatch of d with c then resumes here and finds the second b.
                // With pc 0, a trailing star, it runs to the end and matches.
                while (tc != pc && tc)
                    tc = t.read();
                if (tc == pc)
                    save();
            }
        }
        if (!pc && !tc)
            return true;
        // Consecutive stars collapse into one, and pc becomes the character after them, possibly
        // 0.
        if (pc == '*') {
            do
                pc = p.read();
            while (pc == '*');
            starSearch = true;
            continue;
        }
        // A set is tested only while text remains; with no text left, "[" falls to the literal
        // comparison and fails against 0. After a star, the search above stops only where the text
        // holds '[' itself, and the set is then tested against that '['. A set that rejects tc
        // ends the whole match, with no saved point tried.
        if (pc == '[' && tc) {
            std::string set;
            for (char c = p.read(); c != ']'; c = p.read())
                set.push_back(c);
            bool member = false;
            for (size_t i = 0; i < set.size(); i++) {
                // A range needs a character on each side of '-'. In "a-b" the three are read as
                // one range, while in "ab-" the final '-' is a member by itself.
                if (i + 2 < set.size() && set[i + 1] == '-') {
                    member = member || (set[i] <= tc && tc <= set[i + 2]);
                    i += 2;
                } else {
                    member = member || set[i] == tc;
                }
            }
            if (!member)
                return false;
        } else if (!(pc == '?' && tc) && pc != tc) {
            if (savedText.empty())
                return false;
            t.position = savedText.back();
            p.position = savedPattern.back();
            savedText.pop_back();
            savedPattern.pop_back();
            // Resuming re-enters the star search: the reads below fetch the saved pattern
            // character again, along with the text character after the one last tried.
            starSearch = true;
        }
        pc = p.read();
        tc = t.read();
    }
}

// Texts have zero to eight characters drawn from "abc". Patterns have zero to six pieces, each a
// star, '?', a set, an escape or a plain letter. All draws come from one engine, so a seed fixes
// the whole sequence.
class PatternGenerator {
public:
    explicit PatternGenerator(uint32_t seed) : _random(seed) { }

    std::string text()
    {
        std::string t;
        for (uint32_t n = _random() % 9; n > 0; n--)
            t.push_back("abc"[_random() % 3]);
        return t;
    }

    /** `setsAfterStars` false keeps sets before the first "*"; `escapes` adds backslashes. */
    std::string pattern(bool setsAfterStars, bool escapes)
    {
        static const char* const kSets[] = { "[ab]", "[a-b]", "[c]", "[b-c]" };
        std::string p;
        bool starSeen = false;
        for (uint32_t n = _random() % 7; n > 0; n--) {
            // Seven outcomes: a piece that may not be a set falls through to an escape, and
            // without escapes to a letter. Letters are also drawn for outcomes 4 to 6, so they
            // come most often.
            switch (_random() % 7) {
            case 0:
                p += '*';
                starSeen = true;
                break;
            case 1:
                p += '?';
                break;
            case 2:
                if (setsAfterStars || !starSeen) {
                    p += kSets[_random() % 4];
                    break;
                }
                [[fallthrough]];
            case 3:
                if (escapes) {
                    p += '\\';
                    // Escaped characters come only from a, b and '*'; a ']' or a backslash is
                    // never escaped.
                    p += "ab*"[_random() % 3];
                    break;
                }
                [[fallthrough]];
            default:
                p += "abc"[_random() % 3];
            }
        }
        return p;
    }

private:
    std::mt19937 _random;
};

// Asks python3's fnmatch about each (pattern, text) pair; empty when python3 cannot be run.
std::vector<bool> fnmatchAnswers(const std::vector<std::pair<std::string, std::string>>& cases)
{
    // Cases go to a file in the test temp directory, one pattern and text per line separated by a
    // tab. Generated patterns and texts hold no tab or newline, so the script's split is exact.
    std::string dir = testing::TempDir();
    std::string data = dir + "/qf_pattern_cases.txt";
    std::string script = dir + "/qf_pattern_check.py";
    {
        // Both streams live in the inner block, so the files are flushed and closed before python3
        // reads them.
        std::ofstream out(data);
        for (const auto& [pattern, text] : cases)
            out << pattern << '\t' << text << '\n';
        std::ofstream code(script);
        code << "import sys, fnmatch\n"
                "for line in open(sys.argv[1]):\n"
                "    pattern, text = line.rstrip('\\n').split('\\t')\n"
                "    print(1 if fnmatch.fnmatchcase(text, pattern) else 0)\n";
    }
    std::vector<bool> answers;
    // Standard error is discarded; when python3 cannot run, the pipe yields no lines and the
    // answers come back empty.
    std::string command = "python3 " + script + " " + data + " 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[8];
        // Each answer line is "0" or "1", and only its first character is read.
        while (std::fgets(line, sizeof line, pipe))
            answers.push_back(line[0] == '1');
        pclose(pipe);
    }
    std::remove(data.c_str());
    std::remove(script.c_str());
    // A partial answer list, as from a script that stopped early, counts as none, so the caller
    // skips rather than comparing misaligned results.
    return answers.size() == cases.size() ? answers : std::vector<bool> {};
}

} // namespace

TEST(QFPatternAnalyzer, MatchesWildcardsAcrossTheWholeText)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        { "sound.wav", "*.wav", true },
        { "sound.wav", "*.aif", false },
        { "a", "?", true },
        { "", "?", false },
        { "", "", true },
        { "", "*", true },
        { "", "***", true },
        { "sound", "sou", false }, // a prefix alone is not enough
        { "sound", "sou*", true },
        { "abcbd", "a*bd", true }, // the first b fails, the search goes on after it
        { "abcbdx", "a*bd", false },
        { "mississippi", "*ss*pi", true },
        { "mississippi", "m*s?p*", true },
        { "mississippi", "*s*s*s*s*", true },
        { "mississippi", "*s*s*s*s*s*", false },
        { "ab", "a*?", true },
        { "a", "a*?", false },
        { "abc", "*?", true },
        { "x]y", "x]y", true },
        { "a*c", "a\\*c", true },
        { "abbbc", "a\\*c", true }, // an escaped star is still a star
        { "a\\c", "a\\\\c", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QFString::createWithCString(c.text)->isLike(QFString::createWithCString(c.pattern)), c.matches)
            << c.text << " like " << c.pattern;
}

TEST(QFPatternAnalyzer, BracketSetsMatchOneMemberAndFailAtOnce)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        { "b", "[a-c]", true },
        { "b", "[abc]", true },
        { "d", "[a-c]", false },
        { "d", "[a-cd]", true },
        { "-", "[-a]", true }, // a "-" that opens a set stands for itself
        { "a", "[-a]", true },
        { "b", "[-a]", false },
        { "take7", "take[0-9]", true },
        { "take", "take[0-9]", false },
        { "acab", "*a[b]", false }, // the set fails the match, no later "a" is tried
        { "[b", "*[b]", false }, // after a star "[" is looked for as a character
        { "x[b", "x*[ab]", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QFString::createWithCString(c.text)->isLike(QFString::createWithCString(c.pattern)), c.matches)
            << c.text << " like " << c.pattern;

    // An unclosed set raises QFInternalInconsistencyException with the pattern in its reason. A
    // backslash right before the end leaves the set unclosed too.
    EXPECT_EQ(raisedExceptionName([] { QFSTR("a")->isLike(QFSTR("[ab")); }), "QFInternalInconsistencyException");
    EXPECT_EQ(raisedExceptionReason([] { QFSTR("a")->isLike(QFSTR("[ab")); }), "Bad pattern [ab for qualifier");
    EXPECT_EQ(raisedExceptionName([] { QFSTR("a")->isLike(QFSTR("[ab\\")); }), "QFInternalInconsistencyException");
}

TEST(QFPatternAnalyzer, CaseInsensitiveMatchingFoldsAsciiLettersOnly)
{
    EXPECT_TRUE(QFSTR("Sound.WAV")->isCaseInsensitiveLike(QFSTR("*.wav")));
    EXPECT_TRUE(QFSTR("sound.wav")->isCaseInsensitiveLike(QFSTR("SOUND.*")));
    EXPECT_TRUE(QFSTR("Q")->isCaseInsensitiveLike(QFSTR("[P-R]")));
    EXPECT_FALSE(QFSTR("Sound.WAV")->isLike(QFSTR("*.wav")));
    // The two byte strings differ only in a non-ASCII first byte and fail to match
    // case-insensitively. Changing only the ASCII letters still matches.
    QFString* upperUmlaut = QFString::createWithCString("\xC4" "rger");
    EXPECT_FALSE(upperUmlaut->isCaseInsensitiveLike(QFString::createWithCString("\xE4" "rger")));
    EXPECT_TRUE(upperUmlaut->isCaseInsensitiveLike(QFString::createWithCString("\xC4" "RGER")));
}

TEST(QFPatternAnalyzer, Utf16TextsAndPatternsMatchByUnits)
{
    EXPECT_TRUE(utf16(u"\u4E00\u4E8C.wav")->isLike(QFSTR("*.wav")));
    EXPECT_TRUE(utf16(u"\u4E00\u4E8C.wav")->isLike(utf16(u"\u4E00?.*")));
    EXPECT_TRUE(utf16(u"\u4E8C")->isLike(utf16(u"[\u4E00-\u4E8F]")));
    EXPECT_TRUE(QFString::createWithCString("\x80")->isLike(utf16(u"\u20AC")));
}

TEST(QFPatternAnalyzer, TheOperatorsRefuseArgumentsThatAreNotStrings)
{
    // other is a plain QFObject, so each operator refuses it with a reason naming that operator. A
    // null argument instead fails an assertion, while QFStringMatchesPattern given a null text
    // just answers false.
    QFObject* other = QFAutorelease(QFNew<QFObject>());
    EXPECT_EQ(raisedExceptionReason([&] { QFSTR("a")->isLike(other); }),
              "it is only allowed to send isLike() to a string for a string");
    EXPECT_EQ(raisedExceptionReason([&] { QFSTR("a")->isCaseInsensitiveLike(other); }),
              "it is only allowed to send isCaseInsensitiveLike() to a string for a string");
    EXPECT_EQ(raisedExceptionName([] { QFSTR("a")->isLike(nullptr); }), "QFAssertionException");
    EXPECT_FALSE(QFStringMatchesPattern(nullptr, QFSTR("*"), false));
}

TEST(QFPatternAnalyzer, AgreesWithFnmatchWhereSetsComeBeforeEveryStar)
{
    // fnmatch backtracks into every star and reads "[" as a set wherever it stands; this match
    // ends at a set that fails and looks for a literal "[" after a star. Without escapes and
    // with sets only before the first star the two are the same rule.
    PatternGenerator generate(2024);
    std::vector<std::pair<std::string, std::string>> cases;
    // All 3000 pairs are collected first, so python3 is started once for the whole batch.
    for (int32_t i = 0; i < 3000; i++) {
        std::string pattern = generate.pattern(false, false);
        cases.emplace_back(pattern, generate.text());
    }
    std::vector<bool> expected = fnmatchAnswers(cases);
    // Without python3 the test is skipped, not failed.
    if (expected.empty())
        GTEST_SKIP() << "python3 is not available";
    for (size_t i = 0; i < cases.size(); i++) {
        const auto& [pattern, text] = cases[i];
        EXPECT_EQ(ascii(text)->isLike(ascii(pattern)), expected[i]) << "'" << text << "' like '" << pattern << "'";
    }
}

TEST(QFPatternAnalyzer, KeepingOnlyTheLatestResumePointAnswersAsKeepingThemAll)
{
    PatternGenerator generate(99);
    // Every generated pattern is allowed here, sets after stars and escapes included, because both
    // matchers read them the same way; they differ only in how many resume points they keep.
    for (int32_t i = 0; i < 20000; i++) {
        std::string pattern = generate.pattern(true, true);
        std::string text = generate.text();
        EXPECT_EQ(ascii(text)->isLike(ascii(pattern)), matchKeepingEveryResumePoint(text, pattern))
            << "'" << text << "' like '" << pattern << "'";
    }
}

TEST(QFPatternAnalyzer, ReadsSetsIntoSetTexts)
{
    struct Case {
        std::u16string body;
        std::u16string setText;
    };
    const Case cases[] = {
        { u"abc]", u"abc" },
        { u"a-c]", u"a-ac" },
        { u"a-cx-z]", u"a-acx-xz" },
        { u"-a]", u"---a" },
        { u"\\]x]", u"" }, // an escaped "]" still ends the set
        { u"]", u"" },
    };
    for (const Case& c : cases) {
        // A fresh analyzer per case. "a-ac", read from "a-c]", is the same set text that
        // SetMembershipReadsMembersAndRanges finds to hold b and c but not d.
        QFPatternAnalyzer* analyzer = QFAutorelease(QFNew<QFPatternAnalyzer>());
        analyzer->setString(utf16(c.body));
        EXPECT_EQ(unitsOf(analyzer->readSet()), c.setText);
    }
}

TEST(QFPatternAnalyzer, ReadingDropsTheBackslashWithoutSayingSo)
{
    QFPatternAnalyzer* analyzer = QFAutorelease(QFNew<QFPatternAnalyzer>());
    // Reads a, an escaped star, an escaped backslash, b and a lone final backslash. The final
    // backslash reads as the end (0), so four characters come back and the analyzer is then at its
    // end.
    analyzer->setString(QFSTR("a\\*\\\\b\\"));
    std::u16string read;
    for (char16_t c = analyzer->readCharacter(); c; c = analyzer->readCharacter())
        read.push_back(c);
    EXPECT_EQ(read, u"a*\\b");
    EXPECT_TRUE(analyzer->isAtEnd());
}

TEST(QFPatternAnalyzer, SetMembershipReadsMembersAndRanges)
{
    struct Case {
        std::u16string set;
        char16_t character;
        bool member;
    };
    const Case cases[] = {
        { u"abc", u'b', true },
        { u"abc", u'd', false },
        { u"a-ac", u'b', true },
        { u"a-ac", u'c', true },
        { u"a-ac", u'd', false },
        { u"---", u'-', true },
        { u"a-a", u'a', true }, // a set text cut short has no upper bound
        { u"a-a", u'b', false },
        { u"", u'a', false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QFCharacterSetContainsCharacter(utf16(c.set), c.character), c.member)
            << std::string(c.set.begin(), c.set.end()) << " holds " << char(c.character);
    EXPECT_TRUE(QFIsPatternCharacter(u'*'));
    EXPECT_TRUE(QFIsPatternCharacter(u']'));
    EXPECT_FALSE(QFIsPatternCharacter(u'\\'));
    EXPECT_FALSE(QFIsPatternCharacter(u'-'));
}

TEST(QFPatternAnalyzer, IsRegisteredBelowTheStringAnalyzer)
{
    QFClassDescription* description = QFAutorelease(QFNew<QFPatternAnalyzer>())->getClassDescription();
    EXPECT_STREQ(description->getClassname()->getCString(), "QFPatternAnalyzer");
    EXPECT_STREQ(description->getSuperClassname()->getCString(), "QFStringAnalyzer");
    EXPECT_TRUE(description->isSubclassOfClassWithName(QFSTR("QFObject")));
    // The object built by name is initialized and released by hand here, unlike the autoreleased
    // or created objects elsewhere in these tests.
    QFObject* made = QFClassDescription::getClassDescriptionWithName(QFSTR("QFPatternAnalyzer"))->createNewObject();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isKindOfClassWithName(QFSTR("QFStringAnalyzer")));
    made->init();
    made->release();
}

} // namespace FENNIC_TEST_UNIT
