// Quantizing notes with and without a master melody, making a quantization the notes' own,
// score shifts, beat moves that carry silences, and scaling note values by two or three.
#include "Common/Model/Melody/TRMelody.h"

#include "TRMelodyTimeEditTestSupport.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class TRMelodyQuantizeTest : public TRTimeEditFixture {
protected:
    /** Four half-second notes from 1.0; the second plays 0.05 s after its beat at 1.5 s. */
    void makeLateSecondNote()
    {
        segmentOf("SSSS", 1.0, 0.5);
        note(1)->moveTimeHandleStartBy(0.05);
        note(1)->setCurrentScorePosition(quantaAt(1.5), true);
        melody->forgetHistory();
    }
};

} // namespace

TEST_F(TRMelodyQuantizeTest, TheRatioPlacesANoteBetweenItsOwnTimeAndTheGrid)
{
    struct Case {
        double ratio;
        double start;
    };
    const Case cases[] { { 1.0, 1.5 }, { 0.5, 1.525 }, { 0.0, 1.55 }, { 1.7, 1.5 }, { -0.2, 1.55 } };
    for (const Case& c : cases) {
        resetMelody();
        makeLateSecondNote();
        const std::string before = archive();
        ASSERT_TRUE(melody->quantizeNotes(notesAt({ 1 }), nullptr, c.ratio)) << c.ratio;
        EXPECT_NEAR(note(1)->getTimeHandleStart(), c.start, 1e-9) << c.ratio;
        EXPECT_NEAR(note(1)->getQuantizeRatio(), std::clamp(c.ratio, 0.0, 1.0), 1e-12) << c.ratio;
        EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), quantaAt(1.5)) << c.ratio;
        if (c.start != 1.55)
            expectUndoAndRedo(before, "quantized");
    }
}

TEST_F(TRMelodyQuantizeTest, AQuantizeThatLeavesAnInvalidHandleLeavesNoTrace)
{
    segmentOf("SSSS", 1.0, 0.5);
    // On the score the second note belongs after the third note's start.
    note(1)->setCurrentScorePosition(quantaAt(2.25), true);
    melody->forgetHistory();
    const std::string before = archive();
    EXPECT_FALSE(melody->quantizeNotes(notesAt({ 1 }), nullptr, 1.0));
    EXPECT_EQ(archive(), before);
    EXPECT_TRUE(note(1)->getTimeHandle()->getBezierSegment()->isMoveCheckingEnabled());
}

TEST_F(TRMelodyQuantizeTest, TheQuantizeDragAddsToEachNotesRatioWithinZeroAndOne)
{
    struct Case {
        double ratio;
        double percent;
        double expected;
    };
    const Case cases[] { { 0.8, 30.0, 1.0 }, { 0.1, -30.0, 0.0 }, { 0.2, 30.0, 0.5 } };
    for (const Case& c : cases) {
        resetMelody();
        makeLateSecondNote();
        note(1)->_setQuantizeRatio(c.ratio);
        // A master offset from before is dropped: the melody as its own master counts as none.
        note(1)->_setOffsetSetByQuantizeMaster(0.25);
        melody->forgetHistory();
        selectNotes({ 1 });
        ASSERT_TRUE(melody->changeQuantizeRatioOfSelectedNotes(melody, c.percent)) << c.percent;
        EXPECT_NEAR(note(1)->getQuantizeRatio(), c.expected, 1e-12) << c.ratio << " " << c.percent;
        EXPECT_EQ(note(1)->getOffsetSetByQuantizeMaster(), 0.0);
        EXPECT_NEAR(note(1)->getTimeHandleStart(), 1.55 - 0.05 * c.expected, 1e-9);
    }
}

TEST_F(TRMelodyQuantizeTest, AMasterLendsItsDeviationAndApplyingMakesTheTimingTheNotesOwn)
{
    // The master's one note belongs at 1.0 s but plays 0.1 s late, and lasts four quarters; at
    // 1.5 s its deviation has faded by a quarter of a whole note: 0.075 s.
    QFScopedRelease<TRTestMelody> master(QFNew<TRTestMelody>());
    master->setTimeTrack(QFAutorelease(QFNew<TRTimeTrack>()));
    makeSegment(master.get(), makeDetectedWave(10.0), { { 1.1, 3.1 } });
    noteAt(master->getMelodyNotes(), 0)->setCurrentScorePosition(quantaAt(1.0), true);
    makeLateSecondNote();
    selectNotes({ 1 });
    melody->applyQuantizeToSelectedNotes(master.get());
    EXPECT_NEAR(note(1)->getTimeHandleStart(), 1.575, 1e-9);
    EXPECT_EQ(note(1)->getQuantizeRatio(), 0.0);
    EXPECT_EQ(note(1)->getOffsetSetByQuantizeMaster(), 0.0);
    EXPECT_NEAR(note(1)->getUnquantizedDistToQuantizedPosInQuarters(), 0.15, 1e-9);
    master->forgetHistory();
}

