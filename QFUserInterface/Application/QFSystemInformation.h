#pragma once

#include <cstdint>

class QFString;

// Short texts about the machine for bug reports, and the check whether it runs low on
// resources. The texts are made once per process where the system's answer cannot change.

/** The distribution and kernel ("Debian GNU/Linux 12 (bookworm) Linux 6.1.0-18-amd64 x86_64"),
 *  kept to 255 bytes; null when the system tells neither. A new string each time. */
QFString* QFGetOperatingSystemName();
/** The host name, at most 15 characters; null when it cannot be had or is empty. */
QFString* QFGetComputerName();
/** The processor's brand text, where its vendor and family offer one; null otherwise. */
QFString* QFGetProcessorName();
/** "%d MB" with the total physical memory. */
QFString* QFGetMemorySize();
/** The free share of the old system's graphics resources in per cent: no system here has
 *  them, so always 99. */
int16_t QFGetFreeSystemResources();
/** A function of the system's kernel module by export number: there is none here, so null. */
void* QFGetKernelExportByOrdinal(int32_t ordinal);
