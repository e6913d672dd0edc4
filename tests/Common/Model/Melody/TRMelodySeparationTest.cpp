// Merging and cutting notes, moving their boundaries, joining and splitting wave segments,
// rhythm separation and note groups, each edit undone and redone.
#include "Common/Model/Melody/TRMelody.h"

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Notes/TRRhythmNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/UserInterface/MelodyViews/TRNoteDisplayRep.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"
#include "QFAudio/QFPythonCheck.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// One frame at 441 frames per second, about 2.27 ms. The pitch-cut tolerance of two frames is
// therefore about 4.5 ms.
constexpr double kSeparationFrame = 1.0 / 441.0;
// The glide's steps rise over three frames.
constexpr double kGlideRampMiddle = 1.5 * kSeparationFrame;

/** What an edit may change of a note, compared after undo and redo. */
struct SeparationNoteState {
    // Compared by identity, so a note replaced by another object shows up as a change.
    TRMelodyNote* note;
    // Start in the source wave.
    double start;
    double end;
    // Start and end times, as opposed to the positions in the source wave.
    double startTime;
    double endTime;
    bool grouped;
    bool main;
    // Rhythm separation state as the note reports it.
    int32_t rhythmState;
    // Compared by identity; a join or split changes it.
    TRWaveSegment* segment;

    // The defaulted comparison checks every field, pointers by identity, so a snapshot equals
    // another only if the same notes hold the same values in the same order.
    bool operator==(const SeparationNoteState&) const = default;
};

// Fixture for the separation tests. It builds segments from patterns, selects notes through a
// current rep, and checks every edit against undo and redo.
class TRMelodySeparationTest : public TRNoteFixture {
protected:
    // The rep is autoreleased, so it is only detached here before pending recomputations and the
    // base teardown.
    void TearDown() override
    {
        if (rep)
            rep->detach();
        TRMelody::processPendingRecomputations();
        TRNoteFixture::TearDown();
    }

    /** Notes following each other from `start`, each of the duration; '-' marks silence. */
    TRWaveSegment* separationSegment(TRSourceWave* wave, const std::string& kinds, double start, double duration)
    {
        // Contiguous spans. "SS--SS" from 1.0 at 0.5 s gives starts 1.0, 1.5, 2.0, 2.5, 3.0 and
        // 3.5.
        std::vector<TRNoteSpan> spans;
        for (size_t i = 0; i < kinds.size(); i++)
            spans.emplace_back(start + duration * i, start + duration * (i + 1));
        // The melody index the segment's first note will take, used to mark its silences.
        const int32_t first = melody->getMelodyNotes()->getCount();
        TRWaveSegment* segment = makeSegment(melody, wave, spans);
        for (size_t i = 0; i < kinds.size(); i++) {
            if (kinds[i] == '-')
                note(first + static_cast<int32_t>(i))->_setNoteType(TRMelodyNote::kSilenceNote);
        }
        // Building a segment leaves no undo step behind.
        melody->forgetHistory();
        return segment;
    }

    /** Shows the melody's notes in a current rep and selects those of the indices. */
    void selectSeparationNotes(const std::vector<int32_t>& indices)
    {
        // Each call builds a new rep and detaches the previous one, so the selection holds exactly
        // the given indices.
        if (rep)
            rep->detach();
        rep = QFAutorelease(QFNew<WBDisplayRep>()->initWithItem(melody, 1));
        rep->makeChildRepList();
        for (int32_t i = 0; i < melody->getMelodyNotes()->getCount(); i++) {
            // Child reps here are note display reps, one per note in melody order, so child index
            // i is note i.
            QFScopedRelease<WBDisplayRep> child(QFNew<TRNoteDisplayRep>()->initWithItem(note(i), 19));
            rep->addChildRep(child.get());
        }
        for (int32_t index : indices)
            rep->selectChildRep(static_cast<WBDisplayRep*>(rep->getChildReps()->getObjectAtIndex(index)));
        // The rep becomes current only after its children are selected.
        melody->setCurrentRep(rep);
    }

    // One state per note in melody order, so an added, removed or reordered note changes the
    // vector.
    std::vector<SeparationNoteState> snapshot()
    {
        std::vector<SeparationNoteState> states;
        for (int32_t i = 0; i < melody->getMelodyNotes()->getCount(); i++) {
            TRMelodyNote* n = note(i);
            states.push_back({ n, n->getStartInSourceWave(), n->getEndInSourceWave(), n->getStartTime(), n->getEndTime(),
                               n->isGroupedWithNextNote(), n->isNoteGroupMainNote(), n->getRhythmSeparationState(), n->getWaveSegment() });
        }
        return states;
    }

    /** The starts rounded to tenths of a millisecond: cuts land within the time tables' precision. */
    std::vector<double> sourceStartsNear()
    {
        // Rounding to 1e-4 s turns, for example, 1.4999987 into 1.5, so exact vectors can be
        // compared after cuts.
        std::vector<double> starts = sourceStarts();
        for (double& start : starts)
            start = std::round(start * 10000.0) / 10000.0;
        return starts;
    }

    std::vector<double> sourceStarts()
    {
        std::vector<double> starts;
        for (int32_t i = 0; i < melody->getMelodyNotes()->getCount(); i++)
            starts.push_back(note(i)->getStartInSourceWave());
        return starts;
    }

