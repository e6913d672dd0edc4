// The per-frame tables of a wave segment: what edits mark by kind, what the rebuild leaves
// alone, the tables made from a few synthetic notes, and the helpers checked against numpy.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTableEntry.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFFoundation/PropertyLists/QFPropertyListTestSupport.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

/** A table's units as T. */
template <typename T>
std::vector<T> tablesTestValues(TRData* table)
{
    // The bytes are read between lockBytes and unlockBytes; the unit count is the byte length
    // divided by sizeof(T), so a partial trailing unit is dropped.
    table->lockBytes();
    const auto* values = static_cast<const T*>(table->bytes());
    std::vector<T> copy(values, values + table->getLength() / static_cast<int32_t>(sizeof(T)));
    table->unlockBytes();
    return copy;
}

/** Fills a curve of the wave frame by frame. */
template <typename Fill>
void tablesTestFillCurve(QFData* curve, Fill fill)
{
    // The fill is called with the frame index k for each float of the curve, between lock and
    // unlock.
    curve->lockBytes();
    auto* values = static_cast<float*>(curve->bytes());
    const int32_t count = curve->getLength() / static_cast<int32_t>(sizeof(float));
    for (int32_t k = 0; k < count; k++)
        values[k] = fill(k);
    curve->unlockBytes();
}

std::string tablesTestNumbers(const std::vector<double>& values)
{
    std::string text;
    char buffer[32];
    for (double value : values) {
        // std::to_chars with no format writes the shortest text that reads back to the same
        // double, so the Python side gets the exact values.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        text.append(buffer, result.ptr);
        text += ' ';
    }
    // Space-separated with a closing newline, as the scripts split stdin on whitespace.
    return text + "\n";
}

std::vector<double> tablesTestParse(const std::string& text)
{
    std::vector<double> values;
    const char* p = text.data();
    const char* end = p + text.size();
    // Spaces and newlines are skipped between numbers; the first text that is not a number ends
    // the parse, so the result holds only the leading run of numbers and is empty for empty input.
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\n'))
            p++;
        double value = 0.0;
        const auto result = std::from_chars(p, end, value);
        if (result.ec != std::errc())
            break;
        values.push_back(value);
        p = result.ptr;
    }
    return values;
}

class TRWaveSegmentTablesTest : public TRNoteFixture {
protected:
    /** A detected wave with analysis curves: a voiced tone at `cents` (the pitch given per
     *  frame by `pitchAt` when set), level 0.5. */
    TRSourceWave* analysedWave(double seconds, float cents, float (*pitchAt)(int32_t) = nullptr)
    {
        // The pitch curve is in cents above 8.1757989 Hz, and the period curve is the sample count
        // per cycle at 44100 Hz: 6000 cents is 8.1757989 · 2^5 ≈ 261.63 Hz, a period of about
        // 168.56 samples.
        TRSourceWave* wave = makeDetectedWave(seconds);
        wave->allocateFrameCurves();
        tablesTestFillCurve(wave->getPitchCurve(), [&](int32_t k) { return pitchAt ? pitchAt(k) : cents; });
        tablesTestFillCurve(wave->getPeriodCurve(), [&](int32_t k) {
            const float pitch = pitchAt ? pitchAt(k) : cents;
            return static_cast<float>(44100.0 / (8.1757989 * std::pow(2.0, pitch / 1200.0)));
        });
        // The level wavers around 0.5 by ±0.1, and every frame gets pitch weight 1.
        tablesTestFillCurve(wave->getLevelCurve(), [](int32_t k) { return 0.5f + 0.1f * std::sin(k * 0.05f); });
        tablesTestFillCurve(wave->getPitchWeightCurve(), [](int32_t) { return 1.0f; });
        return wave;
    }

    /** Every per-frame table of the segment, in one order. */
    static std::vector<TRData*> frameTables(TRWaveSegment* segment)
    {
        // The order is relied on below: index 5 is the pitch table, and the last two, the time
        // tables, hold doubles.
        return { segment->getRawNoteBlendTable(), segment->getRawNoteDeviationTable(), segment->getTransitionTable(),
                 segment->getPitchResidualTable(), segment->getFrequencyTable(), segment->getPitchTable(),
                 segment->getFormantTable(), segment->getFormantBaseTable(), segment->getAmplitudeTable(),
                 segment->getTimeTable(), segment->getInverseTimeTable() };
    }
};

} // namespace

