#include "QFAudio/Effects/QFHiShelfEqualizer.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

QFHiShelfEqualizer::QFHiShelfEqualizer()
    : QFParametricEqualizer(0.8f)
{
}

QFClassDescription* QFHiShelfEqualizer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFHiShelfEqualizer", nullptr, &QFMakeBare<QFHiShelfEqualizer> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFString* QFHiShelfEqualizer::getName()
{
    return QFSTR("High Shelving Equalizer");
}

void QFHiShelfEqualizer::updateCoefficients()
{
    CookbookTerms t;
    if (!_getCookbookTerms(&t))
        return;
    const double a = t.a;
    const double c = t.cosW0;
    const double k = t.sqrtAOverQTimesSinW0;
    _storeCoefficients(a * ((a + 1.0) + (a - 1.0) * c + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * c), a * ((a + 1.0) + (a - 1.0) * c - k),
                       (a + 1.0) - (a - 1.0) * c + k, 2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - k);
}
