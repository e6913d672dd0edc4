// The selection queries of a melody (through the selected child reps of its current rep), the
// notes in a time range or on the score, and the segments and source waves of notes.
#include "Common/Model/Melody/TRMelody.h"

#include "../Notes/TRNoteTestSupport.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Code given to initWithItem for the melody's rep.
constexpr int32_t kSelectionMelodyRepCode = 1;
// Code given to initWithItem for each note's child rep.
constexpr int32_t kSelectionNoteRepCode = 19;

/** A melody of notes that are sung (S) or silent (-), each 0.5 s from 1 s on, in one segment
 *  per run of letters between bars ("SS|-S"), shown by a current rep with a child per note. */
class TRMelodySelectionTest : public TRNoteFixture {
protected:
    // The rep is dropped first, then pending recomputations run, and only then does the base
    // fixture tear down.
    void TearDown() override
    {
        dropRep();
        TRMelody::processPendingRecomputations();
        TRNoteFixture::TearDown();
    }

    // Detaches and releases the current rep. Nulling the pointer afterwards lets a later call skip
    // the detach.
    void dropRep()
    {
        if (melodyRep)
            melodyRep->detach();
        QFRelease(melodyRep);
        melodyRep = nullptr;
    }

    /** A new melody of the pattern in place of the one built before. */
    void rebuild(const std::string& pattern)
    {
        // Order matters: rep first, then pending recomputations, then history, and only then is
        // the old melody released and replaced.
        dropRep();
        TRMelody::processPendingRecomputations();
        melody->forgetHistory();
        QFRelease(melody);
        melody = QFNew<TRTestMelody>();
        build(pattern);
    }

    // Parses the pattern into segments on one shared wave. For "S|-S": note 0 spans [1.0, 1.5] in
    // the first segment. The bar flushes it. Note 1 [1.5, 2.0] and note 2 [2.0, 2.5] form the
    // second segment, with note 1 made silent. Bars do not advance time.
    void build(const std::string& pattern)
    {
        // One 60 s wave holds every segment of the pattern.
        TRSourceWave* wave = makeDetectedWave(60.0);
        std::vector<TRNoteSpan> spans;
        std::string kinds;
        double start = 1.0;
        // Turns the spans gathered since the last bar into one segment, then marks its silences by
        // their offset from the segment's first melody index.
        auto flush = [&] {
            // A leading, trailing or doubled bar leaves an empty run, which makes no segment.
            if (spans.empty())
                return;
            // The melody index the new segment's first note will take, counted before makeSegment
            // adds to the melody.
            const int32_t first = melody->getMelodyNotes()->getCount();
            makeSegment(melody, wave, spans);
            for (size_t i = 0; i < kinds.size(); i++) {
                if (kinds[i] == '-')
                    note(first + static_cast<int32_t>(i))->_setNoteType(TRMelodyNote::kSilenceNote);
            }
            spans.clear();
            kinds.clear();
        };
        for (char c : pattern) {
            if (c == '|') {
                flush();
                continue;
            }
            spans.emplace_back(start, start + 0.5);
            kinds += c;
            start += 0.5;
        }
        flush();
        melody->forgetHistory();
        // One child rep is added per note in melody order, so child index i shows note i; select()
        // relies on this.
        melodyRep = QFNew<WBDisplayRep>()->initWithItem(melody, kSelectionMelodyRepCode);
        melodyRep->makeChildRepList();
        for (int32_t i = 0; i < melody->getMelodyNotes()->getCount(); i++) {
            // The scoped holder releases the creation reference when each iteration ends.
            QFScopedRelease<WBDisplayRep> child(QFNew<WBDisplayRep>()->initWithItem(note(i), kSelectionNoteRepCode));
            melodyRep->addChildRep(child.get());
        }
        // Making this the current rep is what lets the melody's selection queries read the child
        // selection.
        melody->setCurrentRep(melodyRep);
    }

    // Deselecting first makes each call replace the selection. Indices are selected in the order
    // given, duplicates included, as the first case uses.
    void select(const std::vector<int32_t>& indices)
    {
        melodyRep->deselectAllChildReps();
        for (int32_t index : indices)
            melodyRep->selectChildRep(static_cast<WBDisplayRep*>(melodyRep->getChildReps()->getObjectAtIndex(index)));
    }

