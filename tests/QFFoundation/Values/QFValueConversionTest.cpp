/*
 * Checks the QFGet…FromObject conversions. Numbers and strings give bool, int, float and double,
 * and value objects and strings give points, sizes, rects, ranges and chars. The other objects
 * tried are null, a QFNumber subclass, a value of another type and a bare QFObject, and each
 * raises QFInvalidTypeException. Each check compares a getter's result, or the name of the
 * exception it raised, with a fixed expectation.
 */
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValueConversion.h"
#include "QFTestSupport.h"
#include "Values/QFValueTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace FENNIC_TEST_UNIT {

namespace {

// Wraps a C string in a QFString so that string cases read as plain literals.
QFString* text(const char* cString)
{
    return QFString::createWithCString(cString);
}

// A number of another class: exact class tests do not take it for a QFNumber.
class QFTestTaggedNumber : public QFNumber {
public:
    QFClassDescription* getClassDescription() override
    {
        // Names QFNumber as superclass, so the object is still a QFNumber by inheritance while its
        // own class name differs.
        static constexpr QFClassRecord kRecord { "QFTestTaggedNumber", "QFNumber", &QFMakeBare<QFTestTaggedNumber> };
        // The function-local statics hold one record and one slot shared by every instance of the
        // class.
        static QFClassSlot slot;
        return slot.describe<QFNumber>(kRecord, this);
    }
};

} // namespace

TEST(QFValueConversion, NumbersAndStringsGiveScalars)
{
    struct Case {
        QFObject* object;
        bool boolValue;
        int32_t intValue;
        float floatValue;
        double doubleValue;
    };
    // Each row gives the four expected scalars. A number of 2.75 gives the int 2. For "
    // -12.5e1xyz" the float and double read the whole number with its exponent, -125, but the int
    // stops at the point and gives -12, so the int is not the double cut down. Blanks before the
    // number and junk after it are ignored. "TRUE" is false, so the listed words count only in the
    // case shown.
    const Case cases[] = {
        { QFNumber::createWithDouble(2.75), true, 2, 2.75f, 2.75 },
        { QFNumber::createWithBool(false), false, 0, 0.0f, 0.0 },
        { text("YES"), true, 0, 0.0f, 0.0 },
        { text("true"), true, 0, 0.0f, 0.0 },
        { text("TRUE"), false, 0, 0.0f, 0.0 },
        { text("1"), false, 1, 1.0f, 1.0 }, // only the words are true
        { text("  -12.5e1xyz"), false, -12, -125.0f, -125.0 },
        // A string's double is read at float precision.
        { text("0.1"), false, 0, 0.1f, static_cast<double>(0.1f) },
    };
    for (const Case& c : cases) {
        // Labels any failure with the object's description, since the rows have no names.
        SCOPED_TRACE(c.object->getObjectDescription()->getCString());
        EXPECT_EQ(QFGetBoolFromObject(c.object), c.boolValue);
        EXPECT_EQ(QFGetIntFromObject(c.object), c.intValue);
        EXPECT_EQ(QFGetFloatFromObject(c.object), c.floatValue);
        EXPECT_EQ(QFGetDoubleFromObject(c.object), c.doubleValue);
    }
}

TEST(QFValueConversion, ValuesAndStringsGiveGeometry)
{
    EXPECT_EQ(fieldsOf(QFGetPointFromObject(QFValue::createWithPoint(1, 2))), fieldsOf(QFPoint { 1, 2 }));
    // A point value also answers as a size.
    EXPECT_EQ(fieldsOf(QFGetSizeFromObject(QFValue::createWithPoint(1, 2))), fieldsOf(QFSize { 1, 2 }));
    EXPECT_EQ(fieldsOf(QFGetPointFromObject(text("1.5,-2"))), fieldsOf(QFPoint { 1.5f, -2 }));
    EXPECT_EQ(fieldsOf(QFGetSizeFromObject(text("3,4"))), fieldsOf(QFSize { 3, 4 }));
    // Text with the wrong number of pieces gives zeros here rather than an exception.
    EXPECT_EQ(fieldsOf(QFGetPointFromObject(text("1,2,3"))), fieldsOf(QFPoint { 0, 0 }));
    EXPECT_EQ(fieldsOf(QFGetRectFromObject(QFValue::createWithRect(1, 2, 3, 4))), fieldsOf(QFRect { 1, 2, 3, 4 }));
    EXPECT_EQ(fieldsOf(QFGetRectFromObject(text("0.5,1,2,3"))), fieldsOf(QFRect { 0.5f, 1, 2, 3 }));
    EXPECT_EQ(fieldsOf(QFGetRectFromObject(text("1,2"))), fieldsOf(QFRect { 0, 0, 0, 0 }));
    EXPECT_EQ(fieldsOf(QFGetRangeFromObject(QFValue::createWithRange(5, 6))), fieldsOf(QFRange { 5, 6 }));
    EXPECT_EQ(fieldsOf(QFGetRangeFromObject(text("5,6"))), fieldsOf(QFRange { 5, 6 }));
    EXPECT_EQ(fieldsOf(QFGetRangeFromObject(text("5"))), fieldsOf(QFRange { 0, 0 }));
    EXPECT_EQ(QFGetCharFromObject(QFValue::createWithChar('z')), 'z');
}

TEST(QFValueConversion, OtherObjectsAreRefused)
{
    auto* tagged = QFAutorelease(QFNew<QFTestTaggedNumber>());
    tagged->initWithInt(3);
    // Each of these objects fails all four scalar getters.
    QFObject* refused[] = { nullptr, tagged, QFValue::createWithPoint(1, 2), QFAutorelease(QFNew<QFObject>()) };
    for (QFObject* object : refused) {
        EXPECT_EQ(raisedExceptionName([&] { QFGetBoolFromObject(object); }), "QFInvalidTypeException");
        EXPECT_EQ(raisedExceptionName([&] { QFGetIntFromObject(object); }), "QFInvalidTypeException");
        EXPECT_EQ(raisedExceptionName([&] { QFGetFloatFromObject(object); }), "QFInvalidTypeException");
        EXPECT_EQ(raisedExceptionName([&] { QFGetDoubleFromObject(object); }), "QFInvalidTypeException");
    }
    // Strings serve the scalar and geometry getters but not the char getter, and the tagged number
    // is refused by the range getter too.
    EXPECT_EQ(raisedExceptionName([&] { QFGetCharFromObject(text("a")); }), "QFInvalidTypeException");
    EXPECT_EQ(raisedExceptionName([&] { QFGetRangeFromObject(tagged); }), "QFInvalidTypeException");
    // A value of the wrong type is refused by its own getter.
    EXPECT_EQ(raisedExceptionName([&] { QFGetRectFromObject(QFValue::createWithPoint(1, 2)); }), "QFInvalidTypeException");
    EXPECT_EQ(raisedExceptionName([&] { QFGetPointFromObject(QFNumber::createWithInt(1)); }), "QFInvalidTypeException");
}

} // namespace FENNIC_TEST_UNIT
