// Score positions of a wave's notes found freely and on a quantize grid, checked against the
// ticks of a Standard MIDI File that mido writes and times; silence notes between neighbours;
// straight time handles and the whole-file coverage.
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "SourceWaves/TRSourceWaveTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

/** A detected wave of the duration without a sound file, holding sounding notes that start
 *  and are anchored at the times, each ending where the next starts (the last 0.5 s later). */
class TRSourceWaveScorePositionsTest : public testing::Test {
protected:
    // Builds an autoreleased wave of duration × 44100 samples at 44100 Hz and marks it detected.
    // Each note ends at the next time, so ascending times tile without gaps: { 0.5, 1.0 } gives
    // notes 0.5–1.0 and 1.0–1.5.
    TRSourceWave* waveWithNotesAt(const std::vector<double>& times, double duration = 30.0)
    {
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        wave->setSampleCountAndRate(static_cast<int32_t>(duration * 44100.0), 44100.0);
        wave->setDetected(true);
        for (size_t i = 0; i < times.size(); i++) {
            // The i + 1 bound keeps the read inside the vector; only the last note falls back to
            // the fixed half second.
            const double end = i + 1 < times.size() ? times[i + 1] : times[i] + 0.5;
            addNote(wave, times[i], end, TRMelodyNote::kSoundNote);
        }
        return wave;
    }

    // Makes a note with pitch value 6000 whose start and anchor are both the start time. The
    // scoped release drops this function's reference, so the returned pointer stays usable only
    // while the wave keeps the note.
    static TRMelodyNote* addNote(TRSourceWave* wave, double start, double end, int32_t type)
    {
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start, end));
        // The type is set after the detected values so the caller's kind (sound, silence or noise)
        // is what the note carries.
        note->_setNoteType(type);
        wave->addNote(note.get());
        // The handle reaches the next note's anchor, as detection leaves it.
        note->getTimeHandle()->getBezierSegment()->setLine(start, start, end, end);
        return note.get();
    }

    // Reads the original score position of every note in list order, in quanta, for whole-vector
    // comparisons.
    static std::vector<int32_t> origPositions(TRSourceWave* wave)
    {
        std::vector<int32_t> positions;
        for (int32_t i = 0; i < wave->getNotes()->getCount(); i++)
            positions.push_back(static_cast<TRMelodyNote*>(wave->getNotes()->getObjectAtIndex(i))->getOrigScorePositionQuanta());
        return positions;
    }

    // Casts without a check, so the index must lie inside the wave's note list.
    static TRMelodyNote* noteAt(TRSourceWave* wave, int32_t index)
    {
        return static_cast<TRMelodyNote*>(wave->getNotes()->getObjectAtIndex(index));
    }
};

// The script writes a file of 480 ticks per quarter at 120 per minute, 90 from bar 3, with
// quarter, eighth and sixteenth rhythms, reads it back and prints each note's tick and the
// seconds mido computes from the file's tempo map.
const char* const kMidoRhythmScript = R"PY(
import sys, mido
path = sys.argv[1]
bars = [[480, 480, 240, 240, 480], [120, 120, 120, 120, 240, 240, 480, 480],
        [480, 240, 240, 120, 120, 240, 480], [240, 120, 120, 480, 960]]
track = mido.MidiTrack()
track.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
pending = 0
for index, bar in enumerate(bars):
    if index == 2:
        track.append(mido.MetaMessage('set_tempo', tempo=666667, time=pending))
        pending = 0
    for length in bar:
        track.append(mido.Message('note_on', note=60, velocity=90, time=pending))
        track.append(mido.Message('note_off', note=60, velocity=0, time=length))
        pending = 0
song = mido.MidiFile(ticks_per_beat=480)
song.tracks.append(track)
song.save(path)
read = mido.MidiFile(path)
tempo, ticks, seconds = 500000, 0, 0.0
for message in read.tracks[0]:
    ticks += message.time
    seconds += mido.tick2second(message.time, read.ticks_per_beat, tempo)
    if message.type == 'set_tempo':
        tempo = message.tempo
    elif message.type == 'note_on' and message.velocity > 0:
        print(ticks, repr(seconds))
)PY";

// One note-on as the script prints it: the absolute tick from the file's start, and mido's seconds
// for that tick. At 480 ticks per quarter and 120 per minute, tick 480 is 0.5 s; the four bars
// each sum to 1920 ticks, so the tempo change falls at tick 3840, which is 4.0 s.
struct TRMidoNote {
    int32_t tick;
    double seconds;
};

