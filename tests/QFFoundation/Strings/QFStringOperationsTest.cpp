/*
 * Exercises the QFString methods for comparison, search, substrings, editing, splitting, case,
 * paths, truncation, numbers and geometry texts on both 8-bit and UTF-16 texts. Small helpers
 * build strings in either form and turn results into std::string or UTF-16 units. Plain C++ models
 * (signed byte order, non-empty pieces, restart-from-start replacement, step-by-step middle
 * truncation) give expected values for the randomized cases. Several tests also check which
 * results are mutable, which return the input object itself, and that reading a static literal
 * never gives it a UTF-16 buffer.
 */
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace FENNIC_TEST_UNIT {

using namespace std::literals;

namespace {

// Passes the view's size as the length, so the string is held as UTF-16 units and any zero unit
// inside is kept.
QFString* utf16(std::u16string_view units)
{
    return QFString::createWithCharactersAndLength(units.data(), static_cast<int32_t>(units.size()));
}

// Builds from raw bytes with an explicit length, so bytes at 0x80 and above stay single 8-bit
// units.
QFString* eightBit(std::string_view bytes)
{
    return QFString::createWithBytesAndLength(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Answers an autoreleased mutable string, for methods that edit in place or whose mutability is
// checked.
QFString* mutableString(const char* text)
{
    QFString* string = QFNew<QFString>();
    string->appendCString(text);
    return QFAutorelease(string);
}

// Renders null as "(null)" so missing results still show in expectations and failure messages.
std::string text(QFString* string)
{
    return string ? string->getCString() : "(null)";
}

// Copies exactly getLength units from getCharacters, so the whole UTF-16 form is compared.
std::u16string unitsOf(QFString* string)
{
    return std::u16string(string->getCharacters(), static_cast<size_t>(string->getLength()));
}

// Casts each element to QFString without checking and collects their texts in list order.
std::vector<std::string> texts(QFList* list)
{
    std::vector<std::string> result;
    for (int32_t i = 0; i < list->getCount(); i++)
        result.push_back(text(static_cast<QFString*>(list->getObjectAtIndex(i))));
    return result;
}

// The pieces between occurrences of the separator, empty ones left out.
std::vector<std::string> nonEmptyPieces(std::string_view text, std::string_view separator)
{
    std::vector<std::string> pieces;
    for (size_t start = 0; start < text.size();) {
        // find answers npos when no separator follows; min turns that into the text's end, so the
        // last piece runs to the end.
        size_t end = std::min(text.find(separator, start), text.size());
        // A separator at the start or two in a row give end == start, which is skipped; "a,,b"
        // split at "," gives a and b.
        if (end > start)
            pieces.emplace_back(text.substr(start, end - start));
        // The separator must be non-empty or start would never advance; after the last piece start
        // passes the size and the loop ends.
        start = end + separator.size();
    }
    return pieces;
}

// The order the comparison promises for two 8-bit texts: signed bytes, the shorter text first.
int32_t signedByteOrder(const std::string& a, const std::string& b)
{
    for (size_t i = 0; i < std::min(a.size(), b.size()); i++) {
        // As signed chars, bytes of 0x80 and above are negative, so "\xE4" orders before "a".
        auto x = static_cast<signed char>(a[i]);
        auto y = static_cast<signed char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With the common part equal, the shorter text orders first whatever byte follows in the
    // longer one.
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

} // namespace

// Comparison.

TEST(QFStringComparison, OrdersEightBitTextsBySignedBytesAndUtf16TextsByUnsignedUnits)
{
    // options is 0 or QFStringCaseInsensitiveCompare; expected is -1, 0 or 1.
    struct Case {
        QFString* a;
        QFString* b;
        int32_t options;
        int32_t expected;
    };
    const Case cases[] = {
        { QFSTR("Lead"), QFSTR("Lead"), 0, 0 },
        { QFSTR("Lead"), QFSTR("Leap"), 0, -1 },
        { QFSTR("ab"), QFSTR("a"), 0, 1 },
        { QFSTR(""), QFSTR("a"), 0, -1 },
        { eightBit("\xE4"), QFSTR("a"), 0, -1 }, // 0xE4 is negative as a signed byte
        { utf16(u"\u00E4"), utf16(u"a"), 0, 1 },
        { utf16(u"\u00E4"), QFSTR("a"), 0, -1 }, // one side 8-bit: the 8-bit forms decide
        { eightBit("ab\x80"), QFSTR("ab"), 0, 1 }, // the shorter text is smaller, whatever the next byte
        { QFSTR("ab"), eightBit("ab\x80"), 0, -1 },
        { QFSTR("lEAd"), QFSTR("LeaD"), QFStringCaseInsensitiveCompare, 0 },
        { eightBit("\xC4"), eightBit("\xE4"), QFStringCaseInsensitiveCompare, -1 }, // only A-Z fold
        { QFSTR("["), QFSTR("a"), 0, -1 },
        { QFSTR("["), QFSTR("a"), QFStringCaseInsensitiveCompare, 1 }, // a folds to A, below "["
        { utf16(u"x\u20AC"), utf16(u"X\u20AC"), QFStringCaseInsensitiveCompare, 0 },
        { QFSTR("0123456789abcdefXYZ"), QFSTR("0123456789abcdefXYz"), 0, -1 },
        { QFSTR("0123456789abc\x85tail"), QFSTR("0123456789abcdtail"), 0, -1 },
    };
    for (const Case& c : cases) {
        // Each row is also checked with the sides swapped, which must negate the result, so one
        // row covers both orders.
        EXPECT_EQ(c.a->compare(c.b, c.options), c.expected) << text(c.a) << " vs " << text(c.b);
        EXPECT_EQ(c.b->compare(c.a, c.options), -c.expected) << text(c.b) << " vs " << text(c.a);
    }
}

TEST(QFStringComparison, AgreesWithSignedByteOrderOnRandomTexts)
{
    // A fixed seed makes the 2000 rounds repeatable.
    std::mt19937 random(1234);
    // Eight characters, matching the modulus below: ASCII letters of both cases plus bytes that
    // are negative as signed chars.
    const char alphabet[] = "aAbB\x80\xE4\xFFz";
    for (int32_t round = 0; round < 2000; round++) {
        std::string a;
        std::string b;
        // Both texts share 0 to 19 characters, then each gets 0 to 2 more, so equal texts, proper
        // prefixes and a first difference right after the shared part all occur.
        int32_t common = static_cast<int32_t>(random() % 20);
        for (int32_t i = 0; i < common; i++)
            a.push_back(alphabet[random() % 8]);
        b = a;
        for (int32_t i = static_cast<int32_t>(random() % 3); i > 0; i--)
            a.push_back(alphabet[random() % 8]);
        for (int32_t i = static_cast<int32_t>(random() % 3); i > 0; i--)
            b.push_back(alphabet[random() % 8]);
        EXPECT_EQ(eightBit(a)->compare(eightBit(b), 0), signedByteOrder(a, b)) << a << " vs " << b;
    }
}

TEST(QFStringComparison, TheRootOperatorsCompareStringsAndRefuseOtherObjects)
{
    EXPECT_TRUE(QFSTR("a")->isLessThan(QFSTR("b")));
    EXPECT_TRUE(QFSTR("b")->isGreaterThan(QFSTR("a")));
    // Through a QFObject pointer a mutable string still compares by its text and answers 0.
    EXPECT_EQ(QFSTR("a")->compare(static_cast<QFObject*>(mutableString("a"))), 0);
    QFObject* other = QFAutorelease(QFNew<QFObject>());
    // A plain QFObject argument raises QFNotImplementedException.
    EXPECT_EQ(raisedExceptionName([&] { QFSTR("a")->compare(other); }), "QFNotImplementedException");
}

TEST(QFStringComparison, CaseInsensitiveEqualityFoldsAsciiLettersOnly)
{
    EXPECT_TRUE(QFSTR("Lead Sheet")->isCaseInsensitiveEqualTo(QFSTR("lEAD sHEET")));
    // U+00E9 and the byte 0xE9 count as the same character, while only the ASCII letters fold.
    EXPECT_TRUE(utf16(u"Caf\u00E9")->isCaseInsensitiveEqualTo(QFSTR("CAF\xE9")));
    EXPECT_FALSE(eightBit("\xC4")->isCaseInsensitiveEqualTo(eightBit("\xE4")));
    EXPECT_FALSE(QFSTR("Lead")->isCaseInsensitiveEqualTo(QFSTR("Leads")));

    QFObject* other = QFAutorelease(QFNew<QFObject>());
    EXPECT_EQ(raisedExceptionReason([&] { QFSTR("a")->isCaseInsensitiveEqualTo(other); }),
              "it is only allowed to send isCaseInsensitiveEqualTo() to a string for a string");
    // A null argument is an assertion, while a non-string object raises the exception whose reason
    // is checked above.
    EXPECT_EQ(raisedExceptionName([] { QFSTR("a")->isCaseInsensitiveEqualTo(nullptr); }), "QFAssertionException");
}

TEST(QFStringComparison, PrefixesAndSuffixes)
{
    struct Case {
        QFString* string;
        QFString* affix;
        bool prefix;
        bool suffix;
    };
    // A null affix answers false for both checks, an empty one true for both; the match is
    // case-sensitive.
    const Case cases[] = {
        { QFSTR("sound.wav"), nullptr, false, false },
        { QFSTR("sound.wav"), QFSTR(""), true, true },
        { QFSTR("sound.wav"), QFSTR("sound"), true, false },
        { QFSTR("sound.wav"), QFSTR(".wav"), false, true },
        { QFSTR("wav"), QFSTR(".wav"), false, false },
        { QFSTR("sound.wav"), QFSTR("sound.wav"), true, true },
        { utf16(u"\u20ACuro\u20AC"), eightBit("\x80"), true, true }, // 0x80 is the euro sign
        { QFSTR("Sound"), QFSTR("sound"), false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.string->hasPrefix(c.affix), c.prefix) << text(c.string) << " / " << text(c.affix);
        EXPECT_EQ(c.string->hasSuffix(c.affix), c.suffix) << text(c.string) << " / " << text(c.affix);
    }
}

TEST(QFStringComparison, CommonPrefixes)
{
    // "Lead Sheet" and "Lead Vocal" share "Lead " including the space, so 5.
    EXPECT_EQ(QFSTR("Lead Sheet")->getLengthOfCommonPrefix(QFSTR("Lead Vocal")), 5);
    EXPECT_EQ(QFSTR("Lead")->getLengthOfCommonPrefix(utf16(u"Lead")), 4);
    EXPECT_EQ(raisedExceptionName([] { QFSTR("a")->getLengthOfCommonPrefix(nullptr); }), "QFAssertionException");

    QFString* only = QFSTR("Drums");
    // Null is the answer for a null or empty list and when nothing is shared; a one-element list
    // answers that very element.
    EXPECT_EQ(QFGetCommonPrefixOfStrings(nullptr), nullptr);
    EXPECT_EQ(QFGetCommonPrefixOfStrings(QFList::createWithObjects()), nullptr);
    EXPECT_EQ(QFGetCommonPrefixOfStrings(QFList::createWithObjects(only)), only);
    EXPECT_EQ(QFGetCommonPrefixOfStrings(QFList::createWithObjects(QFSTR("Bass"), QFSTR("Drums"))), nullptr);
    // "Take 1" is a prefix of "Take 12", but "Take 3" cuts the shared part back to "Take ".
    EXPECT_EQ(text(QFGetCommonPrefixOfStrings(QFList::createWithObjects(QFSTR("Take 12"), QFSTR("Take 1"), QFSTR("Take 3")))),
              "Take ");
}

// Searching.

TEST(QFStringSearch, FindsTheFirstOccurrenceThatBeginsWithinTheSpan)
{
    // A match may begin at start through start + span - 1; the match itself may run past the span.
    struct Case {
        QFString* string;
        QFString* substring;
        int32_t start;
        int32_t span;
        QFRange expected;
    };
    QFString* letters = QFSTR("abcdefghij");
    // With start 1 and span 5, "f" at 5 is found but "g" at 6 is not. An empty needle is found at
    // the start only inside a non-empty text, so start 10 of a 10-unit text fails. Mixed forms
    // match by unit, so the byte 0x80 is found at U+20AC.
    const Case cases[] = {
        { letters, QFSTR("f"), 1, 5, { 5, 1 } }, // 4 units after the start
        { letters, QFSTR("g"), 1, 5, { -1, 0 } }, // 5 units after it
        { letters, QFSTR("fghijk"), 0, 10, { -1, 0 } },
        { letters, QFSTR("efgh"), 1, 4, { 4, 4 } }, // may end beyond the span
        { letters, QFSTR(""), 3, 2, { 3, 0 } },
        { letters, QFSTR(""), 10, 2, { -1, 0 } },
        { letters, QFSTR("a"), 10, 2, { -1, 0 } },
        { QFSTR(""), QFSTR(""), 0, 0, { -1, 0 } },
        { QFSTR("abab"), QFSTR("ab"), 1, 3, { 2, 2 } },
        { utf16(u"x\u20ACy\u20AC"), eightBit("\x80"), 2, 2, { 3, 1 } },
        { eightBit("x\x80y"), utf16(u"\u20ACy"), 0, 3, { 1, 2 } },
    };
    for (const Case& c : cases) {
        QFRange found = c.string->getRangeOfStringInRange(c.substring, c.start, c.span);
        EXPECT_EQ(found.location, c.expected.location) << text(c.string) << " / " << text(c.substring) << " from " << c.start;
        EXPECT_EQ(found.length, c.expected.length) << text(c.string) << " / " << text(c.substring);
    }
    EXPECT_EQ(letters->getRangeOfString(QFSTR("hij")).location, 7);
    EXPECT_TRUE(letters->containsString(QFSTR("cde")));
    EXPECT_FALSE(letters->containsString(QFSTR("ced")));
    // A null needle or a negative start raises an assertion.
    EXPECT_EQ(raisedExceptionName([&] { letters->getRangeOfString(nullptr); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { letters->getRangeOfStringInRange(QFSTR("a"), -1, 3); }), "QFAssertionException");
}

TEST(QFStringSearch, CharactersAreFoundInEitherFormOfTheText)
{
    // The same text in both forms; a byte searched in the UTF-16 form is matched as its unit, so
    // 0x80 finds U+20AC at 5.
    QFString* eight = eightBit("caf\xE9 \x80");
    QFString* wide = utf16(u"caf\u00E9 \u20AC");
    for (QFString* string : { eight, wide }) {
        EXPECT_EQ(string->getIndexOfCharacter('\xE9'), 3);
        EXPECT_EQ(string->getIndexOfCharacter('\x80'), 5);
        EXPECT_EQ(string->getIndexOfCharacter('x'), -1);
        EXPECT_EQ(string->getIndexOfUniChar(u'\u00E9'), 3);
        EXPECT_EQ(string->getIndexOfUniChar(u'\u20AC'), 5);
        EXPECT_TRUE(string->containsUniChar(u' '));
        EXPECT_TRUE(string->containsCharacter('f'));
    }
    EXPECT_EQ(QFString::getEmptyString()->getIndexOfCharacter('a'), -1);
    // Searching for the zero byte or the zero unit raises an assertion.
    EXPECT_EQ(raisedExceptionName([&] { eight->containsCharacter(0); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { eight->containsUniChar(0); }), "QFAssertionException");
}

TEST(QFStringSearch, LongNeedlesInRepetitiveTextsAreFoundInLinearTime)
{
    // Every position of the text starts a near match that fails only at the needle's last unit:
    // trying the candidates one by one compares millions of units per thousand of text (over ten
    // seconds here under the sanitizers; a linear search takes well under one).
    const std::string needle = std::string(2000, 'a') + "b";
    // 4,000,000 'a's, the needle, then one 'a': the only match begins right after the run.
    const std::string haystack = std::string(4000000, 'a') + needle + "a";
    const std::u16string wideNeedle(needle.begin(), needle.end());
    const std::u16string wideHaystack(haystack.begin(), haystack.end());
    // (4000000 + 2001 + 1) - 2001 - 1 = 4000000, the index just past the run of 'a's.
    const int32_t expected = static_cast<int32_t>(haystack.size() - needle.size() - 1);
    struct Case {
        const char* form;
        QFString* text;
        QFString* needle;
    };
    const Case cases[] = {
        { "8-bit", eightBit(haystack), eightBit(needle) },
        { "UTF-16", utf16(wideHaystack), utf16(wideNeedle) },
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.text->getRangeOfString(c.needle).location, expected) << c.form;
        // Starting one past the match leaves ten possible starts, none of which begins the needle,
        // so the answer is -1.
        EXPECT_EQ(c.text->getRangeOfStringInRange(c.needle, expected + 1, 10).location, -1) << c.form;
        // Splitting at the needle leaves the long run and the trailing "a", two pieces.
        QFList* pieces = c.text->getComponentsSeparatedByString(c.needle);
        ASSERT_EQ(pieces->getCount(), 2) << c.form;
        EXPECT_EQ(static_cast<QFString*>(pieces->getObjectAtIndex(0))->getLength(), expected) << c.form;
        // The search, the bounded search and the split together must finish within ten seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.form;
    }
}

TEST(QFStringSearch, LongNeedlesAreFoundWhereTheLibrarysFindFindsThem)
{
    std::mt19937 random(8);
    // The index is 1 only when random() % 4 == 0, so texts are mostly 'a' with about one 'b' in
    // four, which gives many partial matches.
    auto word = [&](size_t length) {
        std::string w;
        while (w.size() < length)
            w.push_back("ab"[random() % 4 == 0]);
        return w;
    };
    for (int32_t round = 0; round < 400; round++) {
        std::string needle = word(33 + random() % 30);
        // Every text holds the needle minus its last character, a near miss; half also hold the
        // full needle.
        std::string text = word(random() % 100) + needle.substr(0, needle.size() - 1) + word(random() % 100);
        if (random() % 2)
            text += needle + word(random() % 50);
        // start runs from 0 to the text's size, so searches beginning at the very end are covered.
        size_t start = random() % (text.size() + 1);
        // npos from std::string_view::find corresponds to a location of -1 below.
        size_t expected = std::string_view(text).find(needle, start);
        const std::u16string wideText(text.begin(), text.end());
        const std::u16string wideNeedle(needle.begin(), needle.end());
        for (auto [string, substring] : { std::pair(eightBit(text), eightBit(needle)), std::pair(utf16(wideText), utf16(wideNeedle)) }) {
            // The span is the whole text size, so every position from start on may begin a match.
            QFRange found = string->getRangeOfStringInRange(substring, static_cast<int32_t>(start), static_cast<int32_t>(text.size()));
            EXPECT_EQ(found.location, expected == std::string::npos ? -1 : static_cast<int32_t>(expected)) << text << " / " << needle;
            // nonEmptyPieces drops empty pieces the way the split is expected to.
            EXPECT_EQ(texts(string->getComponentsSeparatedByString(substring)), nonEmptyPieces(text, needle)) << text << " / " << needle;
        }
    }
}

TEST(QFStringSearch, CharacterSetsAreStrings)
{
    QFString* digits = QFSTR("0123456789");
    EXPECT_TRUE(QFSTR("2024")->consistsOfCharactersInSet(digits));
    EXPECT_FALSE(QFSTR("20x4")->consistsOfCharactersInSet(digits));
    // An empty text has no character outside the set, so the answer is true.
    EXPECT_TRUE(QFString::getEmptyString()->consistsOfCharactersInSet(digits));
    // Order within the set does not matter; both UTF-16 units are members.
    EXPECT_TRUE(utf16(u"\u2028\u2029")->consistsOfCharactersInSet(utf16(u"\u2029\u2028")));

    // Two of the four characters are digits: 2 / 4 gives 50.
    EXPECT_FLOAT_EQ(QFSTR("a1b2")->getPercentageOfCharactersInSet(digits), 50.0f);
    EXPECT_FLOAT_EQ(QFSTR("abc")->getPercentageOfCharactersInSet(digits), 0.0f);
    EXPECT_FLOAT_EQ(QFSTR("123")->getPercentageOfCharactersInSet(digits), 100.0f);
    EXPECT_EQ(QFString::getEmptyString()->getPercentageOfCharactersInSet(digits), 0.0f) << "not 0 / 0";
    EXPECT_EQ(raisedExceptionName([] { QFSTR("a")->getPercentageOfCharactersInSet(nullptr); }), "QFAssertionException");
}

TEST(QFStringSearch, ReadersNeverGiveALiteralAUtf16Buffer)
{
    // Literals are shared by every thread; reading one must write nothing into it.
    static const char kText[] = "Take 007/Lead Sheet.wav";
    // A static string over the const array; the last check shows getCString still answers that
    // very array.
    QFString* literal = QFString::createStaticWithConstCString(kText);
    QFString* wide = utf16(u"Lead \u20AC");
    // Each call reads the literal against UTF-16 text or derives new strings from it; results are
    // dropped, since only the effect on the literal is checked.
    literal->compare(wide, 0);
    wide->compare(literal, QFStringCaseInsensitiveCompare);
    literal->getRangeOfString(wide);
    literal->hasPrefix(wide);
    literal->hasSuffix(wide);
    literal->getLengthOfCommonPrefix(wide);
    literal->getIndexOfUniChar(u'\u20AC');
    literal->consistsOfCharactersInSet(wide);
    literal->getPercentageOfCharactersInSet(wide);
    literal->getComponentsSeparatedByString(wide);
    literal->getComponentsSeparatedByCharacters(wide);
    literal->getLines();
    literal->getCapitalizedString();
    literal->getPathExtension();
    literal->getStringByAppendingPathComponent(wide);
    literal->getStringTruncatedToLengthKeepingExtension(QFStringTruncateMiddle, 10);
    literal->getStringByRemovingLeadingZeros();
    literal->getStringByReplacingOccurrencesOfString(QFSTR("Lead"), wide);
    literal->isCaseInsensitiveLike(utf16(u"*SHEET*"));
    literal->getIntValue();
    // None of the calls above left a UTF-16 buffer on the literal.
    EXPECT_FALSE(literal->hasUnicodeBuffer());
    EXPECT_EQ(literal->getCString(), kText);
}

// Substrings.

TEST(QFStringSubstrings, CutTheTextInTheFormItIsHeldIn)
{
    QFString* eight = QFSTR("Lead Sheet");
    // A substring of 8-bit text stays 8-bit and comes back immutable.
    QFString* sheet = eight->getSubstringWithRange({ 5, 5 });
    EXPECT_EQ(text(sheet), "Sheet");
    EXPECT_FALSE(sheet->hasUnicodeBuffer());
    EXPECT_FALSE(sheet->isMutable());
    EXPECT_EQ(text(eight->getSubstringFromIndex(5)), "Sheet");
    EXPECT_EQ(text(eight->getSubstringToIndex(4)), "Lead");
    // A zero-length range answers the shared empty string itself.
    EXPECT_EQ(eight->getSubstringWithRange({ 3, 0 }), QFString::getEmptyString());

    QFString* euro = utf16(u"1 \u20AC")->getSubstringFromIndex(2);
    // A substring of UTF-16 text keeps the UTF-16 form.
    EXPECT_TRUE(euro->hasUnicodeBuffer());
    EXPECT_EQ(unitsOf(euro), u"\u20AC");

    // Each range has a negative part or ends past the 10-unit text; {1, INT32_MAX} also checks
    // that location + length beyond the int32 range is refused.
    for (QFRange bad : { QFRange { -1, 2 }, QFRange { 8, 3 }, QFRange { 0, -1 }, QFRange { 1, INT32_MAX } })
        EXPECT_EQ(raisedExceptionName([&] { eight->getSubstringWithRange(bad); }), "QFAssertionException")
            << bad.location << "," << bad.length;
}

// Trimming, removing, replacing.

TEST(QFStringEditing, TrimsTheEndsTheOptionsName)
{
    QFString* padded = QFSTR(" \t Lead \r\n");
    QFString* whitespace = QFString::getWhitespaceString();
    // The plain method trims both ends; with options only the named end is trimmed, and 0 trims
    // neither.
    EXPECT_EQ(text(padded->getStringByTrimmingCharactersInSet(whitespace)), "Lead");
    EXPECT_EQ(text(padded->getStringByTrimmingCharactersInSetWithOptions(whitespace, QFStringTrimStart)), "Lead \r\n");
    EXPECT_EQ(text(padded->getStringByTrimmingCharactersInSetWithOptions(whitespace, QFStringTrimEnd)), " \t Lead");
    EXPECT_EQ(text(padded->getStringByTrimmingCharactersInSetWithOptions(whitespace, 0)), " \t Lead \r\n");
    // A text made only of set members trims to the shared empty string itself.
    EXPECT_EQ(QFSTR(" \t ")->getStringByTrimmingCharactersInSet(whitespace), QFString::getEmptyString());
    EXPECT_EQ(unitsOf(utf16(u"\u2028x\u2028")->getStringByTrimmingCharactersInSet(utf16(u"\u2028"))), u"x");
}

TEST(QFStringEditing, RemovesTheMembersOfASetIntoAMutableString)
{
    QFString* removed = QFSTR("1,234,567")->getStringByRemovingCharactersInSet(QFSTR(","));
    EXPECT_EQ(text(removed), "1234567");
    // Unlike trimming, removal answers a mutable string.
    EXPECT_TRUE(removed->isMutable());
    EXPECT_EQ(text(QFSTR(",,,")->getStringByRemovingCharactersInSet(QFSTR(","))), "");
}

TEST(QFStringEditing, RemovesOnlyTheZerosThatLeadANumber)
{
    // Leading zeros go only when a nonzero digit follows them: "007" and "-007" lose them, while
    // "0", "000", "0.5", "Take 0" and "x00y" keep them, and zeros after a digit or a point are
    // inside the number.
    const std::pair<const char*, const char*> cases[] = {
        { "007", "7" },
        { "0.5", "0.5" },
        { "100", "100" },
        { "0", "0" },
        { "000", "000" },
        { "Take 0", "Take 0" },
        { "Take 007, bar 0012", "Take 7, bar 12" },
        { "-007", "-7" },
        { "00102", "102" }, // the zero after the 1 is inside the number
        { "1.05", "1.05" }, // as is the zero after the point
        { "10.07", "10.07" },
        { "x00y", "x00y" },
        { "", "" },
    };
    for (const auto& [input, expected] : cases) {
        QFString* result = mutableString(input)->getStringByRemovingLeadingZeros();
        EXPECT_EQ(text(result), expected) << input;
        // Every result is mutable, even when nothing was removed.
        EXPECT_TRUE(result->isMutable());
    }
}

TEST(QFStringEditing, ReplacesOccurrencesInPlace)
{
    struct Case {
        const char* text;
        const char* target;
        const char* replacement;
        const char* expected;
    };
    // Replacing carries on after the inserted text, so "aXa" does not loop. Neighbours that join
    // into a new match are still replaced: "aaabbb" becomes aabb, then ab, then empty, and "aabb"
    // becomes abab, baab, baba, then bbaa.
    const Case cases[] = {
        { "a.b.c", ".", "/", "a/b/c" },
        { "one, two, three", ", ", "|", "one|two|three" },
        { "aXa", "a", "aa", "aaXaa" }, // the replacement holds the target: goes on after it
        { "a\nb\n", "\n", "\r\n", "a\r\nb\r\n" },
        { "aab", "ab", "b", "b" }, // what a replacement forms with its neighbours is replaced too
        { "aaabbb", "ab", "", "" },
        { "aabb", "ab", "ba", "bbaa" },
        { "xaaay", "aa", "a", "xay" },
        { "nothing here", "zz", "y", "nothing here" },
    };
    for (const Case& c : cases) {
        QFString* string = mutableString(c.text);
        string->replaceOccurrencesOfString(QFString::createWithCString(c.target), QFString::createWithCString(c.replacement));
        EXPECT_EQ(text(string), c.expected) << c.text << " / " << c.target << " / " << c.replacement;
        // ASCII replacements in 8-bit text leave the string without a UTF-16 buffer.
        EXPECT_FALSE(string->hasUnicodeBuffer());
    }
}

TEST(QFStringEditing, ReplacingMatchesRestartingTheSearchWhenTheReplacementIsNotLonger)
{
    // The model searches again from the very start after each replacement.
    auto model = [](std::string s, const std::string& target, const std::string& replacement) {
        for (size_t found; (found = s.find(target)) != std::string::npos;)
            s.replace(found, target.size(), replacement);
        return s;
    };
    std::mt19937 random(77);
    auto word = [&](size_t maximum) {
        std::string w;
        for (size_t n = random() % (maximum + 1); n > 0; n--)
            w.push_back("ab"[random() % 2]);
        return w;
    };
    for (int32_t round = 0; round < 3000; round++) {
        std::string target = word(3);
        // An empty target is skipped, since the model could not advance past it.
        if (target.empty())
            continue;
        // Replacements are drawn no longer than the target, as the test name covers; one equal to
        // the target is skipped because the model would replace it forever.
        std::string replacement = word(target.size());
        if (replacement == target)
            continue;
        std::string input = word(12);
        QFString* string = mutableString(input.c_str());
        string->replaceOccurrencesOfString(QFString::createWithCString(target.c_str()),
                                           QFString::createWithCString(replacement.c_str()));
        EXPECT_EQ(text(string), model(input, target, replacement)) << input << " / " << target << " / " << replacement;
    }
}

TEST(QFStringEditing, ReplacingLeavesTheStringAloneForMissingOrEqualArguments)
{
    QFString* string = mutableString("a.b");
    // A null target, an empty target, a null replacement or a replacement equal to the target each
    // leave "a.b" as it is.
    string->replaceOccurrencesOfString(nullptr, QFSTR("/"));
    string->replaceOccurrencesOfString(QFSTR(""), QFSTR("/"));
    string->replaceOccurrencesOfString(QFSTR("."), nullptr);
    string->replaceOccurrencesOfString(QFSTR("."), QFSTR("."));
    EXPECT_EQ(text(string), "a.b");

    // The whole text matches itself once, so it is replaced by "whole".
    string->replaceOccurrencesOfString(string, QFSTR("whole"));
    EXPECT_EQ(text(string), "whole") << "the string may be its own target";

    QFString* frozen = QFString::createWithCString("a.b");
    // Replacing inside an immutable string leaves its text unchanged.
    frozen->replaceOccurrencesOfString(QFSTR("."), QFSTR("/"));
    EXPECT_EQ(text(frozen), "a.b");
}

TEST(QFStringEditing, ReplacesInUtf16Text)
{
    QFString* string = QFNew<QFString>();
    QFAutorelease(string);
    // 8 is the full length of "1 €, 2 €", appended as UTF-16 units into the mutable string.
    string->appendCharacters(u"1 \u20AC, 2 \u20AC", 8);
    string->replaceOccurrencesOfString(utf16(u"\u20AC"), QFSTR("EUR"));
    EXPECT_EQ(unitsOf(string), u"1 EUR, 2 EUR");

    // The copying variant answers an immutable string, which holds the UTF-16 dash.
    QFString* copy = QFSTR("a-b")->getStringByReplacingOccurrencesOfString(QFSTR("-"), utf16(u"\u2013"));
    EXPECT_FALSE(copy->isMutable());
    EXPECT_EQ(unitsOf(copy), u"a\u2013b");
}

TEST(QFStringEditing, ReplacesEachKindOfLineBreak)
{
    QFString* mixed = utf16(u"a\r\nb\rc\nd\u2028e\u2029f\n\r");
    // CR LF is one break while LF followed by CR is two, so the trailing "\n\r" gives "||"; U+2028
    // and U+2029 each count as one.
    EXPECT_EQ(unitsOf(mixed->getStringByReplacingLineBreaks(QFSTR("|"))), u"a|b|c|d|e|f||");
    // A null replacement simply removes every break.
    EXPECT_EQ(unitsOf(mixed->getStringByReplacingLineBreaks(nullptr)), u"abcdef");
    // Each CR LF pair becomes one space, so two pairs give two spaces.
    EXPECT_EQ(text(QFSTR("x\r\n\r\ny")->getStringByReplacingLineBreaks(QFSTR(" "))), "x  y");
}

// Splitting and lines.

TEST(QFStringSplitting, LeavesOutEmptyPieces)
{
    using Pieces = std::vector<std::string>;
    // No empty piece is made between the two commas or after the last one.
    EXPECT_EQ(texts(QFSTR("a,,b,")->getComponentsSeparatedByString(QFSTR(","))), (Pieces { "a", "b" }));
    EXPECT_EQ(texts(QFSTR(",a")->getComponentsSeparatedByString(QFSTR(","))), (Pieces { "a" }));
    // The first "--" of the run of three is the separator, leaving "-c".
    EXPECT_EQ(texts(QFSTR("a--b---c")->getComponentsSeparatedByString(QFSTR("--"))), (Pieces { "a", "b", "-c" }));
    EXPECT_EQ(texts(QFSTR("abc")->getComponentsSeparatedByString(QFSTR(","))), (Pieces { "abc" }));
    // An empty text gives an empty list.
    EXPECT_EQ(QFString::getEmptyString()->getComponentsSeparatedByString(QFSTR(","))->getCount(), 0);
    QFList* pieces = QFSTR("a,b")->getComponentsSeparatedByString(QFSTR(","));
    // Pieces split at a string are immutable, unlike those split at a set below.
    EXPECT_FALSE(static_cast<QFString*>(pieces->getObjectAtIndex(0))->isMutable());

    EXPECT_EQ(raisedExceptionName([] { QFSTR("a")->getComponentsSeparatedByString(nullptr); }), "QFAssertionException");
    // A null or an empty separator raises an assertion.
    EXPECT_EQ(raisedExceptionName([] { QFSTR("a")->getComponentsSeparatedByString(QFSTR("")); }), "QFAssertionException");
}

TEST(QFStringSplitting, Utf16TextKeepsEveryCharacterInItsPieces)
{
    QFList* pieces = utf16(u"\u4E00,\u4E8C")->getComponentsSeparatedByString(QFSTR(","));
    ASSERT_EQ(pieces->getCount(), 2);
    EXPECT_EQ(unitsOf(static_cast<QFString*>(pieces->getObjectAtIndex(0))), u"\u4E00");
    EXPECT_EQ(unitsOf(static_cast<QFString*>(pieces->getObjectAtIndex(1))), u"\u4E8C");
}

TEST(QFStringSplitting, SplitsAtAnyMemberOfASetIntoMutablePieces)
{
    // Runs of set members at the ends or in a row make no empty pieces.
    QFList* pieces = QFSTR(" one\ttwo  three ")->getComponentsSeparatedByCharacters(QFString::getWhitespaceString());
    EXPECT_EQ(texts(pieces), (std::vector<std::string> { "one", "two", "three" }));
    EXPECT_TRUE(static_cast<QFString*>(pieces->getObjectAtIndex(0))->isMutable());
    EXPECT_EQ(QFSTR("   ")->getComponentsSeparatedByCharacters(QFSTR(" "))->getCount(), 0);
    // An empty set raises an assertion.
    EXPECT_EQ(raisedExceptionName([] { QFSTR("a")->getComponentsSeparatedByCharacters(QFSTR("")); }), "QFAssertionException");
}

TEST(QFStringSplitting, LinesAreTheSameWhateverTheLineEnds)
{
    const std::vector<std::string> expected { "one", "two", "three" };
    EXPECT_EQ(texts(QFSTR("one\r\ntwo\r\nthree")->getLines()), expected);
    EXPECT_EQ(texts(QFSTR("one\rtwo\rthree\r")->getLines()), expected);
    EXPECT_EQ(texts(QFSTR("one\n\ntwo\r\n\r\nthree\n")->getLines()), expected) << "blank lines are left out";
    // U+2028 and U+2029 end lines as well.
    EXPECT_EQ(texts(utf16(u"one\u2028two\u2029three")->getLines()), expected);
}

TEST(QFStringSplitting, JoinsComponentsWithASeparator)
{
    QFList* parts = QFList::createWithObjects(QFSTR("a"), QFSTR("b"), QFSTR("c"));
    EXPECT_EQ(text(QFString::createByJoiningComponents(parts, QFSTR(", "))), "a, b, c");
    // A null separator joins with nothing between; an empty or null list gives the empty text.
    EXPECT_EQ(text(QFString::createByJoiningComponents(parts, nullptr)), "abc");
    EXPECT_EQ(text(QFString::createByJoiningComponents(QFList::createWithObjects(), QFSTR(","))), "");
    EXPECT_EQ(text(QFString::createByJoiningComponents(nullptr, QFSTR(","))), "");
}

// Case and words.

TEST(QFStringCase, ChangesOnlyAsciiLettersIntoMutableStrings)
{
    // Only ASCII letters change: 0xE9 stays, and the result is mutable and still 8-bit.
    QFString* upper = eightBit("Caf\xE9 ok-1")->getUppercaseString();
    EXPECT_EQ(text(upper), "CAF\xE9 OK-1");
    EXPECT_TRUE(upper->isMutable());
    EXPECT_FALSE(upper->hasUnicodeBuffer());
    EXPECT_EQ(text(eightBit("\xC4" "BC")->getLowercaseString()), "\xC4" "bc");
    // In UTF-16 text U+00C4 and U+0391 stay as they are; only B becomes b.
    EXPECT_EQ(unitsOf(utf16(u"\u00C4\u0391Bc")->getLowercaseString()), u"\u00C4\u0391bc");
    EXPECT_EQ(text(QFSTR("lead")->getCapitalizedFirstCharacterString()), "Lead");
    EXPECT_EQ(text(QFSTR("LeadSheet")->getLowercasedFirstCharacterString()), "leadSheet");
    // A leading digit has no case, so the text is unchanged.
    EXPECT_EQ(text(QFSTR("1abc")->getCapitalizedFirstCharacterString()), "1abc");
    EXPECT_EQ(text(QFString::getEmptyString()->getUppercaseString()), "");
}

TEST(QFStringCase, CapitalizesEachWordAndJoinsThem)
{
    // Words split at underscores and whitespace are lowercased, given a capital first letter and
    // joined without separators, so a trailing "_" leaves nothing behind.
    const std::pair<const char*, const char*> cases[] = {
        { "lead_sheet", "LeadSheet" },
        { "LEAD SHEET", "LeadSheet" },
        { "  key\tmapping\r\nzone_", "KeyMappingZone" },
        { "x", "X" },
        { "", "" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(text(QFString::createWithCString(input)->getCapitalizedString()), expected) << input;
}

TEST(QFStringCase, UppercasesOneAsciiCharacter)
{
    EXPECT_EQ(QFUppercaseCharacter('n'), 'N');
    EXPECT_EQ(QFUppercaseCharacter('N'), 'N');
    EXPECT_EQ(QFUppercaseCharacter('_'), '_');
    // Bytes above ASCII come back unchanged.
    EXPECT_EQ(QFUppercaseCharacter(0xE4), 0xE4);
}

TEST(QFStringWords, PluralAndSingularFormsAreMechanical)
{
    struct Case {
        const char* word;
        const char* plural;
        const char* singular;
    };
    // Pluralizing turns a final y into ies (IES after Y) and otherwise appends a lowercase s.
    // Singularizing turns a final ies of a word of at least four characters into y, keeping its
    // case, and otherwise drops the last character: "key" gives "ke".
    const Case cases[] = {
        { "key", "keies", "ke" },
        { "box", "boxs", "bo" },
        { "entry", "entries", "entr" },
        { "entries", "entriess", "entry" },
        { "ENTRIES", "ENTRIESs", "ENTRY" },
        { "CITY", "CITIES", "CIT" },
        { "bus", "buss", "bu" },
        { "ies", "iess", "ie" }, // shorter than four: only the last character goes
        { "notes", "notess", "note" },
        { "a", "as", "" },
        { "", "", "" },
    };
    for (const Case& c : cases) {
        QFString* word = QFString::createWithCString(c.word);
        EXPECT_EQ(text(word->getPluralizedString()), c.plural) << c.word;
        EXPECT_EQ(text(word->getSingularizedString()), c.singular) << c.word;
    }
    // Pluralizing always builds a new mutable string.
    EXPECT_TRUE(QFSTR("key")->getPluralizedString()->isMutable());
    EXPECT_FALSE(QFSTR("notes")->getSingularizedString()->isMutable()) << "dropping characters is a plain substring";
    // Turning "ies" into "y" builds a new, mutable string.
    EXPECT_TRUE(QFSTR("entries")->getSingularizedString()->isMutable());
}

// Paths.

TEST(QFStringPaths, ReadBothSeparatorsAndWriteTheSlash)
{
    struct Case {
        const char* path;
        const char* lastComponent;
        const char* deletingLastComponent;
        const char* extension;
        const char* deletingExtension;
    };
    // Both '/' and '\' separate components. A trailing separator gives an empty last component,
    // and deleting it removes only the separator, while "/a" keeps its leading one. A '.' marks an
    // extension only when it is past index 0 of the text, not last, and after the last separator,
    // so ".profile", "name." and "dir.d/file" have none.
    const Case cases[] = {
        { "a/b/c.wav", "c.wav", "a/b", "wav", "a/b/c" },
        { "a\\b/c", "c", "a\\b", "", "a\\b/c" },
        { "a/b\\c.d", "c.d", "a/b", "d", "a/b\\c" },
        { "/a", "a", "/", "", "/a" },
        { "\\a", "a", "\\", "", "\\a" },
        { "/", "", "", "", "/" },
        { "dir/", "", "dir", "", "dir/" },
        { "plain", "plain", "plain", "", "plain" },
        { ".profile", ".profile", ".profile", "", ".profile" },
        { "name.", "name.", "name.", "", "name." },
        { "dir.d/file", "file", "dir.d", "", "dir.d/file" },
        { "a.b.c", "a.b.c", "a.b.c", "c", "a.b" },
        { "a/.profile", ".profile", "a", "profile", "a/" }, // only a "." at index 0 of the text never counts
        { "", "", "", "", "" },
    };
    for (const Case& c : cases) {
        QFString* path = QFString::createWithCString(c.path);
        EXPECT_EQ(text(path->getLastPathComponent()), c.lastComponent) << c.path;
        EXPECT_EQ(text(path->getStringByDeletingLastPathComponent()), c.deletingLastComponent) << c.path;
        EXPECT_EQ(text(path->getPathExtension()), c.extension) << c.path;
        EXPECT_EQ(text(path->getStringByDeletingPathExtension()), c.deletingExtension) << c.path;
    }
    QFString* plain = QFSTR("plain");
    // Where nothing changes the same object comes back, and a missing extension is the shared
    // empty string.
    EXPECT_EQ(plain->getLastPathComponent(), plain);
    EXPECT_EQ(plain->getStringByDeletingLastPathComponent(), plain);
    EXPECT_EQ(plain->getStringByDeletingPathExtension(), plain);
    EXPECT_EQ(plain->getPathExtension(), QFString::getEmptyString());
}

TEST(QFStringPaths, AppendComponentsAndExtensions)
{
    struct Case {
        const char* path;
        QFString* component;
        const char* expected;
    };
    // An empty path gains a leading '/'. No '/' is added when the path ends in a separator or the
    // component begins with one, but a null or empty component still adds it.
    const Case cases[] = {
        { "", QFSTR("x"), "/x" },
        { "dir", QFSTR("x"), "dir/x" },
        { "dir/", QFSTR("x"), "dir/x" },
        { "dir\\", QFSTR("x"), "dir\\x" },
        { "dir", QFSTR("\\x"), "dir\\x" },
        { "dir", QFSTR("/x"), "dir/x" },
        { "dir", QFSTR(""), "dir/" },
        { "dir", nullptr, "dir/" },
    };
    for (const Case& c : cases) {
        QFString* joined = QFString::createWithCString(c.path)->getStringByAppendingPathComponent(c.component);
        EXPECT_EQ(text(joined), c.expected) << c.path << " + " << text(c.component);
        EXPECT_FALSE(joined->isMutable());
    }
    // The joined path keeps the UTF-16 units of the original.
    EXPECT_EQ(unitsOf(utf16(u"\u4E00")->getStringByAppendingPathComponent(QFSTR("b"))), u"\u4E00/b");

    QFString* withExtension = QFSTR("take")->getStringByAppendingPathExtension(QFSTR("wav"));
    EXPECT_EQ(text(withExtension), "take.wav");
    // Appending an extension answers a mutable string, unlike appending a component.
    EXPECT_TRUE(withExtension->isMutable());
    // A null extension adds neither a dot nor text.
    EXPECT_EQ(text(QFSTR("take")->getStringByAppendingPathExtension(nullptr)), "take");
}

TEST(QFStringPaths, HasPathExtensionNeedsTheDotAndTheExactCase)
{
    // The match needs a '.' with a name before it and the exact case; a null extension answers
    // true here.
    EXPECT_TRUE(QFSTR("a.wav")->hasPathExtension(QFSTR("wav")));
    EXPECT_TRUE(QFSTR("a.wav")->hasPathExtension(nullptr));
    EXPECT_FALSE(QFSTR("a.WAV")->hasPathExtension(QFSTR("wav")));
    EXPECT_FALSE(QFSTR(".wav")->hasPathExtension(QFSTR("wav"))) << "needs a name before the dot";
    EXPECT_FALSE(QFSTR("awav")->hasPathExtension(QFSTR("wav")));
    // A name equal to the extension has no dot, so it does not count.
    EXPECT_FALSE(QFSTR("wav")->hasPathExtension(QFSTR("wav")));
}

// Truncation.

TEST(QFStringTruncation, PutsTheEllipsisAtTheStartMiddleOrEnd)
{
    QFString* letters = QFSTR("abcdefghij");
    // To 7 units: the three dots plus four kept units, at the start, split 2 and 2 in the middle,
    // or at the end.
    EXPECT_EQ(text(letters->getStringTruncatedToLength(QFStringTruncateStart, 7)), "...ghij");
    EXPECT_EQ(text(letters->getStringTruncatedToLength(QFStringTruncateMiddle, 7)), "ab...ij");
    EXPECT_EQ(text(letters->getStringTruncatedToLength(QFStringTruncateEnd, 7)), "abcd...");
    // The unit at index 5 becomes "...", then e, g, d and h go in turn, leaving "abc...ij".
    EXPECT_EQ(text(letters->getStringTruncatedToLength(QFStringTruncateMiddle, 8)), "abc...ij");
    // A maximum of 3 leaves only the dots.
    EXPECT_EQ(text(letters->getStringTruncatedToLength(QFStringTruncateMiddle, 3)), "...");
    EXPECT_EQ(text(QFSTR("abcdefghijk")->getStringTruncatedToLength(QFStringTruncateMiddle, 8)), "ab...ijk");
    // UTF-16 text is cut by units and stays UTF-16.
    EXPECT_EQ(unitsOf(utf16(u"\u4E00bcdef\u4E8C")->getStringTruncatedToLength(QFStringTruncateMiddle, 5)), u"\u4E00...\u4E8C");

    // Modes 0 and 4 answer the string itself unchanged.
    for (int32_t mode : { 0, 4 })
        EXPECT_EQ(letters->getStringTruncatedToLength(mode, 7), letters) << mode;
    // A string already within the maximum comes back as the same object.
    EXPECT_EQ(letters->getStringTruncatedToLength(QFStringTruncateEnd, 10), letters);
    EXPECT_EQ(QFString::getEmptyString()->getStringTruncatedToLength(QFStringTruncateEnd, 0), QFString::getEmptyString());
    // A maximum below 3 has no room for the dots and raises an assertion.
    EXPECT_EQ(raisedExceptionName([&] { letters->getStringTruncatedToLength(QFStringTruncateEnd, 2); }), "QFAssertionException");
}

TEST(QFStringTruncation, TheMiddleModeTakesUnitsFromBothSidesInTurn)
{
    // Step by step as the ellipsis mode describes it: replace the unit at length / 2 by "...",
    // then take away the unit before it, the unit after it, and so on until it fits.
    auto model = [](std::string s, size_t maximum) {
        size_t dots = s.size() / 2;
        s.replace(dots, 1, "...");
        for (bool before = true; s.size() > maximum; before = !before) {
            // dots is the index of the first '.', so erasing before it moves it down by one, and
            // dots + 3 is the first unit after the dots.
            if (before)
                s.erase(--dots, 1);
            else
                s.erase(dots + 3, 1);
        }
        return s;
    };
    std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    for (size_t length = 1; length <= alphabet.size(); length++) {
        std::string input = alphabet.substr(0, length);
        // Each maximum from 3 to length - 1 is tried, so every call actually truncates.
        for (size_t maximum = 3; maximum < length; maximum++) {
            QFString* truncated = QFString::createWithCString(input.c_str())->getStringTruncatedToLength(QFStringTruncateMiddle,
                                                                                                        static_cast<int32_t>(maximum));
            EXPECT_EQ(text(truncated), model(input, maximum)) << input << " to " << maximum;
        }
    }
}

TEST(QFStringTruncation, KeepsTheExtensionWhole)
{
    // Ten minus the four units of ".wav" leaves 6 for the name, truncated at the end to "lon...".
    EXPECT_EQ(text(QFSTR("longfilename.wav")->getStringTruncatedToLengthKeepingExtension(QFStringTruncateEnd, 10)), "lon....wav");
    // Seven units are left for "longfilename"; middle truncation takes from both sides in turn,
    // giving "lo...me".
    EXPECT_EQ(text(QFSTR("longfilename.wav")->getStringTruncatedToLengthKeepingExtension(QFStringTruncateMiddle, 11)),
              "lo...me.wav");
    EXPECT_EQ(text(QFSTR("short.wav")->getStringTruncatedToLengthKeepingExtension(QFStringTruncateEnd, 20)), "short.wav");
    // Without a dot the whole text is truncated: 8 - 3 leaves the last 5 units, " here".
    EXPECT_EQ(text(QFSTR("no extension here")->getStringTruncatedToLengthKeepingExtension(QFStringTruncateStart, 8)),
              "... here");
}

TEST(QFStringTruncation, TheResultBelongsToThePoolLikeEveryOtherGetter)
{
    QFString* kept = nullptr;
    {
        QFAutoreleasePoolScope pool;
        kept = QFRetain(QFSTR("abcdefghij")->getStringTruncatedToLength(QFStringTruncateEnd, 7));
        // The count of 2 is the retain above plus the pool's reference; once the pool ends only 1
        // is left, so the result was autoreleased.
        EXPECT_EQ(kept->getRetainCount(), 2);
    }
    EXPECT_EQ(kept->getRetainCount(), 1);
    EXPECT_FALSE(kept->isMutable());
    kept->release();
}

// Numbers.

TEST(QFStringNumbers, ReadTheLeadingNumberOfTheText)
{
    EXPECT_EQ(QFSTR("  42")->getIntValue(), 42);
    EXPECT_EQ(QFSTR("-17 apples")->getIntValue(), -17);
    EXPECT_EQ(QFSTR("apples")->getIntValue(), 0);
    EXPECT_EQ(QFString::getEmptyString()->getIntValue(), 0);
    // Values past the int range saturate at 2147483647.
    EXPECT_EQ(QFSTR("99999999999")->getIntValue(), 2147483647);
    // Leading whitespace is skipped in UTF-16 text too, and reading stops at the euro unit.
    EXPECT_EQ(utf16(u"\t12\u20AC")->getIntValue(), 12);

    EXPECT_FLOAT_EQ(QFSTR("1.5e3")->getFloatValue(), 1500.0f);
    EXPECT_FLOAT_EQ(QFSTR(" -0.25")->getFloatValue(), -0.25f);
    // Exact equality: "0.3" converts to the same float as the literal 0.3f.
    EXPECT_EQ(QFSTR("0.3")->getFloatValue(), 0.3f);
    EXPECT_EQ(QFSTR("x")->getFloatValue(), 0.0f);
    // 1e39 is beyond the float range and reads as infinity.
    EXPECT_TRUE(std::isinf(QFSTR("1e39")->getFloatValue()));
}

// Geometry texts.

TEST(QFStringGeometryTexts, RoundTripWithSixDecimalsAndCommas)
{
    QFString* rect = QFStringFromRect(0.5f, 1, 2, 3);
    // Each value is written with six decimals, separated by commas without spaces.
    EXPECT_EQ(text(rect), "0.500000,1.000000,2.000000,3.000000");
    QFRect back = QFRectFromString(rect);
    EXPECT_TRUE(QFEqualRects(back, QFRect { 0.5f, 1, 2, 3 }));

    EXPECT_EQ(text(QFStringFromFloatPair(-1.25f, 4)), "-1.250000,4.000000");
    QFPoint point = QFPointFromString(QFStringFromFloatPair(-1.25f, 4));
    EXPECT_EQ(point.x, -1.25f);
    EXPECT_EQ(point.y, 4.0f);
    QFSize size = QFSizeFromString(QFSTR("640,480"));
    EXPECT_EQ(size.width, 640.0f);
    EXPECT_EQ(size.height, 480.0f);

    // Ranges are written as plain integers.
    EXPECT_EQ(text(QFStringFromRange(-1, 0)), "-1,0");
    QFRange range = QFRangeFromString(QFSTR("3,14"));
    EXPECT_EQ(range.location, 3);
    EXPECT_EQ(range.length, 14);
}

TEST(QFStringGeometryTexts, AnyOtherNumberOfPiecesReadsAsZeros)
{
    // A rect needs exactly four pieces; three pieces or a null string give all zeros.
    EXPECT_TRUE(QFEqualRects(QFRectFromString(QFSTR("1,2,3")), QFRect { 0, 0, 0, 0 }));
    EXPECT_TRUE(QFEqualRects(QFRectFromString(nullptr), QFRect { 0, 0, 0, 0 }));
    QFPoint point = QFPointFromString(QFSTR("1,2,3"));
    EXPECT_EQ(point.x, 0.0f);
    EXPECT_EQ(point.y, 0.0f);
    // A range needs two pieces; one gives zeros.
    QFRange range = QFRangeFromString(QFSTR("7"));
    EXPECT_EQ(range.location, 0);
    EXPECT_EQ(range.length, 0);
}

} // namespace FENNIC_TEST_UNIT