TEST_F(TRMelodyQuantizeTest, TheGridQuantizeFindsPositionsOnTheGridAndANegativeDivisionChangesNothing)
{
    segmentOf("SSSS", 1.0, 0.5);
    // The second note plays a 32nd (0.0625 s) before the eighth at 1.5 s.
    note(1)->moveTimeHandleStartBy(-0.0625);
    note(1)->setCurrentScorePosition(quantaAt(1.5) - 384, true);
    melody->forgetHistory();
    const std::string before = archive();
    melody->quantizeNotesToGrid(notesAt({ 1 }), 1.0, -8);
    EXPECT_EQ(archive(), before);
    melody->quantizeNotesToGrid(notesAt({ 1 }), 1.0, 8);
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), quantaAt(1.5));
    EXPECT_NEAR(note(1)->getTimeHandleStart(), 1.5, 1e-9);
    EXPECT_EQ(note(1)->getQuantizeRatio(), 0.0);
}

TEST_F(TRMelodyQuantizeTest, ScoreShiftsMovePositionsOrNotes)
{
    segmentOf("SSS", 3.0, 0.5);
    melody->shiftScorePositions(3072);
    for (int32_t i = 0; i < 3; i++) {
        EXPECT_EQ(note(i)->getCurrentScorePositionQuanta(), quantaAt(3.0 + 0.5 * i) + 3072);
        EXPECT_NEAR(note(i)->getTimeHandleStart(), 3.0 + 0.5 * i, 1e-9) << "the notes stay where they play";
    }
    resetMelody();
    segmentOf("SSS", 3.0, 0.5);
    // One bar earlier in 4/4: a whole note, two seconds at 120.
    melody->shiftMelodyByQuanta(1);
    for (int32_t i = 0; i < 3; i++) {
        EXPECT_EQ(note(i)->getCurrentScorePositionQuanta(), quantaAt(3.0 + 0.5 * i) - 12288);
        EXPECT_NEAR(note(i)->getTimeHandleStart(), 1.0 + 0.5 * i, 1e-9);
    }
    melody->shiftMelodyByQuanta(-1);
    EXPECT_NEAR(note(0)->getTimeHandleStart(), 3.0, 1e-9);
    melody->shiftMelodyByQuanta(768);
    EXPECT_NEAR(note(0)->getTimeHandleStart(), 3.125, 1e-9);
    EXPECT_NEAR(note(2)->getTimeHandleEnd(), 4.625, 1e-9);
}

TEST_F(TRMelodyQuantizeTest, ABeatMoveCarriesTheSilenceAfterTheNoteToItsProportionalPlace)
{
    segmentOf("S-S", 1.0, 0.5);
    const std::vector<double> was = starts();
    melody->moveCurrentScorePositionOfNote(note(0), 3072);
    // The silence lay halfway between the note and the next sound; it stays halfway. The notes
    // keep playing where they did: only their beats change.
    EXPECT_EQ(note(0)->getCurrentScorePositionQuanta(), quantaAt(1.5));
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), quantaAt(1.75));
    EXPECT_EQ(note(2)->getCurrentScorePositionQuanta(), quantaAt(2.0));
    EXPECT_EQ(starts(), was);
    // Back again: earlier moves go note first, then the silence after it.
    melody->moveCurrentScorePositionOfNote(note(0), -3072);
    EXPECT_EQ(note(0)->getCurrentScorePositionQuanta(), quantaAt(1.0));
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), quantaAt(1.5));
    // Onto the next sound the silence refuses first, and the note stays too.
    melody->moveCurrentScorePositionOfNote(note(0), 6144);
    EXPECT_EQ(note(0)->getCurrentScorePositionQuanta(), quantaAt(1.0));
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), quantaAt(1.5));
    // A silence before the note, with a sound before it, keeps its place on that side.
    resetMelody();
    segmentOf("S-S", 1.0, 0.5);
    melody->moveCurrentScorePositionOfNote(note(2), -1536);
    EXPECT_EQ(note(2)->getCurrentScorePositionQuanta(), quantaAt(1.75));
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), quantaAt(1.375));
}

