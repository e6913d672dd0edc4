// Arrangements arrive in soundbanks, programs and host chunks: whatever the bytes, decoding
// answers a graph or null. A decoded arrangement is then played as a key mapping plays it: its
// play chains built, its segments updated around a time, its processors reset, its tempo, pitch
// and play range changed, a track added and removed and undone; then it is taken out of
// playback, and it must archive and decode again. Dropping it frees everything (LeakSanitizer).
#include "QFFuzzSupport.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Notes/TRRhythmNote.h"
#include "Common/Model/Playback/TRArrangementPlayer.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRTimeMarker.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/Mixer/QFAudioMixer.h"
#include "QFAudio/Mixer/QFAudioMixerAux.h"
#include "QFAudio/Mixer/QFAudioMixerInsert.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"

namespace {

void registerArrangementClasses()
{
    static const bool registered = [] {
        // A new arrangement autoreleases some of what it makes.
        QFAutoreleasePoolScope pool;
        QFScopedRelease<TRArrangement> arrangement(QFNew<TRArrangement>());
        arrangement->getClassDescription();
        QFScopedRelease<TRTrack> track(QFNew<TRTrack>());
        track->getClassDescription();
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>());
        note->getClassDescription();
        note->getTimeHandle()->getClassDescription();
        note->getTimeHandle()->getBezierSegment()->getClassDescription();
        QFScopedRelease<TRWaveSegment> segment(QFNew<TRWaveSegment>());
        segment->getClassDescription();
        QFScopedRelease<TRRhythmNote> rhythmNote(QFNew<TRRhythmNote>());
        rhythmNote->getClassDescription();
        QFScopedRelease<TRTimeMarker> marker(QFNew<TRTimeMarker>());
        marker->getClassDescription();
        QFScopedRelease<QFAudioMixerInsert> insert(QFNew<QFAudioMixerInsert>());
        insert->getClassDescription();
        QFScopedRelease<QFAudioMixerEqualizer> equalizer(QFNew<QFAudioMixerEqualizer>());
        equalizer->getClassDescription();
        QFScopedRelease<TRArrangementPlayer> player(QFNew<TRArrangementPlayer>());
        player->getClassDescription();
        return true;
    }();
    (void)registered;
}

void play(TRArrangement* arrangement)
{
    arrangement->createUndoManager();
    QFList* tracks = arrangement->getTracks();
    for (int32_t i = tracks->getCount() - 1; i >= 0; i--)
        static_cast<TRTrack*>(tracks->getObjectAtIndex(i))->addAllWaveSegmentsToPlayChain();
    arrangement->setPlayTempo(1.3);
    arrangement->applyPendingTempoAdaption();
    arrangement->_setArrPitch(2.0f);
    arrangement->_setArrFormant(0.5f);
    arrangement->setPlayRange(true, arrangement->getNotesStartTime(), arrangement->getNotesEndTime(), -1);
    arrangement->setPlayRangeStartTime(arrangement->getPlayRangeEndTime() + 1.0);
    arrangement->timeScaleDidChange(0);
    arrangement->updatePlaySegmentsForTime(QFAudioTimeStamp::createWithSongTime(arrangement->getNotesStartTime()));
    arrangement->resetTrackProcessors();
    arrangement->updatePlaySegmentsForTime(nullptr);
    arrangement->checkSoundRangeAgainstNotes();
    arrangement->getSourceWaves();
    arrangement->areAllMelodiesUnedited();
    TRTrack* added = arrangement->appendNewTrack();
    arrangement->moveTrackToIndex(added, 0);
    arrangement->removeTrack(arrangement->getTrackAtIndex(arrangement->getTrackCount() - 1));
    QFUndoManager* manager = arrangement->getUndoManager();
    manager->closeFrame();
    manager->undo();
    TRMelody::processPendingRecomputations();
    arrangement->detachPlayData();
}

void use(QFObject* object)
{
    if (auto* arrangement = dynamic_cast<TRArrangement*>(object))
        play(arrangement);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    registerArrangementClasses();
    return QFFuzzRun([&] {
        QFFuzzArchiveRoundTrip(data, size, 2, &use);
        TRMelody::processPendingRecomputations();
    });
}
