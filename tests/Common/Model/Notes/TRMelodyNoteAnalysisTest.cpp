// The note values measured from synthetic per-frame curves: averages, the iterated pitch
// centre, the time anchor, the silence state, the pitch-transition wish and the other analysis
// answers, and what a note without frames or curves keeps.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFData.h"
#include "TRNoteTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace FENNIC_TEST_UNIT {

namespace {

using Curve = std::function<float(double)>;

constexpr double kFrame = 1.0 / 441.0;

/** A curve of one float per frame of the wave (frame count + 1), or of `frames` floats. */
QFData* makeCurve(TRSourceWave* wave, const Curve& value, int32_t frames = -1)
{
    const int32_t count = frames < 0 ? wave->getFrameCount() + 1 : frames;
    QFData* data = QFData::createWithLength(count * static_cast<int32_t>(sizeof(float)));
    data->lockBytes();
    auto* values = static_cast<float*>(data->bytes());
    for (int32_t i = 0; i < count; i++)
        values[i] = value(i / 441.0);
    data->unlockBytes();
    return data;
}

struct Curves {
    Curve energy = [](double) { return 0.5f; };
    Curve quality = [](double) { return 0.8f; };
    Curve pitch = [](double) { return 6000.0f; };
    Curve level = [](double) { return 1.0f; };
};

/** A detected wave with the curves; its silence limit 0.02 of a mean peak level of 1. */
TRSourceWave* makeAnalysedWave(double seconds, const Curves& curves)
{
    TRSourceWave* wave = makeDetectedWave(seconds);
    wave->setPeakAmplitudeCurve(makeCurve(wave, curves.energy));
    wave->setPitchWeightCurve(makeCurve(wave, curves.quality));
    wave->setPitchCurve(makeCurve(wave, curves.pitch));
    wave->setLevelCurve(makeCurve(wave, curves.level));
    wave->setMeanPeakLevel(1.0f);
    wave->getDetectSoundfileParameters()->setMelodicPreset();
    return wave;
}

void addSeparation(TRSourceWave* wave, double time, float strength)
{
    wave->getMelodicSeparations()->addObject(TRRawNoteSeparation::createWithTimeStrengthAndKind(time, strength, TRRawNoteSeparation::kLowBandOnset));
}

bool allValuesFinite(TRMelodyNote* n)
{
    for (double value : { static_cast<double>(n->getAverageQuality()), static_cast<double>(n->getAverageEnergy()),
                          static_cast<double>(n->getAverageTonality()), static_cast<double>(n->getMaximumEnergy()),
                          static_cast<double>(n->getPitchQuality()), static_cast<double>(n->getOrigPitchCenter()),
                          static_cast<double>(n->getCurrentPitchDiffToAssignedPitch()), n->getMaximumEnergyTime(),
                          n->getTimeAnchorInSourceWave() }) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

class TRMelodyNoteAnalysisTest : public TRNoteFixture { };

} // namespace

TEST_F(TRMelodyNoteAnalysisTest, AveragesWeighTheFramesOfTheNote)
{
    Curves curves;
    curves.quality = [](double t) { return t < 1.2 ? 0.5f : -0.5f; }; // unvoiced after 1.2 s
    curves.energy = [](double t) { return std::fabs(t - 1.3) < 0.5 * kFrame ? 0.64f : 0.16f; };
    curves.level = [](double t) { return t < 1.1 ? 1.0f : 0.001f; };
    makeSegment(melody, makeAnalysedWave(3.0, curves), { { 1.0, 1.4 } });
    TRMelodyNote* n = note(0);
    n->findNoteAverages();
    // Voiced frames 1.0 to 1.2 count 0.25 as squared quality, unvoiced ones 1e-12.
    EXPECT_NEAR(n->getAverageQuality(), 0.25 * 0.5, 0.01);
    EXPECT_NEAR(n->getAverageEnergy(), 0.16, 0.01);
    EXPECT_FLOAT_EQ(n->getMaximumEnergy(), 0.64f);
    EXPECT_NEAR(n->getMaximumEnergyTime(), 1.3, 2 * kFrame);
    // Only the loud frames count: all of them voiced.
    EXPECT_NEAR(n->getAverageTonality(), 0.5, 1e-5);
    EXPECT_NEAR(n->getOrigPitchCenter(), 6000.0f, 0.01f);
    EXPECT_NEAR(n->getPitchQuality(), 0.5 * std::pow(0.16, 0.25) * 0.125, 0.005);
    EXPECT_FALSE(n->isOrigPitchCenterWasEditedManually());
}

TEST_F(TRMelodyNoteAnalysisTest, AVibratoConvergesOnItsCentreAndAnOutlierIsWeighedOut)
{
    Curves curves;
    // A 5 Hz vibrato of 40 cents around 6000, after a 50 ms scoop from 6600.
    curves.pitch = [](double t) { return t < 1.05 ? 6600.0f : static_cast<float>(6000.0 + 40.0 * std::sin(2.0 * M_PI * 5.0 * (t - 1.05))); };
    makeSegment(melody, makeAnalysedWave(3.0, curves), { { 1.0, 1.45 } });
    TRMelodyNote* n = note(0);
    n->findNoteAverages();
    EXPECT_GT(n->getOrigPitchCenter(), 6050.0f);
    n->_setNoteAssignedManually(true);
    n->_setAssignCorrection(12.0f);
    n->findFinalPitchPosition();
    EXPECT_NEAR(n->getOrigPitchCenter(), 6000.0f, 2.0f);
    EXPECT_FALSE(n->isNoteAssignedManually());
    EXPECT_EQ(n->getAssignCorrection(), 0.0f);
}

TEST_F(TRMelodyNoteAnalysisTest, TheCentreStopsAfterTwentyTwoPassesOnAGlide)
{
    Curves curves;
    // A glide of 3000 cents over a second whose loudness grows steeply: each pass creeps up by
    // a few cents, and without a limit the centre would climb towards the top of the glide.
    curves.pitch = [](double t) { return static_cast<float>(6000.0 + 3000.0 * (t - 1.0)); };
    curves.energy = [](double t) { return static_cast<float>(std::pow(std::clamp(t - 1.0, 0.0, 1.0), 8.0) + 0.001); };
    makeSegment(melody, makeAnalysedWave(3.0, curves), { { 1.0, 2.0 } });
    TRMelodyNote* n = note(0);
    n->findNoteAverages();
    const float start = n->getOrigPitchCenter();
    n->findFinalPitchPosition();
    EXPECT_GT(n->getOrigPitchCenter(), start + 60.0f);
    EXPECT_LT(n->getOrigPitchCenter(), start + 300.0f);
}

TEST_F(TRMelodyNoteAnalysisTest, AnUnvoicedNoteTakesItsPredecessorsCentreElseTheWavesMeanPitch)
{
    Curves curves;
    curves.quality = [](double) { return -0.5f; };
    TRSourceWave* wave = makeAnalysedWave(3.0, curves);
    wave->setMeanPitchFrequency(261.6256f);
    makeSegment(melody, wave, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    note(0)->_setOrigPitchCenter(5123.0f);
    note(1)->findFinalPitchPosition();
    EXPECT_FLOAT_EQ(note(1)->getOrigPitchCenter(), 5123.0f);
    note(0)->findFinalPitchPosition();
    EXPECT_NEAR(note(0)->getOrigPitchCenter(), 6000.0f, 0.01f);
}

TEST_F(TRMelodyNoteAnalysisTest, ANoteWithoutFramesLogsAndKeepsFiniteValues)
{
    // Start and end fall into the same frame.
    makeSegment(melody, makeAnalysedWave(3.0, Curves()), { { 1.0, 1.0005 } });
    TRMelodyNote* n = note(0);
    n->_setOrigPitchCenter(6100.0f);
    const std::string log = capturedLog([&] { n->updateAnalysisValues(); });
    EXPECT_NE(log.find("TRMelodyNote::findNoteAverages  Note Index 0 : hier stimmt was nicht!!"), std::string::npos) << log;
    EXPECT_NE(log.find("TRMelodyNote::findFinalPitchPosition  Note Index 0 : hier stimmt was nicht!!"), std::string::npos) << log;
    EXPECT_TRUE(allValuesFinite(n));
    EXPECT_FLOAT_EQ(n->getAverageEnergy(), 1e-6f);
    EXPECT_FLOAT_EQ(n->getMaximumEnergy(), 0.0f);
    // Not voiced: the wave's mean pitch, 130.8128 Hz.
    EXPECT_NEAR(n->getOrigPitchCenter(), 4800.0f, 0.01f);
}

TEST_F(TRMelodyNoteAnalysisTest, MissingOrShortCurvesAndArchivedZeroAveragesStayFinite)
{
    // A detected wave without curves: every frame reads as no data.
    TRSourceWave* bare = makeDetectedWave(3.0);
    makeSegment(melody, bare, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    note(0)->updateAnalysisValues();
    EXPECT_TRUE(allValuesFinite(note(0)));
    EXPECT_FALSE(note(0)->updateSilenceState());

    // Curves that end inside the note, and averages of 0 as an old archive holds them.
    QFScopedRelease<TRTestMelody> other(QFNew<TRTestMelody>());
    TRSourceWave* cut = makeAnalysedWave(3.0, Curves());
    cut->setPitchWeightCurve(makeCurve(cut, [](double) { return 0.8f; }, 500));
    cut->setPitchCurve(makeCurve(cut, [](double) { return 6000.0f; }, 480));
    makeSegment(other.get(), cut, { { 1.0, 1.5 } });
    TRMelodyNote* n = noteAt(other->getMelodyNotes(), 0);
    n->_setAverageQuality(0.0f);
    n->_setAverageEnergy(0.0f);
    n->_setAverageTonality(0.0f);
    n->findFinalPitchPosition();
    EXPECT_TRUE(allValuesFinite(n));
    n->updateAnalysisValues();
    EXPECT_TRUE(allValuesFinite(n));
    other->forgetHistory();
}

TEST_F(TRMelodyNoteAnalysisTest, QuietStretchesBecomeSilencesAndShortNotesSoundNotes)
{
    Curves curves;
    // Level 1 before 2 s, 0.01 after (limit 0.02), with one 0.05 peak near 2.5 s.
    curves.level = [](double t) {
        if (t < 2.0)
            return 1.0f;
        return std::fabs(t - 2.502) < 0.5 * kFrame ? 0.05f : 0.01f;
    };
    makeSegment(melody, makeAnalysedWave(4.0, curves), { { 1.0, 1.5 }, { 2.05, 2.35 }, { 2.35, 2.45 }, { 2.45, 3.0 }, { 3.0, 3.15 } });
    struct Case {
        int32_t note;
        bool silence;
    };
    // The peak is smoothed to below twice the limit.
    const Case cases[] { { 0, false }, { 1, true }, { 2, false }, { 3, true }, { 4, false } };
    for (const Case& c : cases) {
        note(c.note)->updateSilenceState();
        EXPECT_EQ(note(c.note)->isSilence(), c.silence) << c.note;
    }
    // A 0.15 s note is a sound note whatever its level; the answer says whether it changed.
    note(4)->_setNoteType(TRMelodyNote::kSilenceNote);
    EXPECT_TRUE(note(4)->updateSilenceState());
    EXPECT_FALSE(note(4)->isSilence());
    EXPECT_FALSE(note(3)->updateSilenceState());
    // A louder peak stays above twice the limit after smoothing.
    curves.level = [](double t) { return std::fabs(t - 2.502) < 0.5 * kFrame ? 0.5f : 0.01f; };
    note(3)->getSourceWave()->setLevelCurve(makeCurve(note(3)->getSourceWave(), curves.level));
    EXPECT_TRUE(note(3)->updateSilenceState());
    EXPECT_FALSE(note(3)->isSilence());
}

TEST_F(TRMelodyNoteAnalysisTest, TheAnchorIsTheStrongestSeparationBeforeTheEnergyPeak)
{
    Curves curves;
    curves.energy = [](double t) { return static_cast<float>(std::exp(-std::pow((t - 1.1) / 0.02, 2.0)) + 0.01); };
    TRSourceWave* wave = makeAnalysedWave(3.0, curves);
    addSeparation(wave, 1.02, 0.5f);
    addSeparation(wave, 1.06, 1.5f);
    addSeparation(wave, 1.3, 9.0f); // after the peak
    makeSegment(melody, wave, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    note(0)->setWaveformOverview(QFData::createWithLength(16));
    note(0)->updateTimeAnchor();
    EXPECT_NEAR(note(0)->getTimeAnchorInSourceWave(), 1.06, 1e-9);
    EXPECT_EQ(note(0)->getWaveformOverview(), nullptr);
    EXPECT_TRUE(note(0)->checkTimeHandle(false));
    // Without a separation before the peak the anchor goes back to the start; a silence always.
    wave->getMelodicSeparations()->removeAllObjects();
    note(0)->updateTimeAnchor();
    EXPECT_NEAR(note(0)->getTimeAnchorInSourceWave(), 1.0, 1e-9);
    addSeparation(wave, 1.52, 3.0f);
    note(1)->moveTimeAnchorBy(0.05);
    note(1)->_setNoteType(TRMelodyNote::kSilenceNote);
    note(1)->updateTimeAnchor();
    EXPECT_NEAR(note(1)->getTimeAnchorInSourceWave(), 1.5, 1e-9);
    // In the percussive modes the other list holds the candidates.
    wave->getDetectSoundfileParameters()->setPercussivePreset();
    wave->getPercussiveSeparations()->addObject(TRRawNoteSeparation::createWithTimeStrengthAndKind(1.04, 1.0f, 1));
    note(0)->updateTimeAnchor();
    EXPECT_NEAR(note(0)->getTimeAnchorInSourceWave(), 1.04, 1e-9);
}

TEST_F(TRMelodyNoteAnalysisTest, ANoteGlidesIntoAVoicedNextNoteWithoutANewAttack)
{
    Curves curves;
    curves.quality = [](double t) { return std::fabs(t - 2.5) < 0.003 ? -1.0f : 0.8f; }; // unvoiced at 2.5 s
    TRSourceWave* wave = makeAnalysedWave(4.0, curves);
    makeSegment(melody, wave, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } });
    note(0)->updateWantsPitchTransition(true);
    EXPECT_TRUE(note(0)->wantsPitchTransition());
    // An unvoiced frame at the joint, and the last note of the segment.
    note(2)->updateWantsPitchTransition(true);
    EXPECT_FALSE(note(2)->wantsPitchTransition());
    note(3)->updateWantsPitchTransition(true);
    EXPECT_FALSE(note(3)->wantsPitchTransition());
    // A strong separation at the next note's anchor is a new attack; a weak one is not.
    addSeparation(wave, 1.505, 1.5f);
    note(0)->updateWantsPitchTransition(true);
    EXPECT_TRUE(note(0)->wantsPitchTransition());
    addSeparation(wave, 1.506, 2.5f);
    note(0)->updateWantsPitchTransition(true);
    EXPECT_FALSE(note(0)->wantsPitchTransition());
    // Parameters that do not adapt transitions.
    note(1)->getSourceWave()->getDetectSoundfileParameters()->setShouldAdaptPitchTransition(TRDetectSoundfileParameters::kNo);
    note(1)->updateWantsPitchTransition(true);
    EXPECT_FALSE(note(1)->wantsPitchTransition());
    note(1)->getSourceWave()->getDetectSoundfileParameters()->setShouldAdaptPitchTransition(TRDetectSoundfileParameters::kYes);
    // A melody where no note wants one keeps it off when asked, not otherwise.
    for (int32_t i = 0; i < 4; i++)
        note(i)->_setWantsPitchTransition(false);
    EXPECT_FALSE(melody->hasNotesWantingPitchTransition());
    note(1)->updateWantsPitchTransition(true);
    EXPECT_FALSE(note(1)->wantsPitchTransition());
    melody->forgetHistory();
    note(1)->updateWantsPitchTransition(false);
    EXPECT_TRUE(note(1)->wantsPitchTransition());
    EXPECT_TRUE(melody->hasNotesWantingPitchTransition());
    // The step is undoable.
    melody->undo();
    EXPECT_FALSE(note(1)->wantsPitchTransition());
}

TEST_F(TRMelodyNoteAnalysisTest, TheMelodyAsksOnlyAboutSoundingNotesFollowedBySoundInTheirSegment)
{
    makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    for (int32_t i = 0; i < 3; i++)
        note(i)->_setWantsPitchTransition(false);
    struct Case {
        int32_t wanting;
        int32_t silent; // -1 none
        bool answer;
    };
    const Case cases[] {
        { 0, -1, true },  // followed by a sound note
        { 2, -1, false }, // the last one of its segment
        { 0, 1, false },  // followed by a silence
        { 1, 1, false },  // a silence itself
        { 1, 0, true },
    };
    for (const Case& c : cases) {
        for (int32_t i = 0; i < 3; i++) {
            note(i)->_setWantsPitchTransition(i == c.wanting);
            note(i)->_setNoteType(i == c.silent ? TRMelodyNote::kSilenceNote : TRMelodyNote::kSoundNote);
        }
        EXPECT_EQ(melody->hasNotesWantingPitchTransition(), c.answer) << c.wanting << " " << c.silent;
    }
}

TEST_F(TRMelodyNoteAnalysisTest, TheEnergyMedianBalancesTheEnergyBeforeAndAfter)
{
    Curves curves;
    curves.energy = [](double t) { return t < 1.3 ? 1.0f : 0.0f; };
    TRSourceWave* wave = makeAnalysedWave(3.0, curves);
    makeSegment(melody, wave, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.0005 } });
    EXPECT_NEAR(note(0)->getEnergyMedianTime(), 1.15, 2 * kFrame);
    // No energy at all stays in the middle.
    EXPECT_NEAR(note(1)->getEnergyMedianTime(), 1.75, 2 * kFrame);
    EXPECT_NEAR(note(2)->getEnergyMedianTime(), 2.0, 2 * kFrame);
}

