/*
 * Classifies mounts by file-system type and source device, and lists the mount points a caller
 * asks for. The table is read in order into a list that starts with "/". System-interface mounts
 * and anything under /proc, /sys, /dev or /run are dropped, and the last entry for a path decides
 * its kind. The mask then selects the kinds returned.
 */
#include "Platform/Files/QFPlatformVolumes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mntent.h>
#include <string_view>
#include <sys/stat.h>

namespace {

// Kernel interface types rather than storage; they classify as 0, meaning not a volume.
constexpr std::string_view kInterfaces[] = {
    "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs", "devpts", "devtmpfs",
    "efivarfs", "fusectl", "hugetlbfs", "mqueue", "nsfs", "proc", "pstore", "rpc_pipefs", "securityfs",
    "selinuxfs", "sysfs", "tracefs",
};
constexpr std::string_view kRemote[] = {
    "9p", "afs", "ceph", "cifs", "davfs", "fuse.davfs2", "fuse.rclone", "fuse.sshfs", "glusterfs",
    "ncpfs", "nfs", "nfs4", "smb3", "smbfs", "sshfs",
};
constexpr std::string_view kMemory[] = { "ramfs", "tmpfs" };
constexpr std::string_view kOptical[] = { "iso9660", "udf" };
constexpr std::string_view kDisk[] = {
    "btrfs", "exfat", "ext2", "ext3", "ext4", "f2fs", "fuseblk", "hfsplus", "jfs", "msdos", "ntfs",
    "ntfs3", "overlay", "reiserfs", "vfat", "xfs", "zfs",
};
constexpr std::string_view kSystemFolders[] = { "/proc", "/sys", "/dev", "/run" };

template <size_t N>
bool isOneOf(std::string_view value, const std::string_view (&list)[N])
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

bool isBelow(std::string_view path, std::string_view folder)
{
    // Matches the folder itself or a path below it: "/proc" and "/proc/1" match "/proc", but
    // "/process" does not.
    return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

// Whether the block device (or the disk its partition lies on) says it is removable.
bool isRemovableDevice(const char* device)
{
    // Resolves links such as a by-uuid name to the real node, for example "/dev/sdb1"; its last
    // component names its entry under /sys/class/block.
    char* real = ::realpath(device, nullptr);
    if (!real)
        return false;
    std::string name = real;
    std::free(real);
    name = name.substr(name.rfind('/') + 1);
    char* sysPath = ::realpath(("/sys/class/block/" + name).c_str(), nullptr);
    if (!sysPath)
        return false;
    std::string disk = sysPath;
    std::free(sysPath);
    struct stat status;
    // A partition's folder holds a "partition" file and lies inside its disk's folder, so the flag
    // is read from the parent. A missing or unreadable flag leaves '0', meaning fixed.
    if (::stat((disk + "/partition").c_str(), &status) == 0)
        disk = disk.substr(0, disk.rfind('/'));
    std::ifstream removable(disk + "/removable");
    char flag = '0';
    removable >> flag;
    return flag == '1';
}

} // namespace

uint32_t QFPlatformGetVolumeKind(const char* fileSystemType, const char* device)
{
    std::string_view type = fileSystemType ? fileSystemType : "";
    std::string_view source = device ? device : "";
    // Order decides overlaps: interfaces come first, then remote and memory types, then optical by
    // type or a "/dev/sr" source. Any other "/dev/" source is judged by its removable flag, and
    // only then come the disk types, which cover sources such as "overlay" that are not device
    // nodes.
    if (isOneOf(type, kInterfaces))
        return 0;
    if (isOneOf(type, kRemote))
        return QFVolumeKindRemote;
    if (isOneOf(type, kMemory))
        return QFVolumeKindRAMDisk;
    if (isOneOf(type, kOptical) || source.substr(0, 7) == "/dev/sr")
        return QFVolumeKindOptical;
    if (source.substr(0, 5) == "/dev/")
        return isRemovableDevice(device) ? QFVolumeKindRemovable : QFVolumeKindFixed;
    if (isOneOf(type, kDisk))
        return QFVolumeKindFixed;
    return QFVolumeKindUnknown;
}

std::vector<std::string> QFPlatformGetVolumePaths(uint32_t mask)
{
    return QFPlatformGetVolumePathsInMountTable("/proc/self/mounts", mask);
}

std::vector<std::string> QFPlatformGetVolumePathsInMountTable(const char* mountTable, uint32_t mask)
{
    struct Volume {
        std::string path;
        uint32_t kind;
    };
    // The root is always a volume, also in a container or chroot whose table leaves it out (or
    // that has no table): mounted before everything else, and a disk like the first drive.
    std::vector<Volume> volumes { { "/", QFVolumeKindFixed } };
    if (FILE* table = ::setmntent(mountTable, "re")) {
        mntent entry;
        char buffer[4096];
        while (::getmntent_r(table, &entry, buffer, sizeof buffer)) {
            std::string_view path = entry.mnt_dir;
            if (std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders), [&](std::string_view folder) { return isBelow(path, folder); }))
                continue;
            uint32_t kind = QFPlatformGetVolumeKind(entry.mnt_type, entry.mnt_fsname);
            // A root entry of an interface type stays listed, as unknown, because "/" is always a
            // volume.
            if (kind == 0 && path == "/")
                kind = QFVolumeKindUnknown;
            auto known = std::find_if(volumes.begin(), volumes.end(), [&](const Volume& v) { return v.path == path; });
            if (known != volumes.end())
                known->kind = kind;
            else
                volumes.push_back({ std::string(path), kind });
        }
        ::endmntent(table);
    }

    std::vector<std::string> paths;
    bool fixedSeen = false;
    for (const Volume& volume : volumes) {
        if (volume.kind == 0)
            continue;
        // fixedSeen is updated before the skip test, so QFVolumeMaskSkipLeadingRemovable drops
        // only removable volumes listed before the first fixed one. When "/" is fixed, which it is
        // unless the table says otherwise, none are dropped.
        fixedSeen = fixedSeen || volume.kind == QFVolumeKindFixed;
        if ((mask & QFVolumeMaskSkipLeadingRemovable) && volume.kind == QFVolumeKindRemovable && !fixedSeen)
            continue;
        // A mask of 0 returns every volume of nonzero kind; otherwise a volume is kept when its
        // kind shares a bit with the mask.
        if (mask == 0 || (mask & volume.kind))
            paths.push_back(volume.path);
    }
    return paths;
}
