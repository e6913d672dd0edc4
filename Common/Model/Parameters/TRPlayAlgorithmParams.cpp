/*
 * Builds play-algorithm sets from fixed rows of values, maps a set's modes to a renderer
 * play-routine number, and archives the sets. Each preset and type factory passes one Row to
 * createWithRow, which sets that row's members plus the members every full set shares, and
 * autoreleases the result. initObject, copy, encodeWithCoder and initWithCoder all handle the same
 * fifteen members. Encoding and decoding must keep one field order, and decoding fills the members
 * an older archive version lacks with fixed defaults.
 */
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

// Written with every archive; initWithCoder reads the fields added at versions 1, 2, 3, 5 and 7
// only when the stored version reaches them, and skips a float that versions below 6 carried.
constexpr int32_t kArchiveVersion = 7;

// One preset or type row: the members that differ between the sets.
struct Row {
    // The constants below list values in this field order: kMelodic, for example, is playback mode
    // 2, time mode 2, second time mode 1, algorithm 1, formant correction 1, Fourier size 4096,
    // attack 0.5 and release ramp 0.1.
    int32_t playbackMode;
    int32_t timeMode;
    int32_t secondTimeMode;
    int32_t playAlgorithm;
    float formantCorrection;
    int32_t fourierSize;
    float attackValue;
    float releaseRampTime;
};

constexpr Row kStandard { 1, 1, 1, 1, 0.0f, 2048, 1.0f, 0.1f };
constexpr Row kMelodic { 2, 2, 1, 1, 1.0f, 4096, 0.5f, 0.1f };
constexpr Row kPercussive { 2, 1, 1, 1, 1.0f, 2048, 1.0f, 0.1f };

// The sets of the algorithm kinds.
constexpr Row kType0 { 1, 2, 2, 1, 0.0f, 2048, 1.0f, 0.0f };
constexpr Row kType1 { 2, 1, 1, 1, 0.0f, 2048, 1.0f, 0.0f };
constexpr Row kType2 { 2, 2, 2, 2, 0.0f, 2048, 1.0f, 0.0f };
// createForType sends kinds 3, 4 and 13 here; this row differs from kOtherTypes only in play
// algorithm 2.
constexpr Row kVoiceTypes { 2, 2, 2, 2, 1.0f, 2048, 1.0f, 0.0f }; // kinds 3, 4 and 13
constexpr Row kOtherTypes { 2, 2, 2, 1, 1.0f, 2048, 1.0f, 0.0f };

// The routines of playback mode 2 for algorithms 3 to 7, outside the two time modes that
// choose their own.
constexpr int32_t kFirstListedAlgorithm = 3;
constexpr int32_t kLastListedAlgorithm = 7;
// Algorithm 3 maps to routine 7 and algorithm 7 to routine 11, so the listed range yields routines
// 7 to 11.
constexpr int32_t kRoutineOfFirstListedAlgorithm = 7;

// Answers an autoreleased full set. changeMask stays 0, and period multiple, stretch values,
// decay, play variant and formant resolution are the same for every row.
TRPlayAlgorithmParams* createWithRow(const Row& row)
{
    auto* params = QFAutorelease(QFNew<TRPlayAlgorithmParams>());
    params->setPlaybackMode(row.playbackMode);
    params->setTimeMode(row.timeMode);
    params->setSecondTimeMode(row.secondTimeMode);
    params->setPlayAlgorithm(row.playAlgorithm);
    params->setFormantCorrection(row.formantCorrection);
    params->setPeriodMultiple(1);
    params->setStretchPositionRatio(0.5f);
    params->setStretchScalePow(0.0f);
    params->setOverallDecayFactor(0.0f);
    params->setReleaseRampTime(row.releaseRampTime);
    params->setPlayVariant(2);
    params->setFourierSize(row.fourierSize);
    params->setAttackValue(row.attackValue);
    params->setFormantResolution(0.5f);
    return params;
}

} // namespace

TRPlayAlgorithmParams* TRPlayAlgorithmParams::createStandardPreset()
{
    return createWithRow(kStandard);
}

TRPlayAlgorithmParams* TRPlayAlgorithmParams::createMelodicPreset()
{
    return createWithRow(kMelodic);
}

TRPlayAlgorithmParams* TRPlayAlgorithmParams::createPercussivePreset()
{
    return createWithRow(kPercussive);
}

TRPlayAlgorithmParams* TRPlayAlgorithmParams::createForType(int32_t type)
{
    // Any kind not listed, negative ones included, gets kOtherTypes.
    switch (type) {
    case 0:
        return createWithRow(kType0);
    case 1:
        return createWithRow(kType1);
    case 2:
        return createWithRow(kType2);
    case 3:
    case 4:
    case 13:
        return createWithRow(kVoiceTypes);
    default:
        return createWithRow(kOtherTypes);
    }
}

QFClassDescription* TRPlayAlgorithmParams::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRPlayAlgorithmParams", "QFModelObject", &QFMakeBare<TRPlayAlgorithmParams> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

// Ints of 0 and floats of kUnsetFloat (-100, below kUnsetLimit -50) mark every member unset,
// matching the member initialisers.
void TRPlayAlgorithmParams::initObject()
{
    QFModelObject::initObject();
    _playbackMode = 0;
    _timeMode = 0;
    _secondTimeMode = 0;
    _playAlgorithm = 0;
    _changeMask = 0;
    _formantCorrection = kUnsetFloat;
    _periodMultiple = 0;
    _stretchPositionRatio = kUnsetFloat;
    _stretchScalePow = kUnsetFloat;
    _overallDecayFactor = kUnsetFloat;
    _releaseRampTime = kUnsetFloat;
    _playVariant = 0;
    _fourierSize = 0;
    _attackValue = kUnsetFloat;
    _formantResolution = kUnsetFloat;
}

