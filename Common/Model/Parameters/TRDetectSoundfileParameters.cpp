/*
 * Holds the settings for analysing a sound file: a pitch range stored as frequencies, separation
 * and silence limits, tri-state flags, a tempo source, time-handle ratios and limits, and a title,
 * tempo map and tone scale. Four presets fill every value from a Preset row plus constants shared
 * by all rows. copyValues takes another set's values, and createForSoundFile starts from the set
 * selected in the preferences (or the automatic preset) and may take a tempo from digits in the
 * file name. The note-number accessors convert between the stored frequencies and steps of the
 * default tone scale. The archive is a fixed sequence that initWithCoder reads back by version,
 * checking and clamping before it stores anything.
 */
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"

#include "Common/Model/Playback/TRFloatFunctions.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/UserInterface/Application/TRPreferences.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <cmath>

namespace {

// Written with every archive; initWithCoder decides from the version it finds which fields are
// present.
constexpr int32_t kArchiveVersion = 4;

// What reading an archive holds values to.
constexpr float kLargestSeparationPeakLimit = 2.0f;
// An archived tempo below this becomes kFallbackTempo; it is also the slowest tempo a file name
// may give.
constexpr double kSlowestTempo = 15.0;
constexpr double kFallbackTempo = 120.0;
// An archived silence limit above this is replaced by kFallbackSilenceNoteLimit, not clamped to
// it.
constexpr float kLargestSilenceNoteLimit = 0.9f;
constexpr float kFallbackSilenceNoteLimit = 0.02f;

// Tempo digits in a file name count as a tempo within this range.
constexpr int32_t kFastestNameTempo = 960;
// A digit run is counted no further than this: all that matters is that it lies above 960.
constexpr int32_t kDigitValueCap = 1000000;

// The pitch of a frequency in cents (above 8.1757989 Hz).
constexpr double kCentsPerNaturalLog = 1731.234049;
// Together: cents = 1731.234049 * ln(f * 0.122312206), that is 1200 * log2(f / 8.1757989). For 440
// Hz: 440 * 0.122312206 = 53.817, whose natural log is 3.9858, and times 1731.234 that gives about
// 6900 cents.
constexpr double kInverseFrequencyOfCentsZero = 0.122312206;

} // namespace

/** One preset: the steps of the default tone scale bound the pitch range (-1: automatic). */
struct TRDetectSoundfileParameters::Preset {
    // Steps of the default tone scale, which _applyPreset turns into frequencies; a negative step
    // gives kAutomaticValue.
    int32_t lowStep;
    int32_t highStep;
    float separationPeakLimit;
    float pitchDetectionSensitivity;
    float silenceNoteLimit;
    float maxSlopeForPitchTransition;
    // Tri-state bytes holding kNo, kYes or kAutomatic, the same type as the members they fill.
    int8_t notesHaveTonalMeaning;
    int8_t wantsEventBasedPlayAlgorithm;
    int8_t shouldAdaptPitchTransition;
    int8_t shouldSetMargins;
    // Copied unchanged into _noteSeparationMode; the automatic row uses -1.
    int32_t noteSeparationMode;
};