TEST_F(TRMelodyQuantizeTest, AnOriginalBeatMoveCarriesTheSilenceByTheSourceAnchors)
{
    segmentOf("S-S", 1.0, 0.5);
    for (int32_t i = 0; i < 3; i++)
        note(i)->setOrigScorePosition(melody->getTimeTrack(), quantaAt(1.0 + 0.5 * i), true);
    melody->forgetHistory();
    const std::vector<double> was = starts();
    melody->moveOriginalScorePositionOfNote(note(0), 3072, melody->getTimeTrack());
    EXPECT_EQ(note(0)->getOrigScorePositionQuanta(), quantaAt(1.5));
    EXPECT_EQ(note(1)->getOrigScorePositionQuanta(), quantaAt(1.75));
    EXPECT_EQ(note(2)->getOrigScorePositionQuanta(), quantaAt(2.0));
    EXPECT_EQ(starts(), was) << "the notes keep playing where they did";
    melody->undo();
    EXPECT_EQ(note(0)->getOrigScorePositionQuanta(), quantaAt(1.0));
    EXPECT_EQ(note(1)->getOrigScorePositionQuanta(), quantaAt(1.5));
}

TEST_F(TRMelodyQuantizeTest, CorrectingABeatMovesTheAnchorAndTheNoteWithIt)
{
    segmentOf("SSS", 1.0, 0.5);
    for (int32_t i = 0; i < 3; i++)
        note(i)->setOrigScorePosition(melody->getTimeTrack(), quantaAt(1.0 + 0.5 * i), true);
    melody->forgetHistory();
    const std::string before = archive();
    melody->correctNoteBeat(note(1), 0.05);
    EXPECT_NEAR(note(1)->getTimeAnchorInSourceWave(), 1.55, 1e-9);
    EXPECT_NEAR(note(1)->getTimeHandleStart(), 1.55, 1e-9);
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), quantaAt(1.5));
    EXPECT_NEAR(note(1)->getUnquantizedDistToQuantizedPosInQuarters(), 0.1, 1e-9);
    expectUndoAndRedo(before, "beat corrected");
    const std::string now = archive();
    melody->correctNoteBeat(nullptr, 0.05);
    EXPECT_EQ(archive(), now);
}

TEST_F(TRMelodyQuantizeTest, StretchingOrReducingScalesPositionsAboutTheFirstNote)
{
    struct Case {
        const char* action;
        int32_t position;
        double lastLength;
    };
    const Case cases[] {
        { "TRStretchByTwoAction", 12288, 1.0 },
        { "TRStretchByThreeAction", 15360, 1.5 },
        { "TRReduceByTwoAction", 7680, 0.25 },
        { "TRReduceByThreeAction", 7168, 0.5 * 0.3333333333 },
    };
    for (const Case& c : cases) {
        resetMelody();
        segmentOf("SS", 1.0, 0.5);
        const std::string before = archive();
        ASSERT_TRUE(melody->stretchOrReduceTime(QFString::createWithCString(c.action))) << c.action;
        EXPECT_EQ(note(0)->getCurrentScorePositionQuanta(), 6144) << c.action;
        EXPECT_NEAR(note(0)->getTimeHandleStart(), 1.0, 1e-9) << c.action;
        EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), c.position) << c.action;
        EXPECT_NEAR(note(1)->getTimeHandleStart(), c.position / 6144.0, 1e-9) << c.action;
        EXPECT_NEAR(note(1)->getTimeHandleLength(), c.lastLength, 1e-9) << c.action;
        expectUndoAndRedo(before, c.action);
    }
}

TEST_F(TRMelodyQuantizeTest, ReducingTruncatesTowardsZeroAndRefusedScalingsLeaveNoTrace)
{
    segmentOf("SS", 1.0, 0.5);
    // Five quanta before the first note on the score, though it plays after it.
    note(1)->setCurrentScorePosition(6139, true);
    melody->forgetHistory();
    ASSERT_TRUE(melody->stretchOrReduceTime(QFSTR("TRReduceByTwoAction")));
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), 6142);

    std::string before = archive();
    EXPECT_TRUE(melody->stretchOrReduceTime(QFSTR("TRStretchByFourAction")));
    EXPECT_EQ(archive(), before) << "another action changes nothing";

    note(1)->_setCurrentScorePositionQuanta(2000000000);
    melody->forgetHistory();
    before = archive();
    EXPECT_FALSE(melody->stretchOrReduceTime(QFSTR("TRStretchByThreeAction"))) << "beyond the quanta";
    EXPECT_EQ(archive(), before);

    resetMelody();
    segmentOf("SSS", 1.0, 0.5);
    // The middle note's score place lies beyond the last note's end: it would cross it.
    note(1)->setCurrentScorePosition(quantaAt(2.5), true);
    note(2)->setCurrentScorePosition(quantaAt(1.875), true);
    melody->forgetHistory();
    before = archive();
    EXPECT_FALSE(melody->stretchOrReduceTime(QFSTR("TRStretchByTwoAction")));
    EXPECT_EQ(archive(), before);
}

