/*
 * Wraps the system's calls for examining, listing, creating, deleting, copying and moving paths,
 * each answering false with errno from the failed call. Listing sorts names with listsBefore.
 * Copying streams the source into a QFPlatformFileReplacement, so the target changes only at
 * commit. Moving tries a no-replace rename first and falls back to copying and deleting when the
 * source lies on another device.
 */
#include "Platform/Files/QFPlatformFileSystem.h"

#include "Platform/Files/QFPlatformFile.h"
#include "Platform/Files/QFPlatformFileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kCopyPieceSize = 65536;

// Letters fold to upper case, as the original platform's file system compares names, so "_"
// and "[" come after the letters.
unsigned char foldAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Listing order: ASCII letters without case, then the bytes, so the order is total.
bool listsBefore(const std::string& a, const std::string& b)
{
    // Folded bytes are compared up to the shorter length, and a proper prefix lists first; names
    // equal when folded fall back to plain bytes, so "A" (0x41) lists before "a" (0x61) and no two
    // distinct names sort as equal.
    size_t count = std::min(a.size(), b.size());
    for (size_t i = 0; i < count; i++) {
        unsigned char x = foldAscii(static_cast<unsigned char>(a[i]));
        unsigned char y = foldAscii(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// Closes a descriptor at the end of a scope without disturbing errno.
class ScopedFile {
public:
    explicit ScopedFile(QFPlatformFileHandle file) : _file(file) {}
    ~ScopedFile()
    {
        if (_file != QFPlatformInvalidFileHandle) {
            int savedError = errno;
            QFPlatformCloseFile(_file);
            errno = savedError;
        }
    }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    QFPlatformFileHandle get() const { return _file; }

private:
    QFPlatformFileHandle _file;
};

bool copyContent(QFPlatformFileHandle from, QFPlatformFileHandle to)
{
    std::vector<char> piece(kCopyPieceSize);
    for (;;) {
        size_t read = 0, written = 0;
        if (!QFPlatformReadFile(from, piece.data(), piece.size(), &read))
            return false;
        // A read that yields zero bytes marks the end of the source; a failed read or write stops
        // the copy at once, leaving the errno of that call.
        if (read == 0)
            return true;
        if (!QFPlatformWriteFile(to, piece.data(), read, &written))
            return false;
    }
}

bool pathExists(const char* path)
{
    struct stat status;
    // lstat, so a link that names nothing still counts as existing and is never moved over.
    return ::lstat(path, &status) == 0;
}

} // namespace

QFPlatformFileKind QFPlatformGetFileKind(const char* path)
{
    struct stat status;
    // stat follows links, so a link to a folder reports directory and a dangling link reports
    // none.
    if (!path || ::stat(path, &status) != 0)
        return QFPlatformFileKind::none;
    return S_ISDIR(status.st_mode) ? QFPlatformFileKind::directory : QFPlatformFileKind::file;
}

bool QFPlatformIsLink(const char* path)
{
    struct stat status;
    return path && ::lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

bool QFPlatformListDirectory(const char* path, std::vector<std::string>* names)
{
    names->clear();
    DIR* folder = path ? ::opendir(path) : nullptr;
    if (!folder) {
        if (!path)
            errno = EINVAL;
        return false;
    }
    // readdir returns null both at the end and on failure, so errno is reset before each call; a
    // nonzero value afterwards means the listing failed, and the partial names are dropped.
    errno = 0;
    while (dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names->emplace_back(entry->d_name);
        errno = 0;
    }
    int error = errno;
    ::closedir(folder);
    if (error != 0) {
        names->clear();
        errno = error;
        return false;
    }
    std::sort(names->begin(), names->end(), listsBefore);
    return true;
}

bool QFPlatformCreateDirectory(const char* path)
{
    return path && ::mkdir(path, 0777) == 0;
}

bool QFPlatformDeleteFile(const char* path)
{
    return path && ::unlink(path) == 0;
}

bool QFPlatformDeleteDirectory(const char* path)
{
    return path && ::rmdir(path) == 0;
}

bool QFPlatformCopyFile(const char* source, const char* target)
{
    ScopedFile from(QFPlatformOpenFile(source, QFFileModeReading | QFFileModeNotInherited));
    if (from.get() == QFPlatformInvalidFileHandle)
        return false;
    struct stat status;
    // The mode and times come from the open descriptor, so they belong to the same file that is
    // read.
    if (::fstat(from.get(), &status) != 0)
        return false;
    QFPlatformFileReplacement replacement;
    // Any return from here before commit leaves the replacement uncommitted, so its destructor
    // deletes the temporary file and the target keeps its old content.
    if (!replacement.begin(target))
        return false;
    replacement.setPermissions(status.st_mode);
    if (!copyContent(from.get(), replacement.getHandle()))
        return false;
    // The times are set on the temporary file before commit; the rename keeps them, so the target
    // ends with the source's access and modification times.
    const timespec times[2] = { status.st_atim, status.st_mtim };
    if (::futimens(replacement.getHandle(), times) != 0)
        return false;
    return replacement.commit();
}

bool QFPlatformMoveFile(const char* source, const char* target)
{
    if (!source || !target) {
        errno = EINVAL;
        return false;
    }
    if (::renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // The file system cannot refuse to replace by itself; test first instead.
        if (pathExists(target)) {
            errno = EEXIST;
            return false;
        }
        return ::rename(source, target) == 0;
    }
    if (errno != EXDEV)
        return false;

    struct stat status;
    // lstat does not follow a link, so a link or folder on another device is refused with EXDEV
    // instead of being copied.
    if (::lstat(source, &status) != 0)
        return false;
    if (!S_ISREG(status.st_mode)) {
        errno = EXDEV;
        return false;
    }
    if (pathExists(target)) {
        errno = EEXIST;
        return false;
    }
    if (!QFPlatformCopyFile(source, target))
        return false;
    if (::unlink(source) != 0) {
        // Half a move would leave two files; take the copy back.
        int savedError = errno;
        ::unlink(target);
        errno = savedError;
        return false;
    }
    return true;
}
