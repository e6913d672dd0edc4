/*
 * Tests a six-number affine transform object. A fresh one is the identity (1, 0, 0, 1, 0, 0),
 * translate adds straight to the last two numbers, and setTransform copies all six. isEqual and
 * getHash must agree with each other. Every transform comes from makeTransform and is read back
 * through matrixOf as a six-float array in getMatrix order.
 */
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFAffineTransform.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace FENNIC_TEST_UNIT {

namespace {

// Reads the six numbers through getMatrix into an array, so a whole matrix compares with one
// EXPECT_EQ and a failure prints all six.
std::array<float, 6> matrixOf(QFAffineTransform* t)
{
    std::array<float, 6> m {};
    t->getMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
    return m;
}

// The transform is autoreleased, so no test releases what it makes.
QFAffineTransform* makeTransform()
{
    return QFAutorelease(QFNew<QFAffineTransform>());
}

} // namespace

TEST(QFAffineTransform, ANewTransformIsTheIdentity)
{
    EXPECT_EQ(matrixOf(makeTransform()), (std::array<float, 6> { 1, 0, 0, 1, 0, 0 }));
    // Class registration: the description names the class and its superclass.
    QFClassDescription* description = makeTransform()->getClassDescription();
    EXPECT_STREQ(description->getClassname()->getCString(), "QFAffineTransform");
    EXPECT_STREQ(description->getSuperClassname()->getCString(), "QFObject");
}

TEST(QFAffineTransform, TranslateAddsToTheOffsetOnly)
{
    QFAffineTransform* t = makeTransform();
    t->translate(3, 4);
    // Two equal translations add up: 3+3 and 4+4 give the offset (6, 8).
    t->translate(3, 4);
    EXPECT_EQ(matrixOf(t), (std::array<float, 6> { 1, 0, 0, 1, 6, 8 }));

    // No matrix product: a scaled and rotated matrix keeps its numbers and the offset moves by (x, y) as given.
    t->setMatrix(0, 2, -2, 0, 10, 20);
    t->translate(1, -1);
    EXPECT_EQ(matrixOf(t), (std::array<float, 6> { 0, 2, -2, 0, 11, 19 }));
}

TEST(QFAffineTransform, TranslationsInSequenceEqualOneByTheirSum)
{
    QFAffineTransform* stepped = makeTransform();
    QFAffineTransform* once = makeTransform();
    // The steps 0, 0.25, ..., 1.75 sum to 7, and eight steps of -1.5 sum to -12. Quarters and
    // halves are exact in binary floats, so every partial sum is exact and isEqual can demand
    // exact equality.
    for (int i = 0; i < 8; i++)
        stepped->translate(0.25f * float(i), -1.5f);
    once->translate(7.0f, -12.0f);
    EXPECT_TRUE(stepped->isEqual(once)) << "exact for offsets that floats hold exactly";

    // Decimal steps round at each addition: ten steps of 0.1 land within a few float steps of 1.
    QFAffineTransform* decimal = makeTransform();
    for (int i = 0; i < 10; i++)
        decimal->translate(0.1f, 0.1f);
    std::array<float, 6> m = matrixOf(decimal);
    EXPECT_NEAR(m[4], 1.0f, 4 * 1.2e-7f);
    EXPECT_NEAR(m[5], 1.0f, 4 * 1.2e-7f);
}

TEST(QFAffineTransform, SetTransformCopiesAndIgnoresNull)
{
    QFAffineTransform* source = makeTransform();
    source->setMatrix(1, 2, 3, 4, 5, 6);
    QFAffineTransform* t = makeTransform();
    t->setTransform(source);
    EXPECT_EQ(matrixOf(t), matrixOf(source));
    // Null leaves the copied matrix in place rather than resetting to the identity.
    t->setTransform(nullptr);
    EXPECT_EQ(matrixOf(t), (std::array<float, 6> { 1, 2, 3, 4, 5, 6 }));
}

TEST(QFAffineTransform, EqualTransformsHaveAllSixNumbersEqual)
{
    QFAffineTransform* a = makeTransform();
    a->setMatrix(1, 2, 3, 4, 5, 6);
    // Each pass shifts a different one of the six numbers by 0.5, so every position must take part
    // in isEqual.
    for (int i = 0; i < 6; i++) {
        std::array<float, 6> m { 1, 2, 3, 4, 5, 6 };
        QFAffineTransform* b = makeTransform();
        b->setMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
        EXPECT_TRUE(a->isEqual(b));
        m[i] += 0.5f;
        b->setMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
        EXPECT_FALSE(a->isEqual(b)) << "number " << i;
    }
    // A null argument and an object of another class both compare unequal rather than failing.
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_FALSE(a->isEqual(QFAutorelease(QFNew<QFObject>())));
}

TEST(QFAffineTransform, ATransformIsEqualToItselfEvenWithANaN)
{
    // Lists and dictionaries find an element by isEqual; a transform must find itself.
    QFAffineTransform* t = makeTransform();
    t->setMatrix(std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 0, 0);
    EXPECT_TRUE(t->isEqual(t));
    // The copy carries the same NaN yet is expected to be unequal. Only the identity of the object
    // makes a NaN transform equal.
    QFAffineTransform* copy = makeTransform();
    copy->setTransform(t);
    EXPECT_FALSE(t->isEqual(copy)) << "a NaN is equal to nothing else";
}

TEST(QFAffineTransform, EqualTransformsHashAlike)
{
    struct Case {
        std::array<float, 6> a;
        std::array<float, 6> b;
    };
    // The third case pairs 0 with -0 in four places. These compare equal as floats but differ in
    // their bits, so equal hashes must not depend on the sign of a zero.
    const Case cases[] = {
        { { 1, 0, 0, 1, 0, 0 }, { 1, 0, 0, 1, 0, 0 } },
        { { 2, -1, 0.5f, 3, 10, -20 }, { 2, -1, 0.5f, 3, 10, -20 } },
        { { 1, 0, 0, 1, 0, 0 }, { 1, -0.0f, -0.0f, 1, -0.0f, -0.0f } }, // -0 equals 0
    };
    for (const Case& c : cases) {
        QFAffineTransform* a = makeTransform();
        QFAffineTransform* b = makeTransform();
        a->setMatrix(c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], c.a[5]);
        b->setMatrix(c.b[0], c.b[1], c.b[2], c.b[3], c.b[4], c.b[5]);
        // ASSERT ends the case when a pair is not equal, because matching hashes are only required
        // of equal transforms.
        ASSERT_TRUE(a->isEqual(b));
        EXPECT_EQ(a->getHash(), b->getHash());
    }
    // The hash follows the numbers, so a moved transform usually hashes apart.
    QFAffineTransform* moved = makeTransform();
    moved->translate(1, 0);
    EXPECT_NE(moved->getHash(), makeTransform()->getHash());
}

} // namespace FENNIC_TEST_UNIT
