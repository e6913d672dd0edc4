// Edits of a source wave's detection: the pitch-detection values with undo, their snapshots,
// and the reset before a detection.
#include "TRSourceWaveTestSupport.h"

#include "../Time/WBBezierTestSupport.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/UserInterface/Application/TRTirandelApplication.h"
#include "QFFoundation/Model/QFUndoManager.h"

namespace FENNIC_TEST_UNIT {

namespace {

// Each test gets a fresh document as the current arrangement and a wave detected from a one-second
// 441 Hz sine, so edits made through the wave land in that document's undo manager.
class TRSourceWaveEditsTest : public TRSourceWaveFileTest {
protected:
    void SetUp() override
    {
        TRSourceWaveFileTest::SetUp();
        document = QFNew<WBTestDocument>();
        TRTirandelApplication::setCurrentArrangement(document);
        wave = detectedWave(pathAt(sox("take.wav", "1 sine 441")), 2);
    }
    void TearDown() override
    {
        // The editor flag and the current arrangement are cleared first, and the undo actions are
        // removed before the document is released, so the next test starts with none of this
        // test's state.
        TRTirandelApplication::setEditorWindowCurrent(false);
        TRTirandelApplication::setCurrentArrangement(nullptr);
        document->getUndoManager()->removeAllActions();
        QFRelease(document);
        TRSourceWaveFileTest::TearDown();
    }

    /** Periods, pitches and weights for `count` frames, each curve its own constant. */
    void edit(int32_t start, int32_t count)
    {
        // Each frame takes one 4-byte float, so edit(10, 5) passes three 20-byte curves.
        auto constant = [count](float value) {
            QFData* data = QFData::createWithLength(count * 4);
            fill(data, value);
            return data;
        };
        // Arguments are the period, pitch and weight curves, then the first frame and the frame
        // count; a weight of -1 marks frames as having no pitch.
        wave->_setPitchDetectionValues(constant(50.0f), constant(7200.0f), constant(-1.0f), start, count);
    }
    void undo()
    {
        // Closing the frame first ends the current group, so undo takes back the whole edit.
        document->getUndoManager()->closeFrame();
        document->getUndoManager()->undo();
    }

