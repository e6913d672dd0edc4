#pragma once

#include <cstdint>
#include <string>

// Stand-ins for the system's file security: a file's owner, group and access rights are its
// POSIX owner and group and the permission bits of its mode. Paths are UTF-8 system names and
// links are followed. A function that fails answers false and leaves the system's error code
// in errno.

struct QFPlatformFileOwnership {
    uint32_t mode; // the permission bits, set-id and sticky bits included
    uint32_t owner;
    uint32_t group;
};

inline constexpr uint32_t QFPlatformKeepOwner = UINT32_MAX;
/** The set-user-id and set-group-id bits of a mode. */
inline constexpr uint32_t QFPlatformSetIdBits = 06000;

bool QFPlatformGetFileOwnership(const char* path, QFPlatformFileOwnership* ownership);
/** Changes owner and group (QFPlatformKeepOwner keeps one); giving a file away takes the
 *  system's privilege, and a group only one the owner belongs to. */
bool QFPlatformSetFileOwnership(const char* path, uint32_t owner, uint32_t group);
bool QFPlatformSetFileMode(const char* path, uint32_t mode);

/** The account's name; false (ENOENT) for an id without an account. */
bool QFPlatformGetUserName(uint32_t user, std::string* name);
bool QFPlatformGetGroupName(uint32_t group, std::string* name);
/** The id of the account of that name, or of the id written in decimal digits; false (ENOENT)
 *  when there is none. */
bool QFPlatformFindUser(const char* name, uint32_t* user);
bool QFPlatformFindGroup(const char* name, uint32_t* group);