// Runs the script in the scratch folder with the MIDI path as its argument and reads back the
// printed tick and seconds pairs.
std::vector<TRMidoNote> midoRhythm(QFScratchFolder& folder)
{
    std::vector<TRMidoNote> notes;
    std::istringstream lines(pythonOutput(kMidoRhythmScript, folder.path(), { folder / "rhythm.mid" }));
    TRMidoNote note {};
    // Reading stops at the first line that does not parse, so missing or failed Python output
    // gives fewer than the 25 notes (5 + 8 + 7 + 5) that the caller asserts.
    while (lines >> note.tick >> note.seconds)
        notes.push_back(note);
    return notes;
}

} // namespace

// The rows trace 3072 quanta to a quarter. 4608 is a dotted quarter on the eighth level 1536, 1024
// sits on the triplet eighth, and 6144 still gives 3072, as 0 does. 1 and 3075 only fit levels 1
// and 3, and -1536 gives the same level as 1536.
TEST_F(TRSourceWaveScorePositionsTest, GridLevelsFollowPositionsTripletGridsAndBarDefinitions)
{
    const struct {
        int32_t position;
        int32_t level;
    } positions[] = { { 4608, 1536 }, { 1024, 1024 }, { 0, 3072 }, { 6144, 3072 }, { 3840, 768 }, { 2560, 512 },
                      { 1, 1 },       { 3075, 3 },    { -1536, 1536 } };
    // Each mismatch is reported with the position it came from.
    for (const auto& row : positions)
        EXPECT_EQ(TRSourceWave::getGridLevelForPosition(row.position), row.level) << row.position;

    // A triplet grid of 1024 turns the sixteenth level 768 into 512, but it leaves the quarter and
    // a level already at 512 unchanged. Grids 0 and 1536 pass 768 through.
    const struct {
        int32_t grid;
        int32_t level;
        int32_t adjusted;
    } triplets[] = { { 0, 768, 768 }, { 1024, 768, 512 }, { 1024, 3072, 3072 }, { 1536, 768, 768 }, { 1024, 512, 512 } };
    for (const auto& row : triplets)
        EXPECT_EQ(TRSourceWave::getTripletAdjustedLevel(row.grid, row.level), row.adjusted) << row.grid << " " << row.level;

    // The first definition of a new track is the 4/4 bar that the rows below use. The nullptr row
    // shows that 768 comes back unchanged without a definition.
    QFScopedRelease<TRTimeTrack> track(QFNew<TRTimeTrack>());
    TRBarTimeDefinition* fourFour = track->getFirstDefinition();
    // On grid 0 a quarter splits to an eighth. On a triplet grid of 1024, quarters and eighths go
    // to 1024, and on an eighth grid a quarter goes to 1536. Level 1 stays at 1 on every grid.
    const struct {
        TRBarTimeDefinition* definition;
        int32_t level;
        int32_t grid;
        int32_t finer;
    } finer[] = {
        { fourFour, 3072, 0, 1536 }, { fourFour, 1, 0, 1 },       { nullptr, 768, 0, 768 },
        { fourFour, 3072, 1024, 1024 }, { fourFour, 1536, 1024, 1024 }, { fourFour, 3072, 1536, 1536 },
        { fourFour, 1, 1024, 1 },
    };
    for (const auto& row : finer)
        EXPECT_EQ(TRSourceWave::getNextFinerLevel(row.definition, row.level, row.grid), row.finer) << row.level << " " << row.grid;
    // The signature changes the definition in place, so fourFour now points at a 6/8 bar.
    track->setSignatureOfDefinition(fourFour, 6, 8);
    // Six eighths group into dotted quarters, which split into three.
    const int32_t group = fourFour->getBeatGroupQuanta();
    // 4608 is 1.5 × 3072, the dotted quarter of the comment above.
    EXPECT_EQ(group, 4608);
    EXPECT_EQ(TRSourceWave::getNextFinerLevel(fourFour, group, 0), 1536);
}

