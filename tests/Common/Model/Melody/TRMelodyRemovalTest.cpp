// Notes leaving a melody with the silences around them, wave segments kept from overlapping,
// notes re-timed after a tempo change, and the melody's small helpers.
#include "Common/Model/Melody/TRMelody.h"

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Playback/TRFloatFunctions.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/UserInterface/MelodyViews/TRNoteDisplayRep.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Fixture that builds segments of sung and silent notes, plus note reps with selections, over the
// fixture's melody.
class TRMelodyRemovalTest : public TRNoteFixture {
protected:
    void TearDown() override
    {
        TRMelody::processPendingRecomputations();
        TRNoteFixture::TearDown();
    }

    /** A segment whose notes follow each other from `start`, each of the duration; the letters
     *  say which are sung (S) and which silent (-). */
    TRWaveSegment* segmentOf(TRSourceWave* wave, const std::string& kinds, double start, double duration)
    {
        // The spans run end to end. For example, "S-S" from 1.0 with 0.5 gives [1.0, 1.5), [1.5,
        // 2.0) and [2.0, 2.5).
        std::vector<TRNoteSpan> spans;
        for (size_t i = 0; i < kinds.size(); i++)
            spans.emplace_back(start + duration * i, start + duration * (i + 1));
        // The new notes' indices are taken to start at the melody's earlier note count.
        const int32_t first = melody->getMelodyNotes()->getCount();
        TRWaveSegment* segment = makeSegment(melody, wave, spans);
        for (size_t i = 0; i < kinds.size(); i++) {
            if (kinds[i] == '-')
                note(first + static_cast<int32_t>(i))->_setNoteType(TRMelodyNote::kSilenceNote);
        }
        // Clears the history that building the segment left behind.
        melody->forgetHistory();
        return segment;
    }

    // Start times of every note, in list order.
    std::vector<double> starts()
    {
        std::vector<double> values;
        for (int32_t i = 0; i < melody->getMelodyNotes()->getCount(); i++)
            values.push_back(note(i)->getStartTime());
        return values;
    }

    /** Shows the melody's notes in a current rep and selects those of the indices. */
    WBDisplayRep* selectNotes(const std::vector<int32_t>& indices)
    {
        // Adds one TRNoteDisplayRep child per note, in note order, so a child's index equals its
        // note's index.
        auto* rep = QFAutorelease(QFNew<WBDisplayRep>()->initWithItem(melody, 1));
        rep->makeChildRepList();
        for (int32_t i = 0; i < melody->getMelodyNotes()->getCount(); i++) {
            QFScopedRelease<WBDisplayRep> child(QFNew<TRNoteDisplayRep>()->initWithItem(note(i), 19));
            rep->addChildRep(child.get());
        }
        for (int32_t index : indices)
            rep->selectChildRep(static_cast<WBDisplayRep*>(rep->getChildReps()->getObjectAtIndex(index)));
        // With this rep current, deleteSelectedNotes and noteSelectionDidChange find its selection
        // and child reps.
        melody->setCurrentRep(rep);
        return rep;
    }
};

} // namespace

TEST_F(TRMelodyRemovalTest, ANoteBetweenTwoSilencesOfItsSegmentLeavesWithThem)
{
    // Five notes from 1.0 to 3.5. Removing the sung note at [2.0, 2.5) also takes the silences at
    // [1.5, 2.0) and [2.5, 3.0), which leaves the sung notes at 1.0 and 3.0.
    segmentOf(makeDetectedWave(30.0), "S-S-S", 1.0, 0.5);
    TRMelodyNote* sung = note(2);
    QFList* notes = QFList::createWithObjects(sung);
    melody->removeNotes(notes);
    // removeNotes empties the list passed to it.
    EXPECT_EQ(notes->getCount(), 0) << "the list is emptied";
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 2);
    EXPECT_EQ(note(0)->isSilenceOrNoise(), false);
    EXPECT_EQ(note(1)->isSilenceOrNoise(), false);
    EXPECT_NEAR(note(1)->getStartTime(), 3.0, 1e-9);
    // The remaining notes are in two segments now, each of one note.
    EXPECT_NE(note(0)->getWaveSegment(), note(1)->getWaveSegment());
    EXPECT_EQ(note(0)->getWaveSegment()->getNotes()->getCount(), 1);
}

