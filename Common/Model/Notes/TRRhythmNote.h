#pragma once

#include "Common/Model/Notes/TRNote.h"

#include <cstdint>

class QFList;
class QFModelObjectChangeKind;
class TRMelodyNote;

/**
 * A note of a melody's rhythm track: it stands for a run of consecutive melody notes of one
 * wave segment (a syllable made of several detected notes) and answers the note interface from
 * them: times from its first and last note, pitch from its main note (the one with the largest
 * source duration x pitch quality, the earlier of equals; cached until the run changes). It is
 * never archived or copied: the melody rebuilds it from its notes.
 *
 * Insertions and removals record each other for undo ("_removeMelodyNote",
 * "_insertMelodyNoteAtIndex" with the old index) and report "xxxxDidChangeKind".
 *
 * Ownership: retains its melody notes, each of which points back to it without retaining it;
 * the melody and the main note are not retained. Thread: the user-interface thread. Copying is
 * the fatal error "TRRhythmNote copy not implemented!". An empty rhythm note answers 0.0, null
 * or false.
 *
 *     TRRhythmNote* rhythmNote = QFNew<TRRhythmNote>();
 *     rhythmNote->insertMelodyNoteAtIndex(note, 0);
 *     float pitch = rhythmNote->getPitch();   // the main note's
 *     rhythmNote->detach();
 *     rhythmNote->release();
 */
class TRRhythmNote : public TRNote {
public:
    static constexpr int32_t kRhythmParameterCount = 18;

    static QFModelObjectChangeKind* getChangeKind();

    QFClassDescription* getClassDescription() override;
    /** Logs "XXXXXXXXXXX TRRhythmNote XXXXXXXXXX  ", as it always has. */
    void initObject() override;
    void releaseObjects() override;
    /** Fatal; answers null when that returns. */
    QFObject* copy() override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    /** The melody's, else that of its first note's melody: a rhythm note is no subobject of its
     *  melody, yet its steps belong to the melody's history. */
    QFUndoManager* getUndoManager() override;
    int32_t getItemKind() override;

    TRMelody* getMelody() override;
    TRWaveSegment* getWaveSegment() override;
    double getStartInSourceWave() override;
    double getEndInSourceWave() override;
    double getDurationInSourceWave() override;
    double getStartTime() override;
    double getEndTime() override;
    float getPitch() override;
    float getStepPitch(int32_t kindOfPitch, WBToneScale* toneScale) override;
    int32_t getStep(int32_t kindOfPitch, WBToneScale* toneScale) override;
    /** The neighbour in the melody's rhythm notes when it lies in the same wave segment. */
    TRNote* getNextNoteInSegment() override;
    TRNote* getPreviousNoteInSegment() override;
    /** The neighbour in the melody's rhythm notes. */
    TRNote* getNextNote() override;
    TRNote* getPreviousNote() override;
    bool isSilence() override;
    double getTimeAnchorInSourceWave() override;
    float getPeakLevel() override;

    void setMelody(TRMelody* melody) { _melody = melody; }
    QFList* getMelodyNotes() const { return _melodyNotes; }
    const float* getRhythmParameters() const { return _rhythmParameters; }

    /** The note's rhythm note becomes this one. */
    void insertMelodyNoteAtIndex(TRMelodyNote* note, int32_t index);
    void addMelodyNote(TRMelodyNote* note);
    void removeMelodyNote(TRMelodyNote* note);
    /** The main note, computed when the cache is empty; null without notes. */
    TRMelodyNote* getMainNote();
    void findMainNote();
    /** Takes the rhythm note out of its representations and its melody, and lets its notes go. */
    void detach();

private:
    TRMelodyNote* _noteAt(int32_t index);
    /** The neighbour in the melody's rhythm-note list; null at the ends or without melody. */
    TRNote* _neighbour(int32_t offset);

    QFList* _melodyNotes = nullptr;
    TRMelody* _melody = nullptr;        // not retained
    TRMelodyNote* _mainNote = nullptr; // not retained; null until computed
    float _rhythmParameters[kRhythmParameterCount] {};
};