namespace {

constexpr int8_t kNo = TRDetectSoundfileParameters::kNo;
constexpr int8_t kYes = TRDetectSoundfileParameters::kYes;
constexpr int8_t kAuto = TRDetectSoundfileParameters::kAutomatic;
constexpr float kAutoValue = TRDetectSoundfileParameters::kAutomaticValue;

// The rows differ only here; the handle values, tempo, tempo mode, digit offset, flags and the
// time offset are the same in all four (see _applyPreset).
constexpr TRDetectSoundfileParameters::Preset kMelodicRow { 12, 108, 1.0f, 0.4f, 0.02f, 1.0f, kYes, kNo, kYes, kYes, 0 };
constexpr TRDetectSoundfileParameters::Preset kPercussiveRow { 12, 84, 1.0f, 1.0f, 0.02f, 1.0f, kNo, kYes, kNo, kYes, 1 };
constexpr TRDetectSoundfileParameters::Preset kPolyphonicRow { 12, 84, 1.0f, 1.0f, 0.02f, 1.0f, kNo, kYes, kNo, kYes, 2 };
// Every entry is an automatic marker except the slope, which stays 1.0 as in the other rows.
constexpr TRDetectSoundfileParameters::Preset kAutomaticRow { -1, -1, kAutoValue, kAutoValue, kAutoValue, 1.0f, kAuto, kAuto, kAuto, kAuto, -1 };

// The reflective accessors of the preference panel, in the order they bind.
constexpr QFMethodRow<TRDetectSoundfileParameters> kMethods[] {
    // Searched by selector name in invokeSelectorWithArguments and respondsToSelector; any
    // selector not listed falls through to QFModelObject. Several values appear only with a
    // setter, so this table can write them but not read them.
    QF_METHOD(TRDetectSoundfileParameters, getLowPitchLimit),
    QF_METHOD(TRDetectSoundfileParameters, setLowPitchLimit),
    QF_METHOD(TRDetectSoundfileParameters, getHighPitchLimit),
    QF_METHOD(TRDetectSoundfileParameters, setHighPitchLimit),
    QF_METHOD(TRDetectSoundfileParameters, getSeparationPeakLimit),
    QF_METHOD(TRDetectSoundfileParameters, setSeparationPeakLimit),
    QF_METHOD(TRDetectSoundfileParameters, getSilenceNoteLimit),
    QF_METHOD(TRDetectSoundfileParameters, setSilenceNoteLimit),
    QF_METHOD(TRDetectSoundfileParameters, getMaxSlopeForPitchTransition),
    QF_METHOD(TRDetectSoundfileParameters, setMaxSlopeForPitchTransition),
    QF_METHOD(TRDetectSoundfileParameters, getPitchDetectionSensitivity),
    QF_METHOD(TRDetectSoundfileParameters, setPitchDetectionSensitivity),
    QF_METHOD(TRDetectSoundfileParameters, notesHaveTonalMeaning),
    QF_METHOD(TRDetectSoundfileParameters, setNotesHaveTonalMeaning),
    QF_METHOD(TRDetectSoundfileParameters, wantsEventBasedPlayAlgorithm),
    QF_METHOD(TRDetectSoundfileParameters, setWantsEventBasedPlayAlgorithm),
    QF_METHOD(TRDetectSoundfileParameters, shouldAdaptPitchTransition),
    QF_METHOD(TRDetectSoundfileParameters, setShouldAdaptPitchTransition),
    QF_METHOD(TRDetectSoundfileParameters, getLowPitchLimitNoteNumber),
    QF_METHOD(TRDetectSoundfileParameters, setLowPitchLimitNoteNumber),
    QF_METHOD(TRDetectSoundfileParameters, getHighPitchLimitNoteNumber),
    QF_METHOD(TRDetectSoundfileParameters, setHighPitchLimitNoteNumber),
    QF_METHOD(TRDetectSoundfileParameters, getUserDefinedTempo),
    QF_METHOD(TRDetectSoundfileParameters, setUserDefinedTempo),
    QF_METHOD(TRDetectSoundfileParameters, setForwardHandleRatio),
    QF_METHOD(TRDetectSoundfileParameters, setBackwardHandleRatio),
    QF_METHOD(TRDetectSoundfileParameters, setForwardHandleLimit),
    QF_METHOD(TRDetectSoundfileParameters, setBackwardHandleLimit),
    QF_METHOD(TRDetectSoundfileParameters, setShouldSetMargins),
    QF_METHOD(TRDetectSoundfileParameters, setShouldSetTempoZeroToSoundZero),
    QF_METHOD(TRDetectSoundfileParameters, setNeedsChecking),
    QF_METHOD(TRDetectSoundfileParameters, getTitle),
    QF_METHOD(TRDetectSoundfileParameters, setTitle),
};

int8_t triState(int32_t state)
{
    // An out-of-range state goes to the nearer end: below kNo gives kNo, above kAutomatic gives
    // kAutomatic.
    return static_cast<int8_t>(std::clamp(state, static_cast<int32_t>(kNo), static_cast<int32_t>(kAuto)));
}

float frequencyOfDefaultStep(int32_t step)
{
    // The scale gives the step's pitch in cents, and TRFrequencyForCents turns that into hertz.
    return TRFrequencyForCents(WBToneScale::getDefaultToneScale()->getStepPitch(step));
}

int32_t defaultStepOfFrequency(float hertz)
{
    // After the cents, the nearest step of the default scale is taken, so a frequency between
    // steps reads back as the closest step.
    const double cents = kCentsPerNaturalLog * std::log(static_cast<double>(hertz) * kInverseFrequencyOfCentsZero);
    return WBToneScale::getDefaultToneScale()->getNearestStepForCents(static_cast<float>(cents));
}

/** The value of the first run of decimal digits at or after the index; 0 without one. Counting
 *  stops at the cap, so a long run is large, never an overflowed number. */
int32_t firstDigitRunValue(QFString* name, int64_t from)
{
    const int32_t length = name->getLength();
    int64_t index = from;
    // Skips non-digits first: "Take_128bpm" from index 0 gives 128. If no digit follows the index,
    // or the index is past the end, the result is 0.
    while (index < length && !(name->getCharacterAtIndex(static_cast<int32_t>(index)) >= u'0'
                               && name->getCharacterAtIndex(static_cast<int32_t>(index)) <= u'9'))
        index++;
    int32_t value = 0;
    for (; index < length; index++) {
        const char16_t c = name->getCharacterAtIndex(static_cast<int32_t>(index));
        if (c < u'0' || c > u'9')
            break;
        // Capped at each digit: "12345678" reaches 1000000 at the seventh digit and stays there,
        // which is above 960 and far from the int32 limit.
        value = std::min(value * 10 + (c - u'0'), kDigitValueCap);
    }
    return value;
}

/** The last component of a POSIX path: the text after its last '/'. */
QFString* fileNameOfPath(QFFilePath* path)
{
    QFString* posix = path->getPosixPath();
    // With no POSIX form the result is null, and createForSoundFile then uses 0 as the tempo.
    if (!posix)
        return nullptr;
    const int32_t length = posix->getLength();
    int32_t start = length;
    // Walks back to the character after the last '/': "/music/take 120.wav" gives "take 120.wav",
    // a path without '/' gives itself, and a trailing '/' gives an empty string.
    while (start > 0 && posix->getCharacterAtIndex(start - 1) != u'/')
        start--;
    return posix->getSubstringWithRange(QFRange { start, length - start });
}

} // namespace

