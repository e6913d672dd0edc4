/*
 * Exercises QFValue, built from untyped text whose piece count and decimal points choose a range,
 * point or rectangle, and from typed text with a "(QFPoint)"-style prefix. It prints both forms
 * back and checks equality, hashing, type codes with their byte sizes, and building from raw
 * bytes. It also checks what the getters do on a value of another type, both when the raise is
 * caught and when termination is switched off. Values are compared field by field through fieldsOf
 * tuples, and failures by the raised exception's name and reason.
 */
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFTestSupport.h"
#include "Values/QFValueTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Shorthand for a QFString made from a C string.
QFString* text(const char* cString)
{
    return QFString::createWithCString(cString);
}

} // namespace

TEST(QFValue, UntypedTextBecomesARangeAPointOrARectangle)
{
    // Two pieces that both read as integers make a range, type 'C'.
    QFValue* range = QFValue::createWithString(text("1,2"));
    EXPECT_EQ(range->getType(), 'C');
    EXPECT_EQ(fieldsOf(range->getRangeValue()), fieldsOf(QFRange { 1, 2 }));

    // One piece with a decimal point is enough to make the pair a point, type 'P'.
    QFValue* point = QFValue::createWithString(text("1.0,2"));
    EXPECT_EQ(point->getType(), 'P');
    EXPECT_EQ(fieldsOf(point->getPointValue()), fieldsOf(QFPoint { 1, 2 }));

    // Four pieces make a rectangle, type 'R'.
    QFValue* rect = QFValue::createWithString(text("1,2,3,4"));
    EXPECT_EQ(rect->getType(), 'R');
    EXPECT_EQ(fieldsOf(rect->getRectValue()), fieldsOf(QFRect { 1, 2, 3, 4 }));

    // Empty pieces are skipped; each piece is read from its start, blanks first.
    EXPECT_EQ(fieldsOf(QFValue::createWithString(text("1,,2,"))->getRangeValue()), fieldsOf(QFRange { 1, 2 }));
    // Each piece is read only as far as it forms a number, so "-8x" gives -8 and the blanks around
    // 7 are skipped.
    EXPECT_EQ(fieldsOf(QFValue::createWithString(text(" 7 , -8x"))->getRangeValue()), fieldsOf(QFRange { 7, -8 }));
    // Pieces beyond the int32 range are clamped to its ends rather than wrapped.
    EXPECT_EQ(fieldsOf(QFValue::createWithString(text("99999999999,-99999999999"))->getRangeValue()),
              fieldsOf(QFRange { INT32_MAX, INT32_MIN }));

    // A size never comes from untyped text: its text reads back as a point.
    QFValue* size = QFValue::createWithString(QFValue::createWithSize(3, 4)->getStringValue());
    EXPECT_EQ(size->getType(), 'P');
}

TEST(QFValue, UntypedTextWithAnotherPieceCountIsRefused)
{
    // Three and five pieces match no value type, and "," has no pieces at all once empty ones are
    // skipped.
    for (const char* bad : { "1,2,3", "1,2,3,4,5", "," }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(raisedExceptionName([&] { QFValue::createWithString(text(bad)); }), "QFInvalidArgumentException");
        EXPECT_EQ(raisedExceptionReason([&] { QFValue::createWithString(text(bad)); }),
                  std::string(bad) + " can not be converted into an QFValue.");
    }
}

TEST(QFValue, TypedTextsNameTheTypeAndReadBack)
{
    struct Case {
        QFValue* value;
        const char* typed;
    };
    // Points, sizes and rects print each coordinate with six decimals, and ranges print integers.
    // A char prints itself, even when it is the comma that separates pieces elsewhere.
    const Case cases[] = {
        { QFValue::createWithPoint(1, 2), "(QFPoint)1.000000,2.000000" },
        { QFValue::createWithSize(0.5f, -3), "(QFSize)0.500000,-3.000000" },
        { QFValue::createWithRect(0.5f, 1, 2, 3), "(QFRect)0.500000,1.000000,2.000000,3.000000" },
        { QFValue::createWithRange(-1, 0), "(QFRange)-1,0" },
        { QFValue::createWithChar('x'), "(QFChar)x" },
        { QFValue::createWithChar(','), "(QFChar)," },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Reading the typed text back must give the same type code, an equal value and the same
        // hash.
        QFString* typed = c.value->getTypedStringValue();
        EXPECT_EQ(textOf(typed), c.typed);
        EXPECT_TRUE(QFValue::isTypedString(typed));
        QFValue* read = QFValue::createWithTypedString(typed);
        EXPECT_EQ(read->getType(), c.value->getType());
        EXPECT_TRUE(read->isEqual(c.value));
        EXPECT_EQ(read->getHash(), c.value->getHash());
    }
}