TEST_F(TRSourceWaveScorePositionsTest, NotesAtTheTimesOfAMidiFileGetItsTicksFreelyAndOnAnEighthGrid)
{
    QFScratchFolder folder;
    const std::vector<TRMidoNote> rhythm = midoRhythm(folder);
    ASSERT_EQ(rhythm.size(), 25u) << "python3 with mido is needed";
    // Grid 0 is free placement and 1536 is the eighth grid; both passes expect the same ticks,
    // sixteenths included.
    for (const int32_t grid : { 0, 1536 }) {
        std::vector<double> times;
        for (const TRMidoNote& note : rhythm)
            times.push_back(note.seconds);
        TRSourceWave* wave = waveWithNotesAt(times);
        TRTimeTrack* track = wave->getTimeTrack();
        // Adds a tempo change at 4 s, where the script's second set_tempo falls after two bars at
        // 120.
        track->toggleTempoChangeAtTime(false, 4.0);
        track->setTempoOfBarDefinition(track->getLastDefinition(), 90.0, true);
        // Three bars of 12288 quanta: two at 120 take 4 s, and the third at 90 takes 4 × 2/3 s,
        // which gives 4 + 8/3 s.
        ASSERT_DOUBLE_EQ(track->getTimeForQuanta(3 * 12288), 4.0 + 8.0 / 3.0);

        wave->findScoreNotePositions(wave->getNotes(), wave->getNotes(), track, grid, true, false);
        const std::vector<int32_t> positions = origPositions(wave);
        for (size_t i = 0; i < rhythm.size(); i++) {
            // The factor is 3072 quanta per 480 ticks; every tick here is a multiple of 120, so
            // tick 120 maps exactly to 768.
            EXPECT_EQ(positions[i], rhythm[i].tick * 3072 / 480) << "grid " << grid << " note " << i;
            // After the call the current score position equals the original one for every note.
            EXPECT_EQ(noteAt(wave, static_cast<int32_t>(i))->getCurrentScorePositionQuanta(), positions[i]);
        }
    }
}

TEST_F(TRSourceWaveScorePositionsTest, FreeModeRefinesCoarseLevelsAndStepsBackToFinerOnes)
{
    // 0.1 s before an eighth at 120 per minute is too far for the eighth: a sixteenth it is.
    TRSourceWave* far = waveWithNotesAt({ 1.4, 1.5953125, 2.6 });
    // At 120 per minute a second is 6144 quanta. 1.4 s lands on 8448 (1.375 s), 1.5953125 s on the
    // sixteenth 9984 (1.625 s), and 2.6 s on the quarter at 15360 (2.5 s).
    far->findScoreNotePositions(far->getNotes(), far->getNotes(), far->getTimeTrack(), 0, true, false);
    EXPECT_EQ(origPositions(far), (std::vector<int32_t> { 8448, 9984, 15360 }));

    // 300 quanta either side of a sixteenth: both fall onto it, so the first is placed again on
    // thirty-seconds and the second follows on them.
    TRSourceWave* pair = waveWithNotesAt({ 1.076171875, 1.173828125, 2.0 });
    // 6612 and 7212 quanta straddle the sixteenth at 6912. The results 6528 and 7296 lie one
    // thirty-second (384) either side of it.
    pair->findScoreNotePositions(pair->getNotes(), pair->getNotes(), pair->getTimeTrack(), 0, true, false);
    EXPECT_EQ(origPositions(pair), (std::vector<int32_t> { 6528, 7296, 12288 }));

    // Two notes at one time cannot be ordered on any level: the walk ends and says so.
    TRSourceWave* same = waveWithNotesAt({ 1.0, 1.0 + 1e-9, 2.0 });
    // The error only shows in printed output, so stdout is captured around the call.
    testing::internal::CaptureStdout();
    same->findScoreNotePositions(same->getNotes(), same->getNotes(), same->getTimeTrack(), 0, true, false);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Note 1: position error!"), std::string::npos) << log;
    // Both colliding notes keep the same point, 6144, and the third note still gets its own.
    EXPECT_EQ(origPositions(same), (std::vector<int32_t> { 6144, 6144, 12288 }));
}

TEST_F(TRSourceWaveScorePositionsTest, FreeModeWalksOnPastTheSelectionOnlyWhileNotesCollide)
{
    // At 120 per minute the times 0.5, 1.0, 1.5 and 2.0 s are 3072, 6144, 9216 and 12288 quanta.
    TRSourceWave* wave = waveWithNotesAt({ 0.5, 1.0, 1.5, 2.0 });
    TRTimeTrack* track = wave->getTimeTrack();
    noteAt(wave, 0)->setOrigScorePosition(track, 3072, true);
    noteAt(wave, 2)->setOrigScorePosition(track, 6144, true);
    noteAt(wave, 3)->setOrigScorePosition(track, 99999, true);
    // Only note 1 is selected. It takes 6144, which collides with note 2's preset 6144, so note 2
    // is placed again at 9216. Note 3's 99999 does not collide and is kept.
    wave->findScoreNotePositions(wave->getNotes(), QFList::createWithObjects(noteAt(wave, 1)), track, 0, true, false);
    EXPECT_EQ(origPositions(wave), (std::vector<int32_t> { 3072, 6144, 9216, 99999 }));
}