TEST_F(TRWaveSegmentTablesTest, AWaveWithoutNotesOfItsOwnPlaysAsItIs)
{
    TRSourceWave* wave = analysedWave(3.0, 6000.0f);
    // Period and pitch are overwritten with short repeating patterns so each frame's table value
    // can be traced to its own source frame.
    tablesTestFillCurve(wave->getPeriodCurve(), [](int32_t k) { return 100.0f + static_cast<float>(k % 7); });
    tablesTestFillCurve(wave->getPitchCurve(), [](int32_t k) { return 5000.0f + static_cast<float>(k % 5); });
    TRWaveSegment* segment = makeSegment(melody, wave, { { 0.5, 1.0 }, { 1.0, 1.5 } });
    // The wave is marked undetected only after the segment is made; the rebuild then follows the
    // source curves unchanged, with gain and formant 1.
    wave->setDetected(false);
    segment->recompute();
    const int32_t frames = segment->getFrameCount();
    const int32_t first = segment->getFirstFrame();
    ASSERT_GT(frames, 100);
    for (TRData* table : frameTables(segment)) {
        // Each table holds one unit past the last frame, and the rebuild leaves none of them
        // dirty.
        EXPECT_EQ(table->getUnitCount(), frames + 1);
        EXPECT_TRUE(table->isClean());
    }
    const auto time = tablesTestValues<double>(segment->getTimeTable());
    const auto inverse = tablesTestValues<double>(segment->getInverseTimeTable());
    const auto gain = tablesTestValues<float>(segment->getAmplitudeTable());
    const auto frequency = tablesTestValues<float>(segment->getFrequencyTable());
    const auto pitch = tablesTestValues<float>(segment->getPitchTable());
    const auto formant = tablesTestValues<float>(segment->getFormantTable());
    const auto base = tablesTestValues<float>(segment->getFormantBaseTable());
    EXPECT_EQ(inverse.front(), 0.0);
    EXPECT_EQ(inverse.back(), 1.0);
    for (int32_t i = 0; i <= frames; i++) {
        const auto k = static_cast<size_t>(i);
        const float period = 100.0f + static_cast<float>((first + i) % 7);
        // Both time tables are the identity ramp i/frames: with 200 frames, entry 50 is 0.25.
        EXPECT_DOUBLE_EQ(time[k], static_cast<double>(i) / frames);
        EXPECT_DOUBLE_EQ(inverse[k], static_cast<double>(i) / frames);
        EXPECT_EQ(gain[k], 1.0f);
        // The frequency is the source frame's, 44100 / period: where (first + i) % 7 is 3 the
        // period is 103 and the frequency about 428.16 Hz; the formant base table holds that
        // period itself.
        EXPECT_FLOAT_EQ(frequency[k], static_cast<float>(44100.0 / period));
        EXPECT_EQ(pitch[k], 5000.0f + static_cast<float>((first + i) % 5));
        EXPECT_EQ(formant[k], 1.0f);
        EXPECT_EQ(base[k], period);
    }
    // A full rebuild leaves the play structure ready.
    EXPECT_TRUE(segment->getPlaySegStruct()->ready.load());
}

TEST_F(TRWaveSegmentTablesTest, EachKindOfChangeMarksItsTablesOverTheNotesFrames)
{
    TRSourceWave* wave = analysedWave(3.0, 6000.0f);
    TRWaveSegment* segment = makeSegment(melody, wave, { { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 } });
    // Pitch bend and envelope are switched on so their optional tables exist and can be checked.
    melody->_setShouldUsePitchBend(true);
    melody->_setShouldUseEnvelope(true);
    segment->recompute();
    QFList* middle = QFList::createWithObjects(note(1));
    // The middle note's frames lie strictly inside the segment, so a mark over them cannot be
    // mistaken for a mark over the whole table.
    const QFRange range = segment->getFrameRangeOfNotes(middle);
    ASSERT_GT(range.location, 0);
    ASSERT_LT(range.location + range.length, segment->getFrameCount());

    // One bit per group of tables; marks stands for the pitch mark table, which is checked for
    // being dirty as a whole rather than over a range.
    enum Mark { blend = 1, transitions = 2, frequency = 4, bend = 8, formant = 16, amplitude = 32, envelope = 64, time = 128, marks = 256 };
    struct Case {
        int32_t kind;
        int32_t marked;
        bool keepsTimeModifier;
        bool keepsPlayRange;
    };
    const int32_t everything = blend | transitions | frequency | bend | formant | amplitude | envelope | time | marks;
    // Each row gives a change kind passed to notesDidChange, the groups it marks, and whether the
    // time modifier and play range stay valid; kinds 0 and 2 drop the time modifier, 13 alone
    // drops the play range, and 14 marks nothing.
    const Case cases[] {
        { 0, everything, false, true },
        { 1, blend | transitions | frequency | bend | formant | time | marks, true, true },
        { 2, everything, false, true },
        { 3, everything, true, true },
        { 4, frequency | bend | formant, true, true },
        { 5, frequency | bend | formant | time | marks, true, true },
        { 6, amplitude | envelope, true, true },
        { 7, amplitude | envelope, true, true },
        { 8, formant, true, true },
        { 9, transitions | frequency | bend | formant, true, true },
        { 10, transitions | frequency | bend | formant, true, true },
        { 11, transitions | frequency | bend | formant, true, true },
        { 12, time | marks, true, true },
        { 13, marks, true, false },
        { 14, 0, true, true },
    };
    for (const Case& c : cases) {
        // Rebuilding at the start of each round cleans every table and revalidates both, so each
        // kind is seen on its own.
        segment->recompute();
        ASSERT_TRUE(segment->isTimeModifierValid());
        ASSERT_TRUE(segment->isPlayRangeValid());
        segment->notesDidChange(c.kind, middle);
        const struct {
            Mark mark;
            TRData* table;
        } tables[] {
            { blend, segment->getRawNoteBlendTable() },
            { blend, segment->getRawNoteDeviationTable() },
            { transitions, segment->getTransitionTable() },
            { transitions, segment->getPitchResidualTable() },
            { frequency, segment->getFrequencyTable() },
            { frequency, segment->getPitchTable() },
            { bend, segment->getOptionalTable(TRWaveSegment::OptionalTable::pitchBend) },
            { formant, segment->getFormantTable() },
            { formant, segment->getFormantBaseTable() },
            { amplitude, segment->getAmplitudeTable() },
            { envelope, segment->getOptionalTable(TRWaveSegment::OptionalTable::envelope) },
            { time, segment->getTimeTable() },
            { time, segment->getInverseTimeTable() },
        };
        for (const auto& t : tables) {
            ASSERT_NE(t.table, nullptr);
            // A marked table must be dirty exactly over the note's frames; an unmarked one must
            // stay clean.
            const bool expected = (c.marked & t.mark) != 0;
            EXPECT_EQ(!t.table->isClean(), expected) << "kind " << c.kind << " mark " << t.mark;
            if (expected) {
                EXPECT_EQ(t.table->getDirtyRange().location, range.location) << "kind " << c.kind;
                EXPECT_EQ(t.table->getDirtyRange().length, range.length) << "kind " << c.kind;
            }
        }
        EXPECT_EQ(segment->getPitchMarkTable()->isAllDirty(), (c.marked & marks) != 0) << "kind " << c.kind;
        EXPECT_EQ(segment->isTimeModifierValid(), c.keepsTimeModifier) << "kind " << c.kind;
        EXPECT_EQ(segment->isPlayRangeValid(), c.keepsPlayRange) << "kind " << c.kind;
        const bool queued = TRWaveSegment::getSegmentsToRecompute()->containsObjectIdenticalTo(segment);
        // The segment is queued just when some table was marked.
        EXPECT_EQ(queued, c.marked != 0) << "kind " << c.kind;
    }
    segment->recompute();
    EXPECT_FALSE(TRWaveSegment::getSegmentsToRecompute()->containsObjectIdenticalTo(segment));
}