    /** Every segment of the melody has a play-parameter set of its own. */
    void expectOwnParameterSets(const std::string& what)
    {
        // Segments are collected from the melody's notes.
        QFList* segments = melody->getWaveSegmentsOfNotes();
        std::set<TRPlayAlgorithmParams*> sets;
        for (int32_t i = 0; i < segments->getCount(); i++) {
            TRPlayAlgorithmParams* params = static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i))->getPlayAlgorithm();
            ASSERT_NE(params, nullptr) << what;
            // insert reports false for a pointer already seen, which is how a shared parameter set
            // is caught.
            EXPECT_TRUE(sets.insert(params).second) << what << ": two segments share one parameter set";
        }
    }

    /** The edit, undone to the state before it and redone to the state after it. */
    template <class Edit>
    void expectUndoAndRedo(const std::string& what, Edit edit)
    {
        // Clearing the history first means one undo must take the edit back entirely.
        melody->forgetHistory();
        const std::vector<SeparationNoteState> before = snapshot();
        edit();
        const std::vector<SeparationNoteState> after = snapshot();
        // An edit that changed nothing would make the undo and redo checks pass trivially.
        ASSERT_NE(before, after) << what << " changed nothing";
        expectOwnParameterSets(what + ", done");
        melody->undo();
        // Pending recomputations run before each snapshot so that deferred updates are included in
        // what is compared.
        TRMelody::processPendingRecomputations();
        EXPECT_EQ(snapshot(), before) << what << ", undone";
        expectOwnParameterSets(what + ", undone");
        // The edit ends redone, so the next expectUndoAndRedo call works on the state after it.
        melody->redo();
        TRMelody::processPendingRecomputations();
        EXPECT_EQ(snapshot(), after) << what << ", redone";
        expectOwnParameterSets(what + ", redone");
    }

    WBDisplayRep* rep = nullptr;
};

} // namespace

// Merging

TEST_F(TRMelodySeparationTest, MergingKeepsTheNoteOfTheLargestDurationTimesQualityAndSpansTheRun)
{
    // Which note survives a two-note merge, and the span and segment size that result.
    struct Case {
        const char* what;
        // Length of the second note; the first always lasts 0.5 s.
        double secondDuration;
        float firstQuality;
        float secondQuality;
        // Melody index of the note expected to survive.
        int32_t kept;
    };
    // Products of duration and quality: 0.5·0.8 = 0.4 against 1.0·0.4 = 0.4, a tie that goes to
    // the earlier note; 0.2 against 0.4; and 0.4 against 0.2·0.4 = 0.08.
    const Case cases[] {
        { "equal products keep the earlier", 1.0, 0.8f, 0.4f, 0 },
        { "the larger product wins", 1.0, 0.4f, 0.4f, 1 },
        { "a short note of high quality wins", 0.2, 0.8f, 0.4f, 0 },
    };
    // Each case starts from a fresh melody, with its history cleared before release.
    for (const Case& c : cases) {
        melody->forgetHistory();
        QFRelease(melody);
        melody = QFNew<TRTestMelody>();
        // The third note fills the segment to 3.5 whatever the second note's length.
        makeSegment(melody, makeDetectedWave(10.0), { { 1.0, 1.5 }, { 1.5, 1.5 + c.secondDuration }, { 1.5 + c.secondDuration, 3.5 } });
        note(0)->_setPitchQuality(c.firstQuality);
        note(1)->_setPitchQuality(c.secondQuality);
        TRMelodyNote* expected = note(c.kept);
        TRMelodyNote* kept = melody->mergeNotes(QFList::createWithObjects(note(0), note(1)), 0);
        EXPECT_EQ(kept, expected) << c.what;
        ASSERT_EQ(melody->getMelodyNotes()->getCount(), 2) << c.what;
        // The survivor sits at index 0 whichever note it was.
        EXPECT_EQ(note(0), expected) << c.what;
        EXPECT_DOUBLE_EQ(kept->getStartInSourceWave(), 1.0) << c.what;
        // The merged note spans from the first note's start to the second note's end.
        EXPECT_DOUBLE_EQ(kept->getEndInSourceWave(), 1.5 + c.secondDuration) << c.what;
        // The segment goes from three notes to two.
        EXPECT_EQ(kept->getWaveSegment()->getNotes()->getCount(), 2) << c.what;
    }
}

TEST_F(TRMelodySeparationTest, MergedGroupsAndRefusedRuns)
{
    // Notes 0 to 3 share this segment; note 4 sits alone in a second segment.
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(10.0), { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } });
    makeSegment(melody, makeDetectedWave(10.0), { { 5.0, 5.5 } });
    TRTestMelody* other = QFNew<TRTestMelody>();
    // Notes from a melody of their own, for the foreign-notes refusal.
    makeSegment(other, makeDetectedWave(10.0), { { 1.0, 1.5 }, { 1.5, 2.0 } });
    struct Refusal {
        const char* what;
        QFList* notes;
    };
    // Each refused run: empty, a gap, reversed order, a segment boundary, or notes not in this
    // melody.
    const Refusal refusals[] {
        { "an empty list", QFList::createWithObjects() },
        { "a gap", QFList::createWithObjects(note(0), note(2)) },
        { "the wrong order", QFList::createWithObjects(note(1), note(0)) },
        { "notes of two segments", QFList::createWithObjects(note(3), note(4)) },
        { "notes of another melody", QFList::createWithObjects(noteAt(other->getMelodyNotes(), 0), noteAt(other->getMelodyNotes(), 1)) },
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(melody->mergeNotes(r.notes, 0), nullptr) << r.what;
        // The melody's note count stays 5 after every refusal.
        EXPECT_EQ(melody->getMelodyNotes()->getCount(), 5) << r.what;
    }
    EXPECT_EQ(melody->mergeNotes(nullptr, 0), nullptr);
    // The second melody is only needed for the refusals.
    other->forgetHistory();
    QFRelease(other);

    // Both grouped with their next notes: the merged note stays grouped and main.
    for (int32_t i = 0; i < 3; i++)
        note(i)->_setIsGroupedWithNextNote(true);
    // Notes 0 to 2 are grouped with their next notes and note 1 is the group's main note.
    // Different rhythm states show which note's state survives.
    note(1)->_setIsNoteGroupMainNote(true);
    note(1)->_setRhythmSeparationState(3);
    note(2)->_setRhythmSeparationState(5);
    // Note 2 is grouped with its next note, so the merged note is still inside a group.
    TRMelodyNote* kept = melody->mergeNotes(QFList::createWithObjects(note(1), note(2)), 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->isGroupedWithNextNote());
    EXPECT_TRUE(kept->isNoteGroupMainNote());
    EXPECT_EQ(kept->getRhythmSeparationState(), 3) << "the first note's state";
    // Ending a group: the last is not grouped with its next note, so neither is the merged note.
    kept = melody->mergeNotes(QFList::createWithObjects(note(1), note(2)), 0);
    ASSERT_NE(kept, nullptr);
    // After the first merge, note(1) is the merged note and note(2) is the old note 3. Note 3 was
    // never grouped with its next note, so this merge ends the group.
    EXPECT_FALSE(kept->isGroupedWithNextNote());
    EXPECT_FALSE(kept->isNoteGroupMainNote()) << "main only inside a group";
    // The four notes of the first segment have become two.
    EXPECT_EQ(segment->getNotes()->getCount(), 2);
}

