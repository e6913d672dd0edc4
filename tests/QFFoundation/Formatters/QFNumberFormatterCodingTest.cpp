// Number formatters and the unit formatters built on them in binary object archives (attribute
// descriptions hold them as default formatters) and keyed ones.
#include "QFFoundation/Formatters/QFNumberFormatter.h"

#include "QFFoundation/Archiving/QFArchiveTestClasses.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFDictionaryCoder.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Formatters/QFByteFormatter.h"
#include "QFFoundation/Formatters/QFDecibelFormatter.h"
#include "QFFoundation/Formatters/QFFrequencyFormatter.h"
#include "QFFoundation/Formatters/QFGeometryFormatter.h"
#include "QFFoundation/Formatters/QFPerCentFormatter.h"
#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Writes a float as the tag 'f' followed by its four IEEE-754 bytes, most significant first,
// shifting by 24, 16, 8 and 0.
void appendFloat(std::vector<uint8_t>& out, float value)
{
    out.push_back('f');
    const auto bits = std::bit_cast<uint32_t>(value);
    for (int32_t shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(bits >> shift));
}

// Writes a bool as the tag 'c' followed by 'Y' or 'N'.
void appendBool(std::vector<uint8_t>& out, bool value)
{
    out.push_back('c');
    out.push_back(value ? 'Y' : 'N');
}

// An archive of one number formatter of the version, with the precision and range given and
// no texts; version 1 has no fixed texts.
std::vector<uint8_t> formatterArchive(int32_t version, int32_t precision, float minimum, float maximum)
{
    std::vector<uint8_t> out;
    appendInt(out, 1);
    appendInt(out, 1);
    appendInt(out, 1);
    // The class entry holds the version this helper varies before the class name. The list archive
    // in DecodedTextsCannotBeChangedThroughTheGraph writes version 3 in the same place.
    appendInt(out, version);
    appendString(out, "QFNumberFormatter");
    appendInt(out, 1);
    appendInt(out, 1);
    // The settings follow in the order the decoder reads them: precision, then minimum and
    // maximum. The zeros after them leave the unit, the two prefixes and, from version 2, the
    // fixed texts empty.
    appendInt(out, precision);
    appendFloat(out, minimum);
    appendFloat(out, maximum);
    appendInt(out, 0);
    appendBool(out, true);
    appendBool(out, false);
    appendInt(out, 0);
    appendInt(out, 0);
    // Only version 2 and later carry the fixed-texts entry, so a version-1 archive ends one entry
    // sooner.
    if (version >= 2)
        appendInt(out, 0);
    return out;
}

class QFNumberFormatterCodingTest : public testing::Test {
protected:
    // Archives the formatter and decodes it again, then casts to the original type so that a copy
    // of another class counts as a failure and comes back as null.
    template <class T>
    T* roundTrip(T* formatter)
    {
        QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(formatter);
        EXPECT_NE(data, nullptr);
        return data ? dynamic_cast<T*>(unarchive(data)) : nullptr;
    }

    QFObject* unarchive(QFData* data)
    {
        // Decoding runs inside capturedLog so that cases expected to fail don't print. A failed
        // decode leaves root null, which the tests check against.
        QFObject* root = nullptr;
        capturedLog([&] { root = QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(data); });
        return root;
    }

