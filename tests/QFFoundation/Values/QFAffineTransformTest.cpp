#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFAffineTransform.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

std::array<float, 6> matrixOf(QFAffineTransform* t)
{
    std::array<float, 6> m {};
    t->getMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
    return m;
}

QFAffineTransform* makeTransform()
{
    return QFAutorelease(QFNew<QFAffineTransform>());
}

} // namespace

TEST(QFAffineTransform, ANewTransformIsTheIdentity)
{
    EXPECT_EQ(matrixOf(makeTransform()), (std::array<float, 6> { 1, 0, 0, 1, 0, 0 }));
    QFClassDescription* description = makeTransform()->getClassDescription();
    EXPECT_STREQ(description->getClassname()->getCString(), "QFAffineTransform");
    EXPECT_STREQ(description->getSuperClassname()->getCString(), "QFObject");
}

TEST(QFAffineTransform, TranslateAddsToTheOffsetOnly)
{
    QFAffineTransform* t = makeTransform();
    t->translate(3, 4);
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
    t->setTransform(nullptr);
    EXPECT_EQ(matrixOf(t), (std::array<float, 6> { 1, 2, 3, 4, 5, 6 }));
}

TEST(QFAffineTransform, EqualTransformsHaveAllSixNumbersEqual)
{
    QFAffineTransform* a = makeTransform();
    a->setMatrix(1, 2, 3, 4, 5, 6);
    for (int i = 0; i < 6; i++) {
        std::array<float, 6> m { 1, 2, 3, 4, 5, 6 };
        QFAffineTransform* b = makeTransform();
        b->setMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
        EXPECT_TRUE(a->isEqual(b));
        m[i] += 0.5f;
        b->setMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
        EXPECT_FALSE(a->isEqual(b)) << "number " << i;
    }
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_FALSE(a->isEqual(QFAutorelease(QFNew<QFObject>())));
}