TEST_F(TRMelodyNoteAnalysisTest, ASeparationIsFoundNearTheAskedTimeOrTheMiddle)
{
    TRSourceWave* wave = makeAnalysedWave(3.0, Curves());
    addSeparation(wave, 1.15, 1.0f);
    addSeparation(wave, 1.28, 1.0f);
    makeSegment(melody, wave, { { 1.0, 1.5 } });
    TRMelodyNote* n = note(0);
    struct Case {
        double time;
        double radius;
        double found;
    };
    const Case cases[] {
        { 1.2, 0.1, 1.15 },   // the nearer of two equal ones
        { 1.25, 0.1, 1.28 },
        { 1.4, 0.05, 1.4 },   // none within the radius: the time itself
        { 1.01, 0.1, -1.0 },  // too near the anchor
        { 1.49, 0.1, -1.0 },  // too near the end
        { 0.0, -1.0, 1.28 },  // around the middle, 1.25
    };
    // The asked time goes through the segment's time tables, exact to their interpolation.
    for (const Case& c : cases)
        EXPECT_NEAR(n->findSeparationTime(c.time, c.radius), c.found, 1e-4) << c.time << " " << c.radius;
}

TEST_F(TRMelodyNoteAnalysisTest, LevelDipsAtTheJointsOfSoundNotes)
{
    Curves curves;
    curves.energy = [](double t) { return std::fabs(t - 2.0) < 1.5 * kFrame ? 0.05f : 1.0f; };
    TRSourceWave* wave = makeAnalysedWave(4.0, curves);
    makeSegment(melody, wave, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    for (int32_t i = 0; i < 3; i++)
        note(i)->findNoteAverages();
    EXPECT_TRUE(note(0)->hasLevelDipAtStart()); // no note before
    EXPECT_FALSE(note(0)->hasLevelDipAtEnd());
    EXPECT_FALSE(note(1)->hasLevelDipAtStart());
    EXPECT_TRUE(note(1)->hasLevelDipAtEnd());
    EXPECT_TRUE(note(2)->hasLevelDipAtStart());
    EXPECT_TRUE(note(2)->hasLevelDipAtEnd());  // no note after
    note(0)->_setNoteType(TRMelodyNote::kNoiseNote);
    EXPECT_TRUE(note(1)->hasLevelDipAtStart());
    EXPECT_TRUE(note(0)->hasLevelDipAtEnd());
}

TEST_F(TRMelodyNoteAnalysisTest, FormantEditsNeedAPlayAlgorithmThatShiftsFormants)
{
    makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 } });
    TRMelodyNote* n = note(0);
    EXPECT_FALSE(n->formantDiffersFromNext());
    EXPECT_FALSE(n->amplitudeDiffersFromNext());
    note(1)->_setAmplitude(0.995f);
    EXPECT_FALSE(n->amplitudeDiffersFromNext());
    note(1)->_setAmplitude(0.98f);
    EXPECT_TRUE(n->amplitudeDiffersFromNext());

    TRWaveSegment* segment = n->getWaveSegment();
    segment->_setPlayAlgorithm(TRPlayAlgorithmParams::createStandardPreset()); // playback mode 1
    EXPECT_FALSE(n->isFormantEditable());
    n->shiftFormantByCents(1200.0f);
    EXPECT_FLOAT_EQ(n->getFormant(), 1.0f);

    segment->_setPlayAlgorithm(TRPlayAlgorithmParams::createMelodicPreset());
    EXPECT_TRUE(n->isFormantEditable());
    n->changeFormantTransitionBy(-1.0f);
    EXPECT_FLOAT_EQ(n->getFormantTransition(), 0.05f); // the formants are the same
    n->shiftFormantByCents(1200.0f);
    EXPECT_NEAR(n->getFormant(), 2.0f, 1e-4);
    EXPECT_TRUE(n->formantDiffersFromNext());
    EXPECT_FALSE(note(1)->formantDiffersFromNext()); // no next note
    n->changeFormantTransitionBy(-1.0f);
    EXPECT_FLOAT_EQ(n->getFormantTransition(), 0.0002f);

    QFScopedRelease<TRMelodyNote> loose(QFNew<TRMelodyNote>());
    EXPECT_FALSE(loose->isFormantEditable());
}

} // namespace FENNIC_TEST_UNIT