    QFObject* unarchive(const std::vector<uint8_t>& bytes)
    {
        return unarchive(QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
    }

    // What a formatter shows for values across its range, and reads back from texts.
    std::vector<std::string> behaviourOf(QFNumberFormatter* formatter)
    {
        // The same list is built for the original and the copy, so any setting lost in archiving
        // shows up as a differing entry. Values outside the range, negative integers, a non-number
        // text and a stepped text are all covered.
        std::vector<std::string> texts;
        for (float value : { -12.5f, -0.001f, 0.0f, 0.25f, 3.75f, 440.0f, 1e6f })
            texts.push_back(textOf(formatter->getStringForFloat(value)));
        for (int32_t value : { -7, 0, 12 })
            texts.push_back(textOf(formatter->getStringForInt(value)));
        // getFloatForString returns a number, so its result is turned into text with
        // std::to_string to sit in the same list.
        for (const char* text : { "1.5", "off", "-3", "abc" })
            texts.push_back(std::to_string(formatter->getFloatForString(QFString::createWithCString(text))));
        texts.push_back(textOf(formatter->getStringByStepping(QFSTR("2"), 3)));
        return texts;
    }

    QFCurrentLocaleScope scope;
};

TEST_F(QFNumberFormatterCodingTest, EverySettingButTheSeparatorComesBack)
{
    QFNumberFormatter* formatter = QFAutorelease(QFNew<QFNumberFormatter>());
    formatter->setPrecision(2);
    formatter->setMinValue(-10.0f);
    formatter->setMaxValue(500.0f);
    formatter->setUnit(QFSTR("Hz"));
    formatter->setShouldRemoveTrailingZeros(true);
    formatter->setPrecisionRelatesToAllDigits(true);
    formatter->setPositivePrefix(QFSTR("+"));
    formatter->setNegativePrefix(QFSTR("minus "));
    formatter->setDefaultStringForValue(QFSTR("off"), QFNumber::createWithFloat(0.0f));

    // Every setting above is non-default, so a copy that matches on behaviourOf proves each one
    // was archived.
    QFNumberFormatter* copy = roundTrip(formatter);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(behaviourOf(copy), behaviourOf(formatter));
    EXPECT_EQ(textOf(copy->getStringForFloat(0.0f)), "off");
    // Both the negative prefix and the unit appear, and with trailing zeros removed, precision 2
    // shows -3 as plain 3.
    EXPECT_EQ(textOf(copy->getStringForFloat(-3.0f)), "minus 3 Hz");

    // Only the original's fixed text changes here; the copy must keep "off".
    formatter->setDefaultStringForValue(QFSTR("zero"), QFNumber::createWithFloat(0.0f));
    EXPECT_EQ(textOf(copy->getStringForFloat(0.0f)), "off") << "the copy has fixed texts of its own";
}

TEST_F(QFNumberFormatterCodingTest, TheDecimalSeparatorIsNotArchived)
{
    QFNumberFormatter* formatter = QFAutorelease(QFNew<QFNumberFormatter>());
    formatter->setPrecision(1);
    formatter->setUnit(QFSTR("dB"));
    QFNumberFormatter* copy = roundTrip(formatter);
    ASSERT_NE(copy, nullptr);
    // The copy takes its decimal separator from the current locale set up by the fixture. 1.25 at
    // precision 1 shows as 1.2.
    EXPECT_EQ(textOf(copy->getDecimalSeparator()), ".");
    EXPECT_EQ(textOf(copy->getStringForFloat(1.25f)), "1.2 dB");
}

TEST_F(QFNumberFormatterCodingTest, DecodedTextsCannotBeChangedThroughTheGraph)
{
    // A list of the formatter and its unit, a mutable string the list holds as well.
    std::vector<uint8_t> bytes;
    appendInt(bytes, 1);
    appendInt(bytes, 3);
    const char* classes[] { "QFList", "QFNumberFormatter", "QFString" };
    for (int32_t i = 0; i < 3; i++) {
        appendInt(bytes, i + 1);
        appendInt(bytes, 3);
        appendString(bytes, classes[i]);
    }
    // After the object count come the class numbers of the list, the formatter and the string, in
    // that order.
    for (int32_t number : { 3, 1, 2, 3 }) // three objects and their classes
        appendInt(bytes, number);
    appendBool(bytes, false); // the list: two objects, 2 and 3
    appendBool(bytes, false);
    for (int32_t number : { 2, 2, 3 })
        appendInt(bytes, number);
    // The unit entry 3 points at the same string the list holds as its second object.
    appendInt(bytes, 0); // the formatter: precision, range, the unit (3), flags, no prefixes and fixed texts
    appendFloat(bytes, -FLT_MAX);
    appendFloat(bytes, FLT_MAX);
    appendInt(bytes, 3);
    appendBool(bytes, false);
    appendBool(bytes, false);
    for (int32_t number : { 0, 0, 0 })
        appendInt(bytes, number);
    appendInt(bytes, 1); // the string: eight-bit, its bytes, mutable
    bytes.push_back('b');
    appendInt(bytes, 3);
    bytes.insert(bytes.end(), { 'H', 'z', 0 });
    appendBool(bytes, true);

    auto* copy = dynamic_cast<QFList*>(unarchive(bytes));
    ASSERT_NE(copy, nullptr);
    auto* formatter = dynamic_cast<QFNumberFormatter*>(copy->getObjectAtIndex(0));
    auto* unit = dynamic_cast<QFString*>(copy->getObjectAtIndex(1));
    ASSERT_NE(formatter, nullptr);
    ASSERT_NE(unit, nullptr);
    // The unit string is appended to only after the first check. The formatter must still show
    // "Hz", so the decoded unit it uses does not change when the list's string object is changed.
    EXPECT_EQ(textOf(formatter->getStringForFloat(440.0f)), "440 Hz");
    unit->appendCString("!");
    EXPECT_EQ(textOf(formatter->getStringForFloat(440.0f)), "440 Hz");
}

TEST_F(QFNumberFormatterCodingTest, UnitFormattersKeepTheirClassAndRules)
{
    QFNumberFormatter* formatters[] {
        QFAutorelease(QFNew<QFPerCentFormatter>()),
        QFAutorelease(QFNew<QFDecibelFormatter>()),
        QFAutorelease(QFNew<QFFrequencyFormatter>()),
    };
    for (QFNumberFormatter* formatter : formatters) {
        // A non-default prefix is set so that the copy's matching behaviour shows this setting
        // survived for each subclass. The class description check shows the subclass itself
        // survived.
        formatter->setPositivePrefix(QFSTR("+"));
        QFNumberFormatter* copy = roundTrip(formatter);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getClassDescription(), formatter->getClassDescription());
        EXPECT_EQ(behaviourOf(copy), behaviourOf(formatter)) << textOf(formatter->getClassDescription()->getClassname());
    }

