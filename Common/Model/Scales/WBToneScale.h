#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFData;
class QFFilePath;
class QFFileType;
class QFList;
class QFModelObjectChangeKind;
class QFNumber;
class QFStorage;
class QFString;

/**
 * The pitches notes are corrected to and named by: a number of steps per octave, the cents of
 * each step (the scale's, and the key's: the scale's rotated to the scale base and normalised),
 * which steps belong to the scale and to the key, the base steps of both, and a tuning offset
 * that shifts every step. A step number is octave x steps + step within the octave; octaves and
 * steps are taken by floor division and a non-negative remainder, so negative step numbers stay
 * inside the arrays.
 *
 * A scale is usable once setNotesPerOctave ran (getDefaultToneScale, createWithNameAndScaleSteps,
 * copy and the Scala reader do it) or once it was decoded and woken; until then its operations
 * answer neutral values and change nothing. The four arrays stay locked for the scale's life.
 *
 * Every stored value changes through a private setter that records its inverse for undo and
 * reports "toneScaleDidChangeKind"; most also post a notification for the tone-scale editors
 * when idle, while notifications are enabled (setNotificationsEnabled).
 *
 * Ownership: owns its four arrays and its name; the superobject (an arrangement, a source wave)
 * is not retained. Thread: the thread that owns the model. The per-step setters raise
 * "QFAssertionException" for an index outside the steps; decoding refuses (coding error)
 * arrays that do not fit the step count, bases outside the steps and cents that are not finite.
 *
 *     WBToneScale* scale = WBToneScale::createWithNameAndScaleSteps(QFSTR("Dorian"), QFSTR("101101010110"));
 *     scale->setKeyBaseNote(2);                             // D dorian
 *     int32_t step = scale->getNearestUsedStepForCents(6170.0f);
 *     QFString* name = scale->getNoteNameWithOctave(step);  // "D 3" with the default offset
 */
class WBToneScale : public QFModelObject {
public:
    static QFModelObjectChangeKind* getToneScaleDidChangeKind();
    static QFString* getTuningDidChangeNotificationName();
    static QFString* getKeyStepsDidChangeNotificationName();
    static QFString* getNameDidChangeNotificationName();

    /** Process-wide; true at start. */
    static bool areNotificationsEnabled();
    static void setNotificationsEnabled(bool enabled);
    /** Subtracted from octave numbers in note names; 2 at start, set by the preferences. */
    static int32_t getOctaveNumberOffset();
    static void setOctaveNumberOffset(int32_t offset);

    /** The shared 12-step equal-temperament C major scale, made on first use and kept. */
    static WBToneScale* getDefaultToneScale();
    /** A new autoreleased 12-step scale; a text of exactly 12 characters sets the used steps of
     *  scale and key (every character but '0' marks a used step), any other length is logged
     *  and keeps the major pattern. Posts no notification. */
    static WBToneScale* createWithNameAndScaleSteps(QFString* name, QFString* usedSteps);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** A new scale with the same cents, patterns, bases, tuning and name; belongs to the
     *  caller. The change-notes flag, the definition state and the superobject stay at their
     *  defaults. */
    QFObject* copy() override;
    /** Class version 3: the four arrays and the name as objects; steps, scale base, key base;
     *  tuning; the relative-minor and change-notes flags; the definition state; the superobject
     *  as a reference. Version 2 has no superobject, version 1 no definition state either. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** Checks what was decoded, takes private copies of the arrays and locks them, and turns a
     *  scale stored as relative minor into its minor key. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    bool hasSubobjects() override;
    QFModelObject* getSuperobject() override;
    QFList* getSubobjects() override;

    // Private setters: each records its inverse and reports the change kind.
    void _setSuperobject(QFModelObject* superobject);
    /** Without undo: the owner names itself as it wakes, or null as it goes. */
    void nameSuperobject(QFModelObject* superobject) { _superobject = superobject; }
    void _setScaleNoteCentAtIndex(float cents, int32_t index);
    void _setKeyNoteCentAtIndex(float cents, int32_t index);
    void _setScaleUsedNotesAtIndex(bool used, int32_t index);
    void _setKeyUsedNotesAtIndex(bool used, int32_t index);
    void _setScaleName(QFString* name);
    void _setScaleBaseNote(int32_t step);
    void _setKeyBaseNote(int32_t step);
    void _setTuningOffset(float cents);
    void _setShouldChangeKeyNotes(bool flag);
    void _setDefinitionState(int32_t state);