QFString* TRDetectSoundfileParameters::getAutomaticTitle()
{
    // A fixed string, not passed through QFLocalizedString as the other preset titles are.
    return QFSTR("TRAutomaticSoundfileParameters");
}

TRDetectSoundfileParameters* TRDetectSoundfileParameters::createForSoundFile(QFFilePath* soundFilePath)
{
    // Autoreleased; a caller that keeps the set must retain it.
    auto* params = QFAutorelease(QFNew<TRDetectSoundfileParameters>());
    // Scalar values are copied from the selected set, so changing them in the result leaves the
    // preference set unchanged.
    if (TRDetectSoundfileParameters* selected = TRPreferences::getSharedPreferences()->getSelectedDetectParameterSet())
        params->copyValues(selected);
    else
        params->setAutomaticPreset();
    // Only the file-name tempo mode reads the name; any other mode, or a null path, returns the
    // values as set.
    if (!soundFilePath || params->_tempoDefinitionMode != kTempoFromFileName)
        return params;
    QFString* name = fileNameOfPath(soundFilePath);
    // The digit offset is one-based: 1 starts at index 0, and 0 or a negative offset also starts
    // at index 0.
    const int64_t start = std::max<int64_t>(static_cast<int64_t>(params->_tempoFromNameDigitOffset) - 1, 0);
    const int32_t tempo = name ? firstDigitRunValue(name, start) : 0;
    // Example: "take 3 120bpm.wav" yields 3, the first run, which is below 15, so the mode becomes
    // kDetectedTempo; "120bpm take 3.wav" yields 120 and sets a user tempo of 120. The result
    // never stays in kTempoFromFileName.
    if (tempo >= kSlowestTempo && tempo <= kFastestNameTempo) {
        params->_tempoDefinitionMode = kUserDefinedTempo;
        params->_userDefinedTempo = tempo;
    } else {
        params->_tempoDefinitionMode = kDetectedTempo;
    }
    return params;
}

