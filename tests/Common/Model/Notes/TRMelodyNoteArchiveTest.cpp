// Melody notes in binary object archives: soundbank phrases hold notes written by every
// version since the first, so each older layout must still read, and archives from outside
// may hold anything.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "../Time/WBBezierTestSupport.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "TRNoteTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace FENNIC_TEST_UNIT {

namespace {

/** The values a fixture note holds, in seconds, cents and factors. */
struct NoteValues {
    // Written as a bool ('Y' for 1) after the handle number before version 28 and as an int at the
    // end from 28 on; version 27 reads a type of 2 back as 0, and version 2 reads type 1 as a
    // silence.
    int32_t noteType = 1;
    // Seconds from version 3 on; versions 1 and 2 hold start and end as sample positions at 44100
    // per second, so 1.0 is written as 44100.
    double start = 1.0;
    double end = 2.0;
    // Written only from version 16; version 2 reads the defaults 0.28284 and 0.2 instead.
    float limits[2] { 0.25f, 0.125f };
    float ratios[2] { 0.35f, 0.15f };
    bool assignedManually = true;
    float maximumEnergy = 0.8f;
    // Three averages in a row; the latest reader returns the third, 0.3, as the average tonality.
    float averages[3] { 0.1f, 0.2f, 0.3f };
    float pitchHoldQuality = 0.4f;
    float pitchQuality = 0.5f;
    float assignCorrection = 11.0f;
    float detectCorrection = -7.0f;
    bool pitchEdited = true;
    bool beatEdited = true;
    // The first value is read back as the original pitch centre, 6050, and getPitch returns the
    // sum of the first three, 6050 + 25 - 5 = 6070. Below version 3 the last two are scaled to
    // samples, 0.02 s becoming 882, and read back as the amp and formant transitions.
    float pitch[8] { 6050.0f, 25.0f, -5.0f, 0.75f, 1.5f, 2.5f, 0.02f, 0.04f };
    float alignRate = 0.6f;
    float wideAlignRate = 0.7f;
    // Only written from version 13; version 2 reads true here although false is kept.
    bool wantsTransition = false;
    // Best pitch position and its scale exist only below version 12; the latest reader leaves the
    // position at 0.
    double bestPitchPosition = 1.25;
    float transitionIntegralScale = 0.5f;
    int32_t rhythmState = 2;
    bool muted = true;
    // From version 4; version 4 has no current position of its own and reads 3072 as the current
    // one too.
    int32_t origPosition = 3072;
    double origAnchor = 1.0625;
    int32_t currentPosition = 6144;
    // From version 6; before version 8 the original bar values are these, so version 7 reads 512,
    // 3 and 8 as original.
    int32_t currentBar[3] { 512, 3, 8 };
    // From version 5; version 4 reads the default tempo of 60.
    double origTempo = 90.0;
    double quantizeRatio = 0.5;
    double quantizeOffset = 0.125;
    double currentTempo = 120.0;
    double currentAnchor = 1.03125;
    int32_t origBar[3] { 256, 6, 16 };
    double unquantized = 0.375;
    double maximumEnergyTime = 1.5;
    bool grouped = true;
    bool mainNote = true;
    float pitchDiff = 13.0f;
    double tempoCompensation = 1.25;
    // Only version 30 writes it; version 29 leaves the display pitch unset.
    float displayPitch = 4700.0f;
};

// Values that older versions hold and no reader keeps.
constexpr float kDroppedFloat = 999.0f;
constexpr int32_t kDroppedInt = 999;

void writeBool(QFTypedStream* stream, bool value)
{
    // Bools are one char, 'Y' or 'N'.
    stream->writeChar(value ? 'Y' : 'N');
}

/** A time: a double from version 11 on, a float before. */
void writeTime(QFTypedStream* stream, int32_t version, double value)
{
    // Times before version 11 lose precision as floats, hence the tolerance used for old versions.
    if (version >= 11)
        stream->writeDouble(value);
    else
        stream->writeFloat(static_cast<float>(value));
}

/** The note's values as the archiver of the version wrote them, with the object numbers of
 *  the wave segment and the time handle (0 for none). */
void writeNote(QFTypedStream* s, int32_t v, const NoteValues& n, int32_t segmentNumber = 0, int32_t handleNumber = 2)
{
    // Example: version 2 writes start 1.0 as 44100 and end 2.0 as 88200; the reader must divide
    // them back to seconds.
    const double sampleScale = v < 3 ? 44100.0 : 1.0;
    // Object number 0 stands for no melody, so a lone note decodes without one.
    s->writeInt(0); // melody
    s->writeInt(segmentNumber);
    // Versions below 10 hold one more object number, written as none.
    if (v < 10)
        s->writeInt(0);
    s->writeInt(handleNumber);
    if (v < 28)
        writeBool(s, n.noteType == 1);
    // Versions below 7 carry one more bool, written as 'Y'.
    if (v < 7)
        writeBool(s, true);
    writeTime(s, v, n.start * sampleScale);
    writeTime(s, v, n.end * sampleScale);
    if (v >= 16) {
        s->writeFloat(n.limits[0]);
        s->writeFloat(n.limits[1]);
    }
    if (v >= 17) {
        s->writeFloat(n.ratios[0]);
        s->writeFloat(n.ratios[1]);
    }
    writeBool(s, n.assignedManually);
    s->writeFloat(n.maximumEnergy);
    for (float value : n.averages)
        s->writeFloat(value);
    // Versions below 27 hold one more float that no reader keeps.
    if (v < 27)
        s->writeFloat(kDroppedFloat);
    s->writeFloat(n.pitchHoldQuality);
    s->writeFloat(n.pitchQuality);
    s->writeFloat(n.assignCorrection);
    s->writeFloat(n.detectCorrection);
    // Versions below 24 carry one more bool here, ahead of the pitch-edited flag.
    if (v < 24)
        writeBool(s, true);
    writeBool(s, n.pitchEdited);
    if (v >= 18)
        writeBool(s, n.beatEdited);
    // Indices 6 and 7 are the transitions, the only pitch values held in samples by old versions.
    for (int32_t i = 0; i < 8; i++)
        s->writeFloat(i >= 6 ? static_cast<float>(n.pitch[i] * sampleScale) : n.pitch[i]);
    s->writeFloat(n.alignRate);
    if (v >= 20)
        s->writeFloat(n.wideAlignRate);
    // Only versions 19 to 28 hold this dropped float.
    if (v >= 19 && v <= 28)
        s->writeFloat(kDroppedFloat);
    if (v >= 13)
        writeBool(s, n.wantsTransition);
    if (v < 3)
        s->writeFloat(kDroppedFloat);
    // These two values sit here only before version 12; version 2 reads them back as 1.25 and 0.5.
    if (v < 12) {
        writeTime(s, v, n.bestPitchPosition);
        s->writeFloat(n.transitionIntegralScale);
    }
    s->writeInt(n.rhythmState);
    // Version 1 has no muted flag.
    if (v >= 2)
        writeBool(s, n.muted);
    // Version 4 alone follows the anchor with a dropped float.
    if (v >= 4) {
        s->writeInt(n.origPosition);
        writeTime(s, v, n.origAnchor);
        if (v == 4)
            s->writeFloat(kDroppedFloat);
    }
    if (v >= 5)
        s->writeInt(n.currentPosition);
    if (v >= 6) {
        for (int32_t value : n.currentBar)
            s->writeInt(value);
    }
    if (v >= 5) {
        writeTime(s, v, n.origTempo);
        writeTime(s, v, n.quantizeRatio);
    }
    // Written as a double in every version that has it, not through writeTime.
    if (v >= 14)
        s->writeDouble(n.quantizeOffset);
    if (v >= 8) {
        writeTime(s, v, n.currentTempo);
        writeTime(s, v, n.currentAnchor);
        for (int32_t value : n.origBar)
            s->writeInt(value);
    }
    // Versions 9 to 14 hold a dropped int.
    if (v >= 9 && v <= 14)
        s->writeInt(kDroppedInt);
    if (v >= 22)
        s->writeDouble(n.unquantized);
    if (v >= 23)
        s->writeDouble(n.maximumEnergyTime);
    // Grouping flags come from version 24; version 2 reads the note as not grouped.
    if (v >= 24) {
        writeBool(s, n.grouped);
        writeBool(s, n.mainNote);
    }
    if (v >= 25)
        s->writeFloat(n.pitchDiff);
    if (v >= 26)
        s->writeDouble(n.tempoCompensation);
    if (v >= 28)
        s->writeInt(n.noteType);
    if (v >= 30)
        s->writeFloat(n.displayPitch);
}

/** A version-4 handle (object 2) of scale 1.5 whose version-4 segment (object 3) runs from
 *  (1.0625, 1.0625) to (3.0625, 2.0625): played span 2, source span 1. */
void writeHandleAndSegment(QFTypedStream* s)
{
    // The handle data comes first in the stream, right after the note's values, as object 2.
    s->writeInt(3);
    s->writeDouble(0.7);
    // Scale 1.5: every version must read it, and before version 26 the wanted tempo compensation
    // takes this value.
    s->writeDouble(1.5);
    s->writeInt(1);
    // Start (1.0625, 1.0625), two control points, end (3.0625, 2.0625): played span 3.0625 -
    // 1.0625 = 2, source span 2.0625 - 1.0625 = 1, so a stretch of 2; the start matches the note's
    // original anchor 1.0625.
    const double points[8] { 1.0625, 1.0625, 1.5, 1.25, 2.5, 1.75, 3.0625, 2.0625 };
    for (double value : points)
        s->writeDouble(value);
    writeFlags(s, { true, true, false, true });
    s->writeInt(2);
}

// Objects are numbered 1 note, 2 handle, 3 bezier segment, in the order written; the note names
// the handle as 2 and no wave segment.
QFData* noteArchive(int32_t version, const NoteValues& values)
{
    return handWrittenArchive({ { "TRMelodyNote", version }, { "TRBezierTimeHandle", 4 }, { "WBBezierSegment", 4 } }, { 1, 2, 3 },
                              [&](QFTypedStream* stream) {
                                  writeNote(stream, version, values);
                                  writeHandleAndSegment(stream);
                              });
}

class TRMelodyNoteArchiveTest : public TRNoteFixture {
protected:
    // Builds a note and a segment only to ask for their class descriptions, so these are in place
    // before a test decodes an archive naming the classes.
    void SetUp() override
    {
        TRNoteFixture::SetUp();
        registerBezierClasses();
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>());
        QFScopedRelease<TRWaveSegment> segment(QFNew<TRWaveSegment>());
        (void)note->getClassDescription();
        (void)segment->getClassDescription();
        (void)melody->getClassDescription();
    }

