// The private setters of a melody note and the undo dispatcher that replays them.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "QFFoundation/Objects/QFMethodTable.h"

namespace {

// The dispatcher's selectors in their order; two of them store directly.
constexpr QFMethodRow<TRMelodyNote> kMethods[] {
    // The selector strings that each setter passes to _store are the names of these rows. A name
    // missing here falls through to TRNote in both the dispatcher and respondsToSelector.
    QF_METHOD(TRMelodyNote, _setNoteType),
    QF_METHOD(TRMelodyNote, _setStartInSourceWave),
    QF_METHOD(TRMelodyNote, _setEndInSourceWave),
    QF_METHOD(TRMelodyNote, _setNoteAssignedManually),
    QF_METHOD(TRMelodyNote, _setMaximumEnergy),
    QF_METHOD(TRMelodyNote, _setMaximumEnergyTime),
    QF_METHOD(TRMelodyNote, _setAverageEnergy),
    QF_METHOD(TRMelodyNote, _setAverageQuality),
    QF_METHOD(TRMelodyNote, _setAverageTonality),
    QF_METHOD(TRMelodyNote, _setPitchHoldQuality),
    QF_METHOD(TRMelodyNote, _setPitchQuality),
    QF_METHOD(TRMelodyNote, _setAssignCorrection),
    QF_METHOD(TRMelodyNote, _setPitchDetectCorrection),
    QF_METHOD(TRMelodyNote, _setOrigPitchCenterWasEditedManually),
    QF_METHOD(TRMelodyNote, _setBeatAssignmentWasEditedManually),
    QF_METHOD(TRMelodyNote, _setOrigPitchCenter),
    QF_METHOD(TRMelodyNote, _setOrigDisplayPitchCenter),
    QF_METHOD(TRMelodyNote, _setPitchOffset),
    QF_METHOD(TRMelodyNote, _setPitchCorrection),
    QF_METHOD(TRMelodyNote, _setAmplitude),
    QF_METHOD(TRMelodyNote, _setFormant),
    QF_METHOD(TRMelodyNote, _setPitchTransition),
    QF_METHOD(TRMelodyNote, _setAmpTransition),
    QF_METHOD(TRMelodyNote, _setFormantTransition),
    QF_METHOD(TRMelodyNote, _setNoteCurveAlignRate),
    QF_METHOD(TRMelodyNote, _setNoteCurveWideAlignRate),
    QF_METHOD(TRMelodyNote, _setWantsPitchTransition),
    QF_METHOD(TRMelodyNote, _setBestPitchPosition),
    QF_METHOD(TRMelodyNote, _setTransitionIntegralScale),
    QF_METHOD(TRMelodyNote, _setRhythmSeparationState),
    QF_METHOD(TRMelodyNote, _setIsMuted),
    QF_METHOD(TRMelodyNote, _setOrigScorePositionQuanta),
    QF_METHOD(TRMelodyNote, _setOrigScoreQuantaSourceWaveAnchor),
    QF_METHOD(TRMelodyNote, _setOrigQuantaPositionInBar),
    QF_METHOD(TRMelodyNote, _setOrigSignatureNum),
    QF_METHOD(TRMelodyNote, _setOrigSignatureDenom),
    QF_METHOD(TRMelodyNote, _setOrigTempo),
    QF_METHOD(TRMelodyNote, _setCurrentScorePositionQuanta),
    QF_METHOD(TRMelodyNote, _setCurrentScoreQuantaSourceWaveAnchor),
    QF_METHOD(TRMelodyNote, _setCurrentQuantaPositionInBar),
    QF_METHOD(TRMelodyNote, _setCurrentSignatureNum),
    QF_METHOD(TRMelodyNote, _setCurrentSignatureDenom),
    QF_METHOD(TRMelodyNote, _setCurrentTempo),
    QF_METHOD(TRMelodyNote, _setQuantizeRatio),
    QF_METHOD(TRMelodyNote, _setOffsetSetByQuantizeMaster),
    QF_METHOD(TRMelodyNote, _setUnquantizedDistToQuantizedPosInQuarters),
    QF_METHOD(TRMelodyNote, _setWantedTempoCompensation),
    QF_METHOD(TRMelodyNote, _setIsGroupedWithNextNote),
    QF_METHOD(TRMelodyNote, _setIsNoteGroupMainNote),
    QF_METHOD(TRMelodyNote, _setCurrentPitchDiffToAssignedPitch),
};

} // namespace

