#include "Platform/Files/QFPlatformFileReplacement.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t kNameAttempts = 100;
constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kNewFile = 0666; // less the umask
constexpr size_t kSuffixLength = 12;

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
    for (int32_t attempt = 0; attempt < kNameAttempts; attempt++) {
        std::string candidate = directory + "/.fennic-" + randomSuffix();
        if (candidate.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        int file = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, creation);
        if (file != -1) {
            _file = file;
            _temporary = candidate;
            _target = resolved;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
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
