/*
 * Shows a frequency with a Hz, kHz or MHz unit chosen by size, with no decimals from 10 Hz up and
 * two decimals below. Reading a frequency always fails and yields 0.
 */
#include "QFFoundation/Formatters/QFFrequencyFormatter.h"

#include "QFFoundation/Formatters/QFNumberText.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

#include <string>

QFClassDescription* QFFrequencyFormatter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFFrequencyFormatter", "QFNumberFormatter", &QFMakeBare<QFFrequencyFormatter> };
    static QFClassSlot slot;
    return slot.describe<QFNumberFormatter>(kRecord, this);
}

void QFFrequencyFormatter::initObject()
{
    QFNumberFormatter::initObject();
    // Sets precision 0, which getStringForFloat does not consult.
    setPrecision(0);
}

QFString* QFFrequencyFormatter::getStringForFloat(float value)
{
    const double x = value;
    std::string text;
    // 440 gives "440 Hz", 44100 is divided to 44.1 and shown with no decimals under kHz, 12000000
    // falls under MHz, and 9.5 falls to the last branch as "9.50 Hz".
    if (x >= 10.0 && x < 10000.0)
        text = QFFixedNumberText(x, 0) + " Hz";
    else if (x >= 10000.0 && x < 10000000.0)
        text = QFFixedNumberText(x / 1000.0, 0) + " kHz";
    else if (x >= 10000000.0)
        text = QFFixedNumberText(x / 1000000.0, 0) + " MHz";
    else
        text = QFFixedNumberText(x, 2) + " Hz";
    return QFString::createWithCString(text.c_str());
}

float QFFrequencyFormatter::getFloatForString(QFString*)
{
    // Every text reads as 0.
    return 0.0f;
}

bool QFFrequencyFormatter::scanValueFromString(QFString*, double* value)
{
    *value = 0.0;
    return false;
}
