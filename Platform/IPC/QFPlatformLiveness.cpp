#include "Platform/IPC/QFPlatformLiveness.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

// The locks are open-file-description locks: owned by the open file, not by the process, so
// two opens in one process exclude each other as two processes do, and closing another
// descriptor of the same file does not let go of the lock.

namespace {

flock wholeFile(short type)
{
    flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

// Some other open file holds the lock.
bool isLocked(int descriptor)
{
    flock lock = wholeFile(F_WRLCK);
    return ::fcntl(descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

bool readStamp(int descriptor, uint64_t* stamp)
{
    return ::pread(descriptor, stamp, sizeof *stamp, 0) == static_cast<ssize_t>(sizeof *stamp) && *stamp != 0;
}

uint64_t newStamp()
{
    uint64_t stamp = 0;
    if (::getrandom(&stamp, sizeof stamp, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof stamp)) {
        // Without the kernel's randomness: the process, the time and a count make it unique enough.
        static std::atomic<uint64_t> count { 0 };
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        stamp = (static_cast<uint64_t>(::getpid()) << 40) ^ static_cast<uint64_t>(now.tv_sec) * 1000000000u
            ^ static_cast<uint64_t>(now.tv_nsec) ^ (++count << 20);
    }
    return stamp != 0 ? stamp : 1;
}

// The name still leads to the file the descriptor has open: its holder removed neither.
bool isCurrent(const QFPlatformSharedName& name, int descriptor)
{
    int current = QFPlatformOpenSharedObject(name, QFPlatformSharedOpening::existing);
    if (current == -1)
        return false;
    struct stat held, named;
    bool same = ::fstat(descriptor, &held) == 0 && ::fstat(current, &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
    ::close(current);
    return same;
}

} // namespace

QFPlatformLivenessLock::~QFPlatformLivenessLock()
{
    release();
}

bool QFPlatformLivenessLock::acquire(const QFPlatformSharedName& name)
{
    release();
    // A holder removes the name before it lets go, so a lock taken on a file the name no
    // longer leads to means nothing: try again with what the name leads to now.
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        int descriptor = QFPlatformOpenSharedObject(name, QFPlatformSharedOpening::existingOrNew);
        if (descriptor == -1)
            return false;
        flock lock = wholeFile(F_WRLCK);
        if (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
            int error = errno;
            ::close(descriptor);
            errno = (error == EAGAIN || error == EACCES) ? EBUSY : error;
            return false;
        }
        if (!isCurrent(name, descriptor)) {
            ::close(descriptor);
            continue;
        }
        uint64_t stamp = newStamp();
        if (::pwrite(descriptor, &stamp, sizeof stamp, 0) != static_cast<ssize_t>(sizeof stamp)) {
            int error = errno;
            ::close(descriptor);
            errno = error;
            return false;
        }
        _descriptor = descriptor;
        _name = name;
        return true;
    }
    errno = EBUSY;
    return false;
}

void QFPlatformLivenessLock::release()
{
    if (_descriptor == -1)
        return;
    // Removed while still held, so no one takes the lock of a file that has no name.
    QFPlatformDeleteSharedObject(_name);
    ::close(_descriptor);
    _descriptor = -1;
}

QFPlatformLivenessProbe::~QFPlatformLivenessProbe()
{
    detach();
}

bool QFPlatformLivenessProbe::attach(const QFPlatformSharedName& name)
{
    detach();
    int descriptor = QFPlatformOpenSharedObject(name, QFPlatformSharedOpening::existing);
    if (descriptor == -1)
        return false;
    uint64_t stamp = 0;
    if (!isLocked(descriptor) || !readStamp(descriptor, &stamp)) {
        ::close(descriptor);
        return false;
    }
    _descriptor = descriptor;
    _stamp = stamp;
    return true;
}

void QFPlatformLivenessProbe::detach()
{
    if (_descriptor != -1)
        ::close(_descriptor);
    _descriptor = -1;
    _stamp = 0;
}

bool QFPlatformLivenessProbe::isHolderAlive()
{
    uint64_t stamp = 0;
    return _descriptor != -1 && isLocked(_descriptor) && readStamp(_descriptor, &stamp) && stamp == _stamp;
}

bool QFPlatformLivenessProbe::isHeld(const QFPlatformSharedName& name)
{
    int descriptor = QFPlatformOpenSharedObject(name, QFPlatformSharedOpening::existing);
    if (descriptor == -1)
        return false;
    bool held = isLocked(descriptor);
    ::close(descriptor);
    return held;
}
