/*
 * Moves items into a freedesktop-style trash by rename, so an item never crosses devices. The
 * user's home trash is used when it lies on the item's device, else a per-user trash at the top of
 * that device. Each trash must be the user's own real folder and gets files and info subfolders.
 * writeInfo claims a free name by creating its .trashinfo record; only then is the item renamed
 * into files, and the record is removed again if that rename fails.
 */
#include "Platform/Files/QFPlatformTrash.h"

#include "Platform/Files/QFPlatformFile.h"
#include "Platform/Files/QFPlatformUserFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr int32_t kMaximumNumber = 10000;

std::string parentOf(const std::string& path)
{
    // Examples: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Makes a folder and its missing parents, each private to the user.
bool makeFolders(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    // A failure other than a missing path ends the climb. For a missing path the parent is made
    // first, and the recursion stops at "/" or ".", whose parent is itself.
    if (errno != ENOENT)
        return false;
    std::string parent = parentOf(path);
    if (parent != path && !makeFolders(parent))
        return false;
    // EEXIST counts as success, because another process may create the folder between the stat and
    // the mkdir.
    return ::mkdir(path.c_str(), kPrivateFolder) == 0 || errno == EEXIST;
}

// A trash folder of the user's own: a real folder, not a link, owned by the user.
bool isOwnFolder(const std::string& path)
{
    struct stat status;
    // lstat does not follow links, so a link to a folder fails the S_ISDIR test and is refused
    // with EACCES, like a folder of another user.
    if (::lstat(path.c_str(), &status) != 0)
        return false;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        errno = EACCES;
        return false;
    }
    return true;
}

bool prepareTrash(const std::string& trash)
{
    return isOwnFolder(trash) && makeFolders(trash + "/files") && makeFolders(trash + "/info");
}

// The top of the device that holds the folder: the last ancestor on the same device.
std::string topOfDevice(const std::string& folder, dev_t device)
{
    std::string top = folder;
    // Climbs while the parent lies on the same device. For "/media/usb/music" on a device mounted
    // at "/media/usb", the parent "/media" is on another device, so the top is "/media/usb".
    while (top != "/") {
        std::string parent = parentOf(top);
        struct stat status;
        if (::stat(parent.c_str(), &status) != 0 || status.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

// Percent-escapes every byte but the unreserved characters and "/".
std::string escapedPath(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-_.~/", c);
        // The c != 0 test is needed because strchr finds the terminating zero when given a zero
        // byte. That byte and every other unlisted one become "%" and two upper-case hex digits,
        // so a space becomes "%20".
        if (plain && c != 0) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 0xF];
        }
    }
    return text;
}

std::string deletionDate()
{
    time_t now = ::time(nullptr);
    tm local;
    char text[32];
    // Local time without a zone, as "YYYY-MM-DDThh:mm:ss"; on failure the record carries an empty
    // date.
    if (!::localtime_r(&now, &local) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return "";
    return text;
}

// Writes the record under the first free name of the item; `name` becomes that name.
bool writeInfo(const std::string& trash, const std::string& originalPath, std::string* name)
{
    std::string record = "[Trash Info]\nPath=" + escapedPath(originalPath) + "\nDeletionDate=" + deletionDate() + "\n";
    std::string base = *name;
    for (int32_t number = 1; number <= kMaximumNumber; number++) {
        // Candidates run "name", "name.2" and so on up to "name.10000", and one already taken in
        // files is passed over. O_EXCL makes creating the record the claim, so two processes
        // trashing at once never get the same name.
        std::string candidate = number == 1 ? base : base + "." + std::to_string(number);
        std::string infoPath = trash + "/info/" + candidate + ".trashinfo";
        struct stat status;
        if (::lstat((trash + "/files/" + candidate).c_str(), &status) == 0)
            continue;
        int file = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file == -1) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        size_t done = 0;
        bool written = QFPlatformWriteFile(file, record.data(), record.size(), &done);
        written = QFPlatformCloseFile(file) && written;
        if (!written) {
            int savedError = errno;
            ::unlink(infoPath.c_str());
            errno = savedError;
            return false;
        }
        *name = candidate;
        return true;
    }
    errno = EEXIST;
    return false;
}

} // namespace

bool QFPlatformGetHomeTrashDirectory(std::string* path)
{
    std::string dataHome;
    if (!QFPlatformGetApplicationDataDirectory(&dataHome))
        return false;
    *path = joined(dataHome, "Trash");
    return true;
}

bool QFPlatformMoveToTrash(const char* path)
{
    if (!path || !*path) {
        errno = EINVAL;
        return false;
    }
    std::string item = path;
    while (item.size() > 1 && item.back() == '/')
        item.pop_back();
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole item is the name.
    std::string name = item.substr(item.rfind('/') + 1);
    if (name.empty() || name == "." || name == ".." || item == "/") {
        errno = EINVAL;
        return false;
    }
    struct stat status;
    if (::lstat(item.c_str(), &status) != 0)
        return false;
    // Only the parent is resolved, so a trashed link stays the link itself while its recorded path
    // is still absolute.
    char* realParent = ::realpath(parentOf(item).c_str(), nullptr);
    if (!realParent)
        return false;
    std::string folder = realParent;
    std::free(realParent);
    std::string absolute = joined(folder, name);

    std::string homeTrash, trash, recordedPath = absolute;
    struct stat trashStatus;
    if (QFPlatformGetHomeTrashDirectory(&homeTrash) && makeFolders(homeTrash)
        && ::stat(homeTrash.c_str(), &trashStatus) == 0 && trashStatus.st_dev == status.st_dev) {
        trash = homeTrash;
    } else {
        std::string top = topOfDevice(folder, status.st_dev);
        trash = joined(top, ".Trash-" + std::to_string(::geteuid()));
        if (::mkdir(trash.c_str(), kPrivateFolder) != 0 && errno != EEXIST)
            return false;
        // Records in a device's own trash name the item from the top of the device.
        recordedPath = top == "/" ? absolute.substr(1) : absolute.substr(top.size() + 1);
    }
    if (!prepareTrash(trash))
        return false;
    std::string trashedName = name;
    if (!writeInfo(trash, recordedPath, &trashedName))
        return false;
    if (::rename(item.c_str(), (trash + "/files/" + trashedName).c_str()) != 0) {
        int savedError = errno;
        ::unlink((trash + "/info/" + trashedName + ".trashinfo").c_str());
        errno = savedError;
        return false;
    }
    return true;
}