    // Keeps the unarchiver in the fixture so a failing version can report its error afterwards.
    QFObject* decode(QFData* data)
    {
        unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
        return unarchiver->getRootObjectForData(data);
    }
    QFData* encode(QFObject* root) { return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root); }
    // Returns null both when decoding fails and when the root is not a note.
    TRMelodyNote* decodeNote(int32_t version, const NoteValues& values = NoteValues())
    {
        return dynamic_cast<TRMelodyNote*>(decode(noteArchive(version, values)));
    }

    QFUnarchiver* unarchiver = nullptr;
};

// For values that old versions hold as floats or as sample positions.
constexpr double kFloatTolerance = 1e-6;

} // namespace

// The melody and its segment go into the archive with the note, while the wave is only named by
// its path.
TEST_F(TRMelodyNoteArchiveTest, ANoteComesBackWithEveryValueAndWithoutItsMelody)
{
    // The segment names its wave by the sound file's path, which the pool resolves to the open wave.
    QFScratchFolder folder;
    // An empty file is enough: only its path is archived and looked up in the pool.
    writeWholeFile(folder / "take.wav", "");
    QFFilePath* path = QFFilePath::createWithPosixPath(QFString::createWithCString((folder / "take.wav").c_str()));
    TRSourceWave* wave = makeDetectedWave(5.0);
    wave->setSoundFilePath(path);
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    // Registered under the path so the decoded segment finds this same wave instead of opening the
    // file.
    pool->addSourceWave(wave, path, nullptr);
    TRWaveSegment* segment = makeSegment(melody, wave, { { 1.0, 1.5 } });
    TRMelodyNote* note = this->note(0);
    // Each value differs from its default so a value the reader drops shows up.
    note->_setNoteType(2);
    note->_setEndInSourceWave(1.75);
    note->_setPitchOffset(33.0f);
    note->_setAmplitude(0.25f);
    note->_setOrigDisplayPitchCenter(4444.0f);
    note->_setIsGroupedWithNextNote(true);
    note->_setCurrentSignatureDenom(8);
    note->_setWantedTempoCompensation(1.125);
    note->_setCurrentPitchDiffToAssignedPitch(-3.0f);
    note->_setMaximumEnergyTime(1.2);
    note->_setUnquantizedDistToQuantizedPosInQuarters(0.25);

    // The melody is in the archive too: the note keeps no reference from the archive, the
    // decoded melody that holds it names itself.
    QFList* root = QFList::createWithObjects(melody, note);
    auto* decoded = dynamic_cast<QFList*>(decode(encode(root)));
    ASSERT_NE(decoded, nullptr);
    auto* copy = dynamic_cast<TRMelodyNote*>(decoded->getObjectAtIndex(1));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getMelody(), decoded->getObjectAtIndex(0));
    EXPECT_NE(copy->getMelody(), melody);
    EXPECT_EQ(copy->getSuperobject(), decoded->getObjectAtIndex(0));
    ASSERT_NE(copy->getWaveSegment(), nullptr);
    EXPECT_NE(copy->getWaveSegment(), segment);
    EXPECT_EQ(copy->getWaveSegment()->getSourceWave(), wave);
    EXPECT_EQ(copy->getTimeHandle()->getSuperobject(), copy);
    EXPECT_EQ(copy->getNoteType(), 2);
    EXPECT_EQ(copy->getStartInSourceWave(), 1.0);
    EXPECT_EQ(copy->getEndInSourceWave(), 1.75);
    EXPECT_EQ(copy->getPitchOffset(), 33.0f);
    EXPECT_EQ(copy->getAmplitude(), 0.25f);
    EXPECT_EQ(copy->getOrigDisplayPitchCenter(), 4444.0f);
    EXPECT_TRUE(copy->isGroupedWithNextNote());
    EXPECT_EQ(copy->getCurrentSignatureDenom(), 8);
    EXPECT_EQ(copy->getWantedTempoCompensation(), 1.125);
    EXPECT_EQ(copy->getCurrentPitchDiffToAssignedPitch(), -3.0f);
    EXPECT_EQ(copy->getMaximumEnergyTime(), 1.2);
    EXPECT_EQ(copy->getUnquantizedDistToQuantizedPosInQuarters(), 0.25);
    // Written at the current version, so no zero-crossing snap is pending.
    EXPECT_FALSE(copy->startNeedsZeroCrossingSnap());
    EXPECT_EQ(copy->getTimeHandleEnd(), note->getTimeHandleEnd());
    // Removes the wave from the shared pool so later tests do not find it.
    pool->closeSourceWave(wave);
}

