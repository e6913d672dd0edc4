/*
 * Supplies the neutral defaults that formatter subclasses override: no text for any value, 0 or
 * null for any text, text unchanged by normalizing and stepping, and every text accepted.
 * Subclasses replace only the conversions they support.
 */
#include "QFFoundation/Formatters/QFFormatter.h"

#include "QFFoundation/Objects/QFClassDescription.h"

QFClassDescription* QFFormatter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFFormatter", "QFObject", &QFMakeBare<QFFormatter> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFString* QFFormatter::getStringForInt(int32_t)
{
    // Null, not an empty text: callers can tell that no text was made.
    return nullptr;
}

int32_t QFFormatter::getIntForString(QFString*)
{
    return 0;
}

QFString* QFFormatter::getStringForFloat(float)
{
    return nullptr;
}

float QFFormatter::getFloatForString(QFString*)
{
    return 0.0f;
}

QFString* QFFormatter::getNormalizedString(QFString* string)
{
    return string;
}

QFString* QFFormatter::getStringForObject(QFObject*)
{
    return nullptr;
}

QFObject* QFFormatter::getObjectForString(QFString*)
{
    return nullptr;
}

QFString* QFFormatter::getStringByStepping(QFString* string, int32_t)
{
    // The steps are ignored, so dragging over the value leaves it unchanged.
    return string;
}

double QFFormatter::getStepScale()
{
    // At 0.333 steps per pixel, a 30-pixel drag makes about 10 steps.
    return 0.333;
}

bool QFFormatter::isValidString(QFString*)
{
    return true;
}

bool QFFormatter::isAcceptableString(QFString*)
{
    return true;
}

bool QFFormatter::isValidPartialString(QFString*, QFDictionary**)
{
    return true;
}
