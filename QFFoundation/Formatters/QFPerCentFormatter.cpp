/*
 * Shows a fraction as a per cent, so 0.25 becomes "25 %". Its range of 0..1 is multiplied by 100
 * for the base formatter's conversions, and values that are read are divided back.
 */
#include "QFFoundation/Formatters/QFPerCentFormatter.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

QFPerCentFormatter::QFPerCentFormatter()
{
    setPrecision(0);
    setUnit(QFSTR("%"));
    setMinValue(0.0f);
    setMaxValue(1.0f);
}

QFClassDescription* QFPerCentFormatter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFPerCentFormatter", "QFNumberFormatter", &QFMakeBare<QFPerCentFormatter> };
    static QFClassSlot slot;
    return slot.describe<QFNumberFormatter>(kRecord, this);
}

QFString* QFPerCentFormatter::getStringForFloat(float value)
{
    if (QFString* fixed = getDefaultStringForFloat(value))
        return fixed;
    // Example: 0.25 in the range 0..1 is formatted as 25 in the range 0..100.
    return _getStringForFloatInRange(value * 100.0f, getMinValue() * 100.0f, getMaxValue() * 100.0f);
}

bool QFPerCentFormatter::scanValueFromString(QFString* s, double* value)
{
    if (auto* fixed = dynamic_cast<QFNumber*>(getValueForDefaultString(s))) {
        *value = fixed->getDoubleValue();
        return true;
    }
    double perCent = 0.0;
    const bool isNumber = _scanValueInRange(s, getMinValue() * 100.0f, getMaxValue() * 100.0f, &perCent);
    *value = static_cast<float>(perCent) / 100.0f;
    return isNumber;
}

QFString* QFPerCentFormatter::getStringByStepping(QFString* string, int32_t steps)
{
    // Each step moves the value by 0.01, one per cent, whatever the precision; the result is then
    // clamped to the fraction range.
    float fraction = getFloatForString(string) + static_cast<float>(steps) * 0.01f;
    if (fraction < getMinValue())
        fraction = getMinValue();
    if (fraction > getMaxValue())
        fraction = getMaxValue();
    return getStringForFloat(fraction);
}