// Looks up the selector among this class's rows and runs that setter with the stored arguments.
// Any other selector goes to TRNote, so this class extends the base dispatcher rather than
// replacing it.
intptr_t TRMelodyNote::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<TRMelodyNote>* row = QFFindMethod<TRMelodyNote>(kMethods, selector))
        return row->invoke(this, arguments);
    return TRNote::invokeSelectorWithArguments(selector, arguments);
}

// True for a selector in this table or one that the base class answers.
bool TRMelodyNote::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<TRMelodyNote>(kMethods, selector) || TRNote::respondsToSelector(selector);
}

// Shared path of the undo-recorded setters. The old value is handed to registerUndoWithSelector
// before the assignment, so replaying the step restores it, and observers are notified afterwards,
// so they see the new value. Nothing compares old and new values, so storing an equal value still
// records a step and notifies.
template <class T>
void TRMelodyNote::_store(T& field, T value, const char* selector, const char* signature, QFModelObjectChangeKind* kind)
{
    registerUndoWithSelector(selector, signature, field);
    field = value;
    notifyAboutChange(kind);
}

// Each setter passes a signature string paired with its parameter type in the same way: "vi" for
// int32_t, "vd" for double, "vf" for float and "vc" for bool.
void TRMelodyNote::_setNoteType(int32_t type)
{
    _store(_noteType, type, "_setNoteType", "vi", getDummyChangeKind());
}

// Notifies with the dummy change kind, as most setters here do. Only the pitch, original pitch,
// amplitude, formant, transition, align, wants-transition, mute and score-position setters pass a
// specific kind.
void TRMelodyNote::_setStartInSourceWave(double start)
{
    _store(_startInSourceWave, start, "_setStartInSourceWave", "vd", getDummyChangeKind());
}

void TRMelodyNote::_setEndInSourceWave(double end)
{
    _store(_endInSourceWave, end, "_setEndInSourceWave", "vd", getDummyChangeKind());
}

void TRMelodyNote::_setNoteAssignedManually(bool manually)
{
    _store(_noteAssignedManually, manually, "_setNoteAssignedManually", "vc", getDummyChangeKind());
}

void TRMelodyNote::_setMaximumEnergy(float energy)
{
    _store(_maximumEnergy, energy, "_setMaximumEnergy", "vf", getDummyChangeKind());
}

void TRMelodyNote::_setMaximumEnergyTime(double time)
{
    _store(_maximumEnergyTime, time, "_setMaximumEnergyTime", "vd", getDummyChangeKind());
}

void TRMelodyNote::_setAverageEnergy(float energy)
{
    _store(_averageEnergy, energy, "_setAverageEnergy", "vf", getDummyChangeKind());
}

void TRMelodyNote::_setAverageQuality(float quality)
{
    _store(_averageQuality, quality, "_setAverageQuality", "vf", getDummyChangeKind());
}

void TRMelodyNote::_setAverageTonality(float tonality)
{
    _store(_averageTonality, tonality, "_setAverageTonality", "vf", getDummyChangeKind());
}

void TRMelodyNote::_setPitchHoldQuality(float quality)
{
    _store(_pitchHoldQuality, quality, "_setPitchHoldQuality", "vf", getDummyChangeKind());
}

void TRMelodyNote::_setPitchQuality(float quality)
{
    _store(_pitchQuality, quality, "_setPitchQuality", "vf", getDummyChangeKind());
}

// The assign correction notifies as a pitch change, while the pitch-detect correction notifies
// with the dummy kind.
void TRMelodyNote::_setAssignCorrection(float cents)
{
    _store(_assignCorrection, cents, "_setAssignCorrection", "vf", getPitchDidChangeKind());
}

void TRMelodyNote::_setPitchDetectCorrection(float cents)
{
    _store(_pitchDetectCorrection, cents, "_setPitchDetectCorrection", "vf", getDummyChangeKind());
}

void TRMelodyNote::_setOrigPitchCenterWasEditedManually(bool manually)
{
    _store(_origPitchCenterWasEditedManually, manually, "_setOrigPitchCenterWasEditedManually", "vc", getDummyChangeKind());
}

// Cleared by setOrigScorePosition and set again by moveOriginalScorePositionBy after a successful
// move.
void TRMelodyNote::_setBeatAssignmentWasEditedManually(bool manually)
{
    _store(_beatAssignmentWasEditedManually, manually, "_setBeatAssignmentWasEditedManually", "vc", getDummyChangeKind());
}