    // The byte and geometry formatters have no positional values; they come back as new ones.
    QFGeometryFormatter* geometry = QFAutorelease(QFNew<QFGeometryFormatter>());
    QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(
        QFList::createWithObjects(QFAutorelease(QFNew<QFByteFormatter>()), geometry));
    auto* copy = dynamic_cast<QFList*>(unarchive(data));
    ASSERT_NE(copy, nullptr);
    // For these two only the class of each decoded object is checked.
    EXPECT_NE(dynamic_cast<QFByteFormatter*>(copy->getObjectAtIndex(0)), nullptr);
    EXPECT_NE(dynamic_cast<QFGeometryFormatter*>(copy->getObjectAtIndex(1)), nullptr);
}

TEST_F(QFNumberFormatterCodingTest, ArchivedSettingsAreCheckedBeforeUse)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t cut; // bytes taken off the end
        bool decodes;
    };
    const float nan = std::nanf("");
    // Expectations: a negative precision and an archive cut short are rejected. The largest
    // precision and NaN, infinite or reversed ranges still decode, and the formatter must still
    // answer.
    const Case cases[] {
        { "version 2", formatterArchive(2, 3, -1.0f, 1.0f), 0, true },
        { "version 1 has no fixed texts", formatterArchive(1, 3, -1.0f, 1.0f), 0, true },
        { "a negative precision", formatterArchive(2, -1, -1.0f, 1.0f), 0, false },
        { "the largest precision", formatterArchive(2, INT_MAX, -1.0f, 1.0f), 0, true },
        { "a range without numbers", formatterArchive(2, 2, nan, nan), 0, true },
        { "an infinite range", formatterArchive(2, 2, INFINITY, -INFINITY), 0, true },
        { "a reversed range", formatterArchive(2, 2, 10.0f, -10.0f), 0, true },
        { "cut short", formatterArchive(2, 3, -1.0f, 1.0f), 3, false },
    };
    for (const Case& c : cases) {
        // The bytes are copied without the last c.cut bytes, so "cut short" ends before its final
        // entry is complete.
        const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end() - static_cast<std::ptrdiff_t>(c.cut));
        auto* formatter = dynamic_cast<QFNumberFormatter*>(unarchive(bytes));
        ASSERT_EQ(formatter != nullptr, c.decodes) << c.name;
        if (!formatter)
            continue;
        // Whatever the archive held, the formatter answers, and answers at once.
        EXPECT_FALSE(behaviourOf(formatter).empty()) << c.name;
        // Even a version-1 archive, which had no fixed texts, must leave a usable dictionary for
        // them, so setting one works at once.
        formatter->setDefaultStringForValue(QFSTR("none"), QFNumber::createWithInt(0));
        EXPECT_EQ(textOf(formatter->getStringForInt(0)), "none") << c.name << ": an empty dictionary of fixed texts";
    }
}

// A dictionary coder supplies one keyed value at a time. The formatter is decoded inside
// coder->code and then woken, and only after waking is the coder's error checked. A precision
// below zero and values of the wrong kind for the unit, a prefix or the fixed texts are reported
// as errors.
TEST_F(QFNumberFormatterCodingTest, KeyedMembersAreCheckedOnceTheArchiveIsRead)
{
    struct Case {
        const char* name;
        const char* key;
        QFObject* value;
        bool accepted;
    };
    const Case cases[] {
        { "a precision", "precision", QFNumber::createWithInt(4), true },
        { "a unit", "unit", QFSTR("Hz"), true },
        { "a negative precision", "precision", QFNumber::createWithInt(-2), false },
        { "a unit that is no text", "unit", QFNumber::createWithInt(1), false },
        { "a prefix that is no text", "negativePrefix", QFNumber::createWithInt(1), false },
        { "fixed texts that are no dictionary", "defaultStringValues", QFSTR("off"), false },
    };
    for (const Case& c : cases) {
        auto* coder = QFAutorelease(QFNew<QFDictionaryCoder>());
        coder->values->setObjectForKey(c.value, QFString::createWithCString(c.key));
        QFNumberFormatter* formatter = QFAutorelease(QFNew<QFNumberFormatter>());
        // initWithCoder runs inside code(); awakeAfterUnarchiving follows outside it, matching the
        // order the test name gives for checking keyed members.
        coder->code([&] { formatter->initWithCoder(coder); });
        formatter->awakeAfterUnarchiving(coder);
        EXPECT_EQ(coder->getError() == nullptr, c.accepted) << c.name;
        // Only accepted values go on to the behaviour check.
        if (c.accepted) {
            EXPECT_FALSE(behaviourOf(formatter).empty()) << c.name;
        }
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