TEST(QFValue, TypedTextWithTheWrongPieceCountGivesZeros)
{
    // Unlike untyped text, typed text with the wrong piece count is not refused: the prefix fixes
    // the type and the fields stay zero. "(QFRect)1,2" gives an all-zero rect, and "(QFPoint)"
    // with no pieces gives a zero point.
    EXPECT_EQ(fieldsOf(QFValue::createWithTypedString(text("(QFRect)1,2"))->getRectValue()), fieldsOf(QFRect { 0, 0, 0, 0 }));
    EXPECT_EQ(fieldsOf(QFValue::createWithTypedString(text("(QFRange)5"))->getRangeValue()), fieldsOf(QFRange { 0, 0 }));
    EXPECT_EQ(fieldsOf(QFValue::createWithTypedString(text("(QFPoint)"))->getPointValue()), fieldsOf(QFPoint { 0, 0 }));
    EXPECT_EQ(fieldsOf(QFValue::createWithTypedString(text("(QFSize)1,2,3"))->getSizeValue()), fieldsOf(QFSize { 0, 0 }));
}

TEST(QFValue, TypedTextWithoutAKnownPrefixIsRefused)
{
    // The refused texts are an unknown type name, a prefix without its closing bracket, a char
    // with zero or two characters, and a prefix in the wrong case.
    for (const char* bad : { "(QFFoo)1,2", "(QFPoint 1,2", "(QFChar)", "(QFChar)ab", "(qfpoint)1,2" }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(raisedExceptionName([&] { QFValue::createWithTypedString(text(bad)); }), "QFInvalidArgumentException");
        EXPECT_EQ(raisedExceptionReason([&] { QFValue::createWithTypedString(text(bad)); }),
                  std::string("Cannot create value with typed string ") + bad);
    }
}

TEST(QFValue, TextWithoutAnOpeningBracketIsReadUntyped)
{
    // Without a leading "(" the text takes the untyped path, so a single number comes back as a
    // QFNumber and the empty string as a value of type 'i'.
    EXPECT_EQ(QFValue::createWithTypedString(text("1,2"))->getType(), 'C');
    QFValue* number = QFValue::createWithTypedString(text("2.5"));
    ASSERT_TRUE(number->isKindOfClassWithName(QFSTR("QFNumber")));
    EXPECT_EQ(static_cast<QFNumber*>(number)->getFloatValue(), 2.5f);
    EXPECT_EQ(QFValue::createWithTypedString(QFString::getEmptyString())->getType(), 'i');
}

