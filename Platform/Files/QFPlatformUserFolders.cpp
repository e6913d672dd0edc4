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

// The path with each run of slashes made one and without a final slash, so joining it with a
// relative part never doubles a slash, whatever the home folder is ("/" included).
std::string normalisedPath(const std::string& path)
{
    std::string normalised;
    for (char c : path) {
        if (c != '/' || normalised.empty() || normalised.back() != '/')
            normalised += c;
    }
    if (normalised.size() > 1 && normalised.back() == '/')
        normalised.pop_back();
    return normalised;
}

// A folder and a path relative to it.
std::string joinedPath(const std::string& folder, const std::string& relative)
{
    return normalisedPath(folder + "/" + relative);
}

// An environment variable that holds an absolute path; empty and relative values do not count.
bool absoluteVariable(const char* name, std::string* value)
{
    const char* text = std::getenv(name);
    if (!text || text[0] != '/')
        return false;
    *value = normalisedPath(text);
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
    *path = normalisedPath(account.pw_dir);
    return true;
}

bool xdgDirectory(const char* variable, const char* homeRelative, std::string* path)
{
    if (absoluteVariable(variable, path))
        return true;
    std::string home;
    if (!homeDirectory(&home))
        return false;
    *path = joinedPath(home, homeRelative);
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
        text = joinedPath(home, text.substr(5));
    if (text.empty() || text[0] != '/')
        return false;
    *value = normalisedPath(text);
    return true;
}

// Creates the user's private folder when missing; an existing one must be a real folder (not a
// link) owned by the user, and loses any access for others.
bool usablePrivateFolder(const std::string& folder)
{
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
    return usable;
}

} // namespace

bool QFPlatformGetTemporaryDirectory(std::string* path)
{
    // A $TMPDIR that names no folder (gone since the session began, or mistyped) is passed
    // over; a per-user folder that fails its checks is not: that may be someone's plant.
    std::string base;
    if (!absoluteVariable("TMPDIR", &base) || QFPlatformGetFileKind(base.c_str()) != QFPlatformFileKind::directory)
        base = "/tmp";
    std::string folder = joinedPath(base, "fennic-" + std::to_string(::geteuid()));
    if (!usablePrivateFolder(folder))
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
    return xdgDirectory("XDG_DATA_HOME", ".local/share", path);
}

bool QFPlatformGetConfigurationDirectory(std::string* path)
{
    return xdgDirectory("XDG_CONFIG_HOME", ".config", path);
}
