// Building wave segments from a source wave's detected notes (whole or cut to a song-time
// range), copying notes into a new segment, taking the detected notes again, placing a
// segment at a score position, and the wave's separation points over a segment.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

/** A detected wave of five seconds whose notes have the spans, each anchored at its start. */
TRSourceWave* buildingWaveWithNotes(const std::vector<TRNoteSpan>& spans)
{
    TRSourceWave* wave = makeDetectedWave(5.0);
    for (const TRNoteSpan& span : spans) {
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, span.first, span.first, span.second));
        wave->addNote(note.get());
    }
    return wave;
}

std::vector<TRNoteSpan> buildingSpans(TRWaveSegment* segment)
{
    std::vector<TRNoteSpan> spans;
    for (int32_t i = 0; i < segment->getNotes()->getCount(); i++) {
        TRMelodyNote* note = noteAt(segment->getNotes(), i);
        spans.emplace_back(note->getStartInSourceWave(), note->getEndInSourceWave());
    }
    return spans;
}

void expectSpans(TRWaveSegment* segment, const std::vector<TRNoteSpan>& expected, const char* what)
{
    const std::vector<TRNoteSpan> spans = buildingSpans(segment);
    ASSERT_EQ(spans.size(), expected.size()) << what;
    for (size_t i = 0; i < spans.size(); i++) {
        EXPECT_NEAR(spans[i].first, expected[i].first, 1e-9) << what << " note " << i;
        EXPECT_NEAR(spans[i].second, expected[i].second, 1e-9) << what << " note " << i;
    }
}

class TRWaveSegmentBuildingTest : public TRNoteFixture { };

} // namespace

TEST_F(TRWaveSegmentBuildingTest, ASegmentTakesTheDetectedNotesOfTheRangeAndCutsAtItsEnds)
{
    struct Case {
        const char* what;
        std::optional<std::pair<double, double>> range;
        std::vector<TRNoteSpan> spans;
        double offset;
        double rampIn;
        double firstHandleStart;
    };
    const Case cases[] {
        // A first note 0.001 s into the wave: ramp-in 0.001, the segment starts at 0.
        { "the whole wave", std::nullopt, { { 0.001, 0.5 }, { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 } }, 0.0, 0.001, 0.001 },
        // The first note ends 0.1 s after the start: dropped, the next starts at the cut.
        { "a cut 0.1 s before the first note ends", std::make_pair(0.4, 1.45), { { 0.4, 1.0 }, { 1.0, 1.45 } }, 0.398, 0.002, 0.0 },
        { "the only note in range is kept", std::make_pair(0.4, 0.45), { { 0.001, 0.45 } }, 0.0, 0.001, -0.399 },
        // The last note starts 0.1 s before the cut: dropped; the kept first note keeps its start.
        { "a cut 0.1 s after the last note starts", std::make_pair(1.1, 1.6), { { 1.0, 1.6 } }, 0.998, 0.002, -0.1 },
    };
    for (const Case& c : cases) {
        TRSourceWave* wave = buildingWaveWithNotes({ { 0.001, 0.5 }, { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 } });
        auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
        QFAudioTimeStamp* start = c.range ? QFAudioTimeStamp::createWithSongTime(c.range->first) : nullptr;
        QFAudioTimeStamp* end = c.range ? QFAudioTimeStamp::createWithSongTime(c.range->second) : nullptr;
        ASSERT_EQ(segment->initWithSourceWave(wave, start, end), segment) << c.what;
        expectSpans(segment, c.spans, c.what);
        EXPECT_EQ(segment->getSourceWave(), wave) << c.what;
        EXPECT_NEAR(segment->getTimeOffsetToSourceWave(), c.offset, 1e-9) << c.what;
        EXPECT_NEAR(segment->getRampInTime(), c.rampIn, 1e-9) << c.what;
        EXPECT_EQ(segment->getSourceFrameRate(), wave->getFrameRate()) << c.what;
        // The copies are the segment's own; the wave's notes stay as they were.
        EXPECT_EQ(wave->getNotes()->getCount(), 4) << c.what;
        EXPECT_FALSE(wave->getNotes()->containsObjectIdenticalTo(segment->getNotes()->getObjectAtIndex(0))) << c.what;
        EXPECT_EQ(noteAt(segment->getNotes(), 0)->getWaveSegment(), segment) << c.what;
        // A cut is played from its range start at time 0: the handles moved back by the start.
        EXPECT_NEAR(noteAt(segment->getNotes(), 0)->getTimeHandleStart(), c.firstHandleStart, 1e-9) << c.what;
    }
}

