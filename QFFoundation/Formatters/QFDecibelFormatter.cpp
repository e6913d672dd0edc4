/*
 * Shows a linear gain as decibels, computed as 20·log10(gain), with a translated "OFF" for gains
 * of 0 or less. It reads decibel text back into a gain and steps a gain by a fixed number of
 * decibels. Range limits are given as gains and turned into decibels before the shared range
 * checks of the number formatter run. The formatter's fixed texts take precedence in both
 * directions.
 */
#include "QFFoundation/Formatters/QFDecibelFormatter.h"

#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <cmath>

namespace {

// -144 dB: the quietest step that still has a gain.
constexpr float kSmallestSteppedGain = 6.3095e-8f;
constexpr double kSmallestSteppedDecibels = -144.0;

// A range limit in decibels; a limit of 0 or less has none, so it stands for -100 dB.
float decibelsOfLimit(float gain)
{
    // A limit of 1.0 gives 0 dB; a limit of 0 or less gives 20·log10(0.00001), which is -100 dB.
    return static_cast<float>(20.0 * std::log10(gain <= 0.0f ? 0.00001 : static_cast<double>(gain)));
}

QFString* offText()
{
    // The same translated text is shown for gains of 0 or less and accepted as a gain of 0 when
    // read.
    return QFLocalizedString("OFF", "DecibelFormatter");
}

} // namespace

QFDecibelFormatter::QFDecibelFormatter()
{
    setPrecision(2);
    setUnit(QFSTR("db"));
}

QFClassDescription* QFDecibelFormatter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFDecibelFormatter", "QFNumberFormatter", &QFMakeBare<QFDecibelFormatter> };
    static QFClassSlot slot;
    return slot.describe<QFNumberFormatter>(kRecord, this);
}

void QFDecibelFormatter::setStepSize(float decibels)
{
    _stepSize = decibels;
}

QFString* QFDecibelFormatter::getStringForFloat(float value)
{
    // A fixed text for the value wins before any decibel math.
    if (QFString* fixed = getDefaultStringForFloat(value))
        return fixed;
    if (value <= 0.0f)
        return offText();
    // 0.5 gives 20·log10(0.5), which is -6.02 dB.
    const float decibels = static_cast<float>(20.0 * std::log10(static_cast<double>(value)));
    return _getStringForFloatInRange(decibels, decibelsOfLimit(getMinValue()), decibelsOfLimit(getMaxValue()));
}

bool QFDecibelFormatter::scanValueFromString(QFString* s, double* value)
{
    *value = 0.0;
    if (auto* fixed = dynamic_cast<QFNumber*>(getValueForDefaultString(s))) {
        *value = fixed->getDoubleValue();
        return true;
    }
    QFAssertOr(s != 0, return false);
    // "OFF" reads as a gain of 0 and counts as a number.
    if (s->isEqual(offText()))
        return true;
    double decibels = 0.0;
    const bool isNumber = _scanValueInRange(s, decibelsOfLimit(getMinValue()), decibelsOfLimit(getMaxValue()), &decibels);
    *value = std::pow(10.0, decibels / 20.0);
    return isNumber;
}

QFString* QFDecibelFormatter::getStringByStepping(QFString* string, int32_t steps)
{
    float gain = getFloatForString(string);
    // Gains below the -144 dB floor, 0 among them, start there, so log10 is never taken of 0.
    if (gain < kSmallestSteppedGain)
        gain = kSmallestSteppedGain;
    const double decibels = 20.0 * std::log10(static_cast<double>(gain)) + static_cast<double>(_stepSize) * steps;
    // From 1.0 with step size 1 and 3 steps: 3 dB gives a gain of about 1.41, before it is clamped
    // to the range.
    gain = decibels < kSmallestSteppedDecibels ? 0.0f : static_cast<float>(std::pow(10.0, decibels / 20.0));
    if (gain < getMinValue())
        gain = getMinValue();
    if (gain > getMaxValue())
        gain = getMaxValue();
    return getStringForFloat(gain);
}