TEST_F(TRWaveSegmentTablesTest, ARebuildRewritesOnlyTheMarkedFrames)
{
    // The pitch wavers so that any rewritten frame is likely to differ from before.
    TRSourceWave* wave = analysedWave(4.0, 6000.0f, [](int32_t k) { return 6000.0f + 30.0f * std::sin(k * 0.1f); });
    TRWaveSegment* segment = makeSegment(melody, wave, { { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } });
    segment->recompute();
    std::vector<std::vector<float>> before;
    std::vector<TRData*> tables = frameTables(segment);
    // Dropping the last two entries leaves only the float tables, in frameTables order.
    tables.resize(tables.size() - 2); // the time tables hold doubles
    for (TRData* table : tables)
        before.push_back(tablesTestValues<float>(table));
    const auto pitchMarksBefore = tablesTestValues<double>(segment->getPitchMarkTable());

    // The middle note's pitch, with the note before it, as the melody reports it.
    note(2)->_setPitchOffset(100.0f);
    // Kind 5 with notes 1 and 2; the dirty range starts where note 1 starts, at 1.0 s.
    segment->notesDidChange(5, QFList::createWithObjects(note(1), note(2)));
    const QFRange dirty = segment->getFrequencyTable()->getDirtyRange();
    ASSERT_EQ(dirty.location, segment->getFrameIndexForSourceTime(1.0));
    segment->recompute();

    // The glide into the following note starts inside the marked notes and ends at its best
    // pitch position: nothing before the marks or after that is rewritten.
    const int32_t glideEnd = segment->getFrameIndexForSourceTime(note(3)->getBestPitchPosition());
    // The glide end lies past the marked frames, so the window checked below is wider than the
    // marks.
    ASSERT_GT(glideEnd, dirty.location + dirty.length - 1);
    for (size_t t = 0; t < tables.size(); t++) {
        const auto after = tablesTestValues<float>(tables[t]);
        for (size_t k = 0; k < after.size(); k++) {
            const auto frame = static_cast<int32_t>(k);
            if (frame >= dirty.location && frame < glideEnd)
                continue;
            // memcmp compares the bits, so a frame counts as untouched only if its stored float is
            // the same to the last bit.
            EXPECT_EQ(std::memcmp(&after[k], &before[t][k], sizeof(float)), 0) << "table " << t << " frame " << k;
        }
    }
    // Inside the note the played pitch rose by the offset.
    const auto pitch = tablesTestValues<float>(segment->getPitchTable());
    const int32_t inside = segment->getFrameIndexForSourceTime(1.75);
    // before[5] is the pitch table; at 1.75 s, inside note 2, the pitch rose by the 100-cent
    // offset, within a cent.
    EXPECT_NEAR(pitch[static_cast<size_t>(inside)] - before[5][static_cast<size_t>(inside)], 100.0f, 1.0f);
    // The note records are made anew: the middle note's played frequency changed.
    const auto pitchMarks = tablesTestValues<double>(segment->getPitchMarkTable());
    ASSERT_EQ(pitchMarks.size(), pitchMarksBefore.size());
    // Two header doubles, then six per record: 2 + 12 + 4 is field 4 of the third record, the
    // note's frequency, which rises by 2^(100/1200) ≈ 1.0595.
    EXPECT_NEAR(pitchMarks[2 + 12 + 4] / pitchMarksBefore[2 + 12 + 4], std::pow(2.0, 100.0 / 1200.0), 1e-6);
}

