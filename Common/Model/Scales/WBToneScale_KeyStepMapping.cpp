// Moving notes from one key to another: the tonal centre of a key on the circle of fifths and
// the shift that carries each step of one 12-step key onto a step of the other.
#include "Common/Model/Scales/WBToneScale.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Scales/WBToneScale_Internal.h"
#include "QFFoundation/Containers/QFStorage.h"

#include <cmath>

namespace {

constexpr int32_t kSteps = 12;
// Four turns of the circle, so that the smoothing sees a key's steps without an edge.
constexpr int32_t kCircleSamples = 4 * kSteps;
constexpr float kCentreSmoothingExponent = -0.2083333f;

/** A shift into -6 .. 6. */
int32_t withinHalfOctave(int32_t shift)
{
    if (shift > 6)
        return shift - 12;
    if (shift < -6)
        return shift + 12;
    return shift;
}

} // namespace

int32_t WBToneScale::getFifthsIndex(int32_t semitone)
{
    const int32_t s = WBToneScaleFloorMod(semitone, kSteps);
    return s % 2 == 0 ? s : (s + 6) % kSteps;
}

int32_t WBToneScale::getFifthsCentre()
{
    if (!_isUsable() || _notesPerOctave != kSteps)
        return -1;
    float circle[kCircleSamples] {};
    for (int32_t s = 0; s < kSteps; s++) {
        if (!_keyUsedNotes[s])
            continue;
        const int32_t f = getFifthsIndex(s);
        for (int32_t turn = 0; turn < 4; turn++)
            circle[f + turn * kSteps] = 1.0f;
    }
    TRSmoothCurve(kCircleSamples, circle, std::exp(kCentreSmoothingExponent), TRCurveEdgeZero, 0.0f, 0.0f, true);
    int32_t centre = 0;
    float largest = 0.0f;
    for (int32_t i = 0; i < kCircleSamples; i++) {
        if (circle[i] > largest) {
            largest = circle[i];
            centre = i;
        }
    }
    return centre % kSteps;
}

QFStorage* WBToneScale::getKeyStepMapping(WBToneScale* from, WBToneScale* to, int32_t mode)
{
    // Both keys are read step by step over 12 steps, so both must have them.
    if (!from || !to || !from->_isUsable() || !to->_isUsable() || from->_notesPerOctave != kSteps || to->_notesPerOctave != kSteps)
        return nullptr;
    const int32_t k = from->countUsedKeySteps();
    if (k == 0 || to->countUsedKeySteps() != k)
        return nullptr;
    const uint8_t* fromUsed = from->_keyUsedNotes;
    const uint8_t* toUsed = to->_keyUsedNotes;
    int32_t shifts[kSteps] {};
    int32_t b = 1;

    if (from->hasSameKeySteps(to)) {
        b = from->_scaleUsedNotes[4] && !from->_scaleUsedNotes[3] ? 1 : -1;
    } else {
        const int32_t c = from->getFifthsCentre();
        int32_t d = to->getFifthsCentre();
        if (d < c)
            d += kSteps;
        const int32_t diff = d - c;
        if (from->hasSameScaleSteps(to) && (diff == 5 || diff == 7)) {
            // A fifth up or down with the same pattern moves every step alike.
            b = diff == 5 ? -1 : 1;
            for (int32_t s = 0; s < kSteps; s++) {
                if (mode != 2 || fromUsed[s])
                    shifts[s] = b;
            }
        } else {
            const int32_t g = (c + 10) % kSteps;
            if (diff == 6)
                b = g < 6 ? 1 : -1;
            else if (diff == 0)
                b = g >= 6 ? 1 : -1;
            else
                b = diff < 6 ? 1 : -1;

            int32_t l = -1;
            int32_t m = -1;
            for (int32_t s = 0; s < kSteps; s++) {
                const int32_t partner = WBToneScaleFloorMod(s + b, kSteps);
                if (fromUsed[s] && !toUsed[s] && toUsed[partner]) {
                    l = s;
                    m = partner;
                }
            }
            if (l < 0) {
                l = fromUsed[0] ? 0 : WBToneScaleFloorMod(from->getNextUsedKeyStepAfter(0), kSteps);
                if (toUsed[l])
                    m = l;
                else
                    m = WBToneScaleFloorMod(b > 0 ? to->getNextUsedKeyStepAfter(l) : to->getPreviousUsedKeyStepBefore(l + kSteps), kSteps);
            }
            for (int32_t step = 0; step < k; step++) {
                shifts[l] = withinHalfOctave(m - l);
                l = WBToneScaleFloorMod(from->getNextUsedKeyStepAfter(l), kSteps);
                m = WBToneScaleFloorMod(to->getNextUsedKeyStepAfter(m), kSteps);
            }
        }
    }

    if (mode == 1) {
        // A step outside the key moves with its neighbours when they move alike.
        for (int32_t s = 0; s < kSteps; s++) {
            const int32_t above = shifts[(s + 1) % kSteps];
            if (!fromUsed[s] && above != 0 && above == shifts[(s + kSteps - 1) % kSteps])
                shifts[s] = above;
        }
    } else if (mode == 2) {
        // A step outside both keys goes to the target key's next used step in the direction.
        for (int32_t s = 0; s < kSteps; s++) {
            if (fromUsed[s] || toUsed[s])
                continue;
            const int32_t t = b > 0 ? to->getNextUsedKeyStepAfter(s) : to->getPreviousUsedKeyStepBefore(s + kSteps);
            shifts[s] = withinHalfOctave(WBToneScaleFloorMod(t, kSteps) - s);
        }
    }

    auto* mapping = QFAutorelease(QFNew<QFStorage>());
    mapping->setRefersToElements(false);
    mapping->setElementSize(sizeof(int32_t));
    mapping->ensureCapacity(kSteps);
    for (int32_t s = 0; s < kSteps; s++)
        mapping->addElement(&shifts[s]);
    return mapping;
}
