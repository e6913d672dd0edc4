/*
 * Reads the platform's monotonic clock, in seconds.
 */
#include "QFFoundation/Objects/QFClock.h"

#include "Platform/System/QFPlatformSystem.h"

double QFGetTime()
{
    return QFPlatformMonotonicSeconds();
}
