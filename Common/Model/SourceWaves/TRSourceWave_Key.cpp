/*
 * Estimates the tuning offset and the key of a list of notes, and builds a twelve-step tone scale
 * from them. detectTuningOffset spreads each note's cent position over a circular histogram of
 * one-cent bins and takes the highest bin. detectKey adds each note's weight to its step and to
 * the major keys that hold that step, picks a key and then may switch it to the relative minor.
 * Both weight a note by its pitch quality times the square root of its duration, and they skip
 * silence, noise and non-finite values. findToneScaleForNotes chains these steps, assigning the
 * notes to scales before and after the key is found.
 */
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "QFFoundation/Containers/QFList.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

// There is one bin for each cent inside a semitone.
constexpr int32_t kTuningBins = 100;
constexpr int32_t kSteps = 12;
// Keys from C along the circle of fifths: on equal weights the key with fewer accidentals wins.
constexpr std::array<int32_t, kSteps> kFifthsOrder { 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5 };
// The keys whose major scale holds a step s are s plus these.
constexpr std::array<int32_t, 7> kKeysHoldingStep { 7, 0, 5, 10, 3, 8, 1 };

TRMelodyNote* keyNoteAt(QFList* notes, int32_t index)
{
    return dynamic_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

// The C++ remainder keeps the sign of the value, so the modulus is added back: -3 mod 12 gives 9,
// not -3.
int32_t floorMod(int64_t value, int32_t modulus)
{
    const int64_t remainder = value % modulus;
    return static_cast<int32_t>(remainder < 0 ? remainder + modulus : remainder);
}

bool isUsableWeight(double weight)
{
    // NaN, infinities, zero and negative weights are all rejected.
    return std::isfinite(weight) && weight > 0.0;
}

/** The square root of the note's duration in the source wave; 0 for a duration not above 0. */
double durationWeight(TRMelodyNote* note)
{
    const double duration = note->getDurationInSourceWave();
    return duration > 0.0 ? std::sqrt(duration) : 0.0;
}

} // namespace

int32_t TRSourceWave::detectTuningOffset(QFList* notes)
{
    // The window is built once: sin² rises from 0 at index 0 to 1 at index 50.
    static const std::array<double, kTuningBins> window = [] {
        std::array<double, kTuningBins> values {};
        for (int32_t i = 0; i < kTuningBins; i++) {
            const double s = std::sin(std::numbers::pi * i / kTuningBins);
            values[static_cast<size_t>(i)] = s * s;
        }
        return values;
    }();
    std::array<double, kTuningBins> histogram {};
    for (int32_t i = 0; notes && i < notes->getCount(); i++) {
        TRMelodyNote* note = keyNoteAt(notes, i);
        if (!note || note->isSilenceOrNoise())
            continue;
        const double centre = note->getOrigPitchCenter();
        const double weight = static_cast<double>(note->getPitchQuality()) * durationWeight(note);
        if (!std::isfinite(centre) || !isUsableWeight(weight))
            continue;
        // Only the whole cents within the semitone count. A centre of 6020.7 gives 20, while -30.5
        // truncates to -30 and maps to 70.
        const int32_t cents = floorMod(static_cast<int64_t>(std::fmod(std::trunc(centre), 100.0)), kTuningBins);
        // With this offset, index 50 of the window, its peak, lands on bin (cents + 100) mod 100,
        // which is the note's own bin.
        const int32_t d = cents + 51;
        for (int32_t j = 0; j < kTuningBins; j++)
            histogram[static_cast<size_t>(floorMod(d + j - 1, kTuningBins))] += weight * window[static_cast<size_t>(j)];
    }
    int32_t best = 0;
    // Because the comparison is strict, ties keep the lowest bin, and an all-zero histogram yields
    // 0.
    for (int32_t b = 1; b < kTuningBins; b++)
        if (histogram[static_cast<size_t>(b)] > histogram[static_cast<size_t>(best)])
            best = b;
    // Bins 0..50 stay as they are, and bins 51..99 become -49..-1; for example, 97 becomes -3.
    return best < 51 ? best : best - kTuningBins;
}