    WBTestDocument* document = nullptr;
    TRSourceWave* wave = nullptr;
};

} // namespace

TEST_F(TRSourceWaveEditsTest, PitchDetectionValuesChangeFromAFrameOnAndUndoRestoresThem)
{
    // Whole copies taken before the edit; after undo the curves must match them exactly.
    const std::vector<float> periodsBefore = floatsOf(wave->getPeriodCurve());
    const std::vector<float> pitchesBefore = floatsOf(wave->getPitchCurve());
    edit(10, 5);
    std::vector<float> periods = floatsOf(wave->getPeriodCurve());
    // The edit covers frames 10 to 14 only, so frames 9 and 15 keep the fixture's period.
    EXPECT_EQ(periods[9], kPeriod);
    EXPECT_EQ(periods[10], 50.0f);
    EXPECT_EQ(periods[14], 50.0f);
    EXPECT_EQ(periods[15], kPeriod);
    EXPECT_EQ(floatsOf(wave->getPitchCurve())[12], 7200.0f);
    EXPECT_EQ(floatsOf(wave->getPitchWeightCurve())[12], -1.0f);

    undo();
    EXPECT_EQ(floatsOf(wave->getPeriodCurve()), periodsBefore);
    EXPECT_EQ(floatsOf(wave->getPitchCurve()), pitchesBefore);
    document->getUndoManager()->redo();
    EXPECT_EQ(floatsOf(wave->getPeriodCurve())[12], 50.0f);

    // Values past the last frame are left out, not written beyond the curve.
    const int32_t last = wave->getFrameCount();
    // Of the 10 values, only frames last - 1 and last exist; the curve holds frameCount + 1
    // entries and keeps that size, so the other 8 are dropped.
    edit(last - 1, 10);
    periods = floatsOf(wave->getPeriodCurve());
    ASSERT_EQ(periods.size(), static_cast<size_t>(last + 1));
    EXPECT_EQ(periods[static_cast<size_t>(last)], 50.0f);
}

TEST_F(TRSourceWaveEditsTest, InAnEditorTheNotesAreMeasuredAgainAndTheDefinitionWritten)
{
    // The detection file is looked up by the wave's sound file path; it exists only once the wave
    // has saved.
    QFFilePath* definition = TRSourceWavePool::getDefaultPool()->getDetectionFilePath(wave->getSoundFilePath());
    auto* note = static_cast<TRMelodyNote*>(wave->getNotes()->getFirstObject());
    note->updateAnalysisValues();
    const float quality = note->getAverageQuality();
    edit(0, 5);
    // An edit made while no editor window is current leaves the definition file unwritten.
    EXPECT_FALSE(definition->isFile()) << "not while no editor is current";
    TRTirandelApplication::setEditorWindowCurrent(true);
    // With an editor current, this edit saves the wave once and measures the note again from
    // weights of -1.
    edit(0, 441);
    EXPECT_TRUE(definition->isFile());
    EXPECT_EQ(wave->getSaveCount(), 1);
    EXPECT_NE(note->getAverageQuality(), quality) << "measured again from weights that say no pitch";
}

TEST_F(TRSourceWaveEditsTest, ASnapshotBringsTheCurvesBackOnce)
{
    const std::vector<float> periods = floatsOf(wave->getPeriodCurve());
    // Restoring before any snapshot has been taken changes nothing and leaves no snapshot behind.
    wave->restorePitchSnapshot();
    EXPECT_FALSE(wave->hasPitchSnapshot());
    wave->takePitchSnapshot();
    edit(100, 20);
    ASSERT_NE(floatsOf(wave->getPeriodCurve()), periods);
    wave->restorePitchSnapshot();
    EXPECT_EQ(floatsOf(wave->getPeriodCurve()), periods);
    wave->discardPitchSnapshot();
    edit(100, 20);
    // After the discard there is nothing to restore, so the second edit stays.
    wave->restorePitchSnapshot();
    EXPECT_NE(floatsOf(wave->getPeriodCurve()), periods);
}

TEST_F(TRSourceWaveEditsTest, WithoutUndoManagerNothingIsRecorded)
{
    // Without a current arrangement the wave has no undo manager, so the edit still applies, but
    // the document's stack stays empty.
    TRTirandelApplication::setCurrentArrangement(nullptr);
    EXPECT_EQ(wave->getUndoManager(), nullptr);
    edit(10, 5);
    EXPECT_EQ(floatsOf(wave->getPeriodCurve())[10], 50.0f);
    EXPECT_FALSE(document->getUndoManager()->canUndo());
}

TEST_F(TRSourceWaveEditsTest, AResetEmptiesWhatADetectionFills)
{
    // Every field the reset touches is first set away from its default, so each check below shows
    // a change.
    wave->getMelodicSeparations()->addObject(TRRawNoteSeparation::createWithTimeStrengthAndKind(0.5, 1.0f, 1));
    wave->getToneScale()->setNotesPerOctave(19);
    wave->getDetectSoundfileParameters()->setPercussivePreset();
    wave->setNeedsSaving(false);
    wave->setLevelCurveValid(true);
    auto* note = static_cast<TRMelodyNote*>(wave->getNotes()->getFirstObject());
    // The extra retain keeps the note alive after the reset removes it from the wave, so its link
    // back can still be checked.
    QFScopedRelease<TRMelodyNote> kept(QFRetain(note));
    wave->resetForDetection();
    EXPECT_EQ(wave->getNotes()->getCount(), 0);
    EXPECT_EQ(note->getSourceWave(), nullptr) << "the note no longer names the wave";
    EXPECT_EQ(wave->getMelodicSeparations()->getCount(), 0);
    EXPECT_EQ(wave->getPeriodCurve(), nullptr);
    EXPECT_EQ(wave->getToneScale()->getNotesPerOctave(), 12);
    EXPECT_EQ(wave->getDetectSoundfileParameters()->getNoteSeparationMode(), TRDetectSoundfileParameters::kAutomaticMode);
    EXPECT_TRUE(wave->needsSaving());
    EXPECT_FALSE(wave->isLevelCurveValid());

    // After a reset the curves are null until this call, which makes all five, each with
    // frameCount + 1 floats.
    wave->allocateFrameCurves();
    for (QFData* curve : { wave->getPeriodCurve(), wave->getPitchCurve(), wave->getAuxiliaryCurve(), wave->getLevelCurve(),
                           wave->getPitchWeightCurve() }) {
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->getLength(), (wave->getFrameCount() + 1) * 4);
    }
}

} // namespace FENNIC_TEST_UNIT
