/*
 * Supplies QFGlobalID's class description from a constant record naming the class, its superclass
 * QFObject, and a bare-instance maker.
 */
#include "QFFoundation/Model/QFGlobalID.h"

#include "QFFoundation/Objects/QFClassDescription.h"

QFClassDescription* QFGlobalID::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFGlobalID", "QFObject", &QFMakeBare<QFGlobalID> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}