    // Maps a result list back to melody indices. A null list gives an empty vector, so tests can
    // compare a nullptr answer like an empty one.
    std::vector<int32_t> indicesOf(QFList* notes)
    {
        std::vector<int32_t> indices;
        for (int32_t i = 0; notes && i < notes->getCount(); i++)
            indices.push_back(melody->getMelodyNotes()->getIndexOfObjectIdenticalTo(notes->getObjectAtIndex(i)));
        return indices;
    }

    WBDisplayRep* melodyRep = nullptr;
};

} // namespace

TEST_F(TRMelodySelectionTest, TheSelectionQueriesTrimAndWidenTheSelectedNotes)
{
    struct Case {
        const char* what;
        const char* pattern;
        std::vector<int32_t> selected;
        std::function<QFList*(TRMelody*)> query;
        std::vector<int32_t> expected;
    };
    // Traces: "S-S" with {1,2} drops silence 1, since note 0 precedes it in its segment. "S|-S"
    // keeps it, since it opens its segment. "--S" with {0,1} drops 0 and keeps 1. "-S-S-" with
    // {0,4} keeps the inner silence 2 but drops both ends. "SS|SS|S" with {2} gives segment two,
    // {2,3}.
    const Case cases[] {
        { "selected notes come in melody order, once", "SSSS", { 3, 1, 3 }, [](TRMelody* m) { return m->getSelectedMelodyNotes(); }, { 1, 3 } },
        { "a leading silence with a previous note in its segment goes", "S-S", { 1, 2 },
          [](TRMelody* m) { return m->getSelectedNotes(false); }, { 2 } },
        { "a leading silence that opens its segment stays", "S|-S", { 1, 2 }, [](TRMelody* m) { return m->getSelectedNotes(false); },
          { 1, 2 } },
        { "the flag appends the silences that follow, not the sung note after them", "SS--S", { 1 },
          [](TRMelody* m) { return m->getSelectedNotes(true); }, { 1, 2, 3 } },
        { "leading silence goes while more than one note is left", "--S", { 0, 1, 2 },
          [](TRMelody* m) { return m->getSelectedNotesWithoutLeadingSilence(); }, { 2 } },
        { "silence alone stays", "--S", { 0, 1 }, [](TRMelody* m) { return m->getSelectedNotesWithoutLeadingSilence(); }, { 1 } },
        { "the range holds the unselected note between", "SSS", { 0, 2 },
          [](TRMelody* m) { return m->_getMelodyNotesInSelectionRange(false); }, { 0, 1, 2 } },
        { "only the ends of the range lose their silence", "-S-S-", { 0, 4 },
          [](TRMelody* m) { return m->_getMelodyNotesInSelectionRange(false); }, { 1, 2, 3 } },
        { "silence is kept with the flag", "-S-S-", { 0, 4 }, [](TRMelody* m) { return m->_getMelodyNotesInSelectionRange(true); },
          { 0, 1, 2, 3, 4 } },
        { "unselected: everything but the selection and its following silence", "SS-S", { 1 },
          [](TRMelody* m) { return m->getUnselectedNotes(); }, { 0, 3 } },
        { "the notes of the selection's segments", "SS|SS|S", { 2 }, [](TRMelody* m) { return m->getNotesOfWaveSegments(nullptr); },
          { 2, 3 } },
    };
    for (const Case& c : cases) {
        // A fresh melody and rep per case, since the patterns differ.
        rebuild(c.pattern);
        select(c.selected);
        EXPECT_EQ(indicesOf(c.query(melody)), c.expected) << c.what;
    }
}

TEST_F(TRMelodySelectionTest, WithoutASelectionTheQueriesAnswerNothingAndTheFirstNoteStandsIn)
{
    build("SSS");
    // The answers must be the same with no current rep and with a rep that has nothing selected.
    for (bool withRep : { false, true }) {
        melody->setCurrentRep(withRep ? melodyRep : nullptr);
        EXPECT_EQ(melody->getSelectedMelodyNotes()->getCount(), 0);
        EXPECT_EQ(melody->getSelectedNotes(true)->getCount(), 0);
        EXPECT_EQ(melody->_getMelodyNotesInSelectionRange(true)->getCount(), 0);
        EXPECT_EQ(melody->getNotesOnSelectedStep(), nullptr);
        EXPECT_EQ(melody->getNotesOnSelectedPitchClass(), nullptr);
        EXPECT_EQ(melody->getNotesAtSelectedBarPositions(), nullptr);
        // With nothing selected, the first note of the melody is returned in place of a selection.
        EXPECT_EQ(melody->getFirstSelectedNote(), note(0));
        double start = -1.0;
        double end = -1.0;
        melody->getTimeRangeOfSelection(&start, &end);
        // Start and end were preset to -1, so reading 0 shows the method wrote both.
        EXPECT_EQ(start, 0.0);
        EXPECT_EQ(end, 0.0);
    }
    // Selected out of order. Notes 2 [2.0, 2.5] and 1 [1.5, 2.0] give a range of 1.5 to 2.5, and
    // the first selected note is the earlier one in the melody.
    select({ 2, 1 });
    double start = 0.0;
    double end = 0.0;
    melody->getTimeRangeOfSelection(&start, &end);
    EXPECT_NEAR(start, 1.5, 1e-9);
    EXPECT_NEAR(end, 2.5, 1e-9);
    EXPECT_EQ(melody->getFirstSelectedNote(), note(1));
}

