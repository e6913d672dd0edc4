// The positional archive of a melody note in all its versions. Soundbanks carry notes of
// every version since the first, so each older layout still reads.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>
#include <initializer_list>

namespace {

// Version written under the class name by encodeWithCoder; initWithCoder branches on the stored
// number, and awakeAfterUnarchiving sets _decodedVersion back to it once the upgrades are done.
constexpr int32_t kArchiveVersion = 30;
// Archives before version 3 held times as sample positions at this rate.
constexpr double kOldSampleRate = 44100.0;

/** A double from version 11 on, a float before. */
double decodeTime(QFCoder* coder, int32_t version)
{
    // The archive is positional, so the width must match what was written: reading a double where
    // a float was stored would shift every later field.
    return version >= 11 ? coder->decodeDouble() : static_cast<double>(coder->decodeFloat());
}

// Stops at the first NaN or infinity; an empty list gives true.
bool allFinite(std::initializer_list<double> values)
{
    for (double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

/** What a note archive holds, read into locals before any of it is kept. */
struct Decoded {
    // Held only in this local until the coder error and finiteness checks pass, so a rejected
    // archive leaves the note's own segment in place.
    TRWaveSegment* waveSegment = nullptr;
    TRBezierTimeHandle* timeHandle = nullptr;
    // Set from a bool before version 28 and from an int from 28 on.
    int32_t noteType = 0;
    double start = 0.0;
    double end = 0.0;
    // Index 0 is the start control and 1 the end control. initWithCoder seeds both from the note,
    // so archives before 16 (limits) and 17 (ratios) keep the note's values.
    float limits[2] {};
    float ratios[2] {};
    bool assignedManually = false;
    float maximumEnergy = 0.0f;
    // Energy, quality and tonality, in the order they are written.
    float averages[3] {};
    float pitchHoldQuality = 0.0f;
    float pitchQuality = 0.0f;
    float assignCorrection = 0.0f;
    float detectCorrection = 0.0f;
    bool pitchEdited = false;
    bool beatEdited = false;
    float pitchValues[8] {};
    float alignRate = 0.0f;
    float wideAlignRate = 0.0f;
    // True by default because archives before version 13 hold no flag.
    bool wantsTransition = true;
    double bestPitchPosition = 0.0;
    float transitionIntegralScale = 0.0f;
    int32_t rhythmSeparationState = 0;
    bool muted = false;
    int32_t origPosition = 0;
    double origAnchor = 0.0;
    int32_t currentPosition = 0;
    // Position in bar, signature numerator and signature denominator; origBar uses the same order.
    int32_t currentBar[3] {};
    double origTempo = 0.0;
    double quantizeRatio = 0.0;
    double quantizeOffset = 0.0;
    double currentTempo = 0.0;
    double currentAnchor = 0.0;
    int32_t origBar[3] {};
    double unquantized = 0.0;
    double maximumEnergyTime = 0.0;
    bool grouped = false;
    bool mainNote = false;
    float pitchDiff = 0.0f;
    double tempoCompensation = 0.0;
    float displayPitch = 0.0f;
};

} // namespace

// Writes only the newest layout, and its order must match what initWithCoder reads for version 30.
// _bestPitchPosition and _transitionIntegralScale are not written, because only archives before 12
// hold them.
void TRMelodyNote::encodeWithCoder(QFCoder* coder)
{
    // The base class goes first; initWithCoder also reads the base first, so the positions line
    // up.
    TRNote::encodeWithCoder(coder);
    // Stored under the class name so that initWithCoder reads the same number back through
    // getVersionForClassname.
    coder->setVersionForClassname(QFSTR("TRMelodyNote"), kArchiveVersion);
    coder->encodeObjectReference(_melody);
    coder->encodeObject(_waveSegment);
    coder->encodeObject(_timeHandle);
    coder->encodeDouble(_startInSourceWave);
    coder->encodeDouble(_endInSourceWave);
    coder->encodeFloat(_timeHandleStartControlLimit);
    coder->encodeFloat(_timeHandleEndControlLimit);
    coder->encodeFloat(_timeHandleStartControlRatio);
    coder->encodeFloat(_timeHandleEndControlRatio);
    coder->encodeBool(_noteAssignedManually);
    coder->encodeFloat(_maximumEnergy);
    // These braced lists fix the write order, and reordering them changes the layout that
    // initWithCoder expects.
    for (float value : { _averageEnergy, _averageQuality, _averageTonality, _pitchHoldQuality, _pitchQuality, _assignCorrection,
                         _pitchDetectCorrection })
        coder->encodeFloat(value);
    coder->encodeBool(_origPitchCenterWasEditedManually);
    coder->encodeBool(_beatAssignmentWasEditedManually);
    for (float value : { _origPitchCenter, _pitchOffset, _pitchCorrection, _amplitude, _formant, _pitchTransition, _ampTransition,
                         _formantTransition, _noteCurveAlignRate, _noteCurveWideAlignRate })
        coder->encodeFloat(value);
    coder->encodeBool(_wantsPitchTransition);
    coder->encodeInt(_rhythmSeparationState);
    coder->encodeBool(_isMuted);
    coder->encodeInt(_origScorePositionQuanta);
    coder->encodeDouble(_origScoreQuantaSourceWaveAnchor);
    coder->encodeInt(_currentScorePositionQuanta);
    coder->encodeInt(_currentQuantaPositionInBar);
    coder->encodeInt(_currentSignatureNum);
    coder->encodeInt(_currentSignatureDenom);
    coder->encodeDouble(_origTempo);
    coder->encodeDouble(_quantizeRatio);
    coder->encodeDouble(_offsetSetByQuantizeMaster);
    coder->encodeDouble(_currentTempo);
    coder->encodeDouble(_currentScoreQuantaSourceWaveAnchor);
    coder->encodeInt(_origQuantaPositionInBar);
    coder->encodeInt(_origSignatureNum);
    coder->encodeInt(_origSignatureDenom);
    coder->encodeDouble(_unquantizedDistToQuantizedPosInQuarters);
    coder->encodeDouble(_maximumEnergyTime);
    coder->encodeBool(_isGroupedWithNextNote);
    coder->encodeBool(_isNoteGroupMainNote);
    coder->encodeFloat(_currentPitchDiffToAssignedPitch);
    coder->encodeDouble(_wantedTempoCompensation);
    coder->encodeInt(_noteType);
    coder->encodeFloat(_origDisplayPitchCenter);
}

// Reads every field into a Decoded, rejects the archive on a coder error or a non-finite value,
// and only then copies into the note. Any field missing from an older version keeps the default or
// note value seeded below.
void TRMelodyNote::initWithCoder(QFCoder* coder)
{
    TRNote::initWithCoder(coder);
    const int32_t v = coder->getVersionForClassname(QFSTR("TRMelodyNote"));
    Decoded d;
    d.limits[0] = _timeHandleStartControlLimit;
    d.limits[1] = _timeHandleEndControlLimit;
    d.ratios[0] = _timeHandleStartControlRatio;
    d.ratios[1] = _timeHandleEndControlRatio;
    d.origTempo = _origTempo;
    d.quantizeRatio = _quantizeRatio;
    d.tempoCompensation = _wantedTempoCompensation;
    // Archives before version 30 hold no display centre, so the note is marked as having none.
    d.displayPitch = kUnsetDisplayPitch;
    // Seeds both bar triples from the note, for versions that hold neither.
    for (int32_t i = 0; i < 3; i++) {
        d.currentBar[i] = i == 0 ? _currentQuantaPositionInBar : (i == 1 ? _currentSignatureNum : _currentSignatureDenom);
        d.origBar[i] = i == 0 ? _origQuantaPositionInBar : (i == 1 ? _origSignatureNum : _origSignatureDenom);
    }

    // The melody is read past and not kept: it does not retain the note and an archive could
    // make the link outlive it. The melody that holds the note names itself when it wakes.
    coder->decodeObjectOfClass("TRMelody");
    d.waveSegment = QFDecodeObjectOfClass<TRWaveSegment>(coder, "TRWaveSegment");
    // Archives before version 10 hold an extra object here; it is read and dropped to keep the
    // position.
    if (v < 10)
        coder->decodeObject();
    d.timeHandle = QFDecodeObjectOfClass<TRBezierTimeHandle>(coder, "TRBezierTimeHandle");
    // In these archives a true flag means a silence note.
    if (v < 28)
        d.noteType = coder->decodeBool() ? kSilenceNote : kSoundNote;
    // Archives before version 7 hold a flag here that is read and dropped.
    if (v < 7)
        coder->decodeBool();
    d.start = decodeTime(coder, v);
    d.end = decodeTime(coder, v);
    // These archives hold sample positions. For example, 88200 / 44100 gives a start of 2.0.
    if (v < 3) {
        d.start /= kOldSampleRate;
        d.end /= kOldSampleRate;
    }
    if (v >= 16) {
        d.limits[0] = coder->decodeFloat();
        d.limits[1] = coder->decodeFloat();
    }
    if (v >= 17) {
        d.ratios[0] = coder->decodeFloat();
        d.ratios[1] = coder->decodeFloat();
    }
    d.assignedManually = coder->decodeBool();
    d.maximumEnergy = coder->decodeFloat();
    for (float& average : d.averages)
        average = coder->decodeFloat();
    // Archives before version 27 hold a float here that is read and dropped.
    if (v < 27)
        coder->decodeFloat();
    d.pitchHoldQuality = coder->decodeFloat();
    d.pitchQuality = coder->decodeFloat();
    d.assignCorrection = coder->decodeFloat();
    d.detectCorrection = coder->decodeFloat();
    if (v < 24)
        coder->decodeBool();
    d.pitchEdited = coder->decodeBool();
    if (v >= 18)
        d.beatEdited = coder->decodeBool();
    // Pitch centre, offset, correction, amplitude, formant, pitch, amp and formant transitions.
    for (float& value : d.pitchValues)
        value = coder->decodeFloat();
    // The amp and formant transitions were also sample counts, so they are converted the same way
    // as the times.
    if (v < 3) {
        d.pitchValues[6] = static_cast<float>(d.pitchValues[6] / kOldSampleRate);
        d.pitchValues[7] = static_cast<float>(d.pitchValues[7] / kOldSampleRate);
    }
    d.alignRate = coder->decodeFloat();
    if (v >= 20)
        d.wideAlignRate = coder->decodeFloat();
    // Only versions 19 through 28 hold this float, so 29 and 30 skip it.
    if (v >= 19 && v <= 28)
        coder->decodeFloat();
    if (v >= 13)
        d.wantsTransition = coder->decodeBool();
    if (v < 3)
        coder->decodeFloat();
    // Only archives before version 12 hold these: a float before 11 and a double at 11.
    if (v < 12) {
        d.bestPitchPosition = v < 11 ? coder->decodeFloat() : coder->decodeDouble();
        d.transitionIntegralScale = coder->decodeFloat();
    }
    d.rhythmSeparationState = coder->decodeInt();
    if (v >= 2)
        d.muted = coder->decodeBool();
    if (v >= 4) {
        d.origPosition = coder->decodeInt();
        d.origAnchor = decodeTime(coder, v);
        // Only version 4 holds this extra float.
        if (v == 4)
            coder->decodeFloat();
    }
    // Before version 5 there is one position, so the current position copies the original.
    d.currentPosition = v >= 5 ? coder->decodeInt() : d.origPosition;
    if (v >= 6) {
        for (int32_t& value : d.currentBar)
            value = coder->decodeInt();
    }
    if (v >= 5) {
        d.origTempo = decodeTime(coder, v);
        d.quantizeRatio = decodeTime(coder, v);
    }
    if (v >= 14)
        d.quantizeOffset = coder->decodeDouble();
    if (v >= 8) {
        d.currentTempo = decodeTime(coder, v);
        d.currentAnchor = decodeTime(coder, v);
        for (int32_t& value : d.origBar)
            value = coder->decodeInt();
    } else {
        d.currentTempo = d.origTempo;
        d.currentAnchor = d.origAnchor;
        for (int32_t i = 0; i < 3; i++)
            d.origBar[i] = d.currentBar[i];
    }
    // Versions 9 through 14 hold an int here that is read and dropped.
    if (v >= 9 && v <= 14)
        coder->decodeInt();
    if (v >= 22)
        d.unquantized = coder->decodeDouble();
    // Before version 23 the start is a placeholder; awakeAfterUnarchiving then finds the real time
    // with findMaximumEnergyTime.
    d.maximumEnergyTime = v >= 23 ? coder->decodeDouble() : d.start;
    if (v >= 24) {
        d.grouped = coder->decodeBool();
        d.mainNote = coder->decodeBool();
    }
    if (v >= 25)
        d.pitchDiff = coder->decodeFloat();
    if (v >= 26)
        d.tempoCompensation = coder->decodeDouble();
    if (v >= 28)
        d.noteType = coder->decodeInt();
    if (v >= 30)
        d.displayPitch = coder->decodeFloat();
    // Returns before any field of this class changes; what TRNote::initWithCoder already read
    // stays as it is.
    if (coder->getError())
        return;

    // Every float and double read is checked, but the ints are not. One NaN, for example a damaged
    // start time, rejects the whole note.
    if (!allFinite({ d.start, d.end, d.limits[0], d.limits[1], d.ratios[0], d.ratios[1], d.maximumEnergy, d.averages[0], d.averages[1],
                     d.averages[2], d.pitchHoldQuality, d.pitchQuality, d.assignCorrection, d.detectCorrection, d.pitchValues[0],
                     d.pitchValues[1], d.pitchValues[2], d.pitchValues[3], d.pitchValues[4], d.pitchValues[5], d.pitchValues[6],
                     d.pitchValues[7], d.alignRate, d.wideAlignRate, d.bestPitchPosition, d.transitionIntegralScale, d.origAnchor,
                     d.origTempo, d.quantizeRatio, d.quantizeOffset, d.currentTempo, d.currentAnchor, d.unquantized,
                     d.maximumEnergyTime, d.pitchDiff, d.tempoCompensation, d.displayPitch })) {
        coder->recordFailure("A melody note holds a time or value that is not a finite number.");
        return;
    }

    // Kept so that awakeAfterUnarchiving knows which upgrades this archive needs.
    _decodedVersion = v;
    QFAssign(_waveSegment, d.waveSegment);
    // A note always owns a handle: an archive without one leaves the note's own in place.
    if (d.timeHandle)
        _replaceTimeHandle(d.timeHandle);
    _noteType = d.noteType;
    _startInSourceWave = d.start;
    _endInSourceWave = d.end;
    _timeHandleStartControlLimit = d.limits[0];
    _timeHandleEndControlLimit = d.limits[1];
    _timeHandleStartControlRatio = d.ratios[0];
    _timeHandleEndControlRatio = d.ratios[1];
    _noteAssignedManually = d.assignedManually;
    _maximumEnergy = d.maximumEnergy;
    _averageEnergy = d.averages[0];
    _averageQuality = d.averages[1];
    _averageTonality = d.averages[2];
    _pitchHoldQuality = d.pitchHoldQuality;
    _pitchQuality = d.pitchQuality;
    _assignCorrection = d.assignCorrection;
    _pitchDetectCorrection = d.detectCorrection;
    _origPitchCenterWasEditedManually = d.pitchEdited;
    _beatAssignmentWasEditedManually = d.beatEdited;
    _origPitchCenter = d.pitchValues[0];
    _pitchOffset = d.pitchValues[1];
    _pitchCorrection = d.pitchValues[2];
    _amplitude = d.pitchValues[3];
    _formant = d.pitchValues[4];
    _pitchTransition = d.pitchValues[5];
    _ampTransition = d.pitchValues[6];
    _formantTransition = d.pitchValues[7];
    _noteCurveAlignRate = d.alignRate;
    _noteCurveWideAlignRate = d.wideAlignRate;
    _wantsPitchTransition = d.wantsTransition;
    _bestPitchPosition = d.bestPitchPosition;
    _transitionIntegralScale = d.transitionIntegralScale;
    _rhythmSeparationState = d.rhythmSeparationState;
    _isMuted = d.muted;
    _origScorePositionQuanta = d.origPosition;
    _origScoreQuantaSourceWaveAnchor = d.origAnchor;
    _currentScorePositionQuanta = d.currentPosition;
    _currentQuantaPositionInBar = d.currentBar[0];
    _currentSignatureNum = d.currentBar[1];
    _currentSignatureDenom = d.currentBar[2];
    _origTempo = d.origTempo;
    _quantizeRatio = d.quantizeRatio;
    _offsetSetByQuantizeMaster = d.quantizeOffset;
    _currentTempo = d.currentTempo;
    _currentScoreQuantaSourceWaveAnchor = d.currentAnchor;
    _origQuantaPositionInBar = d.origBar[0];
    _origSignatureNum = d.origBar[1];
    _origSignatureDenom = d.origBar[2];
    // Archives before version 21 need their start snapped; awakeAfterUnarchiving does this for the
    // same versions.
    _startNeedsZeroCrossingSnap = v < 21;
    _unquantizedDistToQuantizedPosInQuarters = d.unquantized;
    _maximumEnergyTime = d.maximumEnergyTime;
    _isGroupedWithNextNote = d.grouped;
    _isNoteGroupMainNote = d.mainNote;
    _currentPitchDiffToAssignedPitch = d.pitchDiff;
    _wantedTempoCompensation = d.tempoCompensation;
    _origDisplayPitchCenter = d.displayPitch;
}

// Runs the upgrades that need a fully wired note, each one only for archives older than the
// version that began storing that value. It then marks the note as current.
void TRMelodyNote::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    TRNote::awakeAfterUnarchiving(unarchiverOrLoader);
    const int32_t v = _decodedVersion;
    if (v < 21)
        snapStartToZeroCrossing();
    // Measures, in quarters, how far the handle's start lies from the current anchor. For example,
    // speed 1, start y 10.5, anchor 10.0 and tempo 120 give a quarter of 0.5 and a distance of
    // 1.0.
    if (v < 22) {
        WBBezierSegment* segment = _timeHandle->getBezierSegment();
        const double quarter = 60.0 / _currentTempo;
        const double distance = _timeHandle->getSpeed() * (segment->getStartPoint().y - _currentScoreQuantaSourceWaveAnchor) / quarter;
        // A tempo of 0 in an old archive leaves no distance to measure.
        _unquantizedDistToQuantizedPosInQuarters = std::isfinite(distance) ? distance : 0.0;
    }
    if (v < 23)
        findMaximumEnergyTime();
    // Uses the default tone scale for this upgrade, not the note's own.
    if (v < 25)
        updatePitchDiffToAssignedPitch(WBToneScale::getDefaultToneScale());
    // Archives before version 26 hold no compensation, so the handle's scale is taken as the
    // wanted one.
    if (v < 26)
        _wantedTempoCompensation = _timeHandle->getScale();
    // A handle that has no superobject is tied to this note.
    if (!_timeHandle->getSuperobject())
        _timeHandle->_setSuperobject(this);
    // Marking the note as current means a second awakening repeats none of the upgrades above.
    _decodedVersion = kArchiveVersion;
}
