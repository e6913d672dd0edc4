/*
 * The low shelf: it passes Q 0.8 to the equalizer's constructor, names itself, and uses the shared
 * shelf design in its low form.
 */
#include "QFAudio/Effects/QFLoShelfEqualizer.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

QFLoShelfEqualizer::QFLoShelfEqualizer()
    : QFParametricEqualizer(0.8f)
{
}

QFClassDescription* QFLoShelfEqualizer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFLoShelfEqualizer", nullptr, &QFMakeBare<QFLoShelfEqualizer> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFString* QFLoShelfEqualizer::getName()
{
    return QFSTR("Low Shelving Equalizer");
}

void QFLoShelfEqualizer::updateCoefficients()
{
    // Runs after each parameter change and in prepareForProcessing.
    _updateShelfCoefficients(Shelf::low);
}
