// Melody notes arrive in archives from outside: soundbank phrases hold notes written by every
// version since the first. Whatever the bytes, decoding answers a graph or null; decoded notes
// are then read and edited as the melody and the note editor do, taken into a wave segment of
// a detected wave whose time tables are computed from their handles, analysed from the wave's
// curves (which end early, as a damaged definition's may), moved in pitch and on the score,
// and the graph must archive and decode again.
#include "QFFuzzSupport.h"

#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Notes/TRRhythmNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Values/QFData.h"

#include <cmath>

namespace {

// The wave a decoded note is played from: ten seconds, detected.
constexpr int32_t kWaveSamples = 441000;
constexpr double kWaveRate = 44100.0;
// Its curves cover the first 1000 frames only.
constexpr int32_t kCurveFrames = 1000;

QFData* makeCurve(float (*value)(int32_t frame))
{
    QFData* curve = QFData::createWithLength(kCurveFrames * static_cast<int32_t>(sizeof(float)));
    curve->lockBytes();
    auto* values = static_cast<float*>(curve->bytes());
    for (int32_t i = 0; i < kCurveFrames; i++)
        values[i] = value(i);
    curve->unlockBytes();
    return curve;
}

TRSourceWave* makeAnalysedWave()
{
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSampleCountAndRate(kWaveSamples, kWaveRate);
    wave->setDetected(true);
    wave->setPeakAmplitudeCurve(makeCurve([](int32_t i) { return static_cast<float>(0.5 + 0.4 * std::sin(i * 0.05)); }));
    wave->setPitchWeightCurve(makeCurve([](int32_t i) { return i % 97 < 10 ? -0.5f : 0.8f; }));
    wave->setPitchCurve(makeCurve([](int32_t i) { return static_cast<float>(6000.0 + 300.0 * std::sin(i * 0.01)); }));
    wave->setLevelCurve(makeCurve([](int32_t i) { return i % 200 < 50 ? 0.001f : 0.5f; }));
    for (double time : { 0.3, 0.9, 1.4, 2.0, 5.0 })
        wave->getMelodicSeparations()->addObject(TRRawNoteSeparation::createWithTimeStrengthAndKind(time, 2.5f, 1));
    return wave;
}

void registerClasses()
{
    static const bool registered = [] {
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>());
        note->getClassDescription();
        note->getTimeHandle()->getClassDescription();
        note->getTimeHandle()->getBezierSegment()->getClassDescription();
        QFScopedRelease<TRWaveSegment> segment(QFNew<TRWaveSegment>());
        segment->getClassDescription();
        QFScopedRelease<TRMelody> melody(QFNew<TRMelody>());
        melody->getClassDescription();
        return true;
    }();
    (void)registered;
}

void readNote(TRMelodyNote* note)
{
    note->getPitch();
    note->getPeakLevel();
    note->getEndInSourceWave();
    note->getDurationInSourceWave();
    note->getTimeAnchorInSourceWave();
    note->getTimeHandleSourceSpan();
    note->getStartTime();
    note->getEndTime();
    note->getNextNoteInSegment();
    note->getPreviousNote();
    note->getNextNonSilenceNote();
    note->getDistanceToNextNonSilenceNote(true);
    note->getDistanceToNextNonSilenceNote(false);
    note->getNoteGroup();
    note->getNoteGroupMainNote();
    note->getIndexOfNote(true);
}

void editNote(TRMelodyNote* note)
{
    note->saveTimeState();
    note->moveTimeHandleStartByInSteps(0.01);
    note->moveTimeHandleEndBy(0.02);
    note->moveStartInSourceWaveBy(-0.01);
    note->moveEndInSourceWaveBy(0.01);
    note->moveStartByPlayTime(0.005);
    note->moveTimeAnchorBy(0.001);
    note->setEndInSourceWave(true, note->getEndInSourceWave() + 0.01);
    note->limitTimeHandleArms(true);
    note->checkTimeHandle(false);
    note->updateTimeHandleScale();
    note->durationDiffersFromSavedState();
    note->restoreTimeState();
    note->scalePitchTransition(1.0f);
    note->shiftFormantByCents(50.0f);
    note->changeAmpTransitionBy(0.01f);
    note->changeFormantTransitionBy(-0.01f);
    QFScopedRelease<QFObject> copy(note->copy());
}

