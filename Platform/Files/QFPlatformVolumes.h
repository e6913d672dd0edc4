#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Stand-in for the system's list of drives: the mounted volumes of the mount table, each of
// one kind. System mounts (kernel interfaces, anything below /proc, /sys, /dev and /run)
// are no volumes.

// Kind bits of a volume mask.
inline constexpr uint32_t QFVolumeKindFixed = 1;
inline constexpr uint32_t QFVolumeKindOptical = 2;
inline constexpr uint32_t QFVolumeKindRemovable = 4;
inline constexpr uint32_t QFVolumeKindRemote = 8;
inline constexpr uint32_t QFVolumeKindRAMDisk = 16;
inline constexpr uint32_t QFVolumeKindUnknown = 32;
/** Skips the removable volumes listed before the first fixed one. */
inline constexpr uint32_t QFVolumeMaskSkipLeadingRemovable = 64;

/** The kind of a mounted file system by its type and device; 0 for a kernel interface
 *  (proc, sysfs, cgroup, ...), which is no volume. */
uint32_t QFPlatformGetVolumeKind(const char* fileSystemType, const char* device);

/** The mount points of the volumes, in mount order: all of them for a mask of 0, else those
 *  whose kind bit is in the mask. A mount point listed twice counts once, with the kind of
 *  its last mount (which hides the earlier ones). The root folder is always a volume, first;
 *  where the table does not list it (containers, chroots) it counts as fixed. */
std::vector<std::string> QFPlatformGetVolumePaths(uint32_t mask);

/** The same for the mount table in the given file (in the format of /proc/self/mounts). */
std::vector<std::string> QFPlatformGetVolumePathsInMountTable(const char* mountTable, uint32_t mask);
