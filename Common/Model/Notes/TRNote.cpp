/*
 * Gives the note interface a base whose answers are fixed: every query returns null, zero, false
 * or, for the peak level, 1.0, and the setters and the time-handle move change nothing. A subclass
 * overrides only what its own data can answer. The two invalidation helpers are the only members
 * with an effect; each passes a pair of representation type codes to the inherited
 * invalidateRepsOfTypes.
 */
#include "Common/Model/Notes/TRNote.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

QFClassDescription* TRNote::getClassDescription()
{
    // The record names the parent class by string and supplies the factory; the static slot builds
    // the description on the first call and returns the same one afterwards.
    static constexpr QFClassRecord kRecord { "TRNote", "WBDisplayedItem", &QFMakeBare<TRNote> };
    static QFClassSlot slot;
    return slot.describe<WBDisplayedItem>(kRecord, this);
}

QFObject* TRNote::copy()
{
    QFFatalError("TRNote copy not implemented!");
    return nullptr;
}

int32_t TRNote::getItemKind()
{
    return kNoteKind;
}

TRMelody* TRNote::getMelody()
{
    return nullptr;
}

TRWaveSegment* TRNote::getWaveSegment()
{
    return nullptr;
}

void TRNote::initStartInSourceWave(double) { }

void TRNote::setStartInSourceWave(double) { }

double TRNote::getStartInSourceWave()
{
    return 0.0;
}

double TRNote::getEndInSourceWave()
{
    return 0.0;
}

double TRNote::getDurationInSourceWave()
{
    return 0.0;
}

double TRNote::getTimeHandleSourceSpan()
{
    return 0.0;
}

// Answers false, meaning no move took place, so callers must not assume the handle start changed.
bool TRNote::moveTimeHandleStartTo(double)
{
    return false;
}

double TRNote::getTimeHandleStart()
{
    return 0.0;
}

double TRNote::getTimeHandleEnd()
{
    return 0.0;
}

double TRNote::getTimeHandleLength()
{
    return 0.0;
}

double TRNote::getStartTime()
{
    return 0.0;
}

double TRNote::getEndTime()
{
    return 0.0;
}

double TRNote::getDuration()
{
    return 0.0;
}

float TRNote::getPitch()
{
    return 0.0f;
}

float TRNote::getDisplayPitch()
{
    return 0.0f;
}

float TRNote::getPitchCorrection()
{
    return 0.0f;
}

float TRNote::getStepPitch(int32_t, WBToneScale*)
{
    return 0.0f;
}

int32_t TRNote::getStep(int32_t, WBToneScale*)
{
    return 0;
}

TRNote* TRNote::getNextNoteInSegment()
{
    return nullptr;
}

TRNote* TRNote::getPreviousNoteInSegment()
{
    return nullptr;
}

TRNote* TRNote::getNextNote()
{
    return nullptr;
}

TRNote* TRNote::getPreviousNote()
{
    return nullptr;
}

bool TRNote::isMuted()
{
    return false;
}

bool TRNote::isSilence()
{
    return false;
}

bool TRNote::isSilenceOrNoise()
{
    return false;
}

double TRNote::getTimeAnchorInSourceWave()
{
    return 0.0;
}

float TRNote::getPeakLevel()
{
    // 1.0 rather than 0.0, so a note without level data answers full level.
    return 1.0f;
}

void TRNote::invalidateTimeHandleReps()
{
    invalidateRepsOfTypes(kTimeHandleRepType, kBackHandleRepType);
}

void TRNote::invalidateScoreReps()
{
    invalidateRepsOfTypes(kArrangementScoreRepType, kScoreRepType);
}