/** The pitch arithmetic of every kind, and the score moves on a time track given. */
void movePitchAndScore(TRMelodyNote* note, TRSourceWave* wave)
{
    for (int32_t kind = -1; kind <= 4; kind++) {
        note->getStep(kind, nullptr);
        note->getStepPitch(kind, nullptr);
        note->shiftPitchBy(130.0f, kind, kind % 2 == 0, nullptr);
        note->transposeBySteps(nullptr, kind - 1, kind, kind % 2 != 0);
    }
    note->getDisplayPitch();
    note->getStepFitQuality(nullptr);
    note->assignToneScaleStep(nullptr, nullptr, false, 20.0f);
    note->assignToStep(nullptr, 60, true);
    note->setPitchTo(nullptr, 7000.0f, true);
    note->getScoreGridQuanta();
    note->getDurationInQuanta(true);
    note->getGroupScoreDurationQuanta(true);
    note->setOrigScorePosition(wave->getTimeTrack(), note->getOrigScorePositionQuanta(), true);
    note->moveOriginalScorePositionBy(768, wave->getTimeTrack());
    note->moveCurrentScorePositionBy(-768);
    note->getQuantizedTime();
}

/** Everything the detection and the edits measure from the wave's curves. */
void analyseNote(TRMelodyNote* note)
{
    note->updateSilenceState();
    note->updateAnalysisValues();
    note->findMaximumEnergyTime();
    note->getEnergyMedianTime();
    note->findSeparationTime(note->getStartTime() + 0.05, 0.1);
    note->findSeparationTime(0.0, -1.0);
    note->hasLevelDipAtStart();
    note->hasLevelDipAtEnd();
    note->isFormantEditable();
    note->amplitudeDiffersFromNext();
}

/** The note in a melody, a rhythm note and a segment of a detected wave, its tables computed;
 *  then it leaves them again. */
void playNote(TRMelodyNote* note)
{
    QFScopedRelease<TRMelody> melody(QFNew<TRMelody>());
    TRSourceWave* wave = makeAnalysedWave();
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    segment->_setSourceWave(wave);
    melody->_addMelodyNote(note);
    auto* rhythmNote = QFAutorelease(QFNew<TRRhythmNote>());
    melody->_addRhythmNote(rhythmNote);
    rhythmNote->addMelodyNote(note);
    note->insertIntoWaveSegment(segment, nullptr);
    segment->_setMelody(melody.get());
    segment->refreshFromSourceWave();
    segment->updateTimeTables();
    readNote(note);
    editNote(note);
    analyseNote(note);
    movePitchAndScore(note, wave);
    melody->_setNotesHaveTonalMeaning(true);
    movePitchAndScore(note, wave);
    melody->hasNotesWantingPitchTransition();
    melody->getQuantizeMasterOffset(note->getCurrentScorePositionQuanta());
    segment->notesDidChange(12, segment->getNotes());
    segment->getSourceTimeForPlayTime(note->getStartTime() + 0.1);
    rhythmNote->getPitch();
    note->removeFromWaveSegment();
    note->detach();
}

void edit(QFObject* object)
{
    if (auto* note = dynamic_cast<TRMelodyNote*>(object)) {
        readNote(note);
        editNote(note);
        playNote(note);
    } else if (auto* segment = dynamic_cast<TRWaveSegment*>(object)) {
        segment->notesDidChange(0, nullptr);
        segment->getPlayTimeForSourceTime(1.0);
        segment->getSourceTimeForPlayTime(1.0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    registerClasses();
    return QFFuzzRun([&] { QFFuzzArchiveRoundTrip(data, size, 8, &edit); });
}
