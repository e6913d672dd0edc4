/*
 * Finishes sound-file detection by building the final notes, their analysis values and, when the
 * time track is still undetected, its tempo map. The notes come either as one note spanning the
 * whole file or from makeNotesFromSeparations. Every note then gets averages, a final pitch
 * position, a time anchor and a pitch-transition flag. The tempo comes from a supplied tempo map,
 * a user tempo, a loop chunk in the file, tempo detection or the file's duration, and the map is
 * then shifted to the wanted offset. Whole-file coverage, time handles and score positions are
 * applied last, and they are applied in every case.
 */
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileTimeAndScaleChunk.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <bit>
#include <cmath>

namespace {

TRMelodyNote* finishedNoteAt(QFList* notes, int32_t index)
{
    // The cast is unchecked, so the list must hold only melody notes.
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

/** The Apple Loop or ACID loop chunk of the sound file; null for any other. */
QFSoundFileTimeAndScaleChunk* loopChunkOf(QFSoundFile* soundFile)
{
    // Each lookup runs only if the one before it found something, so a missing file, missing
    // properties, a missing "chunks" dictionary or a missing chunk all give null.
    QFDictionary* properties = soundFile ? soundFile->getProperties() : nullptr;
    auto* chunks = properties ? dynamic_cast<QFDictionary*>(properties->getObjectForKey(QFSTR("chunks"))) : nullptr;
    auto* chunk = chunks ? dynamic_cast<QFSoundFileTimeAndScaleChunk*>(chunks->getObjectForKey(QFSTR("QFSoundFileTimeAndScaleChunk"))) : nullptr;
    if (!chunk)
        return nullptr;
    if (dynamic_cast<QFSoundFileAppleLoopTimeAndScaleChunk*>(chunk)) {
        QFLog("APPLE LOOP");
        return chunk;
    }
    if (dynamic_cast<QFSoundFileAcidTimeAndScaleChunk*>(chunk)) {
        QFLog("ACID FILE");
        return chunk;
    }
    return nullptr;
}

/** A signature from a file is used only when the time track can hold it. */
bool isUsableSignature(int32_t numerator, int32_t denominator)
{
    // The denominator must be a power of two: 7/8 and 4/4 pass, while 3/6 and 5/12 fail, as does
    // 100/4.
    return numerator >= 1 && numerator <= 99 && denominator >= 1 && denominator <= 64 && std::has_single_bit(static_cast<uint32_t>(denominator));
}

} // namespace

void TRSourceWave::finishDetection()
{
    using P = TRDetectSoundfileParameters;
    TRDetectSoundfileParameters* parameters = _detectParameters;

    // 1-2. The notes.
    if (parameters->getNoteSeparationMode() == P::kWholeFileAsOneNote || parameters->getSeparationPeakLimit() < 1e-6f) {
        // Each old note is detached from this wave before the list is cleared.
        for (int32_t i = 0; i < _notes->getCount(); i++)
            finishedNoteAt(_notes, i)->forgetSourceWave(this);
        _notes->removeAllObjects();
        // The scoped holder drops the creation reference when the block ends, so what addNote
        // keeps is the only reference left.
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>());
        note->setSourceWave(this);
        note->initStartInSourceWave(0.0);
        note->_setEndInSourceWave(_duration);
        addNote(note.get());
    } else {
        makeNotesFromSeparations();
    }

    // 3. Analysis values.
    const int32_t count = _notes->getCount();
    // Separate passes finish the averages and pitch positions of all notes before any anchor is
    // updated, and all anchors before any pitch-transition flag.
    for (int32_t i = 0; i < count; i++) {
        finishedNoteAt(_notes, i)->findNoteAverages();
        finishedNoteAt(_notes, i)->findFinalPitchPosition();
    }
    for (int32_t i = 0; i < count; i++)
        finishedNoteAt(_notes, i)->updateTimeAnchor();
    for (int32_t i = 0; i < count; i++)
        finishedNoteAt(_notes, i)->updateWantsPitchTransition(false);

    // 4. The tempo, unless the map was detected or edited before.
    if (_timeTrack->getDetectionState() == 0) {
        TRBarTimeDefinition* first = _timeTrack->getFirstDefinition();
        int32_t mode = parameters->getTempoDefinitionMode();
        const double userTempo = parameters->getUserDefinedTempo();
        // The negated range test also catches NaN, so a user tempo outside the allowed range, or
        // NaN, falls back to the tempo from the duration.
        if (mode == 1 && !(userTempo >= TRBarTimeDefinition::kMinimumTempo && userTempo <= TRBarTimeDefinition::kMaximumTempo))
            mode = 3;
        // A supplied tempo map takes precedence over every tempo mode.
        if (TRTimeTrack* map = parameters->getTempoMap()) {
            _timeTrack->takeBarDefinitionsFromTimeTrack(map);
        } else if (mode == 1) {
            _timeTrack->setTempoOfBarDefinition(first, userTempo, false);
        } else if (mode == 0) {
            QFSoundFileTimeAndScaleChunk* chunk = loopChunkOf(_soundFile);
            if (chunk && chunk->isLoop() && chunk->getBeats() > 0) {
                // The beat length is duration / beats. For example, an 8 s loop of 16 beats gives
                // 0.5 s per beat, which is 120 per minute.
                _timeTrack->setTempoOfBarDefinition(first, 60.0 / (_duration / chunk->getBeats()), false);
                const int32_t numerator = chunk->getNumerator();
                const int32_t denominator = chunk->getDenominator();
                if (numerator > 0 && denominator > 0) {
                    // Short-circuiting means the signature is set only when it is usable; a log
                    // follows when it is not usable or when setting it returns an empty list.
                    if (!isUsableSignature(numerator, denominator)
                        || _timeTrack->setSignatureOfDefinition(_timeTrack->getFirstDefinition(), numerator, denominator)->getCount() == 0)
                        QFLog("The loop's signature %d/%d is not used.", numerator, denominator);
                }
            } else {
                // A chunk that is not a usable loop still makes tempo zero align with sound zero
                // before the tempo is detected.
                if (chunk)
                    parameters->setShouldSetTempoZeroToSoundZero(true);
                detectTempoAndBeats();
            }
        } else if (mode == 3) {
            _timeTrack->setTempoOfBarDefinition(first, getTempoFromDuration(), false);
        }
        // The first definition is read again because taking a map or detecting a tempo may have
        // replaced it.
        TRBarTimeDefinition* start = _timeTrack->getFirstDefinition();
        if (parameters->hasTimeOffset())
            _timeTrack->moveTempoMapBy(parameters->getTimeOffset() - start->getExternalTime());
        else if (parameters->shouldSetTempoZeroToSoundZero())
            _timeTrack->moveTempoMapBy(-start->getExternalTime());
    }

    // 5. The notes cover the file unless margins are wanted.
    if (wantsWholeFileCoverage())
        coverWholeFileWithNotes();

    // 6-7. Time handles and score positions.
    setNoteTimeHandles(_notes, parameters->getForwardHandleRatio(), parameters->getBackwardHandleRatio(), parameters->getForwardHandleLimit(),
                       parameters->getBackwardHandleLimit());
    // Score positions are updated only after the handles have been set.
    updateScorePositions(_notes, nullptr);
}
