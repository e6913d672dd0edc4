/*
 * Tests that QFProgressPanel starts at zero when opened, redraws only when the progress moves more
 * than 0.005 away from the last value shown, and raises an assertion when closed a second time.
 */
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Platform/QFProgressPanel.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

TEST(QFProgressPanelTest, TheBarIsDrawnAgainOnlyAfterAMoveOfMoreThanAHalfPerCent)
{
    QFProgressPanel* panel = QFAutorelease(QFNew<QFProgressPanel>());
    panel->setProgress(0.5f);
    panel->open();
    EXPECT_EQ(panel->getProgress(), 0.0f) << "opening starts the bar again";
    struct Step {
        float value;
        float shown;
        int32_t redraws;
    };
    // Traced from 0 shown: 0.004 is no redraw; 0.006 redraws; 0.010 is only 0.004 past 0.006, so
    // no redraw; 0.5 redraws; 0.496 is 0.004 back, so no redraw in either direction.
    const Step steps[] { { 0.004f, 0.0f, 0 }, { 0.006f, 0.006f, 1 }, { 0.010f, 0.006f, 1 }, { 0.5f, 0.5f, 2 }, { 0.496f, 0.5f, 2 } };
    for (const Step& s : steps) {
        panel->setProgress(s.value);
        EXPECT_EQ(panel->getProgress(), s.value);
        EXPECT_EQ(panel->getShownProgress(), s.shown) << s.value;
        EXPECT_EQ(panel->getRedrawCount(), s.redraws) << s.value;
    }
    panel->close();
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(raisedExceptionName([&] { panel->close(); }), "QFAssertionException") << "a panel not shown cannot be closed";
}

} // namespace

} // namespace FENNIC_TEST_UNIT
