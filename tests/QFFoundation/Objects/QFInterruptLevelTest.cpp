/*
 * Checks that nested entries count up, and that leaving the interrupt level at zero, or more times
 * than it was entered, leaves it at zero.
 */
#include "QFFoundation/Objects/QFInterruptLevel.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

TEST(QFInterruptLevel, CountsNestedCallbacksAndLeavingStopsAtZero)
{
    QFLeaveInterruptLevel();
    EXPECT_EQ(QFGetInterruptLevel(), 0);
    QFEnterInterruptLevel();
    QFEnterInterruptLevel();
    EXPECT_EQ(QFGetInterruptLevel(), 2);
    QFLeaveInterruptLevel();
    QFLeaveInterruptLevel();
    QFLeaveInterruptLevel();
    EXPECT_EQ(QFGetInterruptLevel(), 0);
}

} // namespace FENNIC_TEST_UNIT
