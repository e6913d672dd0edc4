/*
 * Maps a file's POSIX owner, group and permission bits onto stat, chown and chmod, and translates
 * numeric user and group ids to account names and back. The four account functions share lookUp,
 * which owns the buffer and its growth; each lambda only binds the id or name for its reentrant
 * look-up. The Find functions fall back to a decimal id when no account has that name.
 */
#include "Platform/Files/QFPlatformFileAttributes.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kFirstBufferSize = 16384;
constexpr size_t kLargestBufferSize = 1 << 20;

// Runs an account look-up of the *_r family, growing its buffer while the system asks for more.
// The record's texts point into the buffer.
template <class Record, class Lookup>
bool lookUp(Lookup lookup, Record* record, std::vector<char>& buffer)
{
    // The buffer doubles on each ERANGE: 16384, 32768, and so on up to 1048576. An ERANGE at that
    // size ends as a failure with errno ERANGE.
    buffer.resize(kFirstBufferSize);
    for (;;) {
        Record* found = nullptr;
        int error = lookup(record, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < kLargestBufferSize) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A look-up that answers 0 with no record means the account does not exist, which is
        // reported as ENOENT.
        if (!found) {
            errno = error ? error : ENOENT;
            return false;
        }
        return true;
    }
}

// An id written as decimal digits alone.
bool parseId(const char* text, uint32_t* id)
{
    size_t length = std::strlen(text);
    if (length == 0)
        return false;
    // The whole text must be consumed: "12a" stops at 'a' and fails. A value above UINT32_MAX
    // fails as out of range.
    auto [end, error] = std::from_chars(text, text + length, *id);
    return error == std::errc() && end == text + length;
}

} // namespace

bool QFPlatformGetFileOwnership(const char* path, QFPlatformFileOwnership* ownership)
{
    struct stat status;
    if (::stat(path, &status) != 0)
        return false;
    // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type
    // bits.
    ownership->mode = status.st_mode & 07777;
    ownership->owner = status.st_uid;
    ownership->group = status.st_gid;
    return true;
}

bool QFPlatformSetFileOwnership(const char* path, uint32_t owner, uint32_t group)
{
    // QFPlatformKeepOwner becomes -1, which chown takes as leaving that id unchanged.
    return ::chown(path, owner == QFPlatformKeepOwner ? static_cast<uid_t>(-1) : owner,
                   group == QFPlatformKeepOwner ? static_cast<gid_t>(-1) : group) == 0;
}

bool QFPlatformSetFileMode(const char* path, uint32_t mode)
{
    return ::chmod(path, mode & 07777) == 0;
}

bool QFPlatformGetUserName(uint32_t user, std::string* name)
{
    passwd account;
    std::vector<char> buffer;
    if (!lookUp<passwd>([&](passwd* record, char* bytes, size_t size, passwd** found) {
            return ::getpwuid_r(user, record, bytes, size, found);
        }, &account, buffer))
        return false;
    *name = account.pw_name;
    return true;
}

bool QFPlatformGetGroupName(uint32_t group, std::string* name)
{
    struct group account;
    std::vector<char> buffer;
    if (!lookUp<struct group>([&](struct group* record, char* bytes, size_t size, struct group** found) {
            return ::getgrgid_r(group, record, bytes, size, found);
        }, &account, buffer))
        return false;
    *name = account.gr_name;
    return true;
}

bool QFPlatformFindUser(const char* name, uint32_t* user)
{
    passwd account;
    std::vector<char> buffer;
    if (lookUp<passwd>([&](passwd* record, char* bytes, size_t size, passwd** found) {
            return ::getpwnam_r(name, record, bytes, size, found);
        }, &account, buffer)) {
        *user = account.pw_uid;
        return true;
    }
    // When the name lookup fails, "1001" still answers 1001. "4294967295" parses but equals
    // QFPlatformKeepOwner, so it is refused.
    if (parseId(name, user) && *user != QFPlatformKeepOwner)
        return true;
    errno = ENOENT;
    return false;
}

bool QFPlatformFindGroup(const char* name, uint32_t* group)
{
    struct group account;
    std::vector<char> buffer;
    if (lookUp<struct group>([&](struct group* record, char* bytes, size_t size, struct group** found) {
            return ::getgrnam_r(name, record, bytes, size, found);
        }, &account, buffer)) {
        *group = account.gr_gid;
        return true;
    }
    if (parseId(name, group) && *group != QFPlatformKeepOwner)
        return true;
    errno = ENOENT;
    return false;
}