TEST_F(TRMelodyNoteArchiveTest, TheLatestLayoutReadsEveryValueItHolds)
{
    const NoteValues n;
    TRMelodyNote* note = decodeNote(30, n);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->getNoteType(), 1);
    EXPECT_EQ(note->getStartInSourceWave(), 1.0);
    EXPECT_EQ(note->getEndInSourceWave(), 2.0);
    EXPECT_EQ(note->getTimeHandleStartControlLimit(), 0.25f);
    EXPECT_EQ(note->getTimeHandleEndControlRatio(), 0.15f);
    EXPECT_TRUE(note->isNoteAssignedManually());
    EXPECT_EQ(note->getAverageTonality(), 0.3f);
    EXPECT_EQ(note->getPitchDetectCorrection(), -7.0f);
    EXPECT_TRUE(note->isBeatAssignmentWasEditedManually());
    EXPECT_EQ(note->getPitch(), 6050.0f + 25.0f - 5.0f);
    EXPECT_EQ(note->getFormantTransition(), 0.04f);
    EXPECT_EQ(note->getNoteCurveWideAlignRate(), 0.7f);
    EXPECT_FALSE(note->wantsPitchTransition());
    EXPECT_EQ(note->getBestPitchPosition(), 0.0);
    EXPECT_EQ(note->getRhythmSeparationState(), 2);
    EXPECT_TRUE(note->isMuted());
    EXPECT_EQ(note->getCurrentScorePositionQuanta(), 6144);
    EXPECT_EQ(note->getCurrentSignatureNum(), 3);
    EXPECT_EQ(note->getOrigSignatureDenom(), 16);
    EXPECT_EQ(note->getOffsetSetByQuantizeMaster(), 0.125);
    EXPECT_EQ(note->getCurrentScoreQuantaSourceWaveAnchor(), 1.03125);
    EXPECT_EQ(note->getUnquantizedDistToQuantizedPosInQuarters(), 0.375);
    EXPECT_EQ(note->getMaximumEnergyTime(), 1.5);
    EXPECT_TRUE(note->isNoteGroupMainNote());
    EXPECT_EQ(note->getWantedTempoCompensation(), 1.25);
    EXPECT_EQ(note->getOrigDisplayPitchCenter(), 4700.0f);
    EXPECT_EQ(note->getTimeHandle()->getSuperobject(), note);
    // Both the original anchor and the handle segment's start are 1.0625.
    EXPECT_EQ(note->getTimeAnchorInSourceWave(), 1.0625);
}