TEST_F(TRSourceWaveScorePositionsTest, QuantizeModeGivesAPointToTheNearerNoteAndTheOtherAFinerOne)
{
    // Both lie nearest the eighth at 1536 quanta; the later one is nearer and takes it.
    TRSourceWave* wave = waveWithNotesAt({ 0.0, 0.23, 0.26, 1.0 });
    // At 6144 quanta per second, 0.23 s is about 1413 and 0.26 s about 1597. The eighth at 1536 is
    // 61 away from the later note and 123 from the earlier one.
    wave->findScoreNotePositions(wave->getNotes(), wave->getNotes(), wave->getTimeTrack(), 1536, true, false);
    // The losing note goes 192 quanta earlier, a sixty-fourth of 3072 / 16.
    EXPECT_EQ(origPositions(wave), (std::vector<int32_t> { 0, 1536 - 192, 1536, 6144 }));
}

TEST_F(TRSourceWaveScorePositionsTest, SilenceNotesLieBetweenTheirNeighboursOnMultiplesOfThree)
{
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSampleCountAndRate(44100 * 10, 44100.0);
    wave->setDetected(true);
    TRTimeTrack* track = wave->getTimeTrack();
    TRMelodyNote* first = addNote(wave, 1.0, 1.1, TRMelodyNote::kSoundNote);
    TRMelodyNote* between = addNote(wave, 1.1, 1.15, TRMelodyNote::kSilenceNote);
    TRMelodyNote* second = addNote(wave, 1.2, 1.9, TRMelodyNote::kSoundNote);
    TRMelodyNote* after = addNote(wave, 1.9, 2.6, TRMelodyNote::kNoiseNote);
    first->setOrigScorePosition(track, 3072, true);
    second->setOrigScorePosition(track, 3078, true);
    // 3075 is the only multiple of three strictly between 3072 and 3078.
    wave->setSilentNoteQuanta(wave->getNotes(), wave->getNotes(), track, true, false);
    EXPECT_EQ(between->getOrigScorePositionQuanta(), 3075);
    // Only a note before: where that note's span ends after its position (0.7 s after 3078 quanta).
    const int32_t expected = track->getQuantaForTime(track->getTimeForQuanta(3078) + 0.7, 1, nullptr);
    // Rounds to a multiple of three: a remainder of 1 steps down and a remainder of 2 steps up, so
    // 3079 becomes 3078 and 3080 becomes 3081.
    const int32_t rounded = expected % 3 == 1 ? expected - 1 : (expected % 3 == 2 ? expected + 1 : expected);
    EXPECT_EQ(after->getOrigScorePositionQuanta(), rounded);
    EXPECT_EQ(rounded % 3, 0);

    // Neighbours too close to fit a silence between them leave it out of order, and the log says so.
    second->setOrigScorePosition(track, 3074, true);
    testing::internal::CaptureStdout();
    // Only the silence note is selected, so only its placement is retried.
    wave->setSilentNoteQuanta(wave->getNotes(), QFList::createWithObjects(between), track, true, false);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("NOTES AT SAME POS!"), std::string::npos) << log;
}

TEST_F(TRSourceWaveScorePositionsTest, UpdatingScorePositionsUsesTheWavesTrackOnEighths)
{
    TRSourceWave* wave = waveWithNotesAt({ 0.5, 0.76, 1.24, 2.0 });
    // With no track given, the wave's own track is used. 0.76 s is about 4669 quanta, which falls
    // to the eighth 4608, and 1.24 s is about 7618, which rises to 7680.
    wave->updateScorePositions(wave->getNotes(), nullptr);
    EXPECT_EQ(origPositions(wave), (std::vector<int32_t> { 3072, 4608, 7680, 12288 }));

    // Only the reference note moves, to its place on the faster track.
    QFScopedRelease<TRTimeTrack> faster(QFNew<TRTimeTrack>());
    // At 240 per minute a second is 12288 quanta, so note 3 at 2.0 s lands at 24576.
    faster->setTempoOfBarDefinition(faster->getFirstDefinition(), 240.0, true);
    wave->updateScorePositionsWithTimeTrack(faster.get(), QFList::createWithObjects(noteAt(wave, 3)), wave->getNotes(), 3072, false);
    EXPECT_EQ(noteAt(wave, 3)->getOrigScorePositionQuanta(), 24576);
    EXPECT_EQ(noteAt(wave, 0)->getOrigScorePositionQuanta(), 3072);
}

