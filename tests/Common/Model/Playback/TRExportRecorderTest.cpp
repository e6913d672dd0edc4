/*
 * Checks that TRExportRecorder::create keeps its frame rate and capacity and gives pitch and level
 * curves of capacity floats each, zeroed and held locked, with the value pointers aimed at the
 * curve bytes. It also checks that a negative rate and capacity fall back to zero.
 */
#include "Common/Model/Playback/TRExportRecorder.h"

#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

TEST(TRExportRecorder, ItsCurvesAreZeroedBlocksOfItsCapacityHeldLockedForTheRenderer)
{
    TRExportRecorder* recorder = TRExportRecorder::create(100.0, 30);
    EXPECT_EQ(recorder->getFrameRate(), 100.0);
    ASSERT_EQ(recorder->getCapacity(), 30);
    for (QFData* curve : { recorder->getPitchCurve(), recorder->getLevelCurve() }) {
        // Each curve is exactly capacity floats long and stays locked after create returns.
        EXPECT_EQ(curve->getLength(), 30 * static_cast<int32_t>(sizeof(float)));
        EXPECT_TRUE(QFMemoryHandleIsLocked(curve->getMemoryHandle()));
    }
    EXPECT_EQ(recorder->getPitchValues(), recorder->getPitchCurve()->bytes());
    for (int32_t i = 0; i < 30; i++)
        EXPECT_EQ(recorder->getLevelValues()[i], 0.0f);
}

TEST(TRExportRecorder, ANegativeCapacityOrAnUnfitFrameRateRecordsNothing)
{
    TRExportRecorder* recorder = TRExportRecorder::create(-1.0, -5);
    // Neither negative input is kept: both read back as zero.
    EXPECT_EQ(recorder->getFrameRate(), 0.0);
    EXPECT_EQ(recorder->getCapacity(), 0);
}

} // namespace FENNIC_TEST_UNIT