TEST_F(TRMelodyRemovalTest, DeletingASelectionOfSilenceAloneRemovesNothing)
{
    segmentOf(makeDetectedWave(30.0), "S--S", 1.0, 0.5);
    // Selects only the two silences, at indices 1 and 2.
    WBDisplayRep* rep = selectNotes({ 1, 2 });
    melody->deleteSelectedNotes();
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 4);
    // A sung note with them goes, and the silences of its segment around it too.
    rep->deselectAllChildReps();
    rep->selectChildRep(static_cast<WBDisplayRep*>(rep->getChildReps()->getObjectAtIndex(3)));
    // Deleting the last sung note also removes the two silences before it, which leaves note 0
    // alone.
    melody->deleteSelectedNotes();
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 1);
    // Detaches the rep from the melody before the test ends.
    rep->detach();
}

TEST_F(TRMelodyRemovalTest, RemovingEveryNoteLeavesAnEmptyMelodyOnTheListOfChangedMelodies)
{
    TRSourceWave* wave = makeDetectedWave(30.0);
    // Two segments on one wave: "SS" from 1.0 and "S-S" from 4.0, five notes in all.
    segmentOf(wave, "SS", 1.0, 0.5);
    segmentOf(wave, "S-S", 4.0, 0.5);
    // Processes the pending work first, so the melody's place on the changed list comes from
    // removeAllNotes.
    TRMelody::processPendingRecomputations();
    melody->removeAllNotes();
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 0);
    EXPECT_TRUE(TRMelody::getChangedMelodies()->containsObjectIdenticalTo(melody));
    // Undo brings every note back.
    melody->undo();
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 5);
}

TEST_F(TRMelodyRemovalTest, AnEarlierSegmentEndsWhereTheNextOneStarts)
{
    struct Case {
        const char* what;
        double secondStart;
        int32_t firstSegmentNotes;
        double lastEnd;
        bool shortened;
    };
    // The first segment's notes: [1.0, 1.5), [1.5, 2.0), [2.0, 2.5).
    const Case cases[] {
        { "less than 30 percent of the last note before the start: it is pulled back", 2.3, 3, 2.3, true },
        { "under 30 percent the note stays", 2.2, 3, 2.2, true },
        { "more than 30 percent after the start: the note goes", 2.1, 2, 2.0, false },
        { "a later segment changes nothing", 2.5, 3, 2.5, false },
    };
    // Each case starts from a fresh melody. The old melody's history is cleared before it is
    // released.
    for (const Case& c : cases) {
        melody->forgetHistory();
        QFRelease(melody);
        melody = QFNew<TRTestMelody>();
        TRSourceWave* wave = makeDetectedWave(30.0);
        TRWaveSegment* first = segmentOf(wave, "SSS", 1.0, 0.5);
        // Built at 10.0, then shifted back so it starts at secondStart.
        TRWaveSegment* second = segmentOf(wave, "SS", 10.0, 0.5);
        // The second segment is played from its start on.
        for (int32_t i = 0; i < second->getNotes()->getCount(); i++)
            noteAt(second->getNotes(), i)->moveTimeHandleStartBy(c.secondStart - 10.0);
        // The last note's end follows by the same shift.
        noteAt(second->getNotes(), 1)->moveTimeHandleEndBy(c.secondStart - 10.0);
        // Returns the notes that were shortened. Here only the first segment's last note, [2.0,
        // 2.5), can be among them.
        QFList* shortened = melody->resolveSegmentOverlaps();
        // The callers' common ending brings the segments' time tables in line.
        melody->markNotesChanged(shortened, 12, TRMelody::kTellSegments);
        EXPECT_EQ(first->getNotes()->getCount(), c.firstSegmentNotes) << c.what;
        TRMelodyNote* last = noteAt(first->getNotes(), first->getNotes()->getCount() - 1);
        // Within a frame of the analysis.
        EXPECT_NEAR(last->getEndTime(), c.lastEnd, 1.0 / 441.0) << c.what;
        EXPECT_EQ(shortened->getCount(), c.shortened ? 1 : 0) << c.what;
        EXPECT_NEAR(noteAt(second->getNotes(), 0)->getStartTime(), c.secondStart, 1e-9) << c.what;
        // Processes this case's queued recomputations before the next case replaces the melody.
        TRMelody::processPendingRecomputations();
    }
}