void TRMelodyNote::_setOrigPitchCenter(float cents)
{
    // The display centre is unset before this step is recorded, so undo restores the centre
    // first and the display centre after it.
    _setOrigDisplayPitchCenter(kUnsetDisplayPitch);
    // One call sends two notifications: a pitch change from the display centre and an
    // original-pitch change from this store.
    _store(_origPitchCenter, cents, "_setOrigPitchCenter", "vf", getOriginalPitchDidChangeKind());
}

// Also called with kUnsetDisplayPitch from _setOrigPitchCenter, before that setter stores the
// centre.
void TRMelodyNote::_setOrigDisplayPitchCenter(float cents)
{
    _store(_origDisplayPitchCenter, cents, "_setOrigDisplayPitchCenter", "vf", getPitchDidChangeKind());
}

void TRMelodyNote::_setPitchOffset(float cents)
{
    _store(_pitchOffset, cents, "_setPitchOffset", "vf", getPitchDidChangeKind());
}

void TRMelodyNote::_setPitchCorrection(float cents)
{
    _store(_pitchCorrection, cents, "_setPitchCorrection", "vf", getPitchDidChangeKind());
}

void TRMelodyNote::_setAmplitude(float amplitude)
{
    _store(_amplitude, amplitude, "_setAmplitude", "vf", getAmpDidChangeKind());
}

void TRMelodyNote::_setFormant(float formant)
{
    _store(_formant, formant, "_setFormant", "vf", getFormantDidChangeKind());
}

void TRMelodyNote::_setPitchTransition(float transition)
{
    _store(_pitchTransition, transition, "_setPitchTransition", "vf", getPitchTransitionDidChangeKind());
}

// Shares the amplitude change kind with _setAmplitude, just as the formant transition shares the
// formant kind.
void TRMelodyNote::_setAmpTransition(float seconds)
{
    _store(_ampTransition, seconds, "_setAmpTransition", "vf", getAmpDidChangeKind());
}

void TRMelodyNote::_setFormantTransition(float seconds)
{
    _store(_formantTransition, seconds, "_setFormantTransition", "vf", getFormantDidChangeKind());
}

void TRMelodyNote::_setNoteCurveAlignRate(float rate)
{
    _store(_noteCurveAlignRate, rate, "_setNoteCurveAlignRate", "vf", getNoteCurveAlignDidChangeKind());
}

// Shares the align change kind with the narrow align rate.
void TRMelodyNote::_setNoteCurveWideAlignRate(float rate)
{
    _store(_noteCurveWideAlignRate, rate, "_setNoteCurveWideAlignRate", "vf", getNoteCurveAlignDidChangeKind());
}

void TRMelodyNote::_setWantsPitchTransition(bool wants)
{
    _store(_wantsPitchTransition, wants, "_setWantsPitchTransition", "vc", getWantsTransitionDidChangeKind());
}

// Assigned without _store, so there is no undo step and no notification: undo cannot restore this
// field and observers are not told.
void TRMelodyNote::_setBestPitchPosition(double position)
{
    _bestPitchPosition = position;
}

// Like the best pitch position, stored without an undo step or a notification.
void TRMelodyNote::_setTransitionIntegralScale(float scale)
{
    _transitionIntegralScale = scale;
}

void TRMelodyNote::_setRhythmSeparationState(int32_t state)
{
    _store(_rhythmSeparationState, state, "_setRhythmSeparationState", "vi", getDummyChangeKind());
}

void TRMelodyNote::_setIsMuted(bool muted)
{
    _store(_isMuted, muted, "_setIsMuted", "vc", getMuteStateDidChangeKind());
}

// One of only two setters that notify a note-time change; the other original score fields use the
// dummy kind. A full setOrigScorePosition therefore sends one note-time notification among several
// dummy ones.
void TRMelodyNote::_setOrigScorePositionQuanta(int32_t quanta)
{
    _store(_origScorePositionQuanta, quanta, "_setOrigScorePositionQuanta", "vi", getNoteTimeDidChangeKind());
}

// The original anchor, which setOrigScorePosition stores as a time on the time track.
void TRMelodyNote::_setOrigScoreQuantaSourceWaveAnchor(double anchor)
{
    _store(_origScoreQuantaSourceWaveAnchor, anchor, "_setOrigScoreQuantaSourceWaveAnchor", "vd", getDummyChangeKind());
}

void TRMelodyNote::_setOrigQuantaPositionInBar(int32_t quanta)
{
    _store(_origQuantaPositionInBar, quanta, "_setOrigQuantaPositionInBar", "vi", getDummyChangeKind());
}

