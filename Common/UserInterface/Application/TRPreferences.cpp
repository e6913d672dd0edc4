#include "Common/UserInterface/Application/TRPreferences.h"

#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "QFFoundation/Objects/QFClassDescription.h"

TRPreferences* TRPreferences::getSharedPreferences()
{
    static TRPreferences* const shared = QFNew<TRPreferences>();
    return shared;
}

QFClassDescription* TRPreferences::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRPreferences", "QFObject", &QFMakeBare<TRPreferences> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void TRPreferences::releaseObjects()
{
    QFRelease(_selectedDetectParameterSet);
    QFObject::releaseObjects();
}

void TRPreferences::setSelectedDetectParameterSet(TRDetectSoundfileParameters* parameters)
{
    QFAssign(_selectedDetectParameterSet, parameters);
}
