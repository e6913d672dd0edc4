// A wave segment's conversions between play time and source time: clamps outside the segment,
// answers without frames, inputs that are not numbers, round trips through warped tables, and
// the play range handed to the play structure while it plays.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace FENNIC_TEST_UNIT {

namespace {

class TRWaveSegmentTimeTest : public TRNoteFixture { };

/** A segment of notes at the source spans whose handles stretch each note's stretch of source
 *  by the factor on the played axis, the first note's start played at its source time. */
TRWaveSegment* segmentTimeMakeWarped(TRTestMelody* melody, TRSourceWave* wave, const std::vector<TRNoteSpan>& spans,
                                     const std::vector<double>& stretches)
{
    TRWaveSegment* segment = makeSegment(melody, wave, spans);
    double played = spans[0].first;
    for (size_t i = 0; i < spans.size(); i++) {
        const double start = spans[i].first;
        const double end = i + 1 < spans.size() ? spans[i + 1].first : spans[i].second;
        const double next = played + (end - start) * stretches[i];
        noteAt(segment->getNotes(), static_cast<int32_t>(i))->getTimeHandle()->getBezierSegment()->setLine(played, start, next, end);
        played = next;
    }
    segment->notesDidChange(2, segment->getNotes());
    segment->updateTimeTables();
    return segment;
}

} // namespace

TEST_F(TRWaveSegmentTimeTest, ConversionsClampOutsideTheSegmentAndTakeAnyInput)
{
    TRSourceWave* wave = makeDetectedWave(5.0);
    TRWaveSegment* segment = makeSegment(melody, wave, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    wave->setDetected(false);
    segment->updateTimeTables();
    const double offset = segment->getTimeOffsetToSourceWave();
    const double duration = segment->getDuration();
    const int32_t frames = segment->getFrameCount();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double playStart = segment->getPlayStartTime();
    const double playEnd = segment->getPlayEndTime();
    struct Case {
        double time;
        int32_t frameIndex;  // getFrameIndexForSourceTime
        int32_t sourceFrame; // getSourceFrameForPlayTime
        double playTime;     // getPlayTimeForSourceTime
    };
    const Case cases[] {
        { offset - 1.0, 0, 0, playStart },
        { offset - 0.4 / 441.0, 0, 0, playStart },
        { offset + 0.6 / 441.0, 1, 1, playStart + 0.6 / 441.0 },
        { offset + duration, frames, frames, playEnd },
        { offset + duration + 7.0, frames, frames, playEnd },
        { -inf, 0, 0, playStart },
        { inf, frames, frames, playEnd },
        { nan, 0, 0, playStart },
        { 1e300, frames, frames, playEnd },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(segment->getFrameIndexForSourceTime(c.time), c.frameIndex) << c.time;
        EXPECT_EQ(segment->getSourceFrameForPlayTime(c.time), c.sourceFrame) << c.time;
        EXPECT_NEAR(segment->getPlayTimeForSourceTime(c.time), c.playTime, 1e-9) << c.time;
        const double atFrame = segment->getPlayTimeForSourceTimeAtFrame(c.time);
        EXPECT_NEAR(atFrame, playStart + c.frameIndex / segment->getFrameRate(), 1e-9) << c.time;
    }
    // Past the end the table goes on with its last step, before the start mirrored.
    EXPECT_NEAR(segment->getSourceTimeForPlayTime(playEnd + 0.25), offset + duration + 0.25, 1e-9);
    EXPECT_NEAR(segment->getSourceTimeForPlayTime(playStart - 0.25), offset - 0.25, 1e-9);
    EXPECT_EQ(segment->getSourceTimeForPlayTime(nan), offset);
}

TEST_F(TRWaveSegmentTimeTest, ASegmentWithoutFramesRunsPlayTimeWithSourceTime)
{
    QFScopedRelease<TRWaveSegment> empty(QFNew<TRWaveSegment>());
    for (double t : { -2.0, 0.0, 0.75, 3.5 }) {
        EXPECT_EQ(empty->getSourceTimeForPlayTime(t), t);
        EXPECT_EQ(empty->getPlayTimeForSourceTime(t), t);
        EXPECT_EQ(empty->getPlayTimeForSourceTimeAtFrame(t), t);
        EXPECT_EQ(empty->getFrameIndexForSourceTime(t), 0);
        EXPECT_EQ(empty->getSourceFrameForPlayTime(t), 0);
    }
    EXPECT_FALSE(empty->areFrameTablesSetUp());
    // A range without frames or duration: no rate to divide by, still a shift.
    empty->_setTimeOffsetToSourceWaveAndDuration(12, 0, 0.5, 0.0, 0.0, 0.0);
    EXPECT_EQ(empty->getFrameRate(), 0.0);
    EXPECT_EQ(empty->getSourceTimeForPlayTime(1.0), 1.5);
    EXPECT_EQ(empty->getPlayTimeForSourceTime(1.5), 1.0);
    EXPECT_EQ(empty->getFrameIndexForSourceTime(9.0), 0);
    EXPECT_FALSE(empty->areFrameTablesSetUp());
}

TEST_F(TRWaveSegmentTimeTest, SourceToPlayToSourceStaysWithinAFrameOnRandomWarps)
{
    std::mt19937 random(4711);
    std::uniform_real_distribution<double> stretch(0.5, 2.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t round = 0; round < 8; round++) {
        const std::vector<TRNoteSpan> spans { { 1.0, 1.4 }, { 1.4, 1.9 }, { 1.9, 2.2 }, { 2.2, 2.8 } };
        std::vector<double> stretches;
        for (size_t i = 0; i < spans.size(); i++)
            stretches.push_back(stretch(random));
        TRWaveSegment* segment = segmentTimeMakeWarped(melody, makeDetectedWave(5.0), spans, stretches);
        const double frame = 1.0 / segment->getFrameRate();
        // The first note's start plays at its own time; the played span is the stretched one.
        EXPECT_NEAR(segment->getPlayTimeForSourceTime(1.0), 1.0, frame) << round;
        double played = 0.0;
        for (size_t i = 0; i < spans.size(); i++)
            played += ((i + 1 < spans.size() ? spans[i + 1].first : spans[i].second) - spans[i].first) * stretches[i];
        EXPECT_NEAR(segment->getPlayTimeForSourceTime(2.8) - segment->getPlayTimeForSourceTime(1.0), played, 2.0 * frame * 2.0) << round;
        for (int32_t k = 0; k < 50; k++) {
            const double source = 1.0 + 1.8 * unit(random);
            const double back = segment->getSourceTimeForPlayTime(segment->getPlayTimeForSourceTime(source));
            EXPECT_NEAR(back, source, frame) << round << " " << source;
            const int32_t index = segment->getFrameIndexForSourceTime(source);
            EXPECT_LE(std::abs(segment->getSourceFrameForPlayTime(segment->getPlayTimeForSourceTime(source)) - index), 1) << source;
        }
        melody->forgetHistory();
    }
}

TEST_F(TRWaveSegmentTimeTest, APlayingStructureKeepsItsWindowShiftAndGetsTheMoveAsACorrection)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 } });
    segment->updateTimeTables();
    TRPlaySegStruct* play = segment->getPlaySegStruct();
    play->ready.store(true);
    play->synchronised.store(true);
    play->windowStart = play->startTime + 0.5;
    play->tablePosition = 0.2;
    play->positionCorrection.store(0.01);
    const double oldWindowStart = play->windowStart;
    const double oldScale = play->timeScale;
    const double start = segment->getPlayStartTime();
    // Every handle moves a quarter second later on the played axis.
    const std::vector<TRNoteSpan> spans { { 1.0, 1.5 }, { 1.5, 2.0 } };
    for (int32_t i = 0; i < 2; i++)
        note(i)->getTimeHandle()->getBezierSegment()->setLine(spans[i].first + 0.25, spans[i].first, spans[i].second + 0.25, spans[i].second);
    segment->notesDidChange(2, segment->getNotes());
    segment->notesDidChange(13, segment->getNotes());
    segment->updateTimeTables();
    EXPECT_NEAR(segment->getPlayStartTime(), start + 0.25, 1e-9);
    EXPECT_NEAR(play->startTime, start + 0.25, 1e-9);
    EXPECT_NEAR(play->windowStart, play->startTime + 0.5, 1e-9);
    EXPECT_NEAR(play->windowEnd, play->endTime + 0.5, 1e-9);
    EXPECT_NEAR(play->windowRampInEnd, play->rampInEnd + 0.5, 1e-9);
    // The correction adds to what the renderer has not taken yet.
    const double expected = 0.01 + (oldWindowStart + 0.2 / oldScale - play->windowStart) * play->timeScale - 0.2;
    EXPECT_NEAR(play->positionCorrection.load(), expected, 1e-9);
    EXPECT_TRUE(play->correctionPending.load());
    play->ready.store(false);
    play->synchronised.store(false);
}

