// The play-algorithm parameters of a melody's notes: edits hand each wave segment concerned a
// partial set with only the changed member, which the segment completes from its own set and
// installs undoably, so no segment's set is ever changed in place or shared with another.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Params = TRPlayAlgorithmParams;

// What the inspector shows for a melody without notes.
constexpr int32_t kNoPeriodMultiple = 1;
// The attack median returns this when the melody has no notes or no segment of the notes carries a
// set.
constexpr float kNoAttackValue = 0.5f;
constexpr float kNoFormantResolution = 0.5f;
// A period multiple goes into the median as a float a little above it, so that truncating the
// median gives the integer back.
constexpr float kPeriodMultipleLift = 0.1f;
// setPlayAlgorithmParams retimes the melody only when the tempo compensation deviation exceeds
// this, so a deviation at or below it leaves note timing alone.
constexpr double kTempoDeviationLimit = 0.0001;

// Casts without a check: callers pass only lists of segments, either from segmentsOf, which has
// already dropped nulls, or the melody's own segment list.
TRWaveSegment* segmentAt(QFList* segments, int32_t index)
{
    return static_cast<TRWaveSegment*>(segments->getObjectAtIndex(index));
}

/** A segment plays formants as edited unless its playback or time mode is 1. */
bool allowsFormantEditing(TRWaveSegment* segment)
{
    // A segment without any set counts as allowing formant editing, so installing its first set
    // can change the answer.
    Params* params = segment->getPlayAlgorithm();
    return !params || (params->getPlaybackMode() != 1 && params->getTimeMode() != 1);
}

/** The notes an edit means: the list, or every note of the melody for null or empty. */
QFList* notesMeant(TRMelody* melody, QFList* notes)
{
    return notes && notes->getCount() > 0 ? notes : QFList::createWithList(melody->getMelodyNotes());
}

/** The distinct segments of the notes, without the null of notes that have none. */
QFList* segmentsOf(TRMelody* melody, QFList* notes)
{
    QFList* segments = QFList::createWithList(melody->getWaveSegmentsOfNotes(notesMeant(melody, notes)));
    // Walks backwards so that removing a null does not shift the indices still to be visited;
    // several notes without a segment may each give a null.
    for (int32_t i = segments->getCount() - 1; i >= 0; i--) {
        if (!segments->getObjectAtIndex(i))
            segments->removeObjectAtIndex(i);
    }
    return segments;
}

/** For every segment: a new partial set with the member the edit computes from the segment's
 *  current set, handed to the segment. */
template <class Fill>
void applyToSegments(QFList* segments, Fill fill)
{
    // Each segment gets a partial set created for it alone, and the fill runs once per segment, so
    // a relative delta is added to that segment's own current value.
    for (int32_t i = 0; i < segments->getCount(); i++) {
        TRWaveSegment* segment = segmentAt(segments, i);
        Params* partial = QFAutorelease(QFNew<Params>());
        // The current set may be null for a segment that has none yet; the fills below handle that
        // through currentOr or a fixed start.
        fill(partial, segment->getPlayAlgorithm());
        partial->setChangeMask(Params::kPartialSetMask);
        segment->setPlayAlgorithmInheriting(partial);
    }
}

/** The current value of a float member, or a neutral start for a segment without a set. */
float currentOr(Params* current, float (Params::*get)() const, float fallback)
{
    // For a null set, or a member below kUnsetLimit, the fallback is used, so a relative edit of
    // an unset member behaves as if the member held the fallback.
    if (!current)
        return fallback;
    const float value = (current->*get)();
    return value < Params::kUnsetLimit ? fallback : value;
}

// The median of one member over the segments of the notes; segments without a set are skipped, and
// none comes back when no segment has a set.
template <class Read>
float medianOfSegments(TRMelody* melody, QFList* notes, float none, Read read)
{
    // Checked first, so an empty melody answers none without building a segment list from its
    // empty note list.
    if (melody->getMelodyNotes()->getCount() == 0)
        return none;
    QFList* segments = segmentsOf(melody, notes);
    std::vector<float> values;
    for (int32_t i = 0; i < segments->getCount(); i++) {
        if (Params* params = segmentAt(segments, i)->getPlayAlgorithm())
            values.push_back(read(params));
    }
    return values.empty() ? none : TRMedianOfFloats(values.data(), static_cast<int32_t>(values.size()));
}

} // namespace

// Single-value edits

void TRMelody::changeFormantCorrectionOfNotes(QFList* notes, float value)
{
    // A NaN or infinite delta is dropped before any segment is touched, since std::clamp would
    // pass a NaN through unchanged.
    if (!std::isfinite(value))
        return;
    applyToSegments(segmentsOf(this, notes), [value](Params* partial, Params* current) {
        // A relative edit that starts from 1.0 when the member is unset: a current 0.8 plus 0.3
        // gives 1.1, which is stored as 1.0.
        partial->setFormantCorrection(std::clamp(currentOr(current, &Params::getFormantCorrection, 1.0f) + value, 0.0f, 1.0f));
    });
}

