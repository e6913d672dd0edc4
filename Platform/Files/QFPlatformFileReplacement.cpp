#include "Platform/Files/QFPlatformFileReplacement.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t kNameAttempts = 100;
constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kNewFile = 0666; // less the umask
constexpr size_t kSuffixLength = 12;
// A temporary file nobody holds is left alone this long after its last write all the same.
constexpr time_t kStaleAfterSeconds = 10 * 60;

// A random suffix of letters and digits; names only need to be unlikely to collide, since
// the file is created exclusively and another name is tried when one exists.
std::string randomSuffix()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<uint64_t> counter { 0 };
    unsigned char bytes[kSuffixLength];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32) ^ counter.fetch_add(0x9E3779B97F4A7C15u);
        for (unsigned char& byte : bytes) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string suffix;
    for (unsigned char byte : bytes)
        suffix += kAlphabet[byte % (sizeof kAlphabet - 1)];
    return suffix;
}

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string directoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// ".fennic-", the target's name as 16 hexadecimal digits of its FNV-1a hash, "-": the names of
// the target's temporary files begin so, then the random suffix follows.
std::string temporaryPrefixFor(const std::string& target)
{
    const size_t slash = target.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(target) : std::string_view(target).substr(slash + 1);
    uint64_t hash = 0xCBF29CE484222325u;
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(".fennic-") + digits + "-";
}

bool isTemporaryName(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + kSuffixLength || !name.starts_with(prefix))
        return false;
    for (char c : name.substr(prefix.size())) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files that saves of the target left when they were killed. Only
