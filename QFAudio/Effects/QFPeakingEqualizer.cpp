/*
 * Computes the cookbook peaking coefficients from the shared terms and gives the class its
 * registered and display names; while no sample rate is set, the coefficients stay as they are.
 */
#include "QFAudio/Effects/QFPeakingEqualizer.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

QFClassDescription* QFPeakingEqualizer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFPeakingEqualizer", nullptr, &QFMakeBare<QFPeakingEqualizer> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFString* QFPeakingEqualizer::getName()
{
    return QFSTR("Peaking Equalizer");
}

void QFPeakingEqualizer::updateCoefficients()
{
    CookbookTerms t;
    if (!_getCookbookTerms(&t))
        return;
    // With alpha times A in the numerator and alpha over A in the denominator, the magnitude at
    // the centre is A squared, which is the set gain in dB.
    _storeCoefficients(1.0 + t.alpha * t.a, -2.0 * t.cosW0, 1.0 - t.alpha * t.a,
                       1.0 + t.alpha / t.a, -2.0 * t.cosW0, 1.0 - t.alpha / t.a);
}