void TRMelody::changePeriodMultipleOfNotes(QFList* notes, int32_t value)
{
    applyToSegments(segmentsOf(this, notes), [value](Params* partial, Params* current) {
        // Summed in 64 bits so that a delta near INT32_MAX cannot overflow before the clamp; a
        // segment without a set starts from 1, and the result never drops below 1, so 2 plus -5
        // gives 1.
        const int64_t multiple = static_cast<int64_t>(current ? current->getPeriodMultiple() : 1) + value;
        partial->setPeriodMultiple(static_cast<int32_t>(std::clamp<int64_t>(multiple, 1, INT32_MAX)));
    });
}

void TRMelody::changeStretchPositionRatioOfNotes(QFList* notes, float value)
{
    if (!std::isfinite(value))
        return;
    applyToSegments(segmentsOf(this, notes), [value](Params* partial, Params* current) {
        // An unset member counts as the middle, 0.5; the result stays within 0.1 to 0.9, so 0.85
        // plus 0.1 gives 0.9.
        partial->setStretchPositionRatio(std::clamp(currentOr(current, &Params::getStretchPositionRatio, 0.5f) + value, 0.1f, 0.9f));
    });
}

void TRMelody::changeStretchScalePowOfNotes(QFList* notes, float value)
{
    if (!std::isfinite(value))
        return;
    applyToSegments(segmentsOf(this, notes), [value](Params* partial, Params* current) {
        // Starts from 0 when unset and stays within -1 to 1.
        partial->setStretchScalePow(std::clamp(currentOr(current, &Params::getStretchScalePow, 0.0f) + value, -1.0f, 1.0f));
    });
}

void TRMelody::changeOverallDecayFactorOfNotes(QFList* notes, float value)
{
    if (!std::isfinite(value))
        return;
    applyToSegments(segmentsOf(this, notes), [value](Params* partial, Params* current) {
        // Kept within -1 to 0, so a positive delta on an unset member, which is taken as 0,
        // changes nothing.
        partial->setOverallDecayFactor(std::clamp(currentOr(current, &Params::getOverallDecayFactor, 0.0f) + value, -1.0f, 0.0f));
    });
}

void TRMelody::changeReleaseRampTimeOfNotes(QFList* notes, float value)
{
    if (!std::isfinite(value))
        return;
    applyToSegments(segmentsOf(this, notes), [value](Params* partial, Params* current) {
        // Starts from 0 when unset and is kept within 0 to 0.5.
        partial->setReleaseRampTime(std::clamp(currentOr(current, &Params::getReleaseRampTime, 0.0f) + value, 0.0f, 0.5f));
    });
}

void TRMelody::setAttackValueOfNotes(QFList* notes, float value)
{
    if (!std::isfinite(value))
        return;
    // Unlike the change methods above, attack and formant resolution are set outright rather than
    // added, and the segment's current set plays no part.
    const float attack = std::clamp(value, 0.0f, 1.0f);
    QFList* segments = segmentsOf(this, notes);
    // The attack shapes the handles of every note the segments play, not only the notes named.
    QFList* affected = QFAutorelease(QFNew<QFList>());
    // Collected before the sets change; because the notes come from the segments, notes outside
    // the request that share a segment with it are included.
    for (int32_t i = 0; i < segments->getCount(); i++)
        affected->addObjectsFromList(segmentAt(segments, i)->getNotes());
    // The new attack reaches every segment before any handle is rescaled below.
    applyToSegments(segments, [attack](Params* partial, Params*) { partial->setAttackValue(attack); });
    for (int32_t i = affected->getCount() - 1; i >= 0; i--)
        static_cast<TRMelodyNote*>(affected->getObjectAtIndex(i))->updateTimeHandleScale();
    markNotesChanged(affected, 12, kTellSegments | kUpdateDisplay);
}

void TRMelody::setFormantResolutionOfNotes(QFList* notes, float value)
{
    if (!std::isfinite(value))
        return;
    const float resolution = std::clamp(value, 0.0f, 1.0f);
    applyToSegments(segmentsOf(this, notes), [resolution](Params* partial, Params*) { partial->setFormantResolution(resolution); });
}

// Medians and the common set

int32_t TRMelody::getMedianPeriodMultipleOfNotes(QFList* notes)
{
    // Each integer is lifted by 0.1 before the median so that truncation gives it back: multiples
    // 1, 2 and 2 become 1.1, 2.1 and 2.1, whose median of 2.1 truncates to 2.
    const float median = medianOfSegments(this, notes, static_cast<float>(kNoPeriodMultiple),
                                          [](Params* p) { return static_cast<float>(p->getPeriodMultiple()) + kPeriodMultipleLift; });
    // With no notes or no sets the median is 1.0f, which truncates to kNoPeriodMultiple.
    return static_cast<int32_t>(median);
}

float TRMelody::getMedianAttackValueOfNotes(QFList* notes)
{
    return medianOfSegments(this, notes, kNoAttackValue, [](Params* p) { return p->getAttackValue(); });
}

float TRMelody::getMedianFormantResolutionOfNotes(QFList* notes)
{
    return medianOfSegments(this, notes, kNoFormantResolution, [](Params* p) { return p->getFormantResolution(); });
}