TEST_F(TRMelodySelectionTest, StepAndPitchClassCompareSungNotesOnly)
{
    build("SSS-S");
    // Tonal meaning is turned on before the step and pitch-class queries are asked.
    melody->_setNotesHaveTonalMeaning(true);
    // Pitches 6000, 7200 (an octave up), 6100, silence at 6000, 6000.
    note(1)->_setPitchOffset(1200.0f);
    note(2)->_setPitchOffset(100.0f);
    select({ 0 });
    // Same step means the same pitch. Note 4 matches; note 3 sits at 6000 but is silent; note 1 is
    // an octave away.
    EXPECT_EQ(indicesOf(melody->getNotesOnSelectedStep()), (std::vector<int32_t> { 0, 4 }));
    // The same pitch class admits note 1 (7200, 1200 cents up) but not note 2 (6100).
    EXPECT_EQ(indicesOf(melody->getNotesOnSelectedPitchClass()), (std::vector<int32_t> { 0, 1, 4 }));
    select({ 0, 2 });
    // The step query wants exactly one selected note; the bar-position query below works with
    // notes 0 and 2 both selected.
    EXPECT_EQ(melody->getNotesOnSelectedStep(), nullptr) << "one note must be selected";
    // Positions in bar: only sung notes count, on both sides.
    note(0)->_setCurrentQuantaPositionInBar(0);
    note(1)->_setCurrentQuantaPositionInBar(3072);
    note(2)->_setCurrentQuantaPositionInBar(6144);
    note(3)->_setCurrentQuantaPositionInBar(0);
    note(4)->_setCurrentQuantaPositionInBar(6144);
    // The selected sung notes sit at 0 and 6144. Note 4 at 6144 matches, while silence 3 at 0 is
    // left out.
    EXPECT_EQ(indicesOf(melody->getNotesAtSelectedBarPositions()), (std::vector<int32_t> { 0, 2, 4 }));
}

TEST_F(TRMelodySelectionTest, NotesEnclosedByNotesSpanTheirMelodyIndices)
{
    build("SSSS");
    // An empty list encloses nothing.
    EXPECT_EQ(melody->getAllNotesEnclosedByNotes(QFAutorelease(QFNew<QFList>()))->getCount(), 0);
    EXPECT_EQ(indicesOf(melody->getAllNotesEnclosedByNotes(QFList::createWithObjects(note(2)))), (std::vector<int32_t> { 2 }));
    QFScopedRelease<TRMelodyNote> stranger(QFNew<TRMelodyNote>());
    // The answer spans from the lowest to the highest melody index among the given notes, here 1
    // to 3. The order given does not matter, and a note not in the melody is passed over.
    EXPECT_EQ(indicesOf(melody->getAllNotesEnclosedByNotes(QFList::createWithObjects(note(3), stranger.get(), note(1)))),
              (std::vector<int32_t> { 1, 2, 3 }));
    // A list holding only a foreign note yields an empty list.
    EXPECT_EQ(melody->getAllNotesEnclosedByNotes(QFList::createWithObjects(stranger.get()))->getCount(), 0);
}