    // Shape.
    /** Makes new arrays of n steps (n of 1 or more; others are refused) and sets equal
     *  temperament with the major pattern, without notifications. Answers the scale. */
    WBToneScale* setNotesPerOctave(int32_t n);
    /** Step i at i x 1200 / n cents in scale and key, the major pattern, bases 0, no tuning,
     *  the change-notes flag on and the name "Equal Temperament". */
    void setEqualTemperament();
    /** Only the used steps of scale and key, as setEqualTemperament sets them. */
    void setMajorUsedSteps();
    /** Nothing for this scale itself or one of another step count. */
    void copyFromToneScale(WBToneScale* other);

    // Bases and tuning.
    /** The base becomes the step within the octave; the key cents are the scale cents rotated
     *  to it and, for a base above 0, normalised to start at 0 and rise by octaves at most 600
     *  apart. */
    void setScaleBaseNote(int32_t step);
    /** The key's used steps become the scale pattern rotated to the base. */
    void setKeyBaseNote(int32_t step);
    /** Only for a used key step other than the key base: the scale pattern becomes the key
     *  pattern seen from that step, which then becomes the key base. */
    void setKeyBaseNoteKeepingKeySteps(int32_t step);
    /** Major to relative minor and back, for 12-step scales of those types. */
    void switchToRelativeScale();
    /** A tuning offset that puts the step at the frequency (Hz, above 0 and finite), within
     *  600 cents either way. */
    void setTuningForStepFrequency(int32_t step, double frequency);

    // Searches. Pitches are cents (6000 is middle C); each ends also on a scale without a used
    // key step, answering the nearest step then.
    int32_t getNearestStepForCents(float cents);
    int32_t getNearestUsedStepForCents(float cents);
    /** The nearest used step strictly above the pitch. */
    int32_t getUsedStepAbove(float cents);
    /** The nearest used step strictly below the pitch. */
    int32_t getUsedStepBelow(float cents);
    /** The first used key step within an octave from the step in the direction (negative:
     *  down); the step itself when there is none or the search reaches a negative step. */
    int32_t getNextUsedStep(int32_t step, int32_t direction);
    /** The first used key step from step + 1 to step + n; the step itself when none. */
    int32_t getNextUsedKeyStepAfter(int32_t step);
    /** The first used key step from step - 1 down to max(0, step - n); the step itself when none. */
    int32_t getPreviousUsedKeyStepBefore(int32_t step);
    float getStepPitch(int32_t step);

    // Queries.
    /** 12 steps, scale step 3 used and step 4 not. */
    bool isMinorPattern();
    /** Same steps and scale base, tuning offsets and every scale cent within 0.01. */
    bool hasEqualTuning(WBToneScale* other);
    bool hasSameScaleSteps(WBToneScale* other);
    bool hasSameKeySteps(WBToneScale* other);
    int32_t countUsedKeySteps();
    /** Sharps above 0, flats below; a minor pattern counts from its relative major. */
    int32_t getKeySignature();

    // Names, for 12-step scales; they come from the tone titles of the current locale.
    /** Null for other step counts, a negative step that is not a whole octave, or without a
     *  title for the step. Sharps when forced or when the key signature is not flat. */
    QFString* getNoteNameForStep(int32_t step, bool forceSharps);
    /** "<name> <octave>", the octave less the octave number offset; null without a name. */
    QFString* getNoteNameWithOctave(int32_t step);
    /** The semitone of a name such as "C#", "Eb" or "F#4" (then octave + offset octaves above
     *  step 0); -1 for a text without a note letter. hasOctave (may be null) tells whether the
     *  text held an octave number. */
    static int32_t parseNoteName(QFString* text, bool* hasOctave);

