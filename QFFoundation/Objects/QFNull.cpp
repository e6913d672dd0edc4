/*
 * Supplies the one shared QFNull, its class record and the fixed description "null".
 */
#include "QFFoundation/Objects/QFNull.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

QFNull* QFNull::getNull()
{
    // A function-local static is initialised once, even when threads race here.
    static QFNull* null = QFNew<QFNull>();
    return null;
}

QFClassDescription* QFNull::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFNull", "QFObject", &QFMakeBare<QFNull> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFString* QFNull::getObjectDescription()
{
    return QFSTR("null");
}