TEST_F(TRWaveSegmentTimeTest, TheMaximumLevelWalksTheWavesCurveFromTheSegmentsFirstFrame)
{
    TRSourceWave* wave = makeDetectedWave(5.0);
    TRWaveSegment* segment = makeSegment(melody, wave, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    EXPECT_EQ(segment->getMaxLevelInSourceRange(1.0, 1.5, false), 0.0f);
    // Level k / 10000 at wave frame k, the curve ending 20 frames before the segment does.
    const int32_t curveFrames = segment->getFirstFrame() + segment->getFrameCount() - 20;
    QFData* curve = QFData::createWithLength(curveFrames * static_cast<int32_t>(sizeof(float)));
    curve->lockBytes();
    for (int32_t k = 0; k < curveFrames; k++)
        static_cast<float*>(curve->bytes())[k] = k / 10000.0f;
    curve->unlockBytes();
    wave->setLevelCurve(curve);
    const double offset = segment->getTimeOffsetToSourceWave();
    const double frame = 1.0 / segment->getSourceFrameRate();
    const int32_t firstFrame = segment->getFirstFrame();
    auto levelAt = [&](int32_t k) { return (firstFrame + k) / 10000.0f; };
    // Frames 10 to 29: the largest is the frame before the end.
    EXPECT_EQ(segment->getMaxLevelInSourceRange(offset + 10.5 * frame, offset + 30.5 * frame, false), levelAt(29));
    // Continuing starts at frame 30, whatever start is given.
    EXPECT_EQ(segment->getMaxLevelInSourceRange(0.0, offset + 31.5 * frame, true), levelAt(30));
    // An empty range answers the first frame's level; so does one that ends before it starts.
    EXPECT_EQ(segment->getMaxLevelInSourceRange(offset + 40.5 * frame, offset + 40.5 * frame, false), levelAt(40));
    EXPECT_EQ(segment->getMaxLevelInSourceRange(offset + 40.5 * frame, offset, false), levelAt(40));
    // Outside the segment the frames hold at its ends; past the curve the level is silence.
    EXPECT_EQ(segment->getMaxLevelInSourceRange(-10.0, offset + 0.5 * frame, false), levelAt(0));
    EXPECT_EQ(segment->getMaxLevelInSourceRange(10.0, 20.0, false), 0.0f);
    EXPECT_EQ(segment->getMaxLevelInSourceRange(0.0, 20.0, false), (curveFrames - 1) / 10000.0f);
}

} // namespace FENNIC_TEST_UNIT