WBToneScale* TRSourceWave::detectKey(QFList* notes, WBToneScale* scale)
{
    // Steps are looked up in the given scale, or in the default scale when none is given.
    WBToneScale* lookup = scale ? scale : WBToneScale::getDefaultToneScale();
    std::array<double, kSteps> stepWeights {};
    std::array<double, kSteps> keyWeights {};
    for (int32_t i = 0; notes && i < notes->getCount(); i++) {
        TRMelodyNote* note = keyNoteAt(notes, i);
        if (!note || note->isSilenceOrNoise() || !std::isfinite(note->getPitch()))
            continue;
        const double weight = static_cast<double>(note->getPitchQuality()) * note->getStepFitQuality(lookup) * durationWeight(note);
        if (!isUsableWeight(weight))
            continue;
        const int32_t step = floorMod(note->getStep(0, lookup), kSteps);
        stepWeights[static_cast<size_t>(step)] += weight;
        // Each note adds its weight to the seven keys whose major scale contains its step.
        for (int32_t offset : kKeysHoldingStep)
            keyWeights[static_cast<size_t>(floorMod(step + offset, kSteps))] += weight;
    }
    int32_t key = 0;
    double bestWeight = 0.0;
    // A key also needs some weight on its own tonic step. If no key has both, the key stays 0.
    for (int32_t candidate : kFifthsOrder) {
        if (keyWeights[static_cast<size_t>(candidate)] > bestWeight && stepWeights[static_cast<size_t>(candidate)] > 0.0) {
            key = candidate;
            bestWeight = keyWeights[static_cast<size_t>(candidate)];
        }
    }

    auto* result = QFAutorelease(QFNew<WBToneScale>());
    result->setNotesPerOctave(kSteps);
    // When a scale is given, its settings are copied and its used steps are reset to major; the
    // key base note is set afterwards in both cases.
    if (scale) {
        result->copyFromToneScale(scale);
        result->setMajorUsedSteps();
    }
    result->setKeyBaseNote(key);

    // Relative minor: the minor triad's steps outweigh the major tonic, subdominant and dominant.
    auto degree = [&](int32_t offset) { return stepWeights[static_cast<size_t>(floorMod(key + offset, kSteps))]; };
    const bool major = result->isScaleStepUsed(4) && !result->isScaleStepUsed(3) && result->isScaleStepUsed(9);
    // For example, in key 0, if steps 2, 4 and 9 together outweigh steps 0, 5 and 7, the key
    // becomes 9 and the scale switches to its relative scale.
    if (degree(0) + degree(5) + degree(7) < degree(2) + degree(4) + degree(9) && result->getNotesPerOctave() == kSteps && major) {
        result->setKeyBaseNote(floorMod(key + 9, kSteps));
        result->switchToRelativeScale();
    }
    return result;
}

WBToneScale* TRSourceWave::findToneScaleForNotes(QFList* notes, WBToneScale* previous, bool keepTuning, float threshold)
{
    auto* result = QFAutorelease(QFNew<WBToneScale>());
    result->setNotesPerOctave(kSteps);
    WBToneScale* standard = WBToneScale::getDefaultToneScale();
    // A null list counts as empty; both detectors also accept null.
    const int32_t count = notes ? notes->getCount() : 0;
    // Items that are not melody notes are skipped, because the dynamic cast yields null for them.
    auto eachNoteBackwards = [&](auto action) {
        for (int32_t i = count - 1; i >= 0; i--)
            if (TRMelodyNote* note = keyNoteAt(notes, i))
                action(note);
    };
    // The notes are first assigned against the standard scale with no threshold, before the tuning
    // and key are detected.
    eachNoteBackwards([&](TRMelodyNote* note) { note->assignToneScaleStep(standard, previous, false, 0.0f); });
    // The result is passed to detectKey as the scale, so the detected tuning is placed on it
    // first.
    result->_setTuningOffset(static_cast<float>(detectTuningOffset(notes)));
    WBToneScale* key = detectKey(notes, result);
    result->copyFromToneScale(key);
    // The notes are then reassigned to the detected key, with the caller's threshold.
    eachNoteBackwards([&](TRMelodyNote* note) { note->assignToneScaleStep(key, standard, false, threshold); });
    result->copyFromToneScale(key);
    if (keepTuning)
        return result;
    // When tuning is not kept, the offset is cleared and each note is assigned to the key's step
    // nearest its centre plus correction, keeping its manual-assignment flag.
    result->_setTuningOffset(0.0f);
    eachNoteBackwards([&](TRMelodyNote* note) {
        const int32_t step = key->getNearestStepForCents(note->getOrigPitchCenter() + note->getAssignCorrection());
        note->assignToStep(result, step, note->isNoteAssignedManually());
    });
    return result;
}
