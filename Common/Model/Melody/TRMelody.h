#pragma once

#include "Common/UserInterface/MelodyViews/WBDisplayedItem.h"

#include <cstdint>

class QFList;
class QFModelObjectChangeKind;
class QFString;
class TRMelodyNote;
class TRRhythmNote;
class TRTimeTrack;
class WBToneScale;

/**
 * The note list of one track: the melody notes in time order and the rhythm notes that group
 * them, with the melody's name, pitch ratio, tonal meaning and reference frequency. This is the
 * least of the class that the notes read, with the undoable list setters that take notes and
 * rhythm notes in and out and the answers the note analysis and quantizing ask of it; the
 * edits, the archive, the wave-segment list and the change propagation come with the melody.
 *
 * Every list change goes through a private setter that records its inverse ("_removeMelodyNote"
 * for an insertion, "_insertMelodyNoteAtIndex" with the old index for a removal), sets or
 * clears the note's melody link and reports "noteListDidChangeKind" (rhythm notes:
 * "xxxxDidChangeKind"). Undo replays them through invokeSelectorWithArguments.
 *
 * Ownership: retains its notes, rhythm notes and name; the notes point back without retaining
 * it, and the melody clears those links (and those of the notes' wave segments) when it goes.
 * The track, its superobject, is not retained. Thread: the user-interface thread. Raises
 * "QFAssertionException" for a null note, an index outside the list or a note not in it.
 *
 *     TRMelody* melody = QFNew<TRMelody>();
 *     melody->_addMelodyNote(note);      // undo removes it again
 *     note->detach();                    // through _removeMelodyNote
 *     melody->release();
 */
class TRMelody : public WBDisplayedItem {
public:
    static QFModelObjectChangeKind* getNoteListDidChangeKind();
    /** Reported by the rhythm-note list, name and pitch-ratio setters. */
    static QFModelObjectChangeKind* getChangeKind();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    bool hasSubobjects() override;
    /** The track; null while the melody is in none. */
    QFModelObject* getSuperobject() override;
    /** The melody notes. */
    QFList* getSubobjects() override;
    int32_t getItemKind() override;

    // Private setters: each records its inverse and reports its change kind.
    void _addMelodyNote(TRMelodyNote* note);
    void _insertMelodyNoteAtIndex(TRMelodyNote* note, int32_t index);
    void _removeMelodyNote(TRMelodyNote* note);
    void _addRhythmNote(TRRhythmNote* rhythmNote);
    void _insertRhythmNoteAtIndex(TRRhythmNote* rhythmNote, int32_t index);
    void _removeRhythmNote(TRRhythmNote* rhythmNote);
    void _setMelodyName(QFString* name);
    /** Recorded once per undo frame, so a drag makes one step. */
    void _setPitchRatio(float ratio);
    /** Every note's score representations are marked changed (last note first). */
    void _setNotesHaveTonalMeaning(bool tonal);

    QFList* getMelodyNotes() const { return _melodyNotes; }
    /** Null until rhythm notes exist. */
    QFList* getRhythmNotes() const { return _rhythmNotes; }
    QFString* getMelodyName() const { return _melodyName; }
    float getPitchRatio() const { return _pitchRatio; }
    /** The notes carry musical pitches; without, they are shown at one pitch. */
    bool notesHaveTonalMeaning() const { return _notesHaveTonalMeaning; }
    /** Hz; the display pitch of notes without tonal meaning derives from it. Taken from the
     *  first note's source wave when notes are taken. */
    float getReferenceFrequency() const { return _referenceFrequency; }
    void setReferenceFrequency(float hertz) { _referenceFrequency = hertz; }
    /** The time track of the arrangement of the melody's track; null without one. */
    virtual TRTimeTrack* getTimeTrack();
    /** The tone scale of the arrangement of the melody's track; the default tone scale without one. */
    WBToneScale* getToneScale();

    // Answers of the note analysis and of quantizing.
    /** The first note, silence and noise skipped, whose current score range (its position and
     *  its duration in quanta, silence skipped) holds the position; null when none does. */
    TRMelodyNote* getNoteAtScorePosition(int32_t quanta);
    /** Whether a sounding note with a next note in its segment that is not silence or noise
     *  wants a pitch transition; the analysis keeps the wish off in a melody without one. */
    bool hasNotesWantingPitchTransition();
    /** Asked of a quantize master: how far, in quarters, it plays off the grid at the position,
     *  interpolated between the time-handle offsets of its note there and the next sounding
     *  note, fading to 0 over one whole note where it has a gap; 0 without a note there or
     *  without a time track. */
    double getQuantizeMasterOffset(int32_t quanta);

private:
    QFString* _melodyName = nullptr;
    QFList* _melodyNotes = nullptr;
    float _pitchRatio = 1.0f;
    bool _notesHaveTonalMeaning = false;
    float _referenceFrequency = 130.8128f;
    QFList* _rhythmNotes = nullptr;
};