TEST_F(TRWaveSegmentBuildingTest, NoSegmentIsMadeWithoutDetectedNotesInTheRange)
{
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    TRSourceWave* wave = buildingWaveWithNotes({ { 1.0, 1.5 }, { 1.5, 2.0 } });
    EXPECT_EQ(segment->initWithSourceWave(wave, QFAudioTimeStamp::createWithSongTime(3.0), QFAudioTimeStamp::createWithSongTime(4.0)),
              nullptr);
    EXPECT_EQ(segment->initWithSourceWave(buildingWaveWithNotes({}), nullptr, nullptr), nullptr);
    EXPECT_EQ(segment->initWithSourceWave(nullptr, nullptr, nullptr), nullptr);
    // Nothing changed: the segment is in no wave's list and holds no notes.
    EXPECT_EQ(segment->getSourceWave(), nullptr);
    EXPECT_EQ(segment->getNotes()->getCount(), 0);
    EXPECT_EQ(wave->getWaveSegments()->getCount(), 0);
    // A stamp without song time means the whole wave.
    auto* whole = QFAutorelease(QFNew<TRWaveSegment>());
    ASSERT_EQ(whole->initWithSourceWave(wave, QFAutorelease(QFNew<QFAudioTimeStamp>()), QFAudioTimeStamp::createWithSongTime(1.2)), whole);
    EXPECT_EQ(whole->getNotes()->getCount(), 2);
}

TEST_F(TRWaveSegmentBuildingTest, CopiesGoToANewSegmentOfTheSameWaveInNoMelody)
{
    TRSourceWave* wave = makeDetectedWave(5.0);
    TRWaveSegment* segment = makeSegment(melody, wave, { { 1.0, 1.4 }, { 1.5, 1.9 }, { 2.0, 2.5 } });
    segment->getPlayAlgorithm()->setPeriodMultiple(3);
    QFList* notes = QFList::createWithObjects(note(0), note(1));
    TRWaveSegment* copy = TRWaveSegment::createWithCopiesOfNotes(notes);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getSourceWave(), wave);
    EXPECT_EQ(copy->getMelody(), nullptr);
    EXPECT_EQ(copy->getSourceFrameRate(), segment->getSourceFrameRate());
    EXPECT_NE(copy->getPlayAlgorithm(), segment->getPlayAlgorithm());
    EXPECT_EQ(copy->getPlayAlgorithm()->getPeriodMultiple(), 3);
    // The last copy ends where its original did before the note that followed it.
    expectSpans(copy, { { 1.0, 1.5 }, { 1.5, 2.0 } }, "copies");
    EXPECT_NE(copy->getNotes()->getObjectAtIndex(0), note(0));
    EXPECT_EQ(segment->getNotes()->getCount(), 3);
    EXPECT_EQ(note(0)->getWaveSegment(), segment);
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 3);

    EXPECT_EQ(TRWaveSegment::createWithCopiesOfNotes(QFAutorelease(QFNew<QFList>())), nullptr);
    EXPECT_EQ(TRWaveSegment::createWithCopiesOfNotes(nullptr), nullptr);
}

