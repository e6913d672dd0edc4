// The plug-in library's load and unload steps: the framework's thread-local storage comes
// first, before any framework code runs in the host's process. Every thread starts without a
// framework record and gets one on its first framework call.

#include "QFFoundation/Platform/QFCrashHandler.h"
#include "QFFoundation/Threads/QFThread.h"
#include "Platform/Threads/QFPlatformServiceThread.h"

#include <cstdio>

// A failed set-up must keep the library from being used; the host sees the entry fail later.
static bool gLibraryUsable = false;

__attribute__((constructor)) static void QFLibraryAttach()
{
    if (!QFThreadAllocateLocalStorage()) {
        std::fputs("tlsAllocate Failed", stderr);
        return;
    }
    // The host owns crash handling in its process; a plug-in never installs its own.
    QFDisableCrashHandler();
    gLibraryUsable = true;
}

__attribute__((destructor)) static void QFLibraryDetach()
{
    // A host that unloads us without closing every instance must not leave our loop running in unmapped code.
    QFPlatformServiceThreadStop();
    if (gLibraryUsable)
        QFThreadFreeLocalStorage();
}

extern "C" bool QFLibraryIsUsable()
{
    return gLibraryUsable;
}