TEST_F(TRMelodyRemovalTest, SegmentsWithEqualStartsAreEachTakenOnce)
{
    TRSourceWave* wave = makeDetectedWave(30.0);
    TRWaveSegment* first = segmentOf(wave, "SS", 1.0, 0.5);
    // Starts at 1.0 like the first segment. The third segment starts well clear at 5.0.
    TRWaveSegment* second = segmentOf(wave, "SSS", 1.0, 0.5);
    TRWaveSegment* third = segmentOf(wave, "S", 5.0, 0.5);
    QFList* shortened = melody->resolveSegmentOverlaps();
    // The segment listed first loses its notes to the other that starts with it.
    EXPECT_EQ(first->getNotes()->getCount(), 0);
    EXPECT_EQ(second->getNotes()->getCount(), 3);
    EXPECT_EQ(third->getNotes()->getCount(), 1);
    EXPECT_EQ(shortened->getCount(), 0);
    // The first segment's two notes leave the melody: 2 + 3 + 1 = 6 notes become 4.
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 4);
}

TEST_F(TRMelodyRemovalTest, ATinyTempoChangeKeepsTheHandleShapeAndALargerOneScalesIt)
{
    auto* timeTrack = QFAutorelease(QFNew<TRTimeTrack>());
    // A time track is attached so that score positions in quanta convert to times.
    melody->setTimeTrack(timeTrack);
    segmentOf(makeDetectedWave(30.0), "SSS", 0.0, 0.5);
    // At 120 per minute each note is a quarter.
    for (int32_t i = 0; i < 3; i++) {
        // The score positions are 0, 3072 and 6144 quanta.
        note(i)->setOrigScorePosition(timeTrack, 3072 * i, true);
        // A start arm of 0.1 gives the handle a shape that can be seen to stay or to scale.
        note(i)->getTimeHandle()->setStartArmLength(0.1);
    }
    melody->forgetHistory();
    TRBarTimeDefinition* definition = timeTrack->getFirstDefinition();
    const double tempo = definition->getTempo();
    struct Case {
        double factor;
        bool scaled;
    };
    double previousFactor = 1.0;
    // A factor of 1.00005 changes the tempo by 0.005 percent, and the arm stays. A factor of 1.25
    // scales the arm.
    for (const Case c : { Case { 1.00005, false }, Case { 1.25, true } }) {
        const double arm = note(1)->getTimeHandle()->getStartArmLength();
        const double length = note(1)->getTimeHandleLength();
        // The tempo is always set from the original value, so the second case changes it by 1.25 /
        // 1.00005 against the first.
        timeTrack->setTempoOfBarDefinition(definition, tempo * c.factor, true);
        ASSERT_TRUE(melody->adaptNotesToTempoChange(nullptr)) << c.factor;
        // Against the length measured before this step, the ratio is previousFactor / factor. In
        // the second case that is 1.00005 / 1.25, about 0.8.
        EXPECT_NEAR(note(1)->getTimeHandleLength() / length, previousFactor / c.factor, 1e-6) << c.factor;
        // note(1)'s start follows its position of 3072 quanta at the new tempo.
        EXPECT_NEAR(note(1)->getTimeHandleStart(), timeTrack->getTimeForQuanta(3072), 1e-9) << c.factor;
        if (c.scaled)
            EXPECT_NE(note(1)->getTimeHandle()->getStartArmLength(), arm) << c.factor;
        else
            EXPECT_EQ(note(1)->getTimeHandle()->getStartArmLength(), arm) << "the shape is kept";
        previousFactor = c.factor;
    }
}