TEST_F(TRMelodySelectionTest, BothTimeRangeFormsFindTheirNotes)
{
    // Note 0 [1.0, 1.5] and note 3 [2.5, 3.0] are silent; notes 1 [1.5, 2.0] and 2 [2.0, 2.5] are
    // sung.
    build("-SS-");
    // Start and end form: every note meeting the range, one silence dropped at each end.
    EXPECT_EQ(indicesOf(melody->getNotesInTimeRange(0.0, 10.0)), (std::vector<int32_t> { 1, 2 }));
    // 1.2 to 1.7 meets silence 0 and note 1; the silence at the start is dropped.
    EXPECT_EQ(indicesOf(melody->getNotesInTimeRange(1.2, 1.7)), (std::vector<int32_t> { 1 }));
    // Note 1 starts exactly at the range end of 1.5 and is not in the result.
    EXPECT_EQ(melody->getNotesInTimeRange(1.0, 1.5)->getCount(), 0) << "the lone silent hit goes";
    // The fraction form reads the range's cover of each note instead.
    EXPECT_EQ(indicesOf(melody->getNotesInTimeRange(1.2, 1.7, 1.0)), (std::vector<int32_t> { 0 }));
    // Mostly: a quarter of each note on either side must lie inside.
    EXPECT_EQ(indicesOf(melody->getNotesMostlyInTimeRange(1.6, 2.6, 0.25)), (std::vector<int32_t> { 1, 2 }));
    // At 1.6 to 2.6, note 1 lies 0.4 of 0.5 s inside (0.8) and note 2 lies wholly inside. At 1.9
    // to 2.6, note 1 has only 0.1 s inside (0.2 < 0.25) and drops out. Silence 3 is 0.2 inside in
    // both.
    EXPECT_EQ(indicesOf(melody->getNotesMostlyInTimeRange(1.9, 2.6, 0.25)), (std::vector<int32_t> { 2 }));
}

TEST_F(TRMelodySelectionTest, TwoSilencesAloneInATimeRangeLeaveNothing)
{
    // Notes 1 [1.5, 2.0] and 2 [2.0, 2.5] are the silences.
    build("S--S");
    // 1.6 to 2.4 meets only the two silences.
    EXPECT_EQ(melody->getNotesInTimeRange(1.6, 2.4)->getCount(), 0);
}

TEST_F(TRMelodySelectionTest, NotesOnTheScoreAreFoundByTheirRanges)
{
    // Score positions become 0, 3072, 6144 and 9216; index 1 is silent.
    build("S-SS");
    for (int32_t i = 0; i < 4; i++)
        note(i)->_setCurrentScorePositionQuanta(3072 * i);
    // Score lengths run to the next note's position: note 0 covers [0, 3072).
    EXPECT_EQ(indicesOf(melody->getNotesOverlappingQuanta(3000, 6200)), (std::vector<int32_t> { 0, 2 }));
    // Only note 2 starts inside 3000 to 6200. Silence 1 at 3072 is not counted.
    EXPECT_EQ(indicesOf(melody->getNotesStartingInQuanta(3000, 6200)), (std::vector<int32_t> { 2 }));
    // Silence 1 starts at 3072 but never counts. Note 2 starts at 6144, the range's upper end, and
    // is not counted either.
    EXPECT_EQ(melody->getNotesStartingInQuanta(3072, 6144)->getCount(), 0) << "a silence never counts";
}

TEST_F(TRMelodySelectionTest, SegmentsAndSourceWavesOfNotesComeOnceInOrder)
{
    // Two segments on one wave: notes 0 and 1, then note 2.
    build("SS|S");
    QFScopedRelease<TRMelodyNote> loose(QFNew<TRMelodyNote>());
    QFList* notes = QFList::createWithObjects(note(2), note(0), loose.get(), note(1));
    // Segments come in order of first appearance. Note 2's segment comes first, then note 0's,
    // then null for the loose note. Note 1 shares note 0's segment and adds nothing.
    QFList* segments = melody->getWaveSegmentsOfNotes(notes);
    ASSERT_EQ(segments->getCount(), 3);
    EXPECT_EQ(segments->getObjectAtIndex(0), note(2)->getWaveSegment());
    EXPECT_EQ(segments->getObjectAtIndex(1), note(0)->getWaveSegment());
    EXPECT_EQ(segments->getObjectAtIndex(2), nullptr) << "a note without segment adds null once";
    EXPECT_EQ(melody->getFirstWaveSegment(), note(0)->getWaveSegment());
    // Both segments share one wave, and the loose note adds no wave, so a single wave comes back.
    QFList* waves = melody->getSourceWavesOfNotes(notes);
    ASSERT_EQ(waves->getCount(), 1);
    EXPECT_EQ(waves->getObjectAtIndex(0), note(0)->getWaveSegment()->getSourceWave());
}

} // namespace FENNIC_TEST_UNIT
