#pragma once

#include <cstddef>
#include <cstdint>

// Stand-ins for the system's file handles: opening with the framework's compact mode bits,
// reading, writing, positioning, sizes and times. Paths are UTF-8 system names.
//
// A function that fails answers false, -1 or the invalid handle and leaves the system's
// error code in errno, which callers log as the "last error". Safe on any thread except the
// audio thread (they touch files).

/** An open file descriptor, or QFPlatformInvalidFileHandle. */
using QFPlatformFileHandle = int32_t;
inline constexpr QFPlatformFileHandle QFPlatformInvalidFileHandle = -1;

// Mode bits of QFPlatformOpenFile.
inline constexpr int32_t QFFileModeAccessMask = 0x3;        // 0 read, 1 write, 2 read and write; 3 refused
inline constexpr int32_t QFFileModeSharingMask = 0x70;      // 0 or 1 none, 2 read, 3 write, 4 both; more refused
inline constexpr int32_t QFFileModeSharingShift = 4;
inline constexpr int32_t QFFileModeNotInherited = 0x80;     // closed in child processes
inline constexpr int32_t QFFileModeCreate = 0x1000;         // else the file must exist
inline constexpr int32_t QFFileModeKeepExisting = 0x2000;   // with Create: open always, else create or truncate

// The modes in use.
inline constexpr int32_t QFFileModeReading = 64;     // read; others may read and write; must exist
inline constexpr int32_t QFFileModeWriting = 4129;   // write; others may read; create or truncate
inline constexpr int32_t QFFileModeAppending = 12322; // read and write; others may read; open always

/** Opens or creates a file (created with permissions 0666 less the umask). A refused mode
 *  answers the invalid handle with EINVAL and makes no system call; a folder is refused with
 *  EISDIR. Opening never waits: a named pipe without a writer opens and reads as empty, one
 *  without a reader is refused (ENXIO). Sharing bits are checked but not enforced: this
 *  system has no mandatory share modes. */
QFPlatformFileHandle QFPlatformOpenFile(const char* path, int32_t mode);

/** Reads until `length` bytes arrived or the file ends; `done` receives the count read.
 *  False only on a system error. */
bool QFPlatformReadFile(QFPlatformFileHandle file, void* buffer, size_t length, size_t* done);

/** Writes all `length` bytes; `done` receives the count written. False on a system error,
 *  including a device that is full. */
bool QFPlatformWriteFile(QFPlatformFileHandle file, const void* bytes, size_t length, size_t* done);

enum class QFPlatformSeekOrigin { start, current, end };

/** Moves the file position; answers the new position from the start, or -1. */
int64_t QFPlatformSeekFile(QFPlatformFileHandle file, int64_t offset, QFPlatformSeekOrigin origin);

bool QFPlatformGetFileSize(QFPlatformFileHandle file, int64_t* size);

/** Writes the system's buffers of the file to the device. */
bool QFPlatformFlushFile(QFPlatformFileHandle file);

bool QFPlatformCloseFile(QFPlatformFileHandle file);

/** Seconds since 1970-01-01 UTC. The creation time is the file's birth time where the file
 *  system records one, else its last-write time. */
bool QFPlatformGetFileTimes(QFPlatformFileHandle file, int64_t* creation, int64_t* modification);

/** Sets the last-access and last-write times (seconds since 1970-01-01 UTC). This system
 *  keeps no settable creation time. */
bool QFPlatformSetFileModificationTime(QFPlatformFileHandle file, int64_t seconds);
