#pragma once

#include <cstdint>
#include <string>

// What the system tells about the machine, in place of the original platform's version data,
// computer name, processor identification instruction and memory status. Texts are UTF-8.

/**
 * The distribution's name from os-release (/etc/os-release, else /usr/lib/os-release: its
 * PRETTY_NAME, else NAME and VERSION) followed by the kernel as `uname` gives it (system name,
 * release, machine), separated by blanks: "Debian GNU/Linux 12 (bookworm) Linux 6.1.0-18-amd64
 * x86_64". Empty when the system tells neither.
 */
std::string QFPlatformGetOperatingSystemName();
/** The distribution's name in the text of an os-release file; empty when it names none. */
std::string QFPlatformReadOsReleaseName(const std::string& contents);

/** The host name (`gethostname`); empty when it cannot be had. */
std::string QFPlatformGetComputerName();

/** The total physical memory in bytes (`sysinfo`); false when the system does not tell. */
bool QFPlatformGetTotalMemory(uint64_t* bytes);

/** Runs the processor identification instruction for a leaf (sub-leaf 0) and answers the
 *  registers A, B, C and D; false on a processor without it. No check of the leaf against the
 *  highest one: callers ask leaf 0 and 0x80000000 first. */
bool QFPlatformCpuid(uint32_t leaf, uint32_t registers[4]);