TEST_F(TRMelodySeparationTest, MergingTheSelection)
{
    TRSourceWave* wave = makeDetectedWave(10.0);
    // Notes 0 to 2 cover 1.0 to 2.5 in one segment; note 3 [4.0, 4.5] is in a second segment on
    // the same wave.
    separationSegment(wave, "SSS", 1.0, 0.5);
    separationSegment(wave, "S", 4.0, 0.5);
    selectSeparationNotes({ 0, 2 });
    EXPECT_EQ(melody->mergeSelectedNotes(0), nullptr) << "a gap in the selection";
    selectSeparationNotes({ 0 });
    EXPECT_EQ(melody->mergeSelectedNotes(0), nullptr) << "one note";
    // Note 0 opens its segment, so it has no previous note to merge with.
    EXPECT_EQ(melody->mergeSelectedNoteWithPrevious(0), nullptr) << "the first note of its segment";
    // A selection reaching into the next segment merges the notes of the first.
    selectSeparationNotes({ 1, 2, 3 });
    // Notes 1 and 2 merge; note 3 lies in the next segment and stays apart.
    TRMelodyNote* kept = melody->mergeSelectedNotes(0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 3);
    EXPECT_DOUBLE_EQ(kept->getEndInSourceWave(), 2.5);
    selectSeparationNotes({ 1 });
    // The merged note (now index 1) joins note 0, giving one note over 1.0 to 2.5.
    kept = melody->mergeSelectedNoteWithPrevious(0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 2);
    EXPECT_DOUBLE_EQ(kept->getStartInSourceWave(), 1.0);
    EXPECT_DOUBLE_EQ(kept->getEndInSourceWave(), 2.5);
}

// Cutting at a time

TEST_F(TRMelodySeparationTest, ACutKeepsTheSeparationDistanceFromBothEnds)
{
    // Where a cut inside note 0 [1.0, 1.5] is allowed.
    struct Case {
        const char* what;
        double offset;
        bool cuts;
    };
    // 0.0149 s from either end is refused and 0.016 s is accepted, so the minimum distance lies
    // between the two. Times before the note and NaN are refused.
    const Case cases[] {
        { "0.0149 s after the start", 0.0149, false },
        { "0.016 s after the start", 0.016, true },
        { "in the middle", 0.25, true },
        { "0.0149 s before the end", 0.5 - 0.0149, false },
        { "0.016 s before the end", 0.5 - 0.016, true },
        { "before the note", -0.1, false },
        { "not a number", std::nan(""), false },
    };
    for (const Case& c : cases) {
        melody->forgetHistory();
        QFRelease(melody);
        melody = QFNew<TRTestMelody>();
        makeSegment(melody, makeDetectedWave(10.0), { { 1.0, 1.5 }, { 1.5, 2.0 } });
        // Grouping note 0 with its next note shows whether both pieces stay in the group.
        note(0)->_setIsGroupedWithNextNote(true);
        QFList* pieces = melody->separateNote(note(0), 1.0 + c.offset, 0.0, 0);
        EXPECT_EQ(pieces != nullptr, c.cuts) << c.what;
        EXPECT_EQ(melody->getMelodyNotes()->getCount(), c.cuts ? 3 : 2) << c.what;
        if (!pieces)
            continue;
        ASSERT_EQ(pieces->getCount(), 2) << c.what;
        // The two pieces come back in time order at indices 0 and 1; the original second note
        // moves to index 2.
        EXPECT_EQ(pieces->getObjectAtIndex(0), note(0)) << c.what;
        EXPECT_EQ(pieces->getObjectAtIndex(1), note(1)) << c.what;
        // Within the precision of the segment's time tables.
        EXPECT_NEAR(note(1)->getStartInSourceWave(), 1.0 + c.offset, 1e-5) << c.what;
        EXPECT_NEAR(note(0)->getEndInSourceWave(), 1.0 + c.offset, 1e-5) << c.what;
        // The new piece keeps the original end.
        EXPECT_DOUBLE_EQ(note(1)->getEndInSourceWave(), 1.5) << c.what;
        EXPECT_EQ(note(1)->getWaveSegment(), note(0)->getWaveSegment()) << c.what;
        // The new piece is placed right after the original in the segment's note list.
        EXPECT_EQ(note(0)->getWaveSegment()->getNotes()->getIndexOfObjectIdenticalTo(note(1)), 1) << c.what;
        EXPECT_TRUE(note(0)->isGroupedWithNextNote() && note(1)->isGroupedWithNextNote()) << c.what << ": the group goes on";
        EXPECT_EQ(note(1)->getRhythmSeparationState(), 0) << c.what;
    }
}

TEST_F(TRMelodySeparationTest, CuttingAtAGridOfQuarters)
{
    // A time track is needed for cutting at a grid.
    auto* timeTrack = QFAutorelease(QFNew<TRTimeTrack>());
    melody->setTimeTrack(timeTrack);
    makeSegment(melody, makeDetectedWave(10.0), { { 0.0, 2.1 } });
    struct Refusal {
        const char* what;
        int32_t grid;
    };
    // With a quarter of 3072 quanta lasting 0.5 s, a grid of 12288 is 2.0 s, so the 2.1 s note
    // holds fewer than two grid steps.
    for (const Refusal& r : { Refusal { "a grid of 0", 0 }, Refusal { "a negative grid", -3072 }, Refusal { "less than two steps", 12288 } })
        EXPECT_FALSE(melody->separateNotesAtGrid(r.grid, nullptr, QFList::createWithObjects(note(0)), 0.5)) << r.what;
    // A null notes list is refused too.
    EXPECT_FALSE(melody->separateNotesAtGrid(3072, nullptr, nullptr, 0.5));
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 1);

    // At 120 per minute a quarter lasts 0.5 s: the note is cut at each beat inside it.
    ASSERT_TRUE(melody->separateNotesAtGrid(3072, nullptr, QFList::createWithObjects(note(0)), 0.5));
    // Cuts at 0.5, 1.0 and 1.5 s make four pieces.
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 4);
    for (int32_t i = 0; i < 4; i++) {
        EXPECT_NEAR(note(i)->getStartInSourceWave(), 0.5 * i, 1e-5) << i;
        // Each piece's score position lands on its beat: 0, 3072, 6144, 9216.
        EXPECT_EQ(note(i)->getCurrentScorePositionQuanta(), 3072 * i) << i;
    }
    // The last piece keeps the note's 2.1 s end.
    EXPECT_DOUBLE_EQ(note(3)->getEndInSourceWave(), 2.1);
}

