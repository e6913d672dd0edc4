/*
 * Checks that QFNull hands out one shared object, whose description is "null" and whose class is
 * registered under the name QFNull.
 */
#include "QFFoundation/Objects/QFNull.h"

#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

TEST(QFNull, IsOneObjectDescribedAsNull)
{
    EXPECT_EQ(QFNull::getNull(), QFNull::getNull());
    EXPECT_STREQ(QFNull::getNull()->getObjectDescription()->getCString(), "null");
    EXPECT_TRUE(QFNull::getNull()->isMemberOfClassWithName(QFSTR("QFNull")));
}

} // namespace FENNIC_TEST_UNIT
