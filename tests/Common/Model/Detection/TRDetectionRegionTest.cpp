/*
 * Checks how TRDetectionRegion objects are created and sorted. A region made from a start, an end
 * and a kind reports those times as its outer times too, and it has no pitch, best-pitch time or
 * separation yet. Its class can be found by name and instantiated. compareByStart then sorts lists
 * of regions and of raw note separations, with duplicates and negative times included.
 */
#include "Common/Model/Detection/TRDetectionRegion.h"

#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <vector>

namespace FENNIC_TEST_UNIT {

TEST(TRDetectionRegion, CreatesWithOuterTimesAndNoPitch)
{
    TRDetectionRegion* region = TRDetectionRegion::createWithTimesAndKind(0.5, 0.9, TRDetectionRegion::kNote);
    EXPECT_EQ(region->getStart(), 0.5);
    EXPECT_EQ(region->getOuterStart(), 0.5);
    EXPECT_EQ(region->getEnd(), 0.9);
    EXPECT_EQ(region->getOuterEnd(), 0.9);
    EXPECT_EQ(region->getKind(), TRDetectionRegion::kNote);
    // Pitch and best-pitch time both read -1 until they are set.
    EXPECT_EQ(region->getPitch(), -1.0f);
    EXPECT_EQ(region->getBestPitchTime(), -1.0);
    EXPECT_EQ(region->getSeparation(), nullptr);
    EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(QFSTR("TRDetectionRegion")), region->getClassDescription());
    // The object from createNewObject is initialised and released here by the caller rather than
    // autoreleased.
    QFObject* made = QFClassDescription::getClassDescriptionWithName(QFSTR("TRDetectionRegion"))->createNewObject();
    EXPECT_NE(dynamic_cast<TRDetectionRegion*>(made), nullptr);
    made->init();
    made->release();
}

TEST(TRDetectionRegion, SortsRegionsAndSeparationsByStart)
{
    // The starts include a negative one and a duplicate 0.3, so ordering is checked at both.
    const std::vector<double> starts = { 0.3, -0.1, 0.3, 2.0, 0.0 };
    QFList* regions = QFAutorelease(QFNew<QFList>());
    QFList* separations = QFAutorelease(QFNew<QFList>());
    for (double start : starts) {
        regions->addObject(TRDetectionRegion::createWithTimesAndKind(start, start + 1.0, TRDetectionRegion::kRhythm));
        separations->addObject(TRRawNoteSeparation::createWithTimeStrengthAndKind(start, 0.5f, 0));
    }
    regions->sortUsingFunction(&TRDetectionRegion::compareByStart, nullptr);
    // The same comparator orders TRRawNoteSeparation objects by their time.
    separations->sortUsingFunction(&TRDetectionRegion::compareByStart, nullptr);
    const std::vector<double> sorted = { -0.1, 0.0, 0.3, 0.3, 2.0 };
    for (int32_t i = 0; i < 5; i++) {
        EXPECT_EQ(static_cast<TRDetectionRegion*>(regions->getObjectAtIndex(i))->getStart(), sorted[i]);
        EXPECT_EQ(static_cast<TRRawNoteSeparation*>(separations->getObjectAtIndex(i))->getTime(), sorted[i]);
    }
    QFObject* early = regions->getObjectAtIndex(0);
    QFObject* late = regions->getObjectAtIndex(4);
    // The comparator returns 1, -1 or 0 for a later, earlier or equal start.
    EXPECT_EQ(TRDetectionRegion::compareByStart(late, early, nullptr), 1);
    EXPECT_EQ(TRDetectionRegion::compareByStart(early, late, nullptr), -1);
    EXPECT_EQ(TRDetectionRegion::compareByStart(regions->getObjectAtIndex(2), regions->getObjectAtIndex(3), nullptr), 0);
}

} // namespace FENNIC_TEST_UNIT