TEST_F(TRMelodyQuantizeTest, NotesOutOfScoreOrderFindTheirPositionsAgain)
{
    segmentOf("SSSS", 1.0, 0.5);
    note(2)->_setCurrentScorePositionQuanta(quantaAt(1.0));
    melody->reorderScorePositions(0);
    for (int32_t i = 0; i < 4; i++)
        EXPECT_EQ(note(i)->getCurrentScorePositionQuanta(), quantaAt(1.0 + 0.5 * i)) << i;
}

TEST_F(TRMelodyQuantizeTest, AlignmentPutsTheNotesBackOnTheirOriginalBarPlaces)
{
    segmentOf("SS", 2.25, 0.5);
    // Detected on the source's own bars: an eighth after the second bar's start.
    for (int32_t i = 0; i < 2; i++)
        note(i)->setOrigScorePosition(melody->getTimeTrack(), quantaAt(2.25 + 0.5 * i), true);
    melody->moveMelodyInTime(0, 0.3);
    ASSERT_NEAR(note(0)->getTimeHandleStart(), 2.55, 1e-9);
    melody->alignScorePositionsToTimeTrack();
    EXPECT_EQ(note(0)->getCurrentScorePositionQuanta(), quantaAt(2.25));
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), quantaAt(2.75));
    // The last note keeps its length.
    expectTimes({ 2.25, 2.75 }, 3.25, "aligned");
}

TEST_F(TRMelodyQuantizeTest, AlignmentNeedsASingleWaveSegment)
{
    segmentOf("SS", 1.0, 0.5);
    segmentOf("SS", 3.0, 0.5);
    note(0)->_setCurrentScorePositionQuanta(100);
    melody->forgetHistory();
    const std::string before = archive();
    melody->alignScorePositionsToTimeTrack();
    EXPECT_EQ(archive(), before);
}

TEST_F(TRMelodyQuantizeTest, NotesOfAHumanisedMidiFileQuantizeOntoTheTimesMidoGivesTheGridTicks)
{
    // mido writes eighths at 120 (240 ticks of 480 a quarter), each played up to 50 ticks early
    // or late, reads the file back and prints every note-on's time and the time of the grid
    // tick it was humanised from, both in seconds by its own tempo arithmetic.
    QFScratchFolder folder;
    writeWholeFile(folder / "humanise.py",
                   "import sys, mido\n"
                   "f = mido.MidiFile(ticks_per_beat=480)\n"
                   "t = mido.MidiTrack(); f.tracks.append(t)\n"
                   "t.append(mido.MetaMessage('set_tempo', tempo=500000))\n"
                   "grid = [960 + 240 * k for k in range(12)]\n"
                   "played = [g + ((k * 37) % 101) - 50 for k, g in enumerate(grid)]\n"
                   "now = 0\n"
                   "for p in played:\n"
                   "    t.append(mido.Message('note_on', note=60, velocity=90, time=p - now))\n"
                   "    t.append(mido.Message('note_on', note=60, velocity=0, time=100))\n"
                   "    now = p + 100\n"
                   "f.save(sys.argv[1])\n"
                   "now = 0.0\n"
                   "k = 0\n"
                   "for m in mido.MidiFile(sys.argv[1]):\n"
                   "    now += m.time\n"
                   "    if m.type == 'note_on' and m.velocity > 0:\n"
                   "        print(repr(now), repr(mido.tick2second(grid[k], 480, 500000)))\n"
                   "        k += 1\n");
    std::string output;
    const std::string command = "/usr/bin/python3 " + (folder / "humanise.py") + " " + (folder / "humanised.mid") + " 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t count = 0;
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, count);
        pclose(pipe);
    }
    std::vector<double> played;
    std::vector<double> grid;
    std::istringstream lines(output);
    for (double p = 0.0, g = 0.0; lines >> p >> g;) {
        played.push_back(p);
        grid.push_back(g);
    }
    ASSERT_EQ(played.size(), 12u) << "python3-mido is needed for this check: " << output;

    std::vector<TRNoteSpan> spans;
    for (size_t i = 0; i < played.size(); i++)
        spans.emplace_back(played[i], i + 1 < played.size() ? played[i + 1] : played[i] + 0.25);
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(played.back() + 5.0), spans);
    melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, 0);
    for (size_t i = 0; i < played.size(); i++)
        note(static_cast<int32_t>(i))->setCurrentScorePosition(quantaAt(played[i]), true);
    melody->forgetHistory();

    melody->quantizeNotesToGrid(QFList::createWithList(melody->getMelodyNotes()), 1.0, 8);
    for (size_t i = 0; i < grid.size(); i++) {
        EXPECT_NEAR(note(static_cast<int32_t>(i))->getTimeHandleStart(), grid[i], 0.001) << i;
        EXPECT_EQ(note(static_cast<int32_t>(i))->getQuantizeRatio(), 0.0) << i;
    }
}

} // namespace FENNIC_TEST_UNIT
