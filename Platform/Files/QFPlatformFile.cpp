/*
 * Turns the framework's compact open-mode bits into POSIX open flags, then works on the descriptor
 * that QFPlatformOpenFile returns: reading, writing, seeking, size, sync, close and timestamps.
 * Opening runs in a fixed order: translate the mode, open without blocking, refuse folders, then
 * switch the descriptor back to blocking. Reads and writes loop over short transfers and EINTR, so
 * a caller gets either the whole length or an error, and always learns the count that was moved.
 * Each failure leaves errno set for the caller.
 */
#include "Platform/Files/QFPlatformFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t kAccessRead = 0;
constexpr int32_t kAccessWrite = 1;
constexpr int32_t kAccessReadWrite = 2;
constexpr int32_t kLargestSharing = 4;

// The open flags of a mode, or -1 for a refused mode.
int openFlagsForMode(int32_t mode)
{
    int flags;
    // An access field of 3 reaches the default case, so the whole mode is refused before any
    // system call.
    switch (mode & QFFileModeAccessMask) {
    case kAccessRead:
        flags = O_RDONLY;
        break;
    case kAccessWrite:
        flags = O_WRONLY;
        break;
    case kAccessReadWrite:
        flags = O_RDWR;
        break;
    default:
        return -1;
    }
    // Sharing is only range-checked and adds no flag. For example, 0x50 shifts down to 5, which is
    // above 4, so the mode is refused.
    if (((mode & QFFileModeSharingMask) >> QFFileModeSharingShift) > kLargestSharing)
        return -1;
    if (mode & QFFileModeNotInherited)
        flags |= O_CLOEXEC;
    if (mode & QFFileModeCreate)
        flags |= (mode & QFFileModeKeepExisting) ? O_CREAT : O_CREAT | O_TRUNC;
    return flags;
}

} // namespace

QFPlatformFileHandle QFPlatformOpenFile(const char* path, int32_t mode)
{
    int flags = openFlagsForMode(mode);
    // A refused mode and a null path both end here with EINVAL.
    if (flags == -1 || !path) {
        errno = EINVAL;
        return QFPlatformInvalidFileHandle;
    }
    // Opened without blocking, so a named pipe with nobody at its other end cannot hang the
    // caller; the descriptor blocks as usual afterwards.
    int file;
    do {
        file = ::open(path, flags | O_NONBLOCK, 0666);
    } while (file == -1 && errno == EINTR);
    if (file == -1)
        return QFPlatformInvalidFileHandle;
    struct stat status;
    int error = 0;
    if (::fstat(file, &status) != 0)
        error = errno;
    else if (S_ISDIR(status.st_mode))
        error = EISDIR; // a folder has no bytes to read, as on the platform the system came from
    else if (::fcntl(file, F_SETFL, ::fcntl(file, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    // close may overwrite errno, so the first error is saved here and restored after the close.
    if (error != 0) {
        ::close(file);
        errno = error;
        return QFPlatformInvalidFileHandle;
    }
    return file;
}

bool QFPlatformReadFile(QFPlatformFileHandle file, void* buffer, size_t length, size_t* done)
{
    size_t total = 0;
    bool ok = true;
    // A short read keeps looping. EINTR retries at the same offset, and a zero count means end of
    // file, so true with done below length means the file ended early.
    while (total < length) {
        ssize_t count = ::read(file, static_cast<char*>(buffer) + total, length - total);
        if (count > 0) {
            total += static_cast<size_t>(count);
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    *done = total;
    return ok;
}

bool QFPlatformWriteFile(QFPlatformFileHandle file, const void* bytes, size_t length, size_t* done)
{
    size_t total = 0;
    bool ok = true;
    // done carries the bytes written even on failure, so a caller can tell how much reached the
    // file.
    while (total < length) {
        ssize_t count = ::write(file, static_cast<const char*>(bytes) + total, length - total);
        if (count > 0) {
            total += static_cast<size_t>(count);
        } else if (count == 0) {
            errno = ENOSPC; // a write that makes no progress would loop for ever
            ok = false;
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    *done = total;
    return ok;
}

int64_t QFPlatformSeekFile(QFPlatformFileHandle file, int64_t offset, QFPlatformSeekOrigin origin)
{
    // Any origin other than start or current is taken as the end. lseek's -1 and errno pass
    // straight through.
    int whence = origin == QFPlatformSeekOrigin::start ? SEEK_SET : origin == QFPlatformSeekOrigin::current ? SEEK_CUR : SEEK_END;
    return ::lseek(file, static_cast<off_t>(offset), whence);
}

bool QFPlatformGetFileSize(QFPlatformFileHandle file, int64_t* size)
{
    struct stat status;
    if (::fstat(file, &status) != 0)
        return false;
    *size = status.st_size;
    return true;
}

bool QFPlatformFlushFile(QFPlatformFileHandle file)
{
    int result;
    do {
        result = ::fsync(file);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool QFPlatformCloseFile(QFPlatformFileHandle file)
{
    // The descriptor is gone after close even when it reports EINTR; retrying could close
    // another thread's new descriptor.
    return ::close(file) == 0 || errno == EINTR;
}

bool QFPlatformGetFileTimes(QFPlatformFileHandle file, int64_t* creation, int64_t* modification)
{
    struct statx status;
    // An empty path with AT_EMPTY_PATH makes statx describe the descriptor itself. stx_mask
    // reports whether the birth time was filled in; where it was not, the creation time falls back
    // to the modification time.
    if (::statx(file, "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME, &status) != 0)
        return false;
    *modification = status.stx_mtime.tv_sec;
    *creation = (status.stx_mask & STATX_BTIME) ? status.stx_btime.tv_sec : status.stx_mtime.tv_sec;
    return true;
}

bool QFPlatformSetFileModificationTime(QFPlatformFileHandle file, int64_t seconds)
{
    // Both the access and the modification time get the same whole second, with the nanoseconds
    // zeroed.
    const timespec times[2] = { { static_cast<time_t>(seconds), 0 }, { static_cast<time_t>(seconds), 0 } };
    return ::futimens(file, times) == 0;
}
