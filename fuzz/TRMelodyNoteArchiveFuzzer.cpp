// Melody notes arrive in archives from outside: soundbank phrases hold notes written by every
// version since the first. Whatever the bytes, decoding answers a graph or null; decoded notes
// are then read and edited as the melody and the note editor do, taken into a wave segment of
// a detected wave whose time tables are computed from their handles, and the graph must
// archive and decode again.
#include "QFFuzzSupport.h"

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Notes/TRRhythmNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"

namespace {

// The wave a decoded note is played from: ten seconds, detected.
constexpr int32_t kWaveSamples = 441000;
constexpr double kWaveRate = 44100.0;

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

/** The note in a melody, a rhythm note and a segment of a detected wave, its tables computed;
 *  then it leaves them again. */
void playNote(TRMelodyNote* note)
{
    QFScopedRelease<TRMelody> melody(QFNew<TRMelody>());
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSampleCountAndRate(kWaveSamples, kWaveRate);
    wave->setDetected(true);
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
