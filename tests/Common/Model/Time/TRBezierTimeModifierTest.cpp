// The time warp of a wave segment sampled into its time table: whole, or only around the notes
// that changed.
#include "Common/Model/Time/TRBezierTimeModifier.h"

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Curves/TRData.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Marks table entries that computeTimeTable must leave untouched. Being negative, it differs from
// every identity value i/frames, which lie in [0, 1].
constexpr double kSentinel = -7.0;

// Builds melody segments over detected waves and reads or writes their time tables directly.
class TRBezierTimeModifierTest : public TRNoteFixture {
protected:
    /** Five notes at the original speed; the table computed. */
    TRWaveSegment* makeFiveNotes(TRSourceWave* wave)
    {
        TRWaveSegment* segment = makeSegment(melody, wave, { { 1.0, 1.4 }, { 1.4, 1.9 }, { 1.9, 2.3 }, { 2.3, 2.8 }, { 2.8, 3.2 } });
        segment->updateTimeTables();
        return segment;
    }
    // Copies frameCount + 1 entries, one per frame boundary including both ends, while the bytes
    // are locked.
    std::vector<double> table(TRWaveSegment* segment)
    {
        TRData* data = segment->getTimeTable();
        data->lockBytes();
        const auto* values = static_cast<const double*>(data->bytes());
        std::vector<double> copy(values, values + segment->getFrameCount() + 1);
        data->unlockBytes();
        return copy;
    }
    // Overwrites all frameCount + 1 entries under the lock, so untouched entries can be detected
    // afterwards.
    void fill(TRWaveSegment* segment, double value)
    {
        TRData* data = segment->getTimeTable();
        data->lockBytes();
        auto* values = static_cast<double*>(data->bytes());
        std::fill(values, values + segment->getFrameCount() + 1, value);
        data->unlockBytes();
    }
    /** The table position of a source time. */
    double positionOf(TRWaveSegment* segment, double sourceTime)
    {
        // Maps a source time linearly into table index space; for example, offset 1, duration 2
        // and 100 frames put source time 1.5 at 25.
        return (sourceTime - segment->getTimeOffsetToSourceWave()) / segment->getDuration() * segment->getFrameCount();
    }
};

} // namespace

TEST_F(TRBezierTimeModifierTest, ASegmentOfAnUndetectedWaveGetsTheIdentity)
{
    TRSourceWave* wave = makeDetectedWave(5.0);
    TRWaveSegment* segment = makeFiveNotes(wave);
    // The notes stay in place, but the wave no longer counts as detected.
    wave->setDetected(false);
    fill(segment, kSentinel);
    int32_t first = -1;
    int32_t last = -1;
    // Even with notes given, every entry becomes i/frames.
    segment->getTimeModifier()->computeTimeTable(segment->getNotes(), &first, &last);
    const std::vector<double> values = table(segment);
    const int32_t frames = segment->getFrameCount();
    for (int32_t i = 0; i <= frames; i++)
        ASSERT_EQ(values[i], static_cast<double>(i) / frames) << i;
}

TEST_F(TRBezierTimeModifierTest, HandlesAtTheOriginalSpeedGiveTheIdentityOverTheWholeTable)
{
    TRWaveSegment* segment = makeFiveNotes(makeDetectedWave(5.0));
    const int32_t curveSegments = segment->getTimeModifier()->getBezierSegments()->getCount();
    fill(segment, kSentinel);
    int32_t first = -1;
    int32_t last = -1;
    // Only note 0 changed, yet the whole table is rewritten, from 0 to frameCount.
    segment->getTimeModifier()->computeTimeTable(QFList::createWithObjects(note(0)), &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, segment->getFrameCount());
    const std::vector<double> values = table(segment);
    for (int32_t i = 0; i <= segment->getFrameCount(); i++)
        ASSERT_NEAR(values[i], static_cast<double>(i) / segment->getFrameCount(), 1e-4) << i;
    // The extensions are gone again.
    EXPECT_EQ(segment->getTimeModifier()->getBezierSegments()->getCount(), curveSegments);
    // After computing, the curve again starts with note 0's own segment.
    EXPECT_EQ(segment->getTimeModifier()->getBezierSegments()->getObjectAtIndex(0), note(0)->getTimeHandle()->getBezierSegment());
}

TEST_F(TRBezierTimeModifierTest, AMiddleNoteRewritesOnlyItsNeighboursSpan)
{
    TRWaveSegment* segment = makeFiveNotes(makeDetectedWave(5.0));
    fill(segment, kSentinel);
    int32_t first = -1;
    int32_t last = -1;
    segment->getTimeModifier()->computeTimeTable(QFList::createWithObjects(note(2)), &first, &last);
    // From the previous note's handle start to the next note's handle end.
    EXPECT_EQ(first, static_cast<int32_t>(positionOf(segment, 1.4)) + 1);
    // The rewritten span ends near the next note's handle end, within one frame of truncation.
    const auto end = static_cast<int32_t>(positionOf(segment, 2.8));
    EXPECT_LE(std::abs(last - end), 1) << last << " " << end;
    const std::vector<double> values = table(segment);
    const int32_t frames = segment->getFrameCount();
    for (int32_t i = 0; i <= frames; i++) {
        // Outside [first, last] the sentinel survives; inside, the identity is written.
        if (i < first || i > last)
            ASSERT_EQ(values[i], kSentinel) << i;
        else
            ASSERT_NEAR(values[i], static_cast<double>(i) / frames, 1e-4) << i;
    }
}