TEST_F(TRSourceWaveScorePositionsTest, TimeHandlesRunStraightWithArmsByRatioAndLimit)
{
    TRSourceWave* wave = waveWithNotesAt({ 0.0, 1.0, 1.5 });
    // The return value counts the notes whose handles were set.
    EXPECT_EQ(wave->setNoteTimeHandles(wave->getNotes(), 0.3, 0.2, 0.2, 0.1), 3);
    const struct {
        double start, control, backControl, end;
    } expected[] = { { 0.0, 0.2, 0.9, 1.0 }, { 1.0, 1.15, 1.4, 1.5 }, { 1.5, 1.65, 1.9, 2.0 } };
    for (int32_t i = 0; i < 3; i++) {
        // The handles are straight lines (x equals y), so reading x for one point and y for
        // another checks the same value.
        WBBezierSegment* segment = noteAt(wave, i)->getTimeHandle()->getBezierSegment();
        EXPECT_DOUBLE_EQ(segment->getStartPoint().x, expected[i].start);
        EXPECT_DOUBLE_EQ(segment->getStartControlPoint().y, expected[i].control);
        EXPECT_DOUBLE_EQ(segment->getEndControlPoint().x, expected[i].backControl);
        EXPECT_DOUBLE_EQ(segment->getEndPoint().y, expected[i].end);
        // The stored start limit is the given 0.2 scaled by 1.4142.
        EXPECT_FLOAT_EQ(noteAt(wave, i)->getTimeHandleStartControlLimit(), 0.2f * 1.4142f);
        EXPECT_FLOAT_EQ(noteAt(wave, i)->getTimeHandleEndControlRatio(), 0.2f);
    }
    EXPECT_EQ(wave->setNoteTimeHandles(QFList::getEmptyList(), 0.3, 0.2, 0.2, 0.1), 0);
}

TEST_F(TRSourceWaveScorePositionsTest, WholeFileCoverageExtendsOrPadsTheEdgeNotes)
{
    const struct {
        double firstStart, lastEnd;
        int32_t count;
        bool silenceFirst, silenceLast;
    } cases[] = { { 0.15, 3.9, 2, false, false }, { 0.3, 3.5, 4, true, true } };
    for (const auto& row : cases) {
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        wave->setSampleCountAndRate(44100 * 4, 44100.0);
        wave->setDetected(true);
        addNote(wave, row.firstStart, 2.0, TRMelodyNote::kSoundNote);
        addNote(wave, 2.0, row.lastEnd, TRMelodyNote::kSoundNote);
        // With margins set to kNo the wave reports wanting coverage, which the assertion checks
        // before covering.
        wave->getDetectSoundfileParameters()->setShouldSetMargins(TRDetectSoundfileParameters::kNo);
        ASSERT_TRUE(wave->wantsWholeFileCoverage());
        wave->coverWholeFileWithNotes();
        ASSERT_EQ(wave->getNotes()->getCount(), row.count);
        TRMelodyNote* first = noteAt(wave, 0);
        TRMelodyNote* last = noteAt(wave, row.count - 1);
        EXPECT_DOUBLE_EQ(first->getStartInSourceWave(), 0.0);
        EXPECT_EQ(first->isSilence(), row.silenceFirst);
        EXPECT_EQ(last->isSilence(), row.silenceLast);
        EXPECT_DOUBLE_EQ(last->getEndInSourceWave(), 4.0);
        if (row.silenceFirst) {
            EXPECT_DOUBLE_EQ(first->getEndInSourceWave(), row.firstStart);
            // The padding silence belongs to the same wave as the notes it pads.
            EXPECT_EQ(first->getSourceWave(), wave);
        }
        if (row.silenceLast) {
            EXPECT_DOUBLE_EQ(last->getStartInSourceWave(), row.lastEnd);
        }
    }
}

} // namespace FENNIC_TEST_UNIT