TRPlayAlgorithmParams* TRMelody::getCommonPlayAlgorithmParamsOfNotes(QFList* notes, bool* allDetected)
{
    // A null or empty list means the melody's whole segment list, not the segments found through
    // its notes.
    QFList* segments = notes && notes->getCount() > 0 ? segmentsOf(this, notes) : _allWaveSegments;
    // Stays true only when at least one segment exists and each one has a detected source wave;
    // segments without a set still take part in this test.
    bool detected = segments->getCount() > 0;
    Params* common = nullptr;
    for (int32_t i = 0; i < segments->getCount(); i++) {
        TRWaveSegment* segment = segmentAt(segments, i);
        TRSourceWave* wave = segment->getSourceWave();
        if (!wave || !wave->isDetected())
            detected = false;
        Params* params = segment->getPlayAlgorithm();
        if (!params)
            continue;
        // The first segment that has a set seeds the common set through copy; every later set can
        // only clear members of it.
        if (!common) {
            common = QFAutorelease(static_cast<Params*>(params->copy()));
            continue;
        }
        // A member that differs between the common set and a later set is cleared, an integer to 0
        // and a float to kUnsetFloat, so every member left uncleared after the loop holds a value
        // shared by all the sets compared.
        auto unsetInt = [](int32_t mine, int32_t theirs, void (Params::*set)(int32_t), Params* into) {
            if (mine != theirs)
                (into->*set)(0);
        };
        auto unsetFloat = [](float mine, float theirs, void (Params::*set)(float), Params* into) {
            if (mine != theirs)
                (into->*set)(Params::kUnsetFloat);
        };
        unsetInt(common->getPlaybackMode(), params->getPlaybackMode(), &Params::setPlaybackMode, common);
        unsetInt(common->getTimeMode(), params->getTimeMode(), &Params::setTimeMode, common);
        unsetInt(common->getSecondTimeMode(), params->getSecondTimeMode(), &Params::setSecondTimeMode, common);
        unsetInt(common->getPlayAlgorithm(), params->getPlayAlgorithm(), &Params::setPlayAlgorithm, common);
        unsetFloat(common->getFormantCorrection(), params->getFormantCorrection(), &Params::setFormantCorrection, common);
        unsetInt(common->getPeriodMultiple(), params->getPeriodMultiple(), &Params::setPeriodMultiple, common);
        unsetFloat(common->getStretchPositionRatio(), params->getStretchPositionRatio(), &Params::setStretchPositionRatio, common);
        unsetFloat(common->getStretchScalePow(), params->getStretchScalePow(), &Params::setStretchScalePow, common);
        unsetFloat(common->getOverallDecayFactor(), params->getOverallDecayFactor(), &Params::setOverallDecayFactor, common);
        unsetFloat(common->getReleaseRampTime(), params->getReleaseRampTime(), &Params::setReleaseRampTime, common);
        unsetInt(common->getPlayVariant(), params->getPlayVariant(), &Params::setPlayVariant, common);
        unsetFloat(common->getAttackValue(), params->getAttackValue(), &Params::setAttackValue, common);
        unsetInt(common->getFourierSize(), params->getFourierSize(), &Params::setFourierSize, common);
    }
    if (allDetected)
        *allDetected = detected;
    // When no segment has a set, the caller gets a fresh default set rather than null.
    return common ? common : QFAutorelease(QFNew<Params>());
}

void TRMelody::setPlayAlgorithmParams(TRPlayAlgorithmParams* params, QFList* notes)
{
    if (!params)
        return;
    // A non-zero Fourier size clears the waveform overview of each note meant, and that covers
    // every melody note when the list is null or empty.
    if (params->getFourierSize() != 0) {
        QFList* meant = notesMeant(this, notes);
        for (int32_t i = meant->getCount() - 1; i >= 0; i--)
            static_cast<TRMelodyNote*>(meant->getObjectAtIndex(i))->setWaveformOverview(nullptr);
    }
    // An empty request here takes the melody's segment list itself, not the segments of all its
    // notes.
    QFList* segments = notes && notes->getCount() > 0 ? segmentsOf(this, notes) : QFList::createWithList(_allWaveSegments);
    bool formantEditingChanged = false;
    for (int32_t i = 0; i < segments->getCount(); i++) {
        TRWaveSegment* segment = segmentAt(segments, i);
        // Formant permission is read before and after each install; a change in any one segment
        // leads to a single display update of every melody note once the loop ends.
        const bool before = allowsFormantEditing(segment);
        // Each segment completes a copy of its own: the caller's set stays partial.
        segment->setPlayAlgorithmInheriting(QFAutorelease(static_cast<Params*>(params->copy())));
        formantEditingChanged = formantEditingChanged || before != allowsFormantEditing(segment);
    }
    if (formantEditingChanged)
        markNotesChanged(QFList::createWithList(_melodyNotes), 8, kUpdateDisplay);
    // Checked only after all segments have their new sets.
    if (getTempoCompensationDeviation() > kTempoDeviationLimit)
        applyTempoCompensationAndRetime();
}