QFClassDescription* TRDetectSoundfileParameters::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        // The type codes follow the member types: 'f' for the float limits, 'c' for the tri-state
        // bytes, 'd' for the tempo and 'i' for the mode and offset integers.
        QF_ATTRIBUTE(TRDetectSoundfileParameters, _lowPitchLimit, 'f'),
        QF_ATTRIBUTE(TRDetectSoundfileParameters, _highPitchLimit, 'f'),
        // Tri-state bytes: 2 (automatic) must survive a read, so they are chars, not bools.
        QF_ATTRIBUTE(TRDetectSoundfileParameters, _notesHaveTonalMeaning, 'c'),
        QF_ATTRIBUTE(TRDetectSoundfileParameters, _wantsEventBasedPlayAlgorithm, 'c'),
        QF_ATTRIBUTE(TRDetectSoundfileParameters, _shouldAdaptPitchTransition, 'c'),
        QF_ATTRIBUTE(TRDetectSoundfileParameters, _separationPeakLimit, 'f'),
        QF_ATTRIBUTE(TRDetectSoundfileParameters, _silenceNoteLimit, 'f'),
        QF_ATTRIBUTE(TRDetectSoundfileParameters, _userDefinedTempo, 'd'),
        QF_ATTRIBUTE(TRDetectSoundfileParameters, _noteSeparationMode, 'i'),
        QF_ATTRIBUTE(TRDetectSoundfileParameters, _tempoDefinitionMode, 'i'),
        QF_ATTRIBUTE(TRDetectSoundfileParameters, _tempoFromNameDigitOffset, 'i'),
        QF_OBJECT_ATTRIBUTE(TRDetectSoundfileParameters, _title, "QFString"),
    };
    static constexpr QFClassRecord kRecord { "TRDetectSoundfileParameters", "QFModelObject", &QFMakeBare<TRDetectSoundfileParameters>,
                                             kMembers };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void TRDetectSoundfileParameters::initObject()
{
    QFModelObject::initObject();
    // A new set starts as the melodic preset, which also gives it a title.
    setMelodicPreset();
}

void TRDetectSoundfileParameters::releaseObjects()
{
    // Releases the three object members that the setters assign through QFAssign.
    QFRelease(_title);
    QFRelease(_tempoMap);
    QFRelease(_toneScale);
    QFModelObject::releaseObjects();
}

intptr_t TRDetectSoundfileParameters::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<TRDetectSoundfileParameters>* row = QFFindMethod<TRDetectSoundfileParameters>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool TRDetectSoundfileParameters::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<TRDetectSoundfileParameters>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

// Presets