TEST_F(TRWaveSegmentTablesTest, ALoneNoteIsAllCoreAndFollowsItsSourceByItsAlignRates)
{
    TRSourceWave* wave = analysedWave(2.0, 6000.0f, [](int32_t k) { return 6000.0f + 20.0f * std::sin(k * 0.2f); });
    TRWaveSegment* segment = makeSegment(melody, wave, { { 0.5, 1.0 } });
    // The note curve takes half the source's swing around the note pitch and a quarter of the
    // deviation table.
    note(0)->_setNoteCurveAlignRate(0.5f);
    note(0)->_setNoteCurveWideAlignRate(0.25f);
    segment->recompute();
    const int32_t first = segment->getFirstFrame();
    const auto blend = tablesTestValues<float>(segment->getRawNoteBlendTable());
    const auto deviation = tablesTestValues<float>(segment->getRawNoteDeviationTable());
    const auto pitch = tablesTestValues<float>(segment->getPitchTable());
    const auto frequency = tablesTestValues<float>(segment->getFrequencyTable());
    for (size_t k = 0; k < pitch.size(); k++) {
        const float source = 6000.0f + 20.0f * std::sin(static_cast<float>(first + static_cast<int32_t>(k)) * 0.2f);
        // A lone note has no neighbour to blend with, so its blend is 0 in every frame.
        EXPECT_EQ(blend[k], 0.0f) << k;
        // Played pitch = 6000 + 0.5 · (source − 6000) + 0.25 · deviation: source 6020 and
        // deviation 4 give 6011 cents.
        EXPECT_NEAR(pitch[k], 6000.0f + 0.5f * (source - 6000.0f) + 0.25f * deviation[k], 0.01f) << k;
        // The frequency follows the pitch in cents from 8.1757989 Hz, to a relative 1e-5.
        EXPECT_NEAR(frequency[k], 8.1757989 * std::pow(2.0, pitch[k] / 1200.0), frequency[k] * 1e-5) << k;
    }
    EXPECT_EQ(deviation.back(), 0.0f);
    // With blend 0 the core is the whole note: its best pitch lies at its start.
    EXPECT_NEAR(note(0)->getBestPitchPosition(), segment->getTimeOffsetToSourceWave(), 1e-9);
}

TEST_F(TRWaveSegmentTablesTest, DeviationsBeyondAHundredCentsAreTakenAsThePitchCentre)
{
    struct Case {
        float excursion;
        bool deviates;
    };
    for (const Case c : { Case { 150.0f, false }, Case { 80.0f, true } }) {
        // A static, because only a lambda without captures converts to the float(*)(int32_t) that
        // analysedWave takes.
        static float excursion = 0.0f;
        excursion = c.excursion;
        // A 40-frame bump of the given height at frames 300–339, inside the note.
        TRSourceWave* wave = analysedWave(2.0, 6000.0f, [](int32_t k) { return k >= 300 && k < 340 ? 6000.0f + excursion : 6000.0f; });
        TRWaveSegment* segment = makeSegment(melody, wave, { { 0.5, 1.0 } });
        segment->recompute();
        const auto deviation = tablesTestValues<float>(segment->getRawNoteDeviationTable());
        // The minimum starts at 0, so only negative deviations show: a bump of 150 cents leaves
        // none below −0.001, one of 80 cents drives it below −10.
        float lowest = 0.0f;
        for (float value : deviation)
            lowest = std::min(lowest, value);
        if (c.deviates)
            EXPECT_LT(lowest, -10.0f) << c.excursion;
        else
            EXPECT_GT(lowest, -0.001f) << c.excursion;
        // This pass's note is removed from the melody before the next segment is made.
        melody->_removeMelodyNote(note(0));
    }
}

TEST_F(TRWaveSegmentTablesTest, AMutedNoteIsSilentWithShortFadesBeforeItsBorders)
{
    TRSourceWave* wave = analysedWave(3.0, 6000.0f);
    TRWaveSegment* segment = makeSegment(melody, wave, { { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 } });
    note(1)->_setIsMuted(true);
    segment->recompute();
    const auto gain = tablesTestValues<float>(segment->getAmplitudeTable());
    // Border frames of the muted note.
    const int32_t start = segment->getFrameIndexForSourceTime(1.0);
    const int32_t end = segment->getFrameIndexForSourceTime(1.5);
    // Only the frames strictly between the borders, less one at each end, must be silent.
    for (int32_t k = start + 1; k < end - 1; k++)
        EXPECT_EQ(gain[static_cast<size_t>(k)], 0.0f) << k;
    // The fades take 3 ms, so a frame and a half before a border the gain is still the old one,
    // and from the border on it is the new one.
    EXPECT_EQ(gain[static_cast<size_t>(start - 2)], 1.0f);
    EXPECT_EQ(gain[static_cast<size_t>(end - 2)], 0.0f);
    EXPECT_EQ(gain[static_cast<size_t>(end)], 1.0f);
    // Between sounding notes the crossfade lasts the amplitude transition on both sides.
    note(1)->_setIsMuted(false);
    note(1)->_setAmplitude(0.25f);
    // Reported with the note before, as the melody does: its crossfade leads into this one.
    segment->notesDidChange(6, QFList::createWithObjects(note(0), note(1)));
    segment->recompute();
    const auto faded = tablesTestValues<float>(segment->getAmplitudeTable());
    // Twenty-five frames either side of the border the crossfade has settled at 1 and 0.25, and
    // between 22 frames before and after it the gain falls and never rises.
    EXPECT_EQ(faded[static_cast<size_t>(start - 25)], 1.0f);
    EXPECT_EQ(faded[static_cast<size_t>(start + 25)], 0.25f);
    for (int32_t k = start - 22; k < start + 22; k++)
        EXPECT_LE(faded[static_cast<size_t>(k) + 1], faded[static_cast<size_t>(k)]) << k;
}

