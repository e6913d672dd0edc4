/*
 * Both calls ignore their arguments and answer 0: no window, no reply.
 */
#include "Platform/Windows/QFPlatformWindowMessages.h"

QFPlatformWindow QFPlatformFindWindow(const char*, const char*)
{
    return 0;
}

intptr_t QFPlatformSendCopyData(QFPlatformWindow, uint32_t, const void*, uint32_t)
{
    return 0;
}
