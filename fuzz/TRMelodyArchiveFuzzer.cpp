// Melodies arrive in archives from outside: arrangements and soundbanks hold melodies written
// by every version since the first, with their notes, wave segments and MIDI settings. Whatever
// the bytes, decoding answers a graph or null; a decoded melody is then asked what the editors
// ask, marked changed with every kind, edited and undone, its deferred work drained, and it must
// archive and decode again. Dropping it frees its notes and segments (LeakSanitizer watches).
#include "QFFuzzSupport.h"

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Notes/TRRhythmNote.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

void registerClasses()
{
    static const bool registered = [] {
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>());
        note->getClassDescription();
        note->getTimeHandle()->getClassDescription();
        note->getTimeHandle()->getBezierSegment()->getClassDescription();
        QFScopedRelease<TRWaveSegment> segment(QFNew<TRWaveSegment>());
        segment->getClassDescription();
        QFScopedRelease<TRRhythmNote> rhythmNote(QFNew<TRRhythmNote>());
        rhythmNote->getClassDescription();
        QFScopedRelease<TRMelody> melody(QFNew<TRMelody>());
        melody->getClassDescription();
        return true;
    }();
    (void)registered;
}

void ask(TRMelody* melody)
{
    const double start = melody->getNotesStartTime();
    const double end = melody->getNotesEndTime();
    melody->hasNotesTimeRangeChanged(start, end);
    for (double time : { start - 1.0, start, (start + end) / 2.0, end, end + 1.0 }) {
        melody->getNoteAtTime(time, nullptr);
        melody->getNoteWithTimeHandleEndNearest(time);
        melody->snapTimeToNoteBoundary(time);
        melody->getNoteStartingInFraction(time, 0.5, nullptr);
        melody->getFirstNoteStartingAtOrAfter(time);
        melody->getLastNoteWithFractionBefore(time, 0.5);
        melody->getFirstNoteEndingAfter(time);
        melody->getLastNoteStartingBefore(time);
        melody->getNoteAtScorePosition(static_cast<int32_t>(time * 1000.0));
    }
    melody->getNotesInTimeRange(start, end, 1.0);
    melody->getSilenceNotesInRange(start, end);
    melody->hasNoteOverlappingRange(nullptr, start, end, 0.5);
    melody->updatePitchRange();
    melody->getAveragePitch();
    melody->getMedianTimeOffsetOfFirstSegment();
    melody->playsWholeSourceWaveUnscaled();
    melody->hasNotesWantingPitchTransition();
    melody->areAllSourceWavesDetected();
}

void change(TRMelody* melody)
{
    QFList* notes = melody->getMelodyNotes();
    for (int32_t kind = 0; kind <= TRMelody::kLastChangeKind; kind++)
        melody->markNotesChanged(QFList::createWithList(notes), kind, TRMelody::kTellSegments | TRMelody::kUpdateDisplay);
    melody->_setPitchBendRange(12);
    melody->_setEnvelopeMapPower(2.0f);
    melody->_setStartEnvelopeFactor(0.5f);
    melody->_setNotesHaveTonalMeaning(!melody->notesHaveTonalMeaning());
    melody->setMelodyName(QFSTR("Fuzz"));
    if (notes->getCount() > 0)
        melody->_removeMelodyNote(static_cast<TRMelodyNote*>(notes->getLastObject()));
    TRMelody::processPendingRecomputations();
}

void use(QFObject* object)
{
    auto* melody = dynamic_cast<TRMelody*>(object);
    if (!melody)
        return;
    ask(melody);
    change(melody);
    ask(melody);
    if (QFUndoManager* manager = melody->getUndoManager()) {
        manager->closeFrame();
        manager->undo();
    }
    TRMelody::processPendingRecomputations();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    registerClasses();
    return QFFuzzRun([&] {
        QFFuzzArchiveRoundTrip(data, size, 4, &use);
        TRMelody::processPendingRecomputations();
    });
}