TEST_F(TRMelodySeparationTest, TimeStampsOutsideTheNotesOrTooFewCutNothing)
{
    // One note over 1.0 to 3.0 s.
    makeSegment(melody, makeDetectedWave(10.0), { { 1.0, 3.0 } });
    // Builds a list of time stamps from song times.
    auto stamps = [](std::vector<double> times) {
        QFList* list = QFList::createWithObjects();
        for (double t : times)
            list->addObject(QFAudioTimeStamp::createWithSongTime(t));
        return list;
    };
    struct Case {
        const char* what;
        std::vector<double> times;
        bool cuts;
    };
    // At least two stamps must fall inside the note. Only the last case has three there: 1.5, 2.0
    // and 2.5.
    const Case cases[] {
        { "one stamp", { 2.0 }, false },
        { "stamps after the note", { 4.0, 4.5, 5.0 }, false },
        { "one stamp left inside", { 0.5, 2.0, 3.5 }, false },
        { "stamps inside", { 1.5, 2.0, 2.5 }, true },
    };
    for (const Case& c : cases) {
        const int32_t count = melody->getMelodyNotes()->getCount();
        // Only the last case cuts, so each earlier case still meets the whole note at index 0.
        EXPECT_EQ(melody->separateNotesAtTimeStamps(stamps(c.times), nullptr, QFList::createWithObjects(note(0)), 0.5), c.cuts) << c.what;
        if (c.cuts)
            EXPECT_GT(melody->getMelodyNotes()->getCount(), count) << c.what;
        else
            EXPECT_EQ(melody->getMelodyNotes()->getCount(), count) << c.what;
    }
    // The cuts at 1.5, 2.0 and 2.5 split the note into four pieces.
    EXPECT_EQ(sourceStartsNear(), (std::vector<double> { 1.0, 1.5, 2.0, 2.5 }));
    // An empty notes list is refused.
    EXPECT_FALSE(melody->separateNotesAtTimeStamps(stamps({ 1.5, 2.0 }), nullptr, QFList::createWithObjects(), 0.5));
    // A stamp without song time is refused.
    QFList* unset = stamps({ 1.2, 1.4 });
    // The second stamp loses its song time; both stamps lie inside note 0, so only the invalid
    // time can cause the refusal.
    static_cast<QFAudioTimeStamp*>(unset->getObjectAtIndex(1))->invalidate();
    EXPECT_FALSE(melody->separateNotesAtTimeStamps(unset, nullptr, QFList::createWithObjects(note(0)), 0.5));
    EXPECT_FALSE(melody->separateNoteAtTimes(QFList::createWithObjects(note(0)), nullptr, unset, 0.5));
    // The count stays at the four pieces from before.
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 4);
}

// Cutting at pitch changes and glides

namespace {

/** A detected wave whose pitch curve is the given one (per frame at 441 per second), voiced
 *  and loud throughout. */
TRSourceWave* separationPitchWave(const std::vector<double>& pitch)
{
    // The wave lasts as many seconds as the curve has frames at 441 per second; 1323 values give 3
    // s.
    TRSourceWave* wave = makeDetectedWave(static_cast<double>(pitch.size()) / 441.0);
    // Each curve holds one value more than the wave's frame count.
    const int32_t frames = wave->getFrameCount() + 1;
    // Fills a float buffer with one value per frame, written between lockBytes and unlockBytes.
    auto curve = [frames](auto value) {
        QFData* data = QFData::createWithLength(frames * static_cast<int32_t>(sizeof(float)));
        data->lockBytes();
        auto* values = static_cast<float*>(data->bytes());
        for (int32_t i = 0; i < frames; i++)
            values[i] = value(i);
        data->unlockBytes();
        return data;
    };
    // Frames past the curve's end repeat its last value.
    wave->setPitchCurve(curve([&](int32_t i) { return static_cast<float>(pitch[static_cast<size_t>(std::min<int32_t>(i, static_cast<int32_t>(pitch.size()) - 1))]); }));
    // Weight, level and peak curves are constant, so only the pitch curve differs from case to
    // case.
    wave->setPitchWeightCurve(curve([](int32_t) { return 0.8f; }));
    wave->setLevelCurve(curve([](int32_t) { return 1.0f; }));
    wave->setPeakAmplitudeCurve(curve([](int32_t) { return 0.5f; }));
    wave->setMeanPeakLevel(1.0f);
    wave->getDetectSoundfileParameters()->setMelodicPreset();
    return wave;
}

/** Three seconds of pitch at 441 frames per second from numpy: a held note with steps of 200
 *  cents at 1.3, 1.6 and 1.9 s under a 5.5 Hz vibrato; a glide rising in three steep steps of
 *  200 cents, each over 3 frames from the same times; and a flat note with the vibrato alone. */
std::vector<std::vector<double>> separationPitchCurves()
{
    // The script prints the three curves one after another: steps with vibrato, the glide, and
    // vibrato alone.
    const std::vector<double> numbers = pythonNumbers("t = np.arange(3 * 441) / 441.0\n"
                                                      "steps = sum(200.0 * (t >= s) for s in (1.3, 1.6, 1.9))\n"
                                                      "vibrato = 20.0 * np.sin(2 * np.pi * 5.5 * t)\n"
                                                      "ramp = lambda s: 200.0 * np.clip((t - s) * 441.0 / 3.0, 0.0, 1.0)\n"
                                                      "glide = 6000.0 + sum(ramp(s) for s in (1.3, 1.6, 1.9))\n"
                                                      "out = np.concatenate([6000.0 + steps + vibrato, glide, 6000.0 + vibrato])",
                                                      {});
    // Any other count, for example when the script cannot run, gives an empty result, which the
    // tests treat as a reason to skip.
    if (numbers.size() != 3 * 3 * 441)
        return {};
    std::vector<std::vector<double>> curves;
    // Splits the flat list into three curves of 3 · 441 values each.
    for (size_t k = 0; k < 3; k++)
        curves.emplace_back(numbers.begin() + static_cast<std::ptrdiff_t>(k * 3 * 441), numbers.begin() + static_cast<std::ptrdiff_t>((k + 1) * 3 * 441));
    return curves;
}

} // namespace

