/*
 * Registers KSProcessorController by name: registerClasses builds one throwaway instance, once per
 * process, and asks for its class description, whose static slot records the name, superclass and
 * a factory.
 */
#include "vst/KSProcessorController.h"

#include "QFFoundation/Objects/QFClassDescription.h"

void KSProcessorController::registerClasses()
{
    static const bool registered = [] {
        QFScopedRelease<KSProcessorController>(QFNew<KSProcessorController>())->getClassDescription();
        return true;
    }();
    (void)registered;
}

QFClassDescription* KSProcessorController::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "KSProcessorController", "QFAudioProcessorController", &QFMakeBare<KSProcessorController> };
    static QFClassSlot slot;
    return slot.describe<QFAudioProcessorController>(kRecord, this);
}
