// The probe plug-in: the VST wrapper over the test instrument whose editor draws a fixed scene
// and writes the input its views get to standard output (tests/vst/QFVstEditorProbe.h). The
// editor tests load it into fennic-editor-host under an X server. Besides the plug-in entry it
// exports the host's hook for a copy of the editor's backing surface.

#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "vst/QFVstWrapper.h"
#include "vst/QFVstEditorProbe.h"

#include <new>

extern "C" bool QFLibraryIsUsable();

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster)
{
    if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0 || !QFLibraryIsUsable())
        return nullptr;
    QFVstEditorProbeRegisterClasses();
    QFVstWrapper* wrapper = new (std::nothrow) QFVstWrapper(audioMaster, kQFVstEditorProbeInstrumentClass);
    return wrapper ? wrapper->getAeffect() : nullptr;
}

/**
 * Writes what the open editor's window shows, its backing surface, to a PNG file: the picture
 * an X server's screenshot of the editor must match. 1 when written; 0 without an open editor
 * or when the file could not be written. The host's user-interface thread only.
 */
extern "C" __attribute__((visibility("default"))) int fennicEditorProbeDumpSurface(const char* path)
{
    auto* window = static_cast<QFPlatformNativeWindow*>(QFGetMainWindowHandle());
    if (!path || !window || window->isDead())
        return 0;
    return window->getBackingSurface().writePNG(path) ? 1 : 0;
}