// Detects cuts at pitch changes and glides on curves built to step at known times.
TEST_F(TRMelodySeparationTest, PitchStepsAndGlideStepsAreCutWithinTwoFramesAndAFlatNoteIsNot)
{
    const std::vector<std::vector<double>> curves = separationPitchCurves();
    if (curves.empty())
        GTEST_SKIP() << "python3 with numpy is not available";
    struct Case {
        const char* what;
        size_t curve;
        bool glides;
        std::vector<double> cuts;
    };
    // Glide cuts are expected at the middle of each three-frame ramp. Steps under vibrato are cut
    // at the step times by both searches. The flat note is cut by neither.
    const Case cases[] {
        { "steps under vibrato, as pitch changes", 0, false, { 1.3, 1.6, 1.9 } },
        { "a glide in steep steps, as glides", 1, true, { 1.3 + kGlideRampMiddle, 1.6 + kGlideRampMiddle, 1.9 + kGlideRampMiddle } },
        { "a flat note, as pitch changes", 2, false, {} },
        { "a flat note, as glides", 2, true, {} },
        { "steps under vibrato, as glides", 0, true, { 1.3, 1.6, 1.9 } },
    };
    for (const Case& c : cases) {
        melody->forgetHistory();
        QFRelease(melody);
        melody = QFNew<TRTestMelody>();
        // The note from 1.0 to 2.2 s covers the steps at 1.3, 1.6 and 1.9 s, so three cuts give
        // four pieces.
        makeSegment(melody, separationPitchWave(curves[c.curve]), { { 1.0, 2.2 } });
        // The note's analysis values are updated before the search.
        note(0)->updateAnalysisValues();
        melody->forgetHistory();
        QFList* notes = QFList::createWithObjects(note(0));
        QFList* pieces = c.glides ? melody->separateNoteAtPitchGlides(notes, 0) : melody->separateNoteAtPitchChanges(notes, 0);
        if (c.cuts.empty()) {
            EXPECT_EQ(pieces, nullptr) << c.what;
            EXPECT_EQ(melody->getMelodyNotes()->getCount(), 1) << c.what;
            continue;
        }
        ASSERT_NE(pieces, nullptr) << c.what;
        ASSERT_EQ(melody->getMelodyNotes()->getCount(), static_cast<int32_t>(c.cuts.size()) + 1) << c.what;
        // The returned pieces include the first piece as well as each new one.
        EXPECT_EQ(pieces->getCount(), melody->getMelodyNotes()->getCount()) << c.what;
        for (size_t i = 0; i < c.cuts.size(); i++) {
            EXPECT_EQ(pieces->getObjectAtIndex(static_cast<int32_t>(i + 1)), note(static_cast<int32_t>(i + 1))) << c.what;
            // Each cut must land within two frames, about 4.5 ms, of its expected time.
            EXPECT_NEAR(note(static_cast<int32_t>(i + 1))->getStartInSourceWave(), c.cuts[i], 2.0 * kSeparationFrame) << c.what << " cut " << i;
        }
        // The last piece keeps the note's 2.2 s end.
        EXPECT_DOUBLE_EQ(note(static_cast<int32_t>(c.cuts.size()))->getEndInSourceWave(), 2.2) << c.what;
        // Each piece is measured on its own: the centres climb by the steps.
        for (size_t i = 1; i < c.cuts.size() + 1; i++)
            EXPECT_GT(note(static_cast<int32_t>(i))->getOrigPitchCenter(), note(static_cast<int32_t>(i - 1))->getOrigPitchCenter() + 100.0f) << c.what;
    }
}

TEST_F(TRMelodySeparationTest, SilenceOrANoteWithoutSegmentIsNotSearched)
{
    // Note 0 [1, 2] is silent; note 1 [2, 3] is sung on a wave without curves.
    separationSegment(makeDetectedWave(10.0), "-S", 1.0, 1.0);
    EXPECT_EQ(melody->separateNoteAtPitchChanges(QFList::createWithObjects(note(0)), 0), nullptr);
    EXPECT_EQ(melody->separateNoteAtPitchGlides(QFList::createWithObjects(note(0)), 0), nullptr);
    EXPECT_EQ(melody->separateNoteAtPitchChanges(QFList::createWithObjects(), 0), nullptr);
    EXPECT_EQ(melody->separateNoteAtPitchGlides(nullptr, 0), nullptr);
    // A sounding note of a wave without curves holds no pitch to follow.
    EXPECT_EQ(melody->separateNoteAtPitchChanges(QFList::createWithObjects(note(1)), 0), nullptr);
    // None of the refused calls changed the melody.
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 2);
}

// Boundaries

