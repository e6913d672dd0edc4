#pragma once

#include <string>
#include <vector>

// Stand-ins for the system's file and folder operations by name. Paths are UTF-8 system
// names. A function that fails answers false and leaves the system's error code in errno.

enum class QFPlatformFileKind { none, file, directory };

/** What exists at the path, links followed: a folder, anything else that exists (a file), or
 *  nothing (also when the path cannot be examined; errno then tells why). */
QFPlatformFileKind QFPlatformGetFileKind(const char* path);

/** Whether the path itself is a symbolic link (the link is not followed). */
bool QFPlatformIsLink(const char* path);

/** The names in a folder without "." and "..", sorted as the platform the system came from
 *  lists them: bytes compared with ASCII letters folded to upper case, ties broken by the
 *  bytes themselves. */
bool QFPlatformListDirectory(const char* path, std::vector<std::string>* names);

/** Creates one folder (permissions 0777 less the umask). */
bool QFPlatformCreateDirectory(const char* path);

/** Deletes a file (never a folder). */
bool QFPlatformDeleteFile(const char* path);

/** Removes a folder, which must be empty. */
bool QFPlatformDeleteDirectory(const char* path);

/** Copies a file over the target, replacing an existing file only once the copy is complete;
 *  the copy keeps the source's permissions and times. Folders are not copied (EISDIR). */
bool QFPlatformCopyFile(const char* source, const char* target);

/** Moves a file or folder to a target that must not exist (EEXIST). A file on another device
 *  is copied and then deleted; a folder on another device is refused (EXDEV). */
bool QFPlatformMoveFile(const char* source, const char* target);