void TRDetectSoundfileParameters::_applyPreset(const Preset& preset, QFString* title)
{
    // The resulting frequencies depend on the default tone scale at the moment the preset is
    // applied.
    _lowPitchLimit = preset.lowStep < 0 ? kAutomaticValue : frequencyOfDefaultStep(preset.lowStep);
    _highPitchLimit = preset.highStep < 0 ? kAutomaticValue : frequencyOfDefaultStep(preset.highStep);
    _separationPeakLimit = preset.separationPeakLimit;
    _pitchDetectionSensitivity = preset.pitchDetectionSensitivity;
    _silenceNoteLimit = preset.silenceNoteLimit;
    _maxSlopeForPitchTransition = preset.maxSlopeForPitchTransition;
    _notesHaveTonalMeaning = preset.notesHaveTonalMeaning;
    _wantsEventBasedPlayAlgorithm = preset.wantsEventBasedPlayAlgorithm;
    _shouldAdaptPitchTransition = preset.shouldAdaptPitchTransition;
    _shouldSetMargins = preset.shouldSetMargins;
    _noteSeparationMode = preset.noteSeparationMode;
    // From here on the values are the same for all four presets; the tempo map and tone scale are
    // cleared, so a preset never keeps the ones from an earlier set.
    _shouldSetTempoZeroToSoundZero = false;
    _needsChecking = true;
    _tempoDefinitionMode = kTempoFromSoundFile;
    _tempoFromNameDigitOffset = 1;
    _forwardHandleRatio = 0.3f;
    _backwardHandleRatio = 0.2f;
    _forwardHandleLimit = 0.2f;
    _backwardHandleLimit = 0.1f;
    _userDefinedTempo = kFallbackTempo;
    _hasTimeOffset = false;
    _timeOffset = 0.0;
    setTitle(title);
    setTempoMap(nullptr);
    setToneScale(nullptr);
}

void TRDetectSoundfileParameters::setMelodicPreset()
{
    _applyPreset(kMelodicRow, QFLocalizedString("Melodic", "Detection"));
}

void TRDetectSoundfileParameters::setPercussivePreset()
{
    _applyPreset(kPercussiveRow, QFLocalizedString("Percussive", "Detection"));
}

void TRDetectSoundfileParameters::setPolyphonicPreset()
{
    _applyPreset(kPolyphonicRow, QFLocalizedString("Polyphonic", "Detection"));
}

void TRDetectSoundfileParameters::setAutomaticPreset()
{
    _applyPreset(kAutomaticRow, getAutomaticTitle());
}

void TRDetectSoundfileParameters::copyValues(TRDetectSoundfileParameters* from)
{
    // Null or the set itself returns with nothing changed.
    if (!from || from == this)
        return;
    _lowPitchLimit = from->_lowPitchLimit;
    _highPitchLimit = from->_highPitchLimit;
    _notesHaveTonalMeaning = from->_notesHaveTonalMeaning;
    _wantsEventBasedPlayAlgorithm = from->_wantsEventBasedPlayAlgorithm;
    _shouldAdaptPitchTransition = from->_shouldAdaptPitchTransition;
    _separationPeakLimit = from->_separationPeakLimit;
    _silenceNoteLimit = from->_silenceNoteLimit;
    _pitchDetectionSensitivity = from->_pitchDetectionSensitivity;
    _userDefinedTempo = from->_userDefinedTempo;
    _maxSlopeForPitchTransition = from->_maxSlopeForPitchTransition;
    _noteSeparationMode = from->_noteSeparationMode;
    _tempoDefinitionMode = from->_tempoDefinitionMode;
    _tempoFromNameDigitOffset = from->_tempoFromNameDigitOffset;
    _hasTimeOffset = from->_hasTimeOffset;
    _timeOffset = from->_timeOffset;
    _shouldSetMargins = from->_shouldSetMargins;
    _shouldSetTempoZeroToSoundZero = from->_shouldSetTempoZeroToSoundZero;
    _needsChecking = from->_needsChecking;
    _forwardHandleRatio = from->_forwardHandleRatio;
    _backwardHandleRatio = from->_backwardHandleRatio;
    _forwardHandleLimit = from->_forwardHandleLimit;
    _backwardHandleLimit = from->_backwardHandleLimit;
    // The object members go through the same setters as a single edit would, not through direct
    // pointer assignment.
    setTitle(from->_title);
    setTempoMap(from->_tempoMap);
    setToneScale(from->_toneScale);
}

// Note numbers

int32_t TRDetectSoundfileParameters::getLowPitchLimitNoteNumber()
{
    return defaultStepOfFrequency(_lowPitchLimit);
}

int32_t TRDetectSoundfileParameters::getHighPitchLimitNoteNumber()
{
    return defaultStepOfFrequency(_highPitchLimit);
}