TEST_F(TRMelodyNoteArchiveTest, VersionTwoHeldSamplePositionsAndLacksTheLaterValues)
{
    TRMelodyNote* note = decodeNote(2);
    ASSERT_NE(note, nullptr);
    EXPECT_NEAR(note->getStartInSourceWave(), 1.0, kFloatTolerance);
    EXPECT_NEAR(note->getEndInSourceWave(), 2.0, kFloatTolerance);
    // 882 samples back to 0.02 s, 1764 back to 0.04 s.
    EXPECT_NEAR(note->getAmpTransition(), 0.02f, kFloatTolerance);
    EXPECT_NEAR(note->getFormantTransition(), 0.04f, kFloatTolerance);
    EXPECT_TRUE(note->isMuted());
    EXPECT_TRUE(note->isSilence());
    EXPECT_TRUE(note->wantsPitchTransition());
    EXPECT_EQ(note->getBestPitchPosition(), 1.25);
    EXPECT_EQ(note->getTransitionIntegralScale(), 0.5f);
    // Defaults for what version 2 lacks.
    EXPECT_EQ(note->getTimeHandleStartControlLimit(), 0.28284f);
    EXPECT_EQ(note->getTimeHandleEndControlRatio(), 0.2f);
    EXPECT_FALSE(note->isBeatAssignmentWasEditedManually());
    EXPECT_EQ(note->getNoteCurveWideAlignRate(), 0.0f);
    EXPECT_EQ(note->getOrigScorePositionQuanta(), 0);
    EXPECT_EQ(note->getCurrentTempo(), 60.0);
    EXPECT_EQ(note->getOrigDisplayPitchCenter(), TRMelodyNote::kUnsetDisplayPitch);
    EXPECT_FALSE(note->isGroupedWithNextNote());
    // Older than 23: the loudest frame is not known yet, the start stands in.
    EXPECT_NEAR(note->getMaximumEnergyTime(), 1.0, kFloatTolerance);
    // Older than 21: the start snaps once a source wave is known.
    EXPECT_TRUE(note->startNeedsZeroCrossingSnap());
    // Older than 22: the distance comes from the handle (stretch 2), the anchors and the tempo.
    EXPECT_NEAR(note->getUnquantizedDistToQuantizedPosInQuarters(), 2.0 * 1.0625 / 1.0, 1e-12);
    // Older than 26: the wanted compensation is the handle's scale.
    EXPECT_EQ(note->getWantedTempoCompensation(), 1.5);
}