TEST_F(TRBezierTimeModifierTest, ASlowerNoteStretchesItsPartOfTheTable)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    // The middle note plays its half second in one second; the last follows it.
    note(1)->getTimeHandle()->getBezierSegment()->setLine(1.5, 1.5, 2.5, 2.0);
    // The last note is shifted to start where the slowed note now ends, at 2.5 played.
    note(2)->getTimeHandle()->getBezierSegment()->setLine(2.5, 2.0, 3.0, 2.5);
    segment->updateTimeTables();
    const std::vector<double> values = table(segment);
    const double duration = segment->getDuration();
    const double offset = segment->getTimeOffsetToSourceWave();
    const int32_t frames = segment->getFrameCount();
    for (int32_t i = 1; i < frames; i++) {
        const double source = offset + duration * i / frames;
        // Skips 0.05 near each end of the slowed note, where the neighbouring handles meet.
        if (source < 1.55 || source > 1.95)
            continue;
        // Source 1.5 to 2.0 maps onto played 1.5 to 2.5; for example, source 1.75 plays at 2.0.
        const double played = 1.5 + 2.0 * (source - 1.5);
        ASSERT_NEAR(values[i], (played - offset) / duration, 1e-4) << i;
    }
    EXPECT_NEAR(note(2)->getStartTime(), 2.5, 1e-3);
    // Played 2.0 inverts to source 1.5 + 0.5 / 2 = 1.75.
    EXPECT_NEAR(segment->getSourceTimeForPlayTime(2.0), 1.75, 1e-3);
}

TEST_F(TRBezierTimeModifierTest, NothingIsComputedWithoutNotesTableOrFrames)
{
    TRWaveSegment* segment = makeFiveNotes(makeDetectedWave(5.0));
    int32_t first = -1;
    int32_t last = -1;
    TRBezierTimeModifier* modifier = segment->getTimeModifier();
    // A null note list computes nothing and reports the span 0 to 0.
    modifier->computeTimeTable(nullptr, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    modifier->computeTimeTable(QFAutorelease(QFNew<QFList>()), &first, &last);
    EXPECT_EQ(last, 0);

    auto* bare = QFAutorelease(QFNew<TRWaveSegment>());
    // A bare segment with no frames or table yields the span 0 to 0 even with a note given.
    bare->getTimeModifier()->attachToWaveSegment(bare);
    first = last = -1;
    bare->getTimeModifier()->computeTimeTable(QFList::createWithObjects(note(0)), &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
}

TEST_F(TRBezierTimeModifierTest, NotesWithoutPlayedLengthOrWithAHugeOneAreSampledInBoundedTime)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    // The middle note takes no played time; the last one a hundred million seconds.
    note(1)->getTimeHandle()->getBezierSegment()->setMoveCheckingEnabled(false);
    // The middle note's x stays at 1.5 throughout: no played time at all.
    note(1)->getTimeHandle()->getBezierSegment()->setPoints(1.5, 1.5, 1.5, 1.6, 1.5, 1.9, 1.5, 2.0);
    note(2)->getTimeHandle()->getBezierSegment()->setLine(1.5, 2.0, 1.0e8, 2.5);
    const double started = threadProcessorSeconds();
    segment->updateTimeTables();
    // Sampling must not scale with the huge played length; it is bounded to five processor
    // seconds.
    EXPECT_LT(threadProcessorSeconds() - started, 5.0);
    const std::vector<double> values = table(segment);
    // The table still starts at 0, and every entry is finite.
    EXPECT_NEAR(values[0], 0.0, 1e-4);
    for (double value : values)
        ASSERT_TRUE(std::isfinite(value));
}

TEST_F(TRBezierTimeModifierTest, BuildingFollowsTheNotesAndAttachingMakesTheIdentity)
{
    TRWaveSegment* segment = makeFiveNotes(makeDetectedWave(5.0));
    auto* modifier = QFAutorelease(QFNew<TRBezierTimeModifier>());
    // A null list and a note that belongs to no segment both build nothing.
    EXPECT_EQ(modifier->buildFromNotes(nullptr), nullptr);
    QFScopedRelease<TRMelodyNote> loose(QFNew<TRMelodyNote>());
    EXPECT_EQ(modifier->buildFromNotes(QFList::createWithObjects(loose.get())), nullptr);

    // Attaching builds a three-segment identity spanning from -duration to 2 * duration.
    modifier->attachToWaveSegment(segment);
    QFList* identity = modifier->getBezierSegments();
    ASSERT_EQ(identity->getCount(), 3);
    const double duration = segment->getDuration();
    EXPECT_EQ(static_cast<WBBezierSegment*>(identity->getObjectAtIndex(0))->getStartPoint().x, -duration);
    EXPECT_EQ(static_cast<WBBezierSegment*>(identity->getObjectAtIndex(2))->getEndPoint().y, 2.0 * duration);

    // Building from the segment's own notes returns the same modifier, with one curve segment per
    // note handle.
    EXPECT_EQ(segment->getTimeModifier()->buildFromNotes(segment->getNotes()), segment->getTimeModifier());
    QFList* built = segment->getTimeModifier()->getBezierSegments();
    ASSERT_EQ(built->getCount(), 5);
    for (int32_t i = 0; i < 5; i++)
        EXPECT_EQ(built->getObjectAtIndex(i), note(i)->getTimeHandle()->getBezierSegment()) << i;
    // Detaching with null leaves no curve segments.
    modifier->attachToWaveSegment(nullptr);
    EXPECT_EQ(modifier->getBezierSegments()->getCount(), 0);
}

} // namespace FENNIC_TEST_UNIT