void TRDetectSoundfileParameters::setLowPitchLimitNoteNumber(int32_t step)
{
    _lowPitchLimit = frequencyOfDefaultStep(step);
    // Keeps the range ordered: with the high limit at step 48 and a new low step of 60, the high
    // limit moves to step 61. Equal steps are left as they are.
    if (getHighPitchLimitNoteNumber() < step)
        _highPitchLimit = frequencyOfDefaultStep(step + 1);
}

void TRDetectSoundfileParameters::setHighPitchLimitNoteNumber(int32_t step)
{
    _highPitchLimit = frequencyOfDefaultStep(step);
    // The mirror case: a new high step of 40 with the low limit at 45 moves the low limit to step
    // 39.
    if (step < getLowPitchLimitNoteNumber())
        _lowPitchLimit = frequencyOfDefaultStep(step - 1);
}

// Values

void TRDetectSoundfileParameters::setNotesHaveTonalMeaning(int32_t state)
{
    _notesHaveTonalMeaning = triState(state);
}

void TRDetectSoundfileParameters::setWantsEventBasedPlayAlgorithm(int32_t state)
{
    _wantsEventBasedPlayAlgorithm = triState(state);
}

void TRDetectSoundfileParameters::setShouldAdaptPitchTransition(int32_t state)
{
    _shouldAdaptPitchTransition = triState(state);
}

void TRDetectSoundfileParameters::setShouldSetMargins(int32_t state)
{
    _shouldSetMargins = triState(state);
}

void TRDetectSoundfileParameters::setTimeOffset(bool hasOffset, double seconds)
{
    // Both parts are stored as given; the seconds are kept even when hasOffset is false.
    _hasTimeOffset = hasOffset;
    _timeOffset = seconds;
}

void TRDetectSoundfileParameters::setTitle(QFString* title)
{
    QFAssign(_title, title);
}

void TRDetectSoundfileParameters::setTempoMap(TRTimeTrack* tempoMap)
{
    QFAssign(_tempoMap, tempoMap);
}

void TRDetectSoundfileParameters::setToneScale(WBToneScale* toneScale)
{
    QFAssign(_toneScale, toneScale);
}

// Archive

void TRDetectSoundfileParameters::encodeWithCoder(QFCoder* coder)
{
    // The base part goes first because initWithCoder reads the base part first; the two orders
    // must match field by field.
    QFModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("TRDetectSoundfileParameters"), kArchiveVersion);
    // Nine floats in this order; initWithCoder reads them into limits[0] to limits[8] in the same
    // order.
    for (float value : { _lowPitchLimit, _highPitchLimit, _separationPeakLimit, _silenceNoteLimit, _pitchDetectionSensitivity,
                         _forwardHandleRatio, _backwardHandleRatio, _forwardHandleLimit, _backwardHandleLimit })
        coder->encodeFloat(value);
    // Tri-state flags are written as bools: kYes and kAutomatic both become true, so reading gives
    // kYes for either.
    for (bool flag : { _notesHaveTonalMeaning != kNo, _wantsEventBasedPlayAlgorithm != kNo, _shouldAdaptPitchTransition != kNo,
                       _shouldSetMargins != kNo, _shouldSetTempoZeroToSoundZero, _needsChecking })
        coder->encodeBool(flag);
    // Then tempo, title, slope and the three integers of version 4. The time offset, tempo map and
    // tone scale are not written.
    coder->encodeDouble(_userDefinedTempo);
    coder->encodeObject(_title);
    coder->encodeFloat(_maxSlopeForPitchTransition);
    coder->encodeInt(_noteSeparationMode);
    coder->encodeInt(_tempoDefinitionMode);
    coder->encodeInt(_tempoFromNameDigitOffset);
}