TEST_F(TRMelodySeparationTest, AStartMovesOnlyBetweenThePreviousStartAndTheEnd)
{
    // Two notes: 0 over [1.0, 1.5] and 1 over [1.5, 2.0].
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(10.0), { { 1.0, 1.5 }, { 1.5, 2.0 } });
    struct Case {
        const char* what;
        int32_t index;
        double seconds;
        bool moves;
    };
    // Note 1 starts at 1.5. Moving it by -0.484 lands at 1.016, 0.016 s after note 0's start, and
    // is allowed; -0.4851 lands at 1.0149 and is refused. Moving by +0.4851 lands at 1.9851,
    // 0.0149 s before the end, and is refused.
    const Case cases[] {
        { "the first note of its segment", 0, 0.1, false },
        { "back to 0.016 s after the previous start", 1, -0.484, true },
        { "back to 0.0149 s after the previous start", 1, -0.4851, false },
        { "on to 0.0149 s before the end", 1, 0.4851, false },
        { "on to 0.016 s before the end", 1, 0.484, true },
        { "not a number", 1, std::nan(""), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(melody->canMoveNoteStartBy(note(c.index), c.seconds), c.moves) << c.what;
    EXPECT_FALSE(melody->canMoveNoteStartBy(nullptr, 0.1));
    // -0.6 would put note 1's start before note 0's start.
    EXPECT_EQ(melody->moveNoteStartBy(note(1), -0.6, 0), nullptr);

    // Moving to 1.3 drags note 0's end along; both notes come back in order.
    QFList* moved = melody->moveNoteStartBy(note(1), -0.2, 0);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->getObjectAtIndex(0), note(0));
    EXPECT_EQ(moved->getObjectAtIndex(1), note(1));
    EXPECT_NEAR(note(1)->getStartInSourceWave(), 1.3, 1e-6);
    EXPECT_NEAR(note(0)->getEndInSourceWave(), 1.3, 1e-6);
    EXPECT_EQ(segment->getNotes()->getCount(), 2);
}

TEST_F(TRMelodySeparationTest, MovesInsideTheSourceWave)
{
    TRSourceWave* wave = makeDetectedWave(10.0);
    // Notes 0 [1.0, 1.5] and 1 [1.5, 2.0] in one segment.
    separationSegment(wave, "SS", 1.0, 0.5);
    selectSeparationNotes({ 1 });
    // Only the first note of a segment can move its start in the source wave.
    EXPECT_FALSE(melody->moveSelectedNoteStartInSourceWaveBy(0, -0.2)) << "not the first note of its segment";
    // The last note of the segment moves its end from 2.0 to 2.25.
    EXPECT_TRUE(melody->moveSelectedNoteEndInSourceWaveBy(0.25));
    EXPECT_NEAR(note(1)->getEndInSourceWave(), 2.25, 1e-9);
    selectSeparationNotes({ 0 });
    EXPECT_FALSE(melody->moveSelectedNoteEndInSourceWaveBy(0.2)) << "not the last note of its segment";
    // Note 0's start moves from 1.0 to 0.75.
    EXPECT_TRUE(melody->moveSelectedNoteStartInSourceWaveBy(0, -0.25));
    EXPECT_NEAR(note(0)->getStartInSourceWave(), 0.75, 1e-9);
    // Clamped to the start of the wave.
    EXPECT_TRUE(melody->moveNoteStartInSourceWaveBy(note(0), -5.0, 0));
    // From 0.75, a move of -5 s stops at the wave's start.
    EXPECT_NEAR(note(0)->getStartInSourceWave(), 0.0, 1e-9);
    TRWaveSegment* segment = note(0)->getWaveSegment();
    // After the move the segment's offset in the source wave is at or below 0.
    EXPECT_LE(segment->getTimeOffsetToSourceWave(), 0.0 + 1e-9) << "the segment's range follows its notes";
    EXPECT_FALSE(melody->moveNoteEndInSourceWaveBy(nullptr, 0.1));
}

// joinSegmentsOfSelection answers 0 when there is nothing to join, 1 when all boundaries joined, 2
// when some joined before a refusal, and 3 when the first was refused.
TEST_F(TRMelodySeparationTest, JoiningSegmentsAnswersHowFarItGot)
{
    struct Case {
        const char* what;
        int32_t result;
        int32_t segmentsAfter;
    };
    const Case cases[] {
        { "no boundary between segments", 0, 3 },
        { "all joined", 1, 2 },
        { "joined, then refused", 2, 2 },
        { "the first refused", 3, 3 },
    };
    for (const Case& c : cases) {
        melody->forgetHistory();
        // The old rep is detached and forgotten; it is autoreleased, so it is not released here.
        if (rep)
            rep->detach();
        rep = nullptr;
        QFRelease(melody);
        melody = QFNew<TRTestMelody>();
        TRSourceWave* wave = makeDetectedWave(10.0);
        // Layout: notes 0 and 1 over [1, 2], notes 2 and 3 over [2, 3], note 4 over [3, 3.5]. A
        // case moves the first or last segment onto another wave to force a refusal at that
        // boundary.
        separationSegment(c.result == 3 ? makeDetectedWave(10.0) : wave, "SS", 1.0, 0.5);
        separationSegment(wave, "SS", 2.0, 0.5);
        separationSegment(c.result == 2 ? makeDetectedWave(10.0) : wave, "S", 3.0, 0.5);
        // {0,1} stays inside one segment. {1,2} crosses one boundary on a shared wave. {1,2,3,4}
        // crosses both boundaries, the second onto another wave in case 2.
        if (c.result == 0)
            selectSeparationNotes({ 0, 1 });
        else if (c.result == 1)
            selectSeparationNotes({ 1, 2 });
        else
            selectSeparationNotes({ 1, 2, 3, 4 });
        EXPECT_EQ(melody->joinSegmentsOfSelection(), c.result) << c.what;
        EXPECT_EQ(melody->getWaveSegmentsOfNotes()->getCount(), c.segmentsAfter) << c.what;
        EXPECT_EQ(melody->getMelodyNotes()->getCount(), 5) << c.what;
        // Joining leaves every note where it was.
        EXPECT_EQ(sourceStarts(), (std::vector<double> { 1.0, 1.5, 2.0, 2.5, 3.0 })) << c.what;
        expectOwnParameterSets(c.what);
    }
    selectSeparationNotes({ 0, 2 });
    // A selection with a gap joins nothing.
    EXPECT_EQ(melody->joinSegmentsOfSelection(), 0) << "a gap in the selection";
}

