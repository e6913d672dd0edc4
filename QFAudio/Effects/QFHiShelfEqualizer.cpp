/*
 * The high shelf: it passes Q 0.8 to the equalizer's constructor, names itself, and uses the
 * shared shelf design in its high form.
 */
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
    // Runs after each parameter change and in prepareForProcessing.
    _updateShelfCoefficients(Shelf::high);
}