TEST_F(TRMelodyNoteArchiveTest, BeforeVersionEightTheCurrentAndOriginalScoreValuesAreOne)
{
    TRMelodyNote* note = decodeNote(7);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->getCurrentTempo(), 90.0);
    EXPECT_EQ(note->getCurrentScoreQuantaSourceWaveAnchor(), 1.0625);
    EXPECT_EQ(note->getOrigQuantaPositionInBar(), 512);
    EXPECT_EQ(note->getOrigSignatureNum(), 3);
    EXPECT_EQ(note->getOrigSignatureDenom(), 8);
    // From version 5 on the current position is its own.
    EXPECT_EQ(note->getCurrentScorePositionQuanta(), 6144);
    // Version 4: no current position, no tempo; 3072 and the default 60 are read.
    TRMelodyNote* older = decodeNote(4);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->getCurrentScorePositionQuanta(), 3072);
    EXPECT_EQ(older->getOrigTempo(), 60.0);
}

TEST_F(TRMelodyNoteArchiveTest, VersionTwentySevenTakesTheTypeFromTheBoolAfterTheHandleAndTwentyEightFromTheEnd)
{
    NoteValues values;
    values.noteType = 1;
    TRMelodyNote* fromBool = decodeNote(27, values);
    ASSERT_NE(fromBool, nullptr);
    EXPECT_EQ(fromBool->getNoteType(), 1);
    values.noteType = 2;
    TRMelodyNote* noise = decodeNote(27, values);
    ASSERT_NE(noise, nullptr);
    // Type 2 is written as 'N', which version 27 reads as type 0.
    EXPECT_EQ(noise->getNoteType(), 0);
    TRMelodyNote* fromInt = decodeNote(28, values);
    ASSERT_NE(fromInt, nullptr);
    EXPECT_EQ(fromInt->getNoteType(), 2);
    // 6050 + 25 - 5; the values after the type still line up.
    EXPECT_EQ(fromInt->getPitch(), 6070.0f);
    EXPECT_EQ(fromInt->getWantedTempoCompensation(), 1.25);
}