TEST_F(TRMelodySeparationTest, SplittingASegmentAtTheSelection)
{
    TRSourceWave* wave = makeDetectedWave(10.0);
    // Notes 0 and 1 are sung over [1, 2], notes 2 and 3 are silent over [2, 3], and notes 4 and 5
    // are sung over [3, 4].
    separationSegment(wave, "SS--SS", 1.0, 0.5);
    selectSeparationNotes({ 0 });
    EXPECT_FALSE(melody->splitSegmentAtSelection()) << "the first note of its segment";
    selectSeparationNotes({ 1 });
    // Note 1 opens a new segment that runs to note 5.
    ASSERT_TRUE(melody->splitSegmentAtSelection());
    EXPECT_NE(note(0)->getWaveSegment(), note(1)->getWaveSegment());
    EXPECT_EQ(note(1)->getWaveSegment(), note(5)->getWaveSegment());
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 6);
    // At a sung note after silence, the silence between goes and the segments piece there.
    selectSeparationNotes({ 4 });
    // The two silences are removed, so the starts become 1.0, 1.5, 3.0, 3.5 in three segments.
    ASSERT_TRUE(melody->splitSegmentAtSelection());
    EXPECT_EQ(sourceStarts(), (std::vector<double> { 1.0, 1.5, 3.0, 3.5 }));
    EXPECT_EQ(melody->getWaveSegmentsOfNotes()->getCount(), 3);
    expectOwnParameterSets("split");
}

// Rhythm separation

TEST_F(TRMelodySeparationTest, RhythmSeparationStatesWithAndWithoutRhythmNotes)
{
    // Four contiguous notes in one segment.
    makeSegment(melody, makeDetectedWave(10.0), { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } });
    EXPECT_FALSE(melody->setRhythmSeparationStateOfNotes(QFList::createWithObjects(note(0)), 1)) << "the first note of its segment";
    EXPECT_FALSE(melody->setRhythmSeparationStateOfNotes(nullptr, 1));
    // Without rhythm notes the states are set all the same.
    ASSERT_EQ(melody->getRhythmNotes(), nullptr);
    EXPECT_TRUE(melody->setRhythmSeparationStateOfNotes(QFList::createWithObjects(note(1), note(2)), 2));
    EXPECT_EQ(note(1)->getRhythmSeparationState(), 2);
    EXPECT_EQ(note(2)->getRhythmSeparationState(), 2);
    // With no rhythm notes, splitting them in a range leaves the melody without rhythm notes.
    melody->splitRhythmNotesInRange(0, 3);
    EXPECT_EQ(melody->getRhythmNotes(), nullptr);

    // One rhythm note over all four notes is cut into one per note over the range.
    QFScopedRelease<TRRhythmNote> rhythmNote(QFNew<TRRhythmNote>());
    // One rhythm note holds all four melody notes.
    melody->_addRhythmNote(rhythmNote.get());
    for (int32_t i = 0; i < 4; i++)
        rhythmNote->addMelodyNote(note(i));
    melody->forgetHistory();
    // Setting the state on note 2 alone splits the rhythm note into four, each holding one note as
    // its main note.
    EXPECT_TRUE(melody->setRhythmSeparationStateOfNotes(QFList::createWithObjects(note(2)), 1));
    QFList* rhythmNotes = melody->getRhythmNotes();
    ASSERT_EQ(rhythmNotes->getCount(), 4);
    for (int32_t i = 0; i < 4; i++) {
        auto* r = static_cast<TRRhythmNote*>(rhythmNotes->getObjectAtIndex(i));
        ASSERT_EQ(r->getMelodyNotes()->getCount(), 1) << i;
        EXPECT_EQ(r->getMelodyNotes()->getObjectAtIndex(0), note(i)) << i;
        EXPECT_EQ(note(i)->getRhythmNote(), r) << i;
        EXPECT_EQ(r->getMainNote(), note(i)) << i;
    }
    // One undo brings back the single rhythm note with all four notes, and note 2's earlier state
    // of 2.
    melody->undo();
    ASSERT_EQ(melody->getRhythmNotes()->getCount(), 1);
    EXPECT_EQ(rhythmNote->getMelodyNotes()->getCount(), 4);
    EXPECT_EQ(note(3)->getRhythmNote(), rhythmNote.get());
    EXPECT_EQ(note(2)->getRhythmSeparationState(), 2);
    // Detached before the scoped holder releases it.
    rhythmNote->detach();
}

// Groups

TEST_F(TRMelodySeparationTest, GroupsLeaveTrailingSilenceOutAndHaveOneMainNote)
{
    TRSourceWave* wave = makeDetectedWave(10.0);
    // Notes over [1.0, 1.4], [1.4, 2.0], [2.0, 2.6], [2.6, 3.0] and [3.0, 3.5]. Note 2 starts
    // silent and note 0 starts grouped with note 1.
    makeSegment(melody, wave, { { 1.0, 1.4 }, { 1.4, 2.0 }, { 2.0, 2.6 }, { 2.6, 3.0 }, { 3.0, 3.5 } });
    note(2)->_setNoteType(TRMelodyNote::kSilenceNote);
    note(0)->_setIsGroupedWithNextNote(true);
    struct Case {
        const char* what;
        std::vector<int32_t> notes;
        bool groups;
    };
    // Each refusal leaves fewer than two sung notes to group.
    const Case refusals[] {
        { "one note", { 1 }, false },
        { "a note and silence", { 1, 2 }, false },
    };
    for (const Case& c : refusals) {
        QFList* list = QFList::createWithObjects();
        for (int32_t i : c.notes)
            list->addObject(note(i));
        EXPECT_FALSE(melody->groupNotes(list)) << c.what;
    }
    EXPECT_FALSE(melody->groupNotes(nullptr));
    // [B, C, silence]: B with C, the silence left out; the note before is no longer joined.
    note(2)->_setNoteType(TRMelodyNote::kSoundNote);
    note(3)->_setNoteType(TRMelodyNote::kSilenceNote);
    melody->forgetHistory();
    // Notes 1 and 2 are grouped and silence 3 is left out. Note 0's link into the new group is
    // cleared.
    ASSERT_TRUE(melody->groupNotes(QFList::createWithObjects(note(1), note(2), note(3))));
    EXPECT_FALSE(note(0)->isGroupedWithNextNote());
    EXPECT_TRUE(note(1)->isGroupedWithNextNote());
    EXPECT_FALSE(note(2)->isGroupedWithNextNote());
    EXPECT_FALSE(note(3)->isGroupedWithNextNote());
    // Equal durations: the earlier is the main note.
    EXPECT_TRUE(note(1)->isNoteGroupMainNote());
    EXPECT_FALSE(note(2)->isNoteGroupMainNote());

    QFList* asked = QFList::createWithObjects(note(1), note(2), note(3));
    // Asking also trims the caller's list: the trailing silence is removed from it.
    EXPECT_TRUE(melody->hasGroupedNotes(asked));
    EXPECT_EQ(asked->getCount(), 2) << "the trailing silence left the caller's list";
    QFList* ungrouped = QFList::createWithObjects(note(4), note(3));
    EXPECT_FALSE(melody->hasGroupedNotes(ungrouped));
    // The list of note 4 and silence 3 shrinks to one entry.
    EXPECT_EQ(ungrouped->getCount(), 1);

    // Note 4 is in no group.
    EXPECT_FALSE(melody->makeMainNoteOfGroup(note(4)));
    EXPECT_FALSE(melody->makeMainNoteOfGroup(nullptr));
    // Making note 2 main takes the role from note 1.
    EXPECT_TRUE(melody->makeMainNoteOfGroup(note(2)));
    EXPECT_FALSE(note(1)->isNoteGroupMainNote());
    EXPECT_TRUE(note(2)->isNoteGroupMainNote());

    QFList* ofGroups = QFList::createWithObjects(note(2), note(4));
    // The input list is emptied. The answer holds the members of each given note's group, {1, 2},
    // and note 4 alone, in melody order.
    QFList* members = melody->getNoteGroupsOfNotes(ofGroups);
    EXPECT_EQ(ofGroups->getCount(), 0) << "consumed";
    ASSERT_EQ(members->getCount(), 3);
    EXPECT_EQ(members->getObjectAtIndex(0), note(1));
    EXPECT_EQ(members->getObjectAtIndex(1), note(2));
    EXPECT_EQ(members->getObjectAtIndex(2), note(4));

    QFList* single = QFList::createWithObjects(note(4));
    // A note outside any group is refused, and the list is emptied all the same.
    EXPECT_FALSE(melody->ungroupNotes(single)) << "no group of more than one note";
    EXPECT_EQ(single->getCount(), 0);
    QFList* toUngroup = QFList::createWithObjects(note(2));
    // Naming one member ungroups the whole group, so no note stays grouped or main.
    EXPECT_TRUE(melody->ungroupNotes(toUngroup));
    EXPECT_EQ(toUngroup->getCount(), 0);
    for (int32_t i = 0; i < 5; i++) {
        EXPECT_FALSE(note(i)->isGroupedWithNextNote()) << i;
        EXPECT_FALSE(note(i)->isNoteGroupMainNote()) << i;
    }
}