TEST_F(TRWaveSegmentTablesTest, BinFlagsAreMadeOnlyForTheSpectralRoutine)
{
    struct Case {
        int32_t playbackMode;
        int32_t timeMode;
        int32_t fourierSize;
        // With no flags the table keeps an 8-byte allocation.
        int32_t flagBytes; // 0: the 8 bytes of the allocation
        int32_t coreBins;
    };
    // Flags appear only for playback mode 2 with time mode 1: 1024 bytes per sounding note, and
    // 200 core bins at 2048, 400 at 4096 and 1 at 16.
    const Case cases[] {
        { 1, 1, 2048, 0, 0 },
        { 2, 2, 2048, 0, 0 },
        { 2, 1, 2048, 3 * 1024, 200 },
        { 2, 1, 4096, 3 * 1024, 400 },
        { 2, 1, 16, 3 * 1024, 1 },
        // Sizes the routine does not have count as 2048.
        { 2, 1, 1000, 3 * 1024, 200 },
        { 2, 1, 8192, 3 * 1024, 200 },
    };
    for (const Case& c : cases) {
        TRWaveSegment* segment = makeSegment(melody, analysedWave(3.0, 6000.0f), { { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 } });
        QFScopedRelease<TRPlayAlgorithmParams> params(QFNew<TRPlayAlgorithmParams>());
        params->setPlaybackMode(c.playbackMode);
        params->setTimeMode(c.timeMode);
        params->setFourierSize(c.fourierSize);
        segment->_setPlayAlgorithm(params.get());
        segment->recompute();
        const auto flags = tablesTestValues<uint8_t>(segment->getPitchMarkFlags());
        // The table size is checked in every case, even when no flags are made.
        EXPECT_EQ(static_cast<int32_t>(flags.size()), c.flagBytes == 0 ? 8 : c.flagBytes) << c.fourierSize;
        // The play structure reads the very same data object.
        EXPECT_EQ(segment->getPlaySegStruct()->getTableData(TRPlaySegTable::noteBinFlags), segment->getPitchMarkFlags());
        if (c.flagBytes == 0)
            continue;
        // The first sounding note: its core bins; the later ones: a core bin, then partials.
        EXPECT_EQ(std::count(flags.begin(), flags.begin() + 1024, 3), c.coreBins) << c.fourierSize;
        // The second note's block starts with a core bin, and its other 1023 bytes are all
        // partials.
        EXPECT_EQ(std::count(flags.begin() + 1024, flags.begin() + 2048, 1), 1023) << c.fourierSize;
        EXPECT_EQ(flags[1024], 3);
        // Three removals empty the melody, as each takes the current first note.
        melody->_removeMelodyNote(note(0));
        melody->_removeMelodyNote(note(0));
        melody->_removeMelodyNote(note(0));
    }
}

TEST_F(TRWaveSegmentTablesTest, ThePitchMarkTableHoldsARecordPerSoundingNoteAndAClosingOne)
{
    TRWaveSegment* segment = makeSegment(melody, analysedWave(3.0, 6000.0f), { { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 } });
    // As a silence note, note 1 gets no record.
    note(1)->_setNoteType(TRMelodyNote::kSilenceNote);
    note(2)->_setPitchCorrection(50.0f);
    segment->recompute();
    const auto table = tablesTestValues<double>(segment->getPitchMarkTable());
    // The silent middle note has no record.
    const int32_t count = 2;
    // Six doubles per sounding note plus eight: two header values and a six-value closing record;
    // 2 notes give 20.
    ASSERT_EQ(static_cast<int32_t>(table.size()), 6 * count + 8);
    // Both header values are the record count plus 0.5, here 2.5.
    EXPECT_EQ(table[0], count + 0.5);
    EXPECT_EQ(table[1], count + 0.5);
    // The last record starts after the header and one earlier record of six.
    const double* last = &table[2 + 6 * (count - 1)];
    // Field 1 is the note's time anchor measured from the segment's start in the source, field 3
    // the correction ratio 2^(50/1200) ≈ 1.0293, and field 4 the note's frequency.
    EXPECT_NEAR(last[1], note(2)->getTimeAnchorInSourceWave() - segment->getTimeOffsetToSourceWave(), 1e-12);
    EXPECT_NEAR(last[3], std::pow(2.0, 50.0 / 1200.0), 1e-12);
    EXPECT_NEAR(last[4], 8.1757989 * std::pow(2.0, note(2)->getPitch() / 1200.0), 1e-3);
    // Field 5 of the first record holds the play start time.
    EXPECT_EQ(table[2 + 5], segment->getPlayStartTime());
    // The closing record carries the play end time in fields 0 and 5, the last note's end from the
    // segment start in field 1, and 0 in field 2.
    const double* closing = &table[2 + 6 * count];
    EXPECT_EQ(closing[0], segment->getPlayEndTime());
    EXPECT_NEAR(closing[1], note(2)->getEndInSourceWave() - segment->getTimeOffsetToSourceWave(), 1e-12);
    EXPECT_EQ(closing[2], 0.0);
    EXPECT_EQ(closing[5], segment->getPlayEndTime());
    // The play structure reads the same data object as its note table.
    EXPECT_EQ(segment->getPlaySegStruct()->getTableData(TRPlaySegTable::noteTable), segment->getPitchMarkTable());
}