TEST_F(TRWaveSegmentBuildingTest, WhoeverKeepsTheCopiesKeepsTheirSegment)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 } });
    QFList* notes = QFList::createWithList(segment->getNotes());
    QFScopedRelease<QFList> clipboard(QFNew<QFList>());
    TRWaveSegment* held = nullptr;
    {
        QFAutoreleasePoolScope pool;
        held = TRWaveSegment::createWithCopiesOfNotes(notes);
        clipboard->addObjectsFromList(held->getNotes());
    }
    // The copies on the clipboard hold their segment, which still holds them.
    ASSERT_EQ(clipboard->getCount(), 2);
    EXPECT_EQ(noteAt(clipboard.get(), 0)->getWaveSegment(), held);
    EXPECT_EQ(held->getNotes()->getCount(), 2);

    // Copies nobody keeps go with the pool; a segment kept without them is left empty, not
    // holding notes that are gone.
    TRWaveSegment* alone = nullptr;
    {
        QFAutoreleasePoolScope pool;
        alone = QFRetain(TRWaveSegment::createWithCopiesOfNotes(notes));
        EXPECT_EQ(alone->getNotes()->getCount(), 2);
    }
    QFScopedRelease<TRWaveSegment> kept(alone);
    EXPECT_EQ(kept->getNotes()->getCount(), 0);
}

TEST_F(TRWaveSegmentBuildingTest, CopyingNotesOfASegmentWithoutWaveRaises)
{
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    QFScopedRelease<TRMelodyNote> lone(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, 1.0, 1.0, 1.5));
    segment->_addNote(lone.get());
    EXPECT_EQ(raisedExceptionName([&] { TRWaveSegment::createWithCopiesOfNotes(QFList::createWithObjects(lone.get())); }),
              "QFAssertionException");
}

TEST_F(TRWaveSegmentBuildingTest, TakingTheDetectedNotesAgainKeepsWhereTheSegmentPlays)
{
    TRSourceWave* wave = buildingWaveWithNotes({ { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } });
    // The segment's notes were edited: two of them, shorter, played a second later.
    TRWaveSegment* segment = makeSegment(melody, wave, { { 1.52, 1.9 }, { 2.0, 2.45 } });
    segment->shiftPlayTime(0, 1.0);
    segment->updateTimeTables();
    const double played = segment->getPlayTimeForSourceTime(1.6);
    QFScopedRelease<TRMelodyNote> old(QFRetain(note(0)));
    melody->forgetHistory();

    segment->takeNotesFromDetectedSourceWave(false, false);
    // From the detected note starting nearest 1.52 to the one ending nearest 2.45; the first
    // starts where the old first note did, the last ends where the old last one did.
    expectSpans(segment, { { 1.52, 2.0 }, { 2.0, 2.45 } }, "taken again");
    EXPECT_EQ(old->getWaveSegment(), nullptr);
    EXPECT_EQ(old->getMelody(), nullptr);
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 2);
    EXPECT_EQ(note(0), segment->getNotes()->getObjectAtIndex(0));
    EXPECT_EQ(melody->getAllWaveSegments()->getObjectAtIndex(0), segment);
    segment->updateTimeTables();
    EXPECT_NEAR(segment->getPlayTimeForSourceTime(1.6), played, 2.0 / 441.0);

    // Without a melody nothing happens.
    auto* lone = QFAutorelease(QFNew<TRWaveSegment>());
    lone->_setSourceWave(wave);
    lone->takeNotesFromDetectedSourceWave(false, false);
    EXPECT_EQ(lone->getNotes()->getCount(), 0);
}

TEST_F(TRWaveSegmentBuildingTest, MarkingAsChangedRecordsAStepAndTheTimeManagerReachesThePlayStructure)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 } });
    segment->markAsChanged();
    // A wave without sound file gives no client; the step is recorded all the same.
    EXPECT_EQ(segment->getPlaySegStruct()->getSoundFileClient(), nullptr);
    EXPECT_TRUE(melody->getUndoManager()->hasCurrentFrameChanges());
    melody->forgetHistory();

    QFScopedRelease<QFAudioTimeManager> manager(QFNew<QFAudioTimeManager>());
    segment->setTimeManager(manager.get());
    EXPECT_EQ(segment->getTimeManager(), manager.get());
    EXPECT_EQ(segment->getPlaySegStruct()->getTimeSource(), manager.get());
    segment->setTimeManager(nullptr);
    EXPECT_EQ(segment->getPlaySegStruct()->getTimeSource(), nullptr);
}