    // The mapping of one key onto another (see WBToneScale_KeyStepMapping.cpp).
    /** 0 .. 11: fifths from step 0 to the semitone. */
    static int32_t getFifthsIndex(int32_t semitone);
    /** The fifths index of the key's centre; -1 unless the scale has 12 steps. */
    int32_t getFifthsCentre();
    /** A new autoreleased storage of 12 int32 shifts (-6 .. 6) that carry each step of from's
     *  key into to's key, or null when to is missing, from has not 12 steps or no used key
     *  step, or the keys have different numbers of used steps. Mode 1 moves steps outside the
     *  key with their neighbours, mode 2 to the target key's next used step. */
    static QFStorage* getKeyStepMapping(WBToneScale* from, WBToneScale* to, int32_t mode);

    // Files (see WBToneScale_Files.cpp).
    /** Binary object archives of one scale, extension "tts", type code "TTSC"; made once. */
    static QFFileType* getToneScaleFileType();
    /** The tone-scale file type, then the Scala file type; made once. */
    static QFList* getReadableToneScaleFileTypes();
    /** A new autoreleased 12-step scale from a Scala file of at most 12 values with a 2/1
     *  period, named after the file; null after an alert that says what is wrong. */
    static WBToneScale* readScalaFile(QFFilePath* filePath);
    /** The order of two QFNumbers by their float values: 1, -1 or 0. */
    static int32_t compareNumbers(QFObject* first, QFObject* second, void* context);

    QFString* getName() { return _name; }
    int32_t getNotesPerOctave() const { return _notesPerOctave; }
    int32_t getScaleBaseNote() const { return _scaleBaseNote; }
    int32_t getKeyBaseNote() const { return _keyBaseNote; }
    float getTuningOffset() const { return _tuningOffset; }
    bool getShouldChangeKeyNotes() const { return _shouldChangeKeyNotes; }
    int32_t getDefinitionState() const { return _definitionState; }
    /** Steps outside 0 .. n - 1 answer 0 and false. */
    float getScaleNoteCentAtIndex(int32_t index);
    float getKeyNoteCentAtIndex(int32_t index);
    bool isScaleStepUsed(int32_t index);
    bool isKeyStepUsed(int32_t index);

private:
    bool _isUsable() const { return _notesPerOctave > 0 && _scaleNoteCent && _keyNoteCent && _scaleUsedNotes && _keyUsedNotes; }
    /** The step within the octave: the non-negative remainder. */
    int32_t _stepInOctave(int32_t step) const;
    void _postNotification(QFString* name);
    void _dropArrays();
    void _adoptArrays(QFData* scaleCents, QFData* keyCents, QFData* scaleUsed, QFData* keyUsed);
    /** The decoded values, checked; false after recording the failure. */
    bool _checkDecodedValues(QFObject* unarchiverOrLoader);
    /** The nearest key step to the pitch among the steps that pass the filter. */
    template <class Filter>
    bool _searchStep(float cents, Filter accepts, int32_t* found);

    QFData* _scaleNoteCentData = nullptr;
    QFData* _keyNoteCentData = nullptr;
    QFData* _scaleUsedNotesData = nullptr;
    QFData* _keyUsedNotesData = nullptr;
    QFString* _name = nullptr;
    int32_t _notesPerOctave = 0;
    int32_t _scaleBaseNote = 0;
    int32_t _keyBaseNote = 0;
    float _tuningOffset = 0.0f;
    bool _isRelativeMinor = false;
    bool _shouldChangeKeyNotes = false;
    int32_t _definitionState = 0;
    QFModelObject* _superobject = nullptr; // not retained
    float* _scaleNoteCent = nullptr;
    float* _keyNoteCent = nullptr;
    uint8_t* _scaleUsedNotes = nullptr;
    uint8_t* _keyUsedNotes = nullptr;
    int32_t _keySignature = 0;
    bool _keySignatureIsValid = false;
};