QFObject* TRPlayAlgorithmParams::copy()
{
    // The cast assumes the base copy makes an object of this class. Every member is then copied by
    // hand, changeMask included, so a partial set stays partial.
    auto* copy = static_cast<TRPlayAlgorithmParams*>(QFModelObject::copy());
    copy->_playbackMode = _playbackMode;
    copy->_timeMode = _timeMode;
    copy->_secondTimeMode = _secondTimeMode;
    copy->_playAlgorithm = _playAlgorithm;
    copy->_changeMask = _changeMask;
    copy->_formantCorrection = _formantCorrection;
    copy->_periodMultiple = _periodMultiple;
    copy->_stretchPositionRatio = _stretchPositionRatio;
    copy->_stretchScalePow = _stretchScalePow;
    copy->_overallDecayFactor = _overallDecayFactor;
    copy->_releaseRampTime = _releaseRampTime;
    copy->_playVariant = _playVariant;
    copy->_fourierSize = _fourierSize;
    copy->_attackValue = _attackValue;
    copy->_formantResolution = _formantResolution;
    return copy;
}

// Worked: Standard (mode 1, second time mode 1) gives 2; Melodic (mode 2, time mode 2, algorithm
// 1) gives 5; type 2 gives 6; mode 2 with time mode 0 and algorithm 5 gives 9. Playback mode 0 and
// any unmatched case give 2.
int32_t TRPlayAlgorithmParams::getPlayRoutineIndex() const
{
    if (_playbackMode == 1)
        return _secondTimeMode == 2 ? 3 : 2;
    if (_playbackMode == 2) {
        // Time mode 1 takes precedence over the algorithm: algorithm 4 with time mode 1 still
        // gives 4.
        if (_timeMode == 1)
            return 4;
        if (_timeMode == 2 && _playAlgorithm == 2)
            return 6;
        if (_timeMode == 2 && _playAlgorithm == 1)
            return 5;
        if (_playAlgorithm >= kFirstListedAlgorithm && _playAlgorithm <= kLastListedAlgorithm)
            return _playAlgorithm - kFirstListedAlgorithm + kRoutineOfFirstListedAlgorithm;
    }
    return 2;
}

void TRPlayAlgorithmParams::encodeWithCoder(QFCoder* coder)
{
    QFModelObject::encodeWithCoder(coder);
    // The version is set before the fields so a reader sees 7; the field order below is the order
    // initWithCoder reads.
    coder->setVersionForClassname(QFSTR("TRPlayAlgorithmParams"), kArchiveVersion);
    coder->encodeInt(_playbackMode);
    coder->encodeInt(_timeMode);
    coder->encodeFloat(_formantCorrection);
    coder->encodeInt(_playAlgorithm);
    coder->encodeInt(_changeMask);
    coder->encodeInt(_secondTimeMode);
    coder->encodeInt(_periodMultiple);
    coder->encodeFloat(_stretchPositionRatio);
    coder->encodeFloat(_stretchScalePow);
    coder->encodeFloat(_overallDecayFactor);
    coder->encodeFloat(_releaseRampTime);
    coder->encodeInt(_playVariant);
    coder->encodeInt(_fourierSize);
    coder->encodeFloat(_attackValue);
    coder->encodeFloat(_formantResolution);
}

void TRPlayAlgorithmParams::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("TRPlayAlgorithmParams"));
    const int32_t playbackMode = coder->decodeInt();
    const int32_t timeMode = coder->decodeInt();
    // Version 0 kept a switch: 1 meant no formant correction.
    const float formantCorrection = version > 0 ? coder->decodeFloat() : (coder->decodeInt() == 1 ? 0.0f : 1.0f);
    const int32_t playAlgorithm = coder->decodeInt();
    const int32_t changeMask = coder->decodeInt();
    if (version < 6)
        coder->decodeFloat(); // a value those versions kept and no longer used
    // Before version 1 there was one time mode, so the second time mode copies it.
    const int32_t secondTimeMode = version < 1 ? timeMode : coder->decodeInt();
    const int32_t periodMultiple = version < 2 ? 1 : coder->decodeInt();
    float stretchPositionRatio = 0.5f;
    float stretchScalePow = 0.0f;
    float overallDecayFactor = 0.0f;
    // Archives older than version 3 get a release ramp of 0, not the 0.1 of the Standard and
    // Melodic presets.
    float releaseRampTime = 0.0f;
    int32_t playVariant = 2;
    if (version >= 3) {
        stretchPositionRatio = coder->decodeFloat();
        stretchScalePow = coder->decodeFloat();
        overallDecayFactor = coder->decodeFloat();
        releaseRampTime = coder->decodeFloat();
        playVariant = coder->decodeInt();
    }
    int32_t fourierSize = 2048;
    float attackValue = 1.0f;
    if (version >= 5) {
        fourierSize = coder->decodeInt();
        attackValue = coder->decodeFloat();
    }
    const float formantResolution = version < 7 ? 0.5f : coder->decodeFloat();
    // On a decoding error nothing is assigned, so the members keep the values they had before the
    // call.
    if (coder->getError())
        return;
    _playbackMode = playbackMode;
    _timeMode = timeMode;
    _formantCorrection = formantCorrection;
    _playAlgorithm = playAlgorithm;
    _changeMask = changeMask;
    _secondTimeMode = secondTimeMode;
    _periodMultiple = periodMultiple;
    _stretchPositionRatio = stretchPositionRatio;
    _stretchScalePow = stretchScalePow;
    _overallDecayFactor = overallDecayFactor;
    _releaseRampTime = releaseRampTime;
    _playVariant = playVariant;
    _fourierSize = fourierSize;
    _attackValue = attackValue;
    _formantResolution = formantResolution;
}
