/*
 * Tests TRTirandelProcessor against a two-segment chain, 1–3 s then 5–9 s, built on a time manager
 * private to each test. Each test starts from SetUp, which links the first segment to the second
 * and installs the first as the processor's chain head. reset is checked twice: once for
 * rebuilding each segment's window fields and recorder state, and once for clipping those windows
 * to a play range set on the shared time source. The last test moves the whole chain to another
 * time source, following its retain counts, and checks the block time source the processor falls
 * back to.
 */
#include "Common/Model/Playback/TRTirandelProcessor.h"

#include "Common/Model/Arrangement/TRArrangementPlayParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Two segments in a chain on a time source of their own: 1 s to 3 s and 5 s to 9 s, each
// with 0.1 s ramps.
class TRTirandelProcessorTest : public testing::Test {
protected:
    // The time source is created first because describe hands it to every segment; the chain is
    // linked before it is installed so the processor sees both segments.
    void SetUp() override
    {
        timeSource = QFNew<QFAudioTimeManager>();
        first = describe(1.0, 3.0);
        second = describe(5.0, 9.0);
        first->next.store(second);
        processor = QFNew<TRTirandelProcessor>();
        processor->setPlayChainHead(first);
    }
    void TearDown() override
    {
        // The processor drops the chain head before the segments are released, so it no longer
        // points at them when they go.
        processor->setPlayChainHead(nullptr);
        processor->release();
        first->release();
        second->release();
        timeSource->release();
    }

    // Ramps sit 0.1 s inside each edge, so 1..3 gives rampInEnd 1.1 and rampOutStart 2.9.
    TRPlaySegStruct* describe(double start, double end)
    {
        auto* segment = QFNew<TRPlaySegStruct>();
        segment->setTimeSource(timeSource);
        segment->startTime = start;
        segment->endTime = end;
        segment->rampInEnd = start + 0.1;
        segment->rampOutStart = end - 0.1;
        return segment;
    }

    QFAudioTimeManager* timeSource = nullptr;
    TRPlaySegStruct* first = nullptr;
    TRPlaySegStruct* second = nullptr;
    TRTirandelProcessor* processor = nullptr;
};

} // namespace

TEST_F(TRTirandelProcessorTest, ResetStartsThePlayStateAgainWithTheSegmentsOwnWindows)
{
    // With no play range set, reset copies each segment's own times into its window fields and
    // clears the recorder state.
    processor->reset();
    EXPECT_EQ(processor->getLastSongTime(), TRTirandelProcessor::kNoSongTime);
    EXPECT_EQ(processor->getRecorderIndex(), -1);
    EXPECT_EQ(processor->getRecorderFrameCount(), 0);
    for (TRPlaySegStruct* segment : { first, second }) {
        EXPECT_EQ(segment->windowStart, segment->startTime);
        EXPECT_EQ(segment->windowEnd, segment->endTime);
        EXPECT_EQ(segment->windowRampInEnd, segment->rampInEnd);
        EXPECT_EQ(segment->windowRampOutStart, segment->rampOutStart);
    }
}

TEST_F(TRTirandelProcessorTest, ThePlayRangeCutsTheWindowsOfTheSegmentsItCrosses)
{
    // The range 2..6 cuts the front of the first segment: its ramp-in end of 1.1 falls before 2.0
    // and is pulled up to 2.0, while its end 3.0 and ramp-out 2.9 stay. The back of the second
    // segment is cut at 6.0, and its ramp-out start of 8.9 is pulled down to 6.0.
    timeSource->setPlayRange(QFAudioTimeStamp::createWithSongTime(2.0), QFAudioTimeStamp::createWithSongTime(6.0));
    processor->reset();
    EXPECT_EQ(first->windowStart, 2.0);
    EXPECT_EQ(first->windowRampInEnd, 2.0);
    EXPECT_EQ(first->windowEnd, 3.0);
    EXPECT_EQ(first->windowRampOutStart, 2.9);
    EXPECT_EQ(second->windowStart, 5.0);
    EXPECT_EQ(second->windowRampInEnd, 5.1);
    EXPECT_EQ(second->windowEnd, 6.0);
    EXPECT_EQ(second->windowRampOutStart, 6.0);
}

TEST_F(TRTirandelProcessorTest, ItKeepsThePointersTheModelHandsIt)
{
    TRArrangementPlayParams params;
    processor->setPlayParams(&params);
    EXPECT_EQ(processor->getPlayParams(), &params);
    EXPECT_EQ(processor->getPlayChainHead(), first);
    processor->setPlayParams(nullptr);
    EXPECT_EQ(processor->getPlayParams(), nullptr);
}

TEST_F(TRTirandelProcessorTest, EverySegmentOfTheChainTakesTheTimeSourceAndTheBlockFollowsTheFirst)
{
    // Autoreleased, so the test never releases it itself; held is the baseline against which each
    // segment's retain is counted.
    auto* other = QFAutorelease(QFNew<QFAudioTimeManager>());
    const int32_t held = other->getRetainCount();
    processor->setTimeSourceOfPlaySegments(other);
    EXPECT_EQ(first->getTimeSource(), other);
    EXPECT_EQ(second->getTimeSource(), other);
    // Each of the two segments retains the new source once.
    EXPECT_EQ(other->getRetainCount(), held + 2);
    processor->setTimeSourceOfPlaySegments(other);
    // Setting a source the segments already hold adds no retain.
    EXPECT_EQ(other->getRetainCount(), held + 2) << "the same source is left alone";
    // The block time source follows the first segment of the chain.
    EXPECT_EQ(processor->getBlockTimeSource(), other);
    processor->setTimeSourceOfPlaySegments(nullptr);
    // Clearing the source drops both retains again.
    EXPECT_EQ(other->getRetainCount(), held);
    processor->setDefaultTimeSource(timeSource);
    EXPECT_EQ(processor->getBlockTimeSource(), timeSource) << "a chain without sources plays on the default one";
    processor->setDefaultTimeSource(nullptr);
    // With neither a segment source nor a default, the manager's shared default is used.
    EXPECT_EQ(processor->getBlockTimeSource(), QFAudioTimeManager::getDefaultManager());
}

} // namespace FENNIC_TEST_UNIT