// Undo and redo

TEST_F(TRMelodySeparationTest, EveryEditIsOneStepUndoneAndRedone)
{
    // A time track is needed for the grid cut below.
    auto* timeTrack = QFAutorelease(QFNew<TRTimeTrack>());
    melody->setTimeTrack(timeTrack);
    TRSourceWave* wave = makeDetectedWave(20.0);
    // Segment A holds four notes over [1, 3] and segment B holds two notes over [3, 4], on a 20 s
    // wave.
    separationSegment(wave, "SSSS", 1.0, 0.5);
    separationSegment(wave, "SS", 3.0, 0.5);
    // Each edit acts on the state the previous one left redone, so indices refer to the melody as
    // it is by then.
    expectUndoAndRedo("a merge", [&] { ASSERT_NE(melody->mergeNotes(QFList::createWithObjects(note(1), note(2)), 0), nullptr); });
    expectUndoAndRedo("a cut", [&] { ASSERT_NE(melody->separateNote(note(0), 1.2, 0.0, 0), nullptr); });
    // 1536 quanta is half the quarter grid of 3072.
    expectUndoAndRedo("a cut at the grid", [&] { ASSERT_TRUE(melody->separateNotesAtGrid(1536, nullptr, QFList::createWithObjects(note(1), note(2)), 0.5)); });
    expectUndoAndRedo("a start move", [&] { ASSERT_NE(melody->moveNoteStartBy(note(1), 0.05, 0), nullptr); });
    expectUndoAndRedo("an end move in the source", [&] { ASSERT_TRUE(melody->moveNoteEndInSourceWaveBy(static_cast<TRMelodyNote*>(melody->getMelodyNotes()->getLastObject()), 0.3)); });
    expectUndoAndRedo("a group", [&] { ASSERT_TRUE(melody->groupNotes(QFList::createWithObjects(note(0), note(1)))); });
    expectUndoAndRedo("a rhythm state", [&] { ASSERT_TRUE(melody->setRhythmSeparationStateOfNotes(QFList::createWithObjects(note(1)), 1)); });
    // B's two notes stay last throughout, so count - 3 is A's last note and count - 2 is B's
    // first.
    const int32_t count = melody->getMelodyNotes()->getCount();
    selectSeparationNotes({ count - 3, count - 2 });
    // A selection across the A|B boundary joins exactly one pair of segments.
    expectUndoAndRedo("a join", [&] { ASSERT_EQ(melody->joinSegmentsOfSelection(), 1); });
    selectSeparationNotes({ count - 2 });
    // Splitting again at B's former first note, now inside the joined segment.
    expectUndoAndRedo("a split", [&] { ASSERT_TRUE(melody->splitSegmentAtSelection()); });
}

TEST_F(TRMelodySeparationTest, PitchCutsAreUndoneAndRedone)
{
    const std::vector<std::vector<double>> curves = separationPitchCurves();
    if (curves.empty())
        GTEST_SKIP() << "python3 with numpy is not available";
    makeSegment(melody, separationPitchWave(curves[0]), { { 1.0, 2.2 } });
    note(0)->updateAnalysisValues();
    // The pitch cut is one undoable step like the others.
    expectUndoAndRedo("pitch changes", [&] { ASSERT_NE(melody->separateNoteAtPitchChanges(QFList::createWithObjects(note(0)), 0), nullptr); });
    // expectUndoAndRedo leaves the cut redone; this undo returns to the single note.
    melody->undo();
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 1);
    // A second segment on the glide curve's wave becomes note 1.
    makeSegment(melody, separationPitchWave(curves[1]), { { 1.0, 2.2 } });
    note(1)->updateAnalysisValues();
    expectUndoAndRedo("glides", [&] { ASSERT_NE(melody->separateNoteAtPitchGlides(QFList::createWithObjects(note(1)), 0), nullptr); });
}

} // namespace FENNIC_TEST_UNIT