void TRDetectSoundfileParameters::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t v = coder->getVersionForClassname(QFSTR("TRDetectSoundfileParameters"));
    // Every field is read into locals first, so a failed or invalid archive leaves the members as
    // they were.
    float limits[9] {};
    for (float& value : limits)
        value = coder->decodeFloat();
    const bool tonal = coder->decodeBool();
    // Versions up to 3 chose the separation mode with two flags: b (melodic rather than
    // percussive) and c (separate at all).
    const bool melodicFlag = v <= 3 ? coder->decodeBool() : false;
    const bool eventBased = coder->decodeBool();
    const bool adapt = coder->decodeBool();
    bool separateFlag = false;
    if (v <= 3) {
        coder->decodeBool(); // a flag those versions kept and no longer used
        separateFlag = coder->decodeBool();
    }
    const bool margins = coder->decodeBool();
    const bool tempoZero = coder->decodeBool();
    const bool checking = coder->decodeBool();
    // Fields added in versions 1, 2 and 3 are read only when present; an older archive keeps the
    // current member value.
    double tempo = v > 0 ? coder->decodeDouble() : _userDefinedTempo;
    QFString* title = v > 1 ? QFDecodeObjectOfClass<QFString>(coder, "QFString") : _title;
    const float maxSlope = v > 2 ? coder->decodeFloat() : _maxSlopeForPitchTransition;
    // Old archives: separate and melodic gives kMelodicSeparation, separate alone gives
    // kPercussiveSeparation, and no separation gives kWholeFileAsOneNote. Version 4 replaces this
    // with the stored integer.
    int32_t separationMode = separateFlag ? (melodicFlag ? kMelodicSeparation : kPercussiveSeparation) : kWholeFileAsOneNote;
    // Archives before version 4 get the sound-file tempo mode and keep the current digit offset.
    int32_t tempoMode = kTempoFromSoundFile;
    int32_t digitOffset = _tempoFromNameDigitOffset;
    if (v > 3) {
        separationMode = coder->decodeInt();
        tempoMode = coder->decodeInt();
        digitOffset = coder->decodeInt();
    }
    // Returns before any member changes when the coder has reported an error.
    if (coder->getError())
        return;
    for (float value : limits) {
        // NaN and infinities are rejected: the failure is recorded and nothing is stored.
        if (!std::isfinite(value)) {
            coder->recordFailure("A detection parameter set holds a limit that is not a finite number.");
            return;
        }
    }
    if (!std::isfinite(tempo) || !std::isfinite(maxSlope)) {
        coder->recordFailure("A detection parameter set holds a tempo or slope that is not a finite number.");
        return;
    }

    _lowPitchLimit = limits[0];
    _highPitchLimit = limits[1];
    // Pulled into 0 to 2: 3.5 becomes 2.0 and -1 becomes 0.
    _separationPeakLimit = std::clamp(limits[2], 0.0f, kLargestSeparationPeakLimit);
    // 0.95 becomes 0.02, not 0.9; 0.5 is kept.
    _silenceNoteLimit = limits[3] > kLargestSilenceNoteLimit ? kFallbackSilenceNoteLimit : limits[3];
    _pitchDetectionSensitivity = limits[4];
    _forwardHandleRatio = limits[5];
    _backwardHandleRatio = limits[6];
    _forwardHandleLimit = limits[7];
    _backwardHandleLimit = limits[8];
    // Flags read back only as kYes or kNo, never kAutomatic.
    _notesHaveTonalMeaning = tonal ? kYes : kNo;
    _wantsEventBasedPlayAlgorithm = eventBased ? kYes : kNo;
    _shouldAdaptPitchTransition = adapt ? kYes : kNo;
    _shouldSetMargins = margins ? kYes : kNo;
    _shouldSetTempoZeroToSoundZero = tempoZero;
    _needsChecking = checking;
    // Any tempo below 15, including zero or a negative value, becomes 120; no upper bound is
    // applied here.
    _userDefinedTempo = tempo < kSlowestTempo ? kFallbackTempo : tempo;
    // For archives before version 2 this passes the current title back to the setter.
    setTitle(title);
    _maxSlopeForPitchTransition = maxSlope;
    _noteSeparationMode = separationMode;
    _tempoDefinitionMode = tempoMode;
    _tempoFromNameDigitOffset = digitOffset;
}