void TRMelodyNote::_setOrigSignatureNum(int32_t numerator)
{
    _store(_origSignatureNum, numerator, "_setOrigSignatureNum", "vi", getDummyChangeKind());
}

void TRMelodyNote::_setOrigSignatureDenom(int32_t denominator)
{
    _store(_origSignatureDenom, denominator, "_setOrigSignatureDenom", "vi", getDummyChangeKind());
}

void TRMelodyNote::_setOrigTempo(double tempo)
{
    _store(_origTempo, tempo, "_setOrigTempo", "vd", getDummyChangeKind());
}

// Notifies a note-time change like the original position; placeAtScorePosition sets it before
// moving the handle.
void TRMelodyNote::_setCurrentScorePositionQuanta(int32_t quanta)
{
    _store(_currentScorePositionQuanta, quanta, "_setCurrentScorePositionQuanta", "vi", getNoteTimeDidChangeKind());
}

// Set by setCurrentScorePosition to the position's play time, mapped into the source through the
// wave segment when there is one.
void TRMelodyNote::_setCurrentScoreQuantaSourceWaveAnchor(double anchor)
{
    _store(_currentScoreQuantaSourceWaveAnchor, anchor, "_setCurrentScoreQuantaSourceWaveAnchor", "vd", getDummyChangeKind());
}

void TRMelodyNote::_setCurrentQuantaPositionInBar(int32_t quanta)
{
    _store(_currentQuantaPositionInBar, quanta, "_setCurrentQuantaPositionInBar", "vi", getDummyChangeKind());
}

void TRMelodyNote::_setCurrentSignatureNum(int32_t numerator)
{
    _store(_currentSignatureNum, numerator, "_setCurrentSignatureNum", "vi", getDummyChangeKind());
}

void TRMelodyNote::_setCurrentSignatureDenom(int32_t denominator)
{
    _store(_currentSignatureDenom, denominator, "_setCurrentSignatureDenom", "vi", getDummyChangeKind());
}

// placeAtScorePosition reads this before the bar values refresh it, to keep the note's length in
// beats.
void TRMelodyNote::_setCurrentTempo(double tempo)
{
    _store(_currentTempo, tempo, "_setCurrentTempo", "vd", getDummyChangeKind());
}

// A ratio of zero places the note on its unquantized time and a ratio of one on its quantized
// time; values between mix the two linearly.
void TRMelodyNote::_setQuantizeRatio(double ratio)
{
    _store(_quantizeRatio, ratio, "_setQuantizeRatio", "vd", getDummyChangeKind());
}

// An offset in quarters, added to the quantized time only when its size exceeds the tolerance in
// getQuantizedTime.
void TRMelodyNote::_setOffsetSetByQuantizeMaster(double offset)
{
    _store(_offsetSetByQuantizeMaster, offset, "_setOffsetSetByQuantizeMaster", "vd", getDummyChangeKind());
}

// Signed distance in quarters from the quantized position's time to the note's own timing, used to
// find the unquantized time at any position.
void TRMelodyNote::_setUnquantizedDistToQuantizedPosInQuarters(double distance)
{
    _store(_unquantizedDistToQuantizedPosInQuarters, distance, "_setUnquantizedDistToQuantizedPosInQuarters", "vd", getDummyChangeKind());
}

// Multiplies the pitch ratio in updateTimeHandleScale before the coupling exponent is applied.
void TRMelodyNote::_setWantedTempoCompensation(double compensation)
{
    _store(_wantedTempoCompensation, compensation, "_setWantedTempoCompensation", "vd", getDummyChangeKind());
}

// getGroupScoreDurationQuanta measures to the group's last note only while this flag is set.
void TRMelodyNote::_setIsGroupedWithNextNote(bool grouped)
{
    _store(_isGroupedWithNextNote, grouped, "_setIsGroupedWithNextNote", "vc", getDummyChangeKind());
}

void TRMelodyNote::_setIsNoteGroupMainNote(bool main)
{
    _store(_isNoteGroupMainNote, main, "_setIsNoteGroupMainNote", "vc", getDummyChangeKind());
}

// Stored with undo like the other fields, but notifies only with the dummy kind.
void TRMelodyNote::_setCurrentPitchDiffToAssignedPitch(float cents)
{
    _store(_currentPitchDiffToAssignedPitch, cents, "_setCurrentPitchDiffToAssignedPitch", "vf", getDummyChangeKind());
}