TEST_F(TRMelodyNoteArchiveTest, VersionTwentyNineLeavesTheDisplayPitchUnset)
{
    TRMelodyNote* note = decodeNote(29);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->getOrigDisplayPitchCenter(), TRMelodyNote::kUnsetDisplayPitch);
    // The stored difference, 13, is kept since version 25 writes it.
    EXPECT_EQ(note->getCurrentPitchDiffToAssignedPitch(), 13.0f);
}

TEST_F(TRMelodyNoteArchiveTest, BeforeVersionTwentyFiveThePitchDifferenceIsMeasuredAgainstTheDefaultScale)
{
    TRMelodyNote* stored = decodeNote(25);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getCurrentPitchDiffToAssignedPitch(), 13.0f);
    TRMelodyNote* measured = decodeNote(24);
    ASSERT_NE(measured, nullptr);
    WBToneScale* scale = WBToneScale::getDefaultToneScale();
    EXPECT_NE(measured->getCurrentPitchDiffToAssignedPitch(), 13.0f);
    // Version 24 has no stored difference, so it is the pitch minus the pitch of step 0 in the
    // default scale.
    EXPECT_EQ(measured->getCurrentPitchDiffToAssignedPitch(), measured->getPitch() - measured->getStepPitch(0, scale));
}

TEST_F(TRMelodyNoteArchiveTest, EveryVersionReadsToTheEndOfItsValues)
{
    // A value read at the wrong place shifts everything after it; the handle and the last
    // value of every version come out right only when each version's layout is read whole.
    for (int32_t version = 1; version <= 30; version++) {
        TRMelodyNote* note = decodeNote(version);
        ASSERT_NE(note, nullptr) << version << " " << (unarchiver->getError() ? "error" : "");
        EXPECT_EQ(note->getTimeHandle()->getScale(), 1.5) << version;
        EXPECT_EQ(note->getRhythmSeparationState(), 2) << version;
        // The first pitch float, 6050, in every version.
        EXPECT_NEAR(note->getOrigPitchCenter(), 6050.0f, 0.001f) << version;
    }
}

