// The one entry a host looks up: it makes a plug-in instance and hands back its effect record.

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "Vask/KSInstrument.h"
#include "vst/KSProcessorController.h"
#include "vst/QFVstWrapper.h"

#include <new>

extern "C" bool QFLibraryIsUsable();

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster)
{
    // A host that cannot say its VST version speaks an interface this plug-in does not know.
    if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    if (!QFLibraryIsUsable())
        return nullptr;
    {
        // The wrapper makes its instrument and the editor's controller by class name, and nothing
        // else here names the classes.
        QFAutoreleasePoolScope pool;
        KSInstrument::registerClasses();
        KSProcessorController::registerClasses();
    }
    QFVstWrapper* wrapper = new (std::nothrow) QFVstWrapper(audioMaster, "KSInstrument");
    return wrapper ? wrapper->getAeffect() : nullptr;
}

// Older hosts look the entry up as "main" or "MAIN"; C++ reserves the first name, hence the labels.
extern "C" AEffect* QFVstEntryMain(audioMasterCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain"), visibility("default")));
extern "C" AEffect* QFVstEntryMAIN(audioMasterCallback audioMaster) __asm__("MAIN")
    __attribute__((alias("VSTPluginMain"), visibility("default")));
