/*
 * Builds each user's system names by escaping every byte outside a small set, and opens the
 * resulting shared-memory objects. Opening refuses any object that is not a regular file owned by
 * this user with no group or other permissions.
 */
#include "Platform/IPC/QFPlatformSharedName.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isPlain(unsigned char byte)
{
    // '%' is not plain, so escaped and unescaped bytes never look alike. For example, "a/b"
    // becomes "a%2Fb".
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
        || byte == '.' || byte == '_' || byte == '-';
}

} // namespace

QFPlatformSharedName::QFPlatformSharedName(std::string_view name)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The effective user id in the prefix keeps each user's names apart.
    std::string systemName = "/fennic-" + std::to_string(::geteuid()) + "-";
    for (char character : name) {
        auto byte = static_cast<unsigned char>(character);
        if (isPlain(byte)) {
            systemName += character;
        } else {
            systemName += '%';
            systemName += kDigits[byte >> 4];
            systemName += kDigits[byte & 0xF];
        }
    }
    // The name after its "/" is one file name of the shared-memory folder.
    if (systemName.size() - 1 > NAME_MAX) {
        errno = ENAMETOOLONG;
        return;
    }
    _systemName = std::move(systemName);
}

int QFPlatformOpenSharedObject(const QFPlatformSharedName& name, QFPlatformSharedOpening opening)
{
    if (!name.isValid()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    constexpr mode_t kPrivate = 0600;
    // O_NOFOLLOW refuses symbolic links. O_CLOEXEC closes the descriptor across exec.
    int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    if (opening == QFPlatformSharedOpening::fresh) {
        // Unlinking and then creating with O_EXCL makes the call fail rather than open an object
        // that appeared between the two steps.
        if (::shm_unlink(name.getSystemName()) != 0 && errno != ENOENT)
            return -1;
        flags |= O_CREAT | O_EXCL;
    } else if (opening == QFPlatformSharedOpening::existingOrNew) {
        flags |= O_CREAT;
    }
    int descriptor = ::shm_open(name.getSystemName(), flags, kPrivate);
    if (descriptor == -1)
        return -1;
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    // Also applies to objects this call just made, which get mode 0600 and pass.
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        ::close(descriptor);
        errno = EACCES;
        return -1;
    }
    return descriptor;
}

bool QFPlatformDeleteSharedObject(const QFPlatformSharedName& name)
{
    if (!name.isValid()) {
        errno = ENAMETOOLONG;
        return false;
    }
    // ENOENT means nothing has the name, which counts as success.
    return ::shm_unlink(name.getSystemName()) == 0 || errno == ENOENT;
}

bool QFPlatformSharedObjectExists(const QFPlatformSharedName& name)
{
    if (!name.isValid())
        return false;
    // Opening applies the owner and mode checks, so an object failing them counts as absent.
    int descriptor = QFPlatformOpenSharedObject(name, QFPlatformSharedOpening::existing);
    if (descriptor == -1)
        return false;
    ::close(descriptor);
    return true;
}