TEST_F(TRMelodyNoteArchiveTest, ArchivesWithValuesThatAreNotNumbersOrPlacesOfAnotherClassAreRefused)
{
    NoteValues notANumber;
    // A NaN end, an infinite pitch value and an infinite anchor each refuse the whole archive.
    notANumber.end = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(decode(noteArchive(30, notANumber)), nullptr);
    NoteValues infinite;
    infinite.pitch[3] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(decode(noteArchive(30, infinite)), nullptr);
    NoteValues badAnchor;
    badAnchor.currentAnchor = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(decode(noteArchive(30, badAnchor)), nullptr);

    // The wave-segment place holds the time handle.
    QFData* handleAsSegment = handWrittenArchive({ { "TRMelodyNote", 30 }, { "TRBezierTimeHandle", 4 }, { "WBBezierSegment", 4 } },
                                                 { 1, 2, 3 }, [&](QFTypedStream* stream) {
                                                     // Segment number 2 names the time handle, an object
                                                     // of another class.
                                                     writeNote(stream, 30, NoteValues(), 2, 2);
                                                     writeHandleAndSegment(stream);
                                                 });
    EXPECT_EQ(decode(handleAsSegment), nullptr);
    // The time-handle place holds the bezier segment.
    QFData* segmentAsHandle = handWrittenArchive({ { "TRMelodyNote", 30 }, { "TRBezierTimeHandle", 4 }, { "WBBezierSegment", 4 } },
                                                 { 1, 2, 3 }, [&](QFTypedStream* stream) {
                                                     // Handle number 3 names the bezier segment instead
                                                     // of a handle.
                                                     writeNote(stream, 30, NoteValues(), 0, 3);
                                                     writeHandleAndSegment(stream);
                                                 });
    EXPECT_EQ(decode(segmentAsHandle), nullptr);
}

TEST_F(TRMelodyNoteArchiveTest, ANoteWithoutHandleInItsArchiveKeepsAHandleOfItsOwn)
{
    // Handle number 0 and only the note in the archive.
    QFData* data = handWrittenArchive({ { "TRMelodyNote", 30 } }, { 1 },
                                      [&](QFTypedStream* stream) { writeNote(stream, 30, NoteValues(), 0, 0); });
    auto* note = dynamic_cast<TRMelodyNote*>(decode(data));
    ASSERT_NE(note, nullptr);
    ASSERT_NE(note->getTimeHandle(), nullptr);
    EXPECT_EQ(note->getTimeHandle()->getSuperobject(), note);
    EXPECT_EQ(note->getStartInSourceWave(), 1.0);
    // The handle made for the note works: its start can be moved.
    EXPECT_TRUE(note->moveTimeHandleStartBy(0.1));
}

TEST_F(TRMelodyNoteArchiveTest, ANoteOlderThanVersionTwentyOneMovesItsHandleToAStartAfterItsAnchor)
{
    NoteValues values;
    values.start = 1.5;
    // A version-5 segment whose sound file the user chose to drop: it has no source wave.
    static constexpr char kDropped[] = "/nowhere/dropped.wav";
    // Marking the path as dropped leaves the decoded segment without a source wave rather than
    // opening a missing file.
    TRSourceWavePool::getDefaultPool()->getDroppedSoundFiles()->addObjectIfAbsent(QFString::createWithCString(kDropped));
    // Object 4 is a version-5 wave segment, which the note names as its segment.
    QFData* data = handWrittenArchive({ { "TRMelodyNote", 20 }, { "TRBezierTimeHandle", 4 }, { "WBBezierSegment", 4 }, { "TRWaveSegment", 5 } },
                                      { 1, 2, 3, 4 }, [&](QFTypedStream* stream) {
                                          writeNote(stream, 20, values, 4, 2);
                                          writeHandleAndSegment(stream);
                                          // The path is written with its terminating null, as
                                          // sizeof counts it.
                                          stream->writeBytes(kDropped, sizeof kDropped);
                                          stream->writeInt(0);
                                          stream->writeInt(0);
                                          stream->writeFloat(0.002f);
                                          stream->writeFloat(0.002f);
                                      });
    auto* note = dynamic_cast<TRMelodyNote*>(decode(data));
    ASSERT_NE(note, nullptr);
    ASSERT_NE(note->getWaveSegment(), nullptr);
    EXPECT_TRUE(note->getWaveSegment()->isSourceWaveMissing());
    // The snap waits for a source wave, and there is none here.
    EXPECT_FALSE(note->startNeedsZeroCrossingSnap());
    EXPECT_EQ(note->getStartInSourceWave(), 1.5);
    // The handle's anchor 1.0625 lay before the start 1.5, so the handle is moved to start there,
    // while its end stays at 3.0625.
    EXPECT_NEAR(note->getTimeAnchorInSourceWave(), 1.5, 1e-12);
    EXPECT_EQ(note->getTimeHandleEnd(), 3.0625);
}

} // namespace FENNIC_TEST_UNIT
