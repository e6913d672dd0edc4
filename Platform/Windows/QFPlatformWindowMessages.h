#pragma once

#include <cstdint>

// Stand-in for the platform's top-level window look-up and its copy-data message, by which
// another program on the same machine receives a block of bytes. No window system runs here,
// so no program can receive such a message: the look-up finds no window.

using QFPlatformWindow = uintptr_t;

/** The top-level window of the class and title, or 0 when there is none. */
QFPlatformWindow QFPlatformFindWindow(const char* className, const char* title);

/** Sends the bytes with the tag to the window and answers its reply; 0 for no window. */
intptr_t QFPlatformSendCopyData(QFPlatformWindow window, uint32_t tag, const void* bytes, uint32_t length);