TEST_F(TRWaveSegmentBuildingTest, CurvePointsComeFromTheListOfTheWavesSeparationMode)
{
    TRSourceWave* wave = makeDetectedWave(5.0);
    TRWaveSegment* segment = makeSegment(melody, wave, { { 1.0, 1.5 } });
    struct Point {
        double time;
        double onset;
    };
    for (const Point& p : { Point { 0.5, 0.45 }, Point { 1.2, 1.6 }, Point { 1.4, 1.1 }, Point { 2.0, 1.95 } }) {
        TRRawNoteSeparation* separation = TRRawNoteSeparation::createWithTimeStrengthAndKind(p.time, 0.5f, TRRawNoteSeparation::kLowBandOnset);
        separation->setOnsetTime(p.onset);
        wave->getMelodicSeparations()->addObject(separation);
    }
    auto positions = [](QFList* points) {
        std::vector<double> found;
        for (int32_t i = 0; i < points->getCount(); i++)
            found.push_back(static_cast<WBPosValue*>(points->getObjectAtIndex(i))->getPosition());
        return found;
    };
    wave->getDetectSoundfileParameters()->setNoteSeparationMode(TRDetectSoundfileParameters::kMelodicSeparation);
    EXPECT_EQ(positions(segment->getCurvePointsInRange(1.0, 1.5)), (std::vector<double> { 1.2, 1.4 }));
    EXPECT_EQ(positions(segment->getCurvePointsInRangeBySecondTime(1.0, 1.5)), (std::vector<double> { 1.1 }));
    // Detected for percussive notes the wave keeps its points in the other list, empty here.
    wave->getDetectSoundfileParameters()->setNoteSeparationMode(1);
    EXPECT_TRUE(positions(segment->getCurvePointsInRange(1.0, 1.5)).empty());
}


TEST_F(TRWaveSegmentBuildingTest, PlacedAtAScorePositionTheNotesKeepTheirScoreDistances)
{
    QFScopedRelease<TRTimeTrack> timeTrack(QFNew<TRTimeTrack>());
    melody->setTimeTrack(timeTrack.get());
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    ASSERT_EQ(segment->initWithSourceWave(buildingWaveWithNotes({ { 1.0, 1.5 }, { 1.5, 2.25 } }), nullptr, nullptr), segment);
    noteAt(segment->getNotes(), 0)->setCurrentScorePosition(3072, false);
    noteAt(segment->getNotes(), 1)->setCurrentScorePosition(6144, false);

    const double handleBefore = noteAt(segment->getNotes(), 0)->getTimeHandleStart();
    segment->placeInMelodyAtScorePosition(melody, nullptr, 12288);
    EXPECT_EQ(segment->getMelody(), melody);
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 2);
    EXPECT_EQ(note(0), segment->getNotes()->getObjectAtIndex(0));
    EXPECT_EQ(melody->getAllWaveSegments()->getObjectAtIndex(0), segment);
    EXPECT_EQ(note(0)->getScorePosition(false), 12288);
    EXPECT_EQ(note(1)->getScorePosition(false), 15360);
    // The handles follow the positions: a quarter note apart on the time track.
    EXPECT_NEAR(note(1)->getTimeHandleStart() - note(0)->getTimeHandleStart(),
                timeTrack->getTimeForQuanta(15360) - timeTrack->getTimeForQuanta(12288), 1e-6);
    EXPECT_GT(note(0)->getTimeHandleStart(), handleBefore + 0.5);
}

} // namespace FENNIC_TEST_UNIT