TEST(QFValue, IsTypedStringWantsOneOfTheFivePrefixes)
{
    struct Case {
        const char* text;
        bool typed;
    };
    const Case cases[] = {
        { "(QFRange)1,2", true }, { "(QFPoint)", true }, { "(QFRect)x", true }, { "(QFSize)1,2", true },
        { "(QFChar)a", true },    { "(QFFoo)1", false }, { "QFPoint)1,2", false }, { "(QFPoin", false },
        { "", false },            { " (QFPoint)1,2", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QFValue::isTypedString(text(c.text)), c.typed) << c.text;
    // Null is answered false rather than raising.
    EXPECT_FALSE(QFValue::isTypedString(nullptr));
}

TEST(QFValue, TypedGettersOnAnotherTypeRaiseAndAnswerDefaults)
{
    QFValue* range = QFValue::createWithRange(1, 2);
    QFValue* point = QFValue::createWithPoint(1, 2);
    EXPECT_EQ(raisedExceptionName([&] { range->getPointValue(); }), "QFInvalidTypeException");
    EXPECT_EQ(raisedExceptionReason([&] { range->getPointValue(); }), "") << "the exception carries no reason";
    EXPECT_EQ(raisedExceptionName([&] { range->getSizeValue(); }), "QFInvalidTypeException");
    EXPECT_EQ(raisedExceptionName([&] { point->getRectValue(); }), "QFInvalidTypeException");
    EXPECT_EQ(raisedExceptionName([&] { point->getRangeValue(); }), "QFInvalidTypeException");
    EXPECT_EQ(raisedExceptionName([&] { point->getCharValue(); }), "QFInvalidTypeException");
    EXPECT_EQ(raisedExceptionName([&] { QFNumber::createWithInt(1)->getPointValue(); }), "QFInvalidTypeException");

}

TEST(QFValueDeathTest, WithTerminationOffFailedCallsAnswerDefaultsAndGoOn)
{
    // The block runs in a child process, so the empty fatal-error hook and the raises without a
    // handler cannot affect other tests. The child reports through its exit code, 0 only when
    // every call answered its default. The defaults differ by getter: zeros for a point, size or
    // rect, {-1, 0} for a range, 0 for a char, and type 0 for refused text. An int64 of
    // 3000000000, beyond the int32 range, gives an int of 0, and the unknown code 'l' has size 0.
    // std::_Exit ends the child with that verdict at once.
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook([](const char*) { });
            bool defaults;
            {
                QFAutoreleasePoolScope pool;
                // No handler frame: each raise returns, and the call answers its safe default.
                QFValue* range = QFValue::createWithRange(1, 2);
                QFValue* point = QFValue::createWithPoint(1, 2);
                QFValue* refused = QFValue::createWithString(text("1,2,3"));
                defaults = fieldsOf(range->getPointValue()) == fieldsOf(QFPoint { 0, 0 })
                    && fieldsOf(range->getSizeValue()) == fieldsOf(QFSize { 0, 0 })
                    && fieldsOf(point->getRectValue()) == fieldsOf(QFRect { 0, 0, 0, 0 })
                    && fieldsOf(point->getRangeValue()) == fieldsOf(QFRange { -1, 0 })
                    && point->getCharValue() == 0
                    && refused->getType() == 0
                    && QFNumber::createWithSInt64(3000000000)->getIntValue() == 0
                    && QFGetTypeSize('l') == 0;
            }
            std::_Exit(defaults ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(QFValue, PointAndSizeServeEachOther)
{
    // A point answers as a size, and a size as a point, with the same two numbers, though their
    // type codes differ.
    EXPECT_EQ(fieldsOf(QFValue::createWithPoint(3, 4)->getSizeValue()), fieldsOf(QFSize { 3, 4 }));
    EXPECT_EQ(fieldsOf(QFValue::createWithSize(5, 6)->getPointValue()), fieldsOf(QFPoint { 5, 6 }));
}

TEST(QFValue, EqualValuesHaveTheSameClassTypeAndContent)
{
    // Equality needs the same class, type code and content. A size with the point's numbers, a
    // string with the point's text, and a number are all unequal, and null is unequal without
    // raising.
    QFValue* point = QFValue::createWithPoint(1, 2);
    EXPECT_TRUE(point->isEqual(QFValue::createWithPoint(1, 2)));
    EXPECT_FALSE(point->isEqual(QFValue::createWithPoint(1, 3)));
    EXPECT_FALSE(point->isEqual(QFValue::createWithSize(1, 2))) << "type codes differ";
    EXPECT_FALSE(point->isEqual(QFSTR("1.000000,2.000000")));
    EXPECT_FALSE(point->isEqual(nullptr));
    EXPECT_TRUE(QFValue::createWithChar('a')->isEqual(QFValue::createWithChar('a')));
    EXPECT_FALSE(QFValue::createWithChar('a')->isEqual(QFValue::createWithChar('b')));
    EXPECT_TRUE(QFValue::createWithRect(1, 2, 3, 4)->isEqual(QFValue::createWithRect(1, 2, 3, 4)));
    EXPECT_EQ(QFValue::createWithRect(1, 2, 3, 4)->getHash(), QFValue::createWithRect(1, 2, 3, 4)->getHash());
    EXPECT_FALSE(QFValue::createWithRange(1, 2)->isEqual(QFNumber::createWithInt(1)));
}

TEST(QFValue, TypeSizes)
{
    struct Case {
        char type;
        int32_t size;
    };
    // The expected byte size for each known code: 0 for the zero code and 'v', and pointer size
    // for '*', '@' and '^'.
    const Case cases[] = {
        { 0, 0 },  { 'v', 0 }, { 'b', 1 }, { 'c', 1 },  { 's', 2 },  { 'f', 4 },
        { 'i', 4 }, { 'C', 8 }, { 'P', 8 }, { 'S', 8 }, { 'd', 8 }, { 'R', 16 },
        { '*', int32_t(sizeof(void*)) }, { '@', int32_t(sizeof(void*)) }, { '^', int32_t(sizeof(void*)) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QFGetTypeSize(c.type), c.size) << "type " << c.type;
    // The string form takes the code from a one-character string.
    EXPECT_EQ(QFGetTypeSizeOfString(QFSTR("R")), 16);
}

TEST(QFValue, UnknownTypeSizesAreNotImplemented)
{
    // 'l' has no size here, even though createWithTypeAndBytes accepts it below as a number.
    for (char type : { 'l', 'x', 'I' }) {
        EXPECT_EQ(raisedExceptionName([&] { QFGetTypeSize(type); }), "QFNotImplementedException") << type;
        EXPECT_NE(raisedExceptionReason([&] { QFGetTypeSize(type); }).find("not implemented yet in"), std::string::npos);
    }
    // A two-character string, the empty string and null are all refused with the same exception.
    for (QFString* type : { QFSTR("ii"), QFSTR(""), static_cast<QFString*>(nullptr) })
        EXPECT_EQ(raisedExceptionName([&] { QFGetTypeSizeOfString(type); }), "QFNotImplementedException");
}

TEST(QFValue, BytesOfATypeMakeANumberOrAValue)
{
    struct Case {
        char type;
        bool number;
        const char* text;
    };
    const bool yes = true;
    const double half = 0.5;
    const float quarter = 0.25f;
    const int32_t minus = -9;
    const int64_t wide = int64_t(1) << 40;
    const QFPoint point { 1, 2 };
    // The byte pointers line up with the cases by index, so both arrays must keep the same order.
    const void* bytes[] = { &yes, &half, &quarter, &minus, &wide, &point };
    // The four number codes make QFNumber objects, while 'P' makes a plain QFValue. A bool prints
    // as "YES", a double with twelve decimals and a float with six.
    const Case cases[] = {
        { 'b', true, "YES" },
        { 'd', true, "0.500000000000" },
        { 'f', true, "0.250000" },
        { 'i', true, "-9" },
        { 'l', true, "1099511627776" },
        { 'P', false, "1.000000,2.000000" },
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.type);
        QFValue* value = QFValue::createWithTypeAndBytes(c.type, bytes[i]);
        EXPECT_EQ(value->getRetainCount(), 2) << "retained for the caller, and held by the pool while filled";
        EXPECT_EQ(value->isKindOfClassWithName(QFSTR("QFNumber")), c.number);
        EXPECT_EQ(value->getType(), c.type);
        EXPECT_EQ(textOf(value->getStringValue()), c.text);
        // Drops the caller's retain; the pool drops the other.
        value->release();
    }
}

TEST(QFValue, SettingBytesChecksItsInput)
{
    // An empty value made directly rather than through a factory.
    auto* value = QFAutorelease(QFNew<QFValue>());
    // This first call with no data is made outside any expectation; each later one is expected to
    // raise an assertion whose reason mentions ": data.".
    value->setBytesWithType('C', nullptr);
    EXPECT_EQ(raisedExceptionName([&] { value->setBytesWithType('C', nullptr); }), "QFAssertionException");
    EXPECT_NE(raisedExceptionReason([&] { value->setBytesWithType('C', nullptr); }).find(": data."), std::string::npos);

    const QFRange range { 3, 4 };
    value->setBytesWithType('C', &range);
    const char junk[16] = {};
    // The unknown code raises before anything changes, so the range set just before it stays.
    EXPECT_EQ(raisedExceptionName([&] { value->setBytesWithType('x', junk); }), "QFNotImplementedException");
    EXPECT_EQ(value->getType(), 'C') << "an unknown type leaves the value as it was";
    EXPECT_EQ(fieldsOf(value->getRangeValue()), fieldsOf(range));
}

TEST(QFValue, TypesWithoutATextFormRaise)
{
    // 's' has a byte size of 2 but no text form, so the string getter raises.
    const int16_t shortValue = 5;
    QFValue* value = QFAutorelease(QFValue::createWithTypeAndBytes('s', &shortValue));
    EXPECT_EQ(raisedExceptionName([&] { value->getStringValue(); }), "QFInternalInconsistencyException");
    EXPECT_EQ(raisedExceptionReason([&] { value->getStringValue(); }), "Cannot create string representation of type s");
    // The description takes the same path and raises with the same reason.
    EXPECT_EQ(raisedExceptionReason([&] { value->getObjectDescription(); }), "Cannot create string representation of type s");
}

TEST(QFValue, DescriptionIsTheUntypedText)
{
    // %@ formats a value with its description, which is the untyped text.
    EXPECT_EQ(textOf(QFString::createWithFormat("at %@", QFValue::createWithPoint(1.5f, -2))), "at 1.500000,-2.000000");
    EXPECT_EQ(textOf(QFValue::createWithRange(4, 5)->getObjectDescription()), "4,5");
    EXPECT_EQ(textOf(QFValue::createWithChar('q')->getObjectDescription()), "q");
}

TEST(QFValue, RegistersUnderItsName)
{
    // The class registers as QFValue under QFObject.
    QFClassDescription* description = QFValue::createWithChar('a')->getClassDescription();
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description->getClassname()->getCString(), "QFValue");
    EXPECT_STREQ(description->getSuperClassname()->getCString(), "QFObject");
}

} // namespace FENNIC_TEST_UNIT