TEST_F(TRWaveSegmentTablesTest, ABendRangeOfNothingKeepsThePitchBendTable)
{
    TRWaveSegment* segment = makeSegment(melody, analysedWave(3.0, 6000.0f), { { 0.5, 1.0 }, { 1.0, 1.5 } });
    melody->_setShouldUsePitchBend(true);
    melody->_setPitchBendRange(2);
    segment->recompute();
    TRData* table = segment->getOptionalTable(TRWaveSegment::OptionalTable::pitchBend);
    ASSERT_NE(table, nullptr);
    const auto bent = tablesTestValues<int32_t>(table);
    // 6000 cents at 8192 units per 200 cents; the first frames hold the start value.
    EXPECT_EQ(bent[static_cast<size_t>(segment->getFrameIndexForSourceTime(0.75))], static_cast<int32_t>(6000.0 * 8192.0 / 200.0 + 0.5));
    // With a range of 0 the pitch change is not written to the bend table: it keeps its old values
    // and stays clean.
    melody->_setPitchBendRange(0);
    note(0)->_setPitchOffset(300.0f);
    segment->notesDidChange(5, segment->getNotes());
    segment->recompute();
    EXPECT_EQ(tablesTestValues<int32_t>(table), bent);
    EXPECT_TRUE(table->isClean());
}

TEST_F(TRWaveSegmentTablesTest, TheEnvelopeMapsLevelOverTheReferenceOntoControllerValues)
{
    struct Case {
        float low;
        float high;
        float power;
        uint8_t value;
    };
    // The expected values agree with low + (high − low) · K^power, times 127 and rounded: 0.5 ·
    // 127 = 63.5 → 64, 0.25 · 127 = 31.75 → 32, 0.75 · 127 = 95.25 → 95, 0.2 · 127 = 25.4 → 25.
    const Case cases[] {
        // Level 0.25 over the reference 0.5 (twice the median maximum energy): K = 0.5.
        { 0.0f, 1.0f, 1.0f, 64 },
        { 0.0f, 1.0f, 2.0f, 32 },
        { 0.5f, 1.0f, 1.0f, 95 },
        // A maximum below the minimum gives the minimum everywhere.
        { 0.2f, 0.1f, 1.0f, 25 },
    };
    TRSourceWave* wave = analysedWave(3.0, 6000.0f);
    // A constant level, so every frame after the segment start maps to one value.
    tablesTestFillCurve(wave->getLevelCurve(), [](int32_t) { return 0.25f; });
    TRWaveSegment* segment = makeSegment(melody, wave, { { 0.5, 1.0 }, { 1.0, 1.5 } });
    for (int32_t i = 0; i < 2; i++)
        note(i)->_setMaximumEnergy(0.25f);
    melody->_setShouldUseEnvelope(true);
    for (const Case& c : cases) {
        melody->_setEnvelopeMapLowLimit(c.low);
        melody->_setEnvelopeMapHighLimit(c.high);
        melody->_setEnvelopeMapPower(c.power);
        // Kind 6 rebuilds the envelope after each change of the limits.
        segment->notesDidChange(6, segment->getNotes());
        segment->recompute();
        ASSERT_NEAR(melody->getReferenceLevel(), 0.5f, 1e-6f);
        const auto envelope = tablesTestValues<uint8_t>(segment->getOptionalTable(TRWaveSegment::OptionalTable::envelope));
        const int32_t from = segment->getFrameIndexForSourceTime(0.5);
        for (size_t k = static_cast<size_t>(from); k < envelope.size(); k++)
            EXPECT_EQ(envelope[k], c.value) << c.low << " " << c.high << " " << c.power << " frame " << k;
        // The rebuild takes the segment off the queue.
        EXPECT_FALSE(TRWaveSegment::getSegmentsToRecompute()->containsObjectIdenticalTo(segment));
    }
}

TEST_F(TRWaveSegmentTablesTest, StepPlayingSwapsTheFrequencyTableAndThePlayMode)
{
    TRWaveSegment* segment = makeSegment(melody, analysedWave(3.0, 6000.0f), { { 0.5, 1.0 }, { 1.0, 1.5 } });
    segment->recompute();
    TRPlaySegStruct* play = segment->getPlaySegStruct();
    // The play mode is kept to compare after step playing ends.
    const int32_t mode = play->playMode;
    // Step playing points the play structure's frequency table at a separate step table and sets
    // play mode 5.
    segment->setStepPlaying(true);
    ASSERT_NE(segment->getStepFrequencyTable(), nullptr);
    EXPECT_EQ(play->getTableData(TRPlaySegTable::frequencyTable), segment->getStepFrequencyTable());
    EXPECT_EQ(play->playMode, 5);
    const auto steps = tablesTestValues<float>(segment->getStepFrequencyTable());
    // The expected step frequency comes from the note's step pitch in cents above 8.1757989 Hz,
    // read at 0.75 s inside note 0.
    const float expected = static_cast<float>(8.1757989 * std::pow(2.0, note(0)->getStepPitch(0, nullptr) / 1200.0));
    EXPECT_NEAR(steps[static_cast<size_t>(segment->getFrameIndexForSourceTime(0.75))], expected, expected * 1e-5f);
    // Switching off gives back both the normal frequency table and the saved mode.
    segment->setStepPlaying(false);
    EXPECT_EQ(play->getTableData(TRPlaySegTable::frequencyTable), segment->getFrequencyTable());
    EXPECT_EQ(play->playMode, mode);
}