TEST_F(TRMelodyRemovalTest, BarDefinitionsSelectTheNotesOfTheirRange)
{
    auto* timeTrack = QFAutorelease(QFNew<TRTimeTrack>());
    melody->setTimeTrack(timeTrack);
    // Six 1 s notes from 0 to 6. Tempo changes at 2 s and 4 s give three bar definitions.
    segmentOf(makeDetectedWave(30.0), "SSSSSS", 0.0, 1.0);
    timeTrack->toggleTempoChangeAtTime(false, 2.0);
    timeTrack->toggleTempoChangeAtTime(false, 4.0);
    QFList* definitions = timeTrack->getBarPositions();
    ASSERT_EQ(definitions->getCount(), 3);
    auto definition = [definitions](int32_t index) { return definitions->getObjectAtIndex(index); };
    // A null list selects every note, and an empty list selects none.
    EXPECT_EQ(melody->getNotesInRangeOfBarDefinitions(nullptr)->getCount(), 6);
    EXPECT_EQ(melody->getNotesInRangeOfBarDefinitions(QFAutorelease(QFNew<QFList>()))->getCount(), 0);
    EXPECT_EQ(melody->getNotesInRangeOfBarDefinitions(QFList::createWithObjects(definition(0), definition(2)))->getCount(), 6)
        << "the first and the last definition open both ends";
    // The middle definition reaches from 2 s to the next one at 4 s.
    QFList* middle = melody->getNotesInRangeOfBarDefinitions(QFList::createWithObjects(definition(1)));
    // [2, 3) and [3, 4) are in range. The note at [4, 5) starts at the next definition.
    ASSERT_EQ(middle->getCount(), 2);
    EXPECT_EQ(middle->getObjectAtIndex(0), note(2));
    EXPECT_EQ(middle->getObjectAtIndex(1), note(3));
}

TEST_F(TRMelodyRemovalTest, RatiosCountFromOnePartInTenThousand)
{
    struct Case {
        float ratio;
        bool counts;
    };
    for (const Case c : { Case { 1.00005f, false }, Case { 1.001f, true }, Case { 0.999f, true }, Case { 1.0f, false } }) {
        // The pitch ratio and the formant ratio are set to the same value. 1.00005 differs from 1
        // by 0.00005, under one part in ten thousand, so it does not count. 1.001 and 0.999 do
        // count.
        melody->_setPitchRatio(c.ratio);
        melody->_setFormantRatio(c.ratio);
        EXPECT_EQ(melody->hasPitchRatio(), c.counts) << c.ratio;
        EXPECT_EQ(melody->hasFormantRatio(), c.counts) << c.ratio;
        melody->forgetHistory();
    }
}

TEST_F(TRMelodyRemovalTest, AKeyPlaysTheFrequencyOfItsScaleStep)
{
    struct Case {
        int32_t key;
        float hertz;
    };
    // These follow 440 · 2^((key − 69) / 12). Key 69 gives 440 Hz, key 60 gives about 261.63 Hz,
    // and key −1 gives one semitone below key 0's 8.1757989 Hz.
    for (const Case c : { Case { 69, 440.0f }, Case { 60, 261.6256f }, Case { -1, 8.1757989f * std::pow(2.0f, -1.0f / 12.0f) } }) {
        melody->setCurrentMidiFrequencyForKey(c.key);
        // The tolerance is relative: one part in ten thousand of the expected frequency.
        EXPECT_NEAR(melody->getCurrentMidiFrequency(), c.hertz, c.hertz * 1e-4) << c.key;
    }
}

TEST_F(TRMelodyRemovalTest, NoteRepsHearOfSelectionChangesWithTheNoteAfterTheLast)
{
    segmentOf(makeDetectedWave(30.0), "SSS", 1.0, 0.5);
    WBDisplayRep* rep = selectNotes({});
    auto childBits = [rep](int32_t index) { return static_cast<WBDisplayRep*>(rep->getChildReps()->getObjectAtIndex(index))->getChangeBits(); };
    // Selecting note(0) flags its own rep and the rep of the next note with kSelectionBit.
    // note(2)'s rep stays at 0.
    melody->noteSelectionDidChange(QFList::createWithObjects(note(0)));
    EXPECT_EQ(childBits(0), TRNoteDisplayRep::kSelectionBit);
    EXPECT_EQ(childBits(1), TRNoteDisplayRep::kSelectionBit) << "the next note in the segment";
    EXPECT_EQ(childBits(2), 0);
    // Invalidating a note sets every change bit on its rep.
    melody->invalidateAllRepsOfNotes(QFList::createWithObjects(note(2)));
    EXPECT_EQ(childBits(2), WBDisplayRep::kAllBits);
    rep->detach();
}

} // namespace FENNIC_TEST_UNIT
