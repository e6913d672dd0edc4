#include "Platform/Files/QFPlatformUserFolders.h"

#include "Platform/Files/QFPlatformFileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kOthersAccess = 077;

std::string withoutFinalSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An environment variable that holds an absolute path; empty and relative values do not count.
bool absoluteVariable(const char* name, std::string* value)
{
    const char* text = std::getenv(name);
    if (!text || text[0] != '/')
        return false;
    *value = withoutFinalSlashes(text);
    return true;
}

bool homeDirectory(std::string* path)
{
    if (absoluteVariable("HOME", path))
        return true;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd account;
    passwd* found = nullptr;
    int error = ::getpwuid_r(::geteuid(), &account, buffer.data(), buffer.size(), &found);
    if (!found || !account.pw_dir || account.pw_dir[0] != '/') {
        errno = error ? error : ENOENT;
        return false;
    }
    *path = withoutFinalSlashes(account.pw_dir);
    return true;
}

bool xdgDirectory(const char* variable, const char* homeRelative, std::string* path)
{
    if (absoluteVariable(variable, path))
        return true;
    std::string home;
    if (!homeDirectory(&home))
        return false;
    *path = home + homeRelative;
    return true;
}

// The value of a line `NAME="value"` of user-dirs.dirs, with "$HOME" expanded and the
// shell escapes \" and \\ undone; false when the line is not of that form.
bool userDirectoryValue(const std::string& line, const std::string& name, const std::string& home, std::string* value)
{
    std::string prefix = name + "=\"";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return false;
    size_t end = line.rfind('"');
    if (end < prefix.size())
        return false;
    std::string raw = line.substr(prefix.size(), end - prefix.size());
    std::string text;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '\\' && i + 1 < raw.size())
            i++;
        text += raw[i];
    }
    if (text.compare(0, 5, "$HOME") == 0)
        text = home + text.substr(5);
    if (text.empty() || text[0] != '/')
        return false;
    *value = withoutFinalSlashes(text);
    return true;
}

} // namespace

bool QFPlatformGetTemporaryDirectory(std::string* path)
{
    std::string base;
    if (!absoluteVariable("TMPDIR", &base))
        base = "/tmp";
    if (base == "/")
        base.clear();
    std::string folder = base + "/fennic-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), kPrivateFolder) != 0 && errno != EEXIST)
        return false;
    // Opened without following a link, so a folder planted by someone else is never used.
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor == -1)
        return false;
    struct stat status;
    bool usable = ::fstat(descriptor, &status) == 0;
    if (usable && status.st_uid != ::geteuid()) {
        errno = EACCES;
        usable = false;
    }
    if (usable && (status.st_mode & kOthersAccess) != 0)
        usable = ::fchmod(descriptor, kPrivateFolder) == 0;
    int savedError = errno;
    ::close(descriptor);
    errno = savedError;
    if (!usable)
        return false;
    *path = folder + "/";
    return true;
}

QFPlatformFileHandle QFPlatformCreateTemporaryFile(const char* name, std::string* path)
{
    if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        errno = EINVAL;
        return QFPlatformInvalidFileHandle;
    }
    if (std::strlen(name) > NAME_MAX) {
        errno = ENAMETOOLONG;
        return QFPlatformInvalidFileHandle;
    }
    std::string folder;
    if (!QFPlatformGetTemporaryDirectory(&folder))
        return QFPlatformInvalidFileHandle;
    std::string filePath = folder + name;
    if (::unlink(filePath.c_str()) != 0 && errno != ENOENT && errno != EISDIR)
        return QFPlatformInvalidFileHandle;
    int file = ::open(filePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file != -1 && path)
        *path = filePath;
    return file;
}

bool QFPlatformGetDocumentsDirectory(std::string* path)
{
    std::string home;
    if (!homeDirectory(&home))
        return false;
    std::string configuration;
    if (QFPlatformGetConfigurationDirectory(&configuration)) {
        std::ifstream file(configuration + "/user-dirs.dirs");
        std::string line, documents;
        while (std::getline(file, line)) {
            if (userDirectoryValue(line, "XDG_DOCUMENTS_DIR", home, &documents)
                && QFPlatformGetFileKind(documents.c_str()) == QFPlatformFileKind::directory) {
                *path = documents;
                return true;
            }
        }
    }
    *path = home;
    return true;
}

bool QFPlatformGetApplicationDataDirectory(std::string* path)
{
    return xdgDirectory("XDG_DATA_HOME", "/.local/share", path);
}

bool QFPlatformGetConfigurationDirectory(std::string* path)
{
    return xdgDirectory("XDG_CONFIG_HOME", "/.config", path);
}
