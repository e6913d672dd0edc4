// Trimming a wave segment to a source range: which notes stay at each border, the last kept
// note reaching to the next one, the new time range, and a range that keeps nothing.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "../Notes/TRNoteTestSupport.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class TRWaveSegmentCuttingTest : public TRNoteFixture { };

std::vector<double> cuttingStarts(TRWaveSegment* segment)
{
    std::vector<double> starts;
    for (int32_t i = 0; i < segment->getNotes()->getCount(); i++)
        starts.push_back(noteAt(segment->getNotes(), i)->getStartInSourceWave());
    return starts;
}

} // namespace

TEST_F(TRWaveSegmentCuttingTest, TrimKeepsNotesMostlyInsideTheRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double start;
        double end;
        std::vector<double> starts; // kept notes; empty: refused, all three stay
    };
    const Case cases[] {
        { "whole notes", 2.0, 3.0, { 2.0 } },
        { "40 % of the first", 1.6, 4.0, { 2.0, 3.0 } },
        { "60 % of the first", 1.4, 4.0, { 1.0, 2.0, 3.0 } },
        { "60 % of the last", 2.0, 3.6, { 2.0, 3.0 } },
        { "40 % of the last", 2.0, 3.4, { 2.0 } },
        { "inside one note, 60 %", 2.2, 2.8, { 2.0 } },
        { "inside one note, 20 %", 2.4, 2.6, {} },
        { "outside", 4.5, 5.0, {} },
        { "not a number", nan, 3.0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 2.0 }, { 2.0, 3.0 }, { 3.0, 4.0 } });
        TRWaveSegment* answer = segment->trimToTimeRange(c.start, c.end);
        if (c.starts.empty()) {
            EXPECT_EQ(answer, nullptr);
            EXPECT_EQ(cuttingStarts(segment), (std::vector<double> { 1.0, 2.0, 3.0 }));
            continue;
        }
        EXPECT_EQ(answer, segment);
        EXPECT_EQ(cuttingStarts(segment), c.starts);
        EXPECT_NEAR(segment->getTimeOffsetToSourceWave(), c.starts.front() - 0.002, 1e-12);
        EXPECT_EQ(segment->getFrameCount(), static_cast<int32_t>(segment->getDuration() * 441.0));
    }
}

TEST_F(TRWaveSegmentCuttingTest, TheLastKeptNoteReachesTheNextAndDroppedNotesLeaveTheSegment)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.8 }, { 2.0, 3.0 }, { 3.2, 4.0 } });
    QFScopedRelease<TRMelodyNote> dropped(noteAt(segment->getNotes(), 0));
    dropped->retain();
    ASSERT_EQ(segment->trimToTimeRange(1.9, 3.1), segment);
    ASSERT_EQ(segment->getNotes()->getCount(), 1);
    TRMelodyNote* kept = noteAt(segment->getNotes(), 0);
    EXPECT_DOUBLE_EQ(kept->getEndInSourceWave(), 3.2);
    EXPECT_EQ(dropped->getWaveSegment(), nullptr);
    EXPECT_NEAR(segment->getTimeOffsetToSourceWave() + segment->getDuration(), 3.202, 1e-12);
}

} // namespace FENNIC_TEST_UNIT