TEST_F(TRWaveSegmentTablesTest, TheMeanLevelWeighsByTheGainWhenAsked)
{
    TRSourceWave* wave = analysedWave(3.0, 6000.0f);
    tablesTestFillCurve(wave->getLevelCurve(), [](int32_t) { return 0.5f; });
    TRWaveSegment* segment = makeSegment(melody, wave, { { 0.5, 1.0 }, { 1.0, 1.5 } });
    // Level 0.5 everywhere and note 1 at half gain, so the weighted mean over note 1 is 0.5 · 0.5.
    note(1)->_setAmplitude(0.5f);
    segment->recompute();
    struct Case {
        bool weighted;
        double from;
        double to;
        float mean;
    };
    // Unweighted and weighted means agree over note 0 (gain 1); over note 1 the weighted mean is
    // 0.25.
    const Case cases[] {
        { false, 0.6, 0.9, 0.5f },
        { true, 0.6, 0.9, 0.5f },
        { true, 1.1, 1.4, 0.25f },
        // The same frame at both ends: that frame's value.
        { true, 1.2, 1.2, 0.25f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(segment->getMeanLevelInTimeRange(false, c.weighted, c.from, c.to), c.mean, 1e-6) << c.from;
    // Continuing starts where the last call ended.
    segment->getMeanLevelInTimeRange(false, true, 0.6, 0.8);
    // The continuing call covers 0.8–0.9 s, inside note 0 at gain 1, so the mean is 0.5.
    const float continued = segment->getMeanLevelInTimeRange(true, true, 0.0, 0.9);
    EXPECT_NEAR(continued, 0.5f, 1e-6);
}

TEST_F(TRWaveSegmentTablesTest, TheInverseTimeTableIsTheTimeTableInterpolatedBackwards)
{
    TRWaveSegment* segment = makeSegment(melody, analysedWave(5.0, 6000.0f), { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    // The notes played at 1.6, 0.5 and 1.0 times their source length.
    const double stretches[] { 1.6, 0.5, 1.0 };
    double played = 1.0;
    // Each note's time line maps played time to source time, and the played times add up: note 0
    // plays 1.0–1.8, note 1 1.8–2.05, note 2 2.05–2.55.
    for (int32_t i = 0; i < 3; i++) {
        const double start = 1.0 + 0.5 * i;
        const double next = played + 0.5 * stretches[i];
        note(i)->getTimeHandle()->getBezierSegment()->setLine(played, start, next, start + 0.5);
        played = next;
    }
    // Kind 2 marks every table, the time tables among them.
    segment->notesDidChange(2, segment->getNotes());
    segment->recompute();
    const auto time = tablesTestValues<double>(segment->getTimeTable());
    const auto inverse = tablesTestValues<double>(segment->getInverseTimeTable());
    // The script scales the time table to frame units, interpolates the frame positions back
    // through it to get the inverse, and pins the last entry to 1.
    const std::string script = "import sys, numpy\n"
                               "t = numpy.array([float(x) for x in sys.stdin.read().split()])\n"
                               "f = len(t) - 1\n"
                               "w = f * (t - t[0]) / (t[-1] - t[0])\n"
                               "i = numpy.interp(numpy.arange(f + 1), w, numpy.arange(f + 1) / f)\n"
                               "i[-1] = 1.0\n"
                               "print(' '.join(repr(float(x)) for x in i))\n";
    bool ran = false;
    const std::vector<double> expected = tablesTestParse(runPython(script, tablesTestNumbers(time), &ran));
    // The test stops here if the script did not run.
    ASSERT_TRUE(ran);
    ASSERT_EQ(expected.size(), inverse.size());
    for (size_t j = 0; j < inverse.size(); j++)
        EXPECT_NEAR(inverse[j], expected[j], 1e-9) << j;
}

TEST_F(TRWaveSegmentTablesTest, ComplexQuotientsAndMagnitudesHoldAtTheEndsOfTheFloatRange)
{
    // Parts near 1e30 or 1e-30 would overflow or underflow a float if squared: 1e30² is 1e60, far
    // past the float maximum of about 3.4e38.
    const std::vector<std::array<float, 4>> pairs {
        { 1.0f, 2.0f, 3.0f, -4.0f },    { 1e30f, -3e30f, 2e30f, 1e30f },  { 1e-30f, 2e-30f, -3e-30f, 5e-31f },
        { 3e30f, 1e-30f, 1e-30f, 4e30f }, { -2.5f, 0.0f, 0.0f, 1e-30f }, { 7e-31f, -7e30f, 1e30f, -1e-30f },
    };
    std::vector<double> input;
    for (const auto& p : pairs)
        input.insert(input.end(), p.begin(), p.end());
    const std::string script = "import sys, numpy\n"
                               "v = numpy.array([float(x) for x in sys.stdin.read().split()]).reshape(-1, 4)\n"
                               "out = []\n"
                               "for a, b, c, d in v:\n"
                               "    q = complex(a, b) / complex(c, d)\n"
                               "    out += [q.real, q.imag, abs(complex(a, b))]\n"
                               "print(' '.join(repr(float(x)) for x in out))\n";
    bool ran = false;
    const std::vector<double> expected = tablesTestParse(runPython(script, tablesTestNumbers(input), &ran));
    ASSERT_TRUE(ran);
    ASSERT_EQ(expected.size(), pairs.size() * 3);
    for (size_t i = 0; i < pairs.size(); i++) {
        const float a[2] { pairs[i][0], pairs[i][1] };
        const float b[2] { pairs[i][2], pairs[i][3] };
        float quotient[2] {};
        TRWaveSegment::divideComplex(a, b, quotient);
        // The tolerance is scaled by the quotient's size, so a part near zero is judged on the
        // same scale as the other.
        const double size = std::hypot(expected[3 * i], expected[3 * i + 1]);
        EXPECT_NEAR(quotient[0], expected[3 * i], size * 1e-6) << i;
        EXPECT_NEAR(quotient[1], expected[3 * i + 1], size * 1e-6) << i;
        const float magnitude = TRWaveSegment::magnitudeOfComplex(a);
        // The magnitude stays finite even where squaring the parts would overflow.
        EXPECT_TRUE(std::isfinite(magnitude)) << i;
        EXPECT_NEAR(magnitude, expected[3 * i + 2], expected[3 * i + 2] * 1e-6) << i;
    }
    const float zero[2] { 0.0f, 0.0f };
    // A zero number has magnitude exactly 0.
    EXPECT_EQ(TRWaveSegment::magnitudeOfComplex(zero), 0.0f);
}

TEST_F(TRWaveSegmentTablesTest, ASegmentWithoutNotesLeavesTheListUnready)
{
    TRWaveSegment* segment = makeSegment(melody, analysedWave(3.0, 6000.0f), { { 0.5, 1.0 } });
    segment->recompute();
    ASSERT_TRUE(segment->getPlaySegStruct()->ready.load());
    // Readiness is cleared by hand so the check below shows whether the rebuild sets it again.
    segment->getPlaySegStruct()->ready.store(false);
    // Held so the segment stays alive after its only note is removed.
    QFScopedRelease<TRWaveSegment> hold(QFRetain(segment));
    segment->_removeNote(note(0));
    // Kind 0 with a null list still queues the segment.
    segment->notesDidChange(0, nullptr);
    ASSERT_TRUE(TRWaveSegment::getSegmentsToRecompute()->containsObjectIdenticalTo(segment));
    segment->recompute();
    EXPECT_FALSE(TRWaveSegment::getSegmentsToRecompute()->containsObjectIdenticalTo(segment));
    // A rebuild with no notes takes the segment off the queue but leaves it unready.
    EXPECT_FALSE(segment->getPlaySegStruct()->ready.load());
}

TEST_F(TRWaveSegmentTablesTest, ARenderThreadNeverReadsAReplacedPitchMarkTable)
{
    TRWaveSegment* segment = makeSegment(melody, analysedWave(3.0, 6000.0f), { { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 } });
    segment->recompute();
    TRPlaySegStruct* play = segment->getPlaySegStruct();
    // beginRendering and endRendering bracket each read, as the renderer does.
    QFAudioTimeManager* manager = play->getEffectiveTimeSource();
    // Playing: the structure holds its tables locked and the renderer reads them in brackets.
    play->lockTables();
    std::atomic<bool> stop { false };
    std::atomic<int64_t> reads { 0 };
    std::atomic<int64_t> faults { 0 };
    std::thread renderer([&] {
        while (!stop.load()) {
            manager->beginRendering();
            // A null note table is skipped rather than counted as a read.
            if (const double* table = TRLoadTablePointer(play->noteTable)) {
                const double count = table[0];
                // Two or three notes sound; a record of each and the closing one follow.
                bool whole = table[1] == count && (count == 2.5 || count == 3.5);
                // 2 + 6 · count + 6 with count 2.5 cast to 2 gives 20, the table's full length.
                for (int32_t k = 2; whole && k < 2 + 6 * static_cast<int32_t>(count) + 6; k++)
                    whole = std::isfinite(table[k]);
                faults.fetch_add(whole ? 0 : 1);
                reads.fetch_add(1);
            }
            manager->endRendering();
        }
    });
    // A loaded machine may not run the renderer at once: the rebuilds start once it reads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The rebuilds wait until the renderer has read at least once, for at most 30 s.
    while (reads.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    for (int32_t i = 0; i < 1000; i++) {
        // Note 1 is silenced on even passes, so each rebuild changes the record count between two
        // and three.
        note(1)->_setNoteType(i % 2 == 0 ? TRMelodyNote::kSilenceNote : 0);
        segment->notesDidChange(13, nullptr);
        segment->updatePitchMarkTable();
    }
    stop.store(true);
    renderer.join();
    play->unlockTables();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(faults.load(), 0);
    // The last pass, 999, gives note 1 type 0, so three notes sound and the header is 3.5.
    EXPECT_EQ(tablesTestValues<double>(segment->getPitchMarkTable())[0], 3.5);
}

} // namespace FENNIC_TEST_UNIT