// regular files of this user, named for this target, unwritten for a while and locked by no
// one: a replacement holds a lock on its temporary file for as long as it writes it, and the
// system releases it when the writing process ends, however it ends. The age also covers the
// moments a file goes unlocked: between its creation and its lock, and between the close and
// the rename of a commit. The file is unlinked while the lock is held, so a writer that was
// just creating it would see it gone once it had its lock, and take another name.
void removeStaleTemporaries(const std::string& directory, const std::string& prefix)
{
    DIR* listing = ::opendir(directory.c_str());
    if (!listing)
        return;
    const int folder = ::dirfd(listing);
    const time_t staleBefore = ::time(nullptr) - kStaleAfterSeconds;
    while (const dirent* entry = ::readdir(listing)) {
        if (!isTemporaryName(entry->d_name, prefix))
            continue;
        struct stat named;
        if (::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)
            || named.st_uid != ::geteuid() || named.st_mtime >= staleBefore)
            continue;
        const int file = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (file == -1)
            continue;
        struct stat opened;
        struct stat again;
        if (::fstat(file, &opened) == 0 && sameFile(opened, named) && ::flock(file, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(folder, entry->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(again, opened))
            ::unlinkat(folder, entry->d_name, 0);
        ::close(file);
    }
    ::closedir(listing);
}

enum class Hold { held, contended, removed };

// Locks the new temporary file for as long as it is written, without waiting: a clean-up never
// opens a file written so recently, so only a process that has no business with it could hold
// the lock (or a clean-up removed it just before, which it checks). Where the file system has
// no locks the file goes unlocked, and clean-ups, which cannot lock it either, leave it alone.
Hold holdWhileWriting(int file)
{
    int result;
    while ((result = ::flock(file, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0)
        return errno == EWOULDBLOCK ? Hold::contended : Hold::held;
    struct stat status;
    return ::fstat(file, &status) == 0 && status.st_nlink == 0 ? Hold::removed : Hold::held;
}

bool fitsTheSystem(const char* path)
{
    size_t length = std::strlen(path);
    const char* slash = std::strrchr(path, '/');
    size_t nameLength = slash ? length - static_cast<size_t>(slash + 1 - path) : length;
    if (length >= PATH_MAX || nameLength > NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

void flushDirectory(const std::string& directory)
{
    // Makes the rename itself durable; some file systems refuse to sync a folder, which
    // leaves the rename as durable as the system makes it anyway.
    int folder = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder != -1) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace

QFPlatformFileReplacement::~QFPlatformFileReplacement()
{
    abandon();
}

bool QFPlatformFileReplacement::begin(const char* target)
{
    abandon();
    _hasPermissions = false;
    _hasOwner = false;
    if (!target || !*target) {
        errno = ENOENT;
        return false;
    }
    if (!fitsTheSystem(target))
        return false;

    std::string resolved = target;
    struct stat status;
    if (::lstat(target, &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char* real = ::realpath(target, nullptr)) {
            resolved = real;
            std::free(real);
        }
    }
    if (::stat(resolved.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            errno = EINVAL;
            return false;
        }
        _hasPermissions = true;
        _permissions = status.st_mode & 07777;
        _hasOwner = status.st_uid != ::geteuid() || status.st_gid != ::getegid();
        _owner = status.st_uid;
        _group = status.st_gid;
    } else if (errno != ENOENT) {
        return false;
    } else if (resolved.back() == '/') {
        errno = EISDIR;
        return false;
    }

    // The new content of an existing file stays private until it takes the file's place with
    // the file's own permissions; a new file is made as it will stay.
    mode_t creation = _hasPermissions ? kPrivateFile : kNewFile;
    std::string directory = directoryOf(resolved);
    const std::string prefix = temporaryPrefixFor(resolved);
    removeStaleTemporaries(directory, prefix);
    for (int32_t attempt = 0; attempt < kNameAttempts; attempt++) {
        std::string candidate = directory + "/" + prefix + randomSuffix();
        if (candidate.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        int file = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, creation);
        const Hold hold = file != -1 ? holdWhileWriting(file) : Hold::held;
        if (hold != Hold::held) {
            ::close(file);
            if (hold == Hold::contended)
                ::unlink(candidate.c_str());
            continue;
        }
        if (file != -1) {
            _file = file;
            _temporary = candidate;
            _target = resolved;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

QFPlatformFileHandle QFPlatformFileReplacement::getHandle() const
{
    return _file;
}

void QFPlatformFileReplacement::setPermissions(mode_t permissions)
{
    _hasPermissions = true;
    _permissions = permissions & 07777;
    // Content meant for fewer readers is not shown to more while it is written.
    if (_file != QFPlatformInvalidFileHandle) {
        struct stat status;
        if (::fstat(_file, &status) == 0)
            (void)::fchmod(_file, status.st_mode & _permissions & 0777);
    }
}

bool QFPlatformFileReplacement::commit()
{
    if (_file == QFPlatformInvalidFileHandle) {
        errno = EBADF;
        return false;
    }
    if (!QFPlatformFlushFile(_file)) {
        abandon();
        return false;
    }
    // The owner first: changing it clears the set-id bits that the permissions may carry.
    if (_hasOwner)
        (void)::fchown(_file, _owner, _group); // only a privileged caller may; the content matters more
    if (_hasPermissions && ::fchmod(_file, _permissions) != 0) {
        abandon();
        return false;
    }
    QFPlatformFileHandle file = _file;
    _file = QFPlatformInvalidFileHandle;
    if (!QFPlatformCloseFile(file) || ::rename(_temporary.c_str(), _target.c_str()) != 0) {
        abandon();
        return false;
    }
    flushDirectory(directoryOf(_target));
    _temporary.clear();
    _target.clear();
    return true;
}

void QFPlatformFileReplacement::abandon()
{
    int savedError = errno;
    if (_file != QFPlatformInvalidFileHandle) {
        QFPlatformCloseFile(_file);
        _file = QFPlatformInvalidFileHandle;
    }
    if (!_temporary.empty()) {
        ::unlink(_temporary.c_str());
        _temporary.clear();
    }
    _target.clear();
    errno = savedError;
}
