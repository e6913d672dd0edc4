/*
 * Builds the single process-wide parameter object on first request and describes the class as a
 * bare QFObject subclass.
 */
#include "Common/Model/Parameters/TRParameters.h"

#include "QFFoundation/Objects/QFClassDescription.h"

TRParameters* TRParameters::getDefaultParameters()
{
    // A function-local static: created once, never released.
    static TRParameters* const parameters = QFNew<TRParameters>();
    return parameters;
}

QFClassDescription* TRParameters::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRParameters", "QFObject", &QFMakeBare<TRParameters> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}
