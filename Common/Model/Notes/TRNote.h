#pragma once

#include "Common/UserInterface/MelodyViews/WBDisplayedItem.h"

#include <cstdint>

class TRMelody;
class TRWaveSegment;
class WBToneScale;

/**
 * The one interface through which the display representations, the editors, the play engine
 * and the melody read a note: its times in the source wave and in the arrangement, its pitch
 * and tone-scale step, its neighbours and its flags. Times are seconds, pitches cents above
 * 8.1757989 Hz. This base answers every question with a neutral value (null, 0, 0.0, false;
 * a peak level of 1.0) and changes nothing; TRMelodyNote and TRRhythmNote answer from their
 * own data.
 *
 * Ownership: as WBDisplayedItem. Thread: the user-interface thread. Copying a note of this
 * class is the fatal error "TRNote copy not implemented!": only melody notes are copied.
 *
 *     float pitch = note->getPitch();
 *     for (TRNote* n = note; n; n = n->getNextNote()) ...
 */
class TRNote : public WBDisplayedItem {
public:
    /** The representation type codes the time edits and score edits mark. */
    static constexpr int32_t kTimeHandleRepType = 19;
    static constexpr int32_t kBackHandleRepType = 20;
    static constexpr int32_t kArrangementScoreRepType = 24;
    static constexpr int32_t kScoreRepType = 25;

    QFClassDescription* getClassDescription() override;
    /** Fatal; answers null when that returns. */
    QFObject* copy() override;
    int32_t getItemKind() override;

    // The note interface, in its order.
    virtual TRMelody* getMelody();
    virtual TRWaveSegment* getWaveSegment();
    /** Sets the start and makes the time handle a straight line from it. */
    virtual void initStartInSourceWave(double time);
    virtual void setStartInSourceWave(double time);
    virtual double getStartInSourceWave();
    virtual double getEndInSourceWave();
    virtual double getDurationInSourceWave();
    virtual double getTimeHandleSourceSpan();
    virtual bool moveTimeHandleStartTo(double time);
    virtual double getTimeHandleStart();
    virtual double getTimeHandleEnd();
    virtual double getTimeHandleLength();
    /** Played times, seconds in the arrangement. */
    virtual double getStartTime();
    virtual double getEndTime();
    virtual double getDuration();
    virtual float getPitch();
    virtual float getDisplayPitch();
    virtual float getPitchCorrection();
    /** A null scale means the note's own. */
    virtual float getStepPitch(int32_t kindOfPitch, WBToneScale* toneScale);
    virtual int32_t getStep(int32_t kindOfPitch, WBToneScale* toneScale);
    virtual TRNote* getNextNoteInSegment();
    virtual TRNote* getPreviousNoteInSegment();
    virtual TRNote* getNextNote();
    virtual TRNote* getPreviousNote();
    virtual bool isMuted();
    virtual bool isSilence();
    virtual bool isSilenceOrNoise();
    virtual double getTimeAnchorInSourceWave();
    virtual float getPeakLevel();

    /** Marks every representation of the time-handle types with all bits and tells its parent. */
    void invalidateTimeHandleReps();
    /** The same for the score representations. */
    void invalidateScoreReps();
};
